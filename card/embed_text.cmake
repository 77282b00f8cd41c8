# Turns a text file into a C++ raw string literal (used for the built-in calibration).
# cmake -DINPUT=<file> -DOUTPUT=<file> -P embed_text.cmake
file(READ "${INPUT}" _text)
string(FIND "${_text}" ")orxtext\"" _clash)
if(NOT _clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the literal's closing delimiter")
endif()
file(WRITE "${OUTPUT}.tmp" "R\"orxtext(${_text})orxtext\"\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")

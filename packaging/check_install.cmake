# Run by the packaging_install test: cmake --install into a scratch prefix and
# check that the files a desktop needs are where it looks for them.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

if(IS_ABSOLUTE "${UDEV_DIR}")
  # An absolute rules folder is outside the prefix; it is not checked here.
  set(expected)
else()
  set(expected ${UDEV_DIR}/60-orx2500.rules)
endif()
list(APPEND expected
     ${DATA_DIR}/applications/orx2500.desktop
     ${DATA_DIR}/icons/hicolor/scalable/apps/orx2500.svg
     ${BIN_DIR}/orx2500-cmd)
if(PYTHON_DIR AND NOT IS_ABSOLUTE "${PYTHON_DIR}")
  list(APPEND expected ${PYTHON_DIR}/orx2500/__init__.py ${PYTHON_DIR}/orx2500/client.py
       ${PYTHON_DIR}/orx2500/waveform.py ${PYTHON_DIR}/orx2500/cli.py)
endif()
if(WITH_GUI)
  list(APPEND expected ${BIN_DIR}/orx2500_gui)
endif()
list(APPEND expected ${DATA_DIR}/orx2500/orx2500.default ${DOC_DIR}/automation.md ${DOC_DIR}/copyright
     ${DOC_DIR}/changelog)
if(NOT IS_ABSOLUTE "${UNIT_DIR}")
  list(APPEND expected ${UNIT_DIR}/orx2500-api.service)
endif()
foreach(f ${expected})
  if(NOT EXISTS ${PREFIX}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

file(READ ${PREFIX}/${DATA_DIR}/applications/orx2500.desktop desktop)
foreach(key "Exec=orx2500_gui" "Icon=orx2500" "Type=Application")
  string(FIND "${desktop}" "${key}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "desktop entry lacks ${key}")
  endif()
endforeach()
message(STATUS "installed: ${expected}")

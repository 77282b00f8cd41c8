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
list(APPEND expected ${DATA_DIR}/orx2500/orx2500.default ${DOC_DIR}/README.md ${DOC_DIR}/copyright
     ${DOC_DIR}/changelog.gz ${MAN_DIR}/man1/orx2500_gui.1.gz ${MAN_DIR}/man1/orx2500-cmd.1.gz
     ${DATA_DIR}/metainfo/example.velmar.orx2500.metainfo.xml)
# Every document the README names, and every one the program's messages name.
file(READ ${SOURCE_DIR}/README.md readme)
string(REGEX MATCHALL "docs/[a-z_.-]+\\.(md|png)" named "${readme}")
list(APPEND named docs/troubleshooting.md docs/installing.md docs/automation.md)
list(REMOVE_DUPLICATES named)
foreach(doc ${named})
  list(APPEND expected ${DOC_DIR}/${doc})
endforeach()
if(NOT IS_ABSOLUTE "${UNIT_DIR}")
  list(APPEND expected ${UNIT_DIR}/orx2500-api.service)
endif()
foreach(f ${expected})
  if(NOT EXISTS ${PREFIX}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

# The unit and the manual pages name this prefix's program and documents.
if(NOT IS_ABSOLUTE "${UNIT_DIR}")
  file(READ ${PREFIX}/${UNIT_DIR}/orx2500-api.service unit)
  foreach(line "exec ${PREFIX}/${BIN_DIR}/orx2500_gui api'" "file://${PREFIX}/${DOC_DIR}/docs/automation.md")
    string(FIND "${unit}" "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the service unit lacks ${line}:\n${unit}")
    endif()
  endforeach()
  if(unit MATCHES "@[A-Z_]+@")
    message(FATAL_ERROR "the service unit has a placeholder left: ${CMAKE_MATCH_0}")
  endif()
endif()
execute_process(COMMAND gzip -dc ${PREFIX}/${MAN_DIR}/man1/orx2500_gui.1.gz OUTPUT_VARIABLE page)
string(FIND "${page}" "${PREFIX}/${DOC_DIR}/docs/troubleshooting.md" at)
if(at EQUAL -1 OR page MATCHES "@[A-Z_]+@")
  message(FATAL_ERROR "orx2500_gui(1) does not name ${PREFIX}/${DOC_DIR}/docs/troubleshooting.md")
endif()

file(READ ${PREFIX}/${DATA_DIR}/applications/orx2500.desktop desktop)
foreach(key "Exec=orx2500_gui" "Icon=orx2500" "Type=Application")
  string(FIND "${desktop}" "${key}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "desktop entry lacks ${key}")
  endif()
endforeach()
message(STATUS "installed: ${expected}")

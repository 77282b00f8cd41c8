# Run by `cmake --install` (and so by cpack): installs the files that name
# installed paths, written with the prefix of this installation, whatever it
# is (/usr for the package, /usr/local or any other for a manual install).
# Expects SOURCE, WORK, BIN_DIR, DOC_DIR, MAN_DIR, UNIT_DIR and VERSION.
function(orx_under_prefix out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
orx_under_prefix(ORX_BIN_DIR "${BIN_DIR}")
orx_under_prefix(ORX_DOC_DIR "${DOC_DIR}")
orx_under_prefix(unit_dest "${UNIT_DIR}")
orx_under_prefix(man_dest "${MAN_DIR}/man1")
set(PROJECT_VERSION ${VERSION})

# One folder per installation: two installs at once (the tests') do not meet.
string(MD5 key "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(out ${WORK}/${key})
file(REMOVE_RECURSE ${out})
file(MAKE_DIRECTORY ${out})
configure_file(${SOURCE}/orx2500-api.service.in ${out}/orx2500-api.service @ONLY)
# Manual pages, compressed as Debian installs them (no name or time stored).
set(pages)
foreach(page orx2500_gui.1 orx2500-cmd.1)
  configure_file(${SOURCE}/man/${page}.in ${out}/${page} @ONLY)
  execute_process(COMMAND gzip -9nf ${out}/${page} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${out}/${page} failed: ${rc}")
  endif()
  list(APPEND pages ${out}/${page}.gz)
endforeach()
file(INSTALL DESTINATION "${unit_dest}" TYPE FILE FILES ${out}/orx2500-api.service)
file(INSTALL DESTINATION "${man_dest}" TYPE FILE FILES ${pages})

# Manual pages of the programs, made from their --help and --version texts
# by help2man (Debian package help2man) at build time and installed in
# share/man/man1. A cross build, whose programs do not run here, makes none.
if(CMAKE_CROSSCOMPILING OR NOT TARGET varnholt_tool OR NOT TARGET filter-host)
  return()
endif()
find_program(VARNHOLT_HELP2MAN help2man)
if(NOT VARNHOLT_HELP2MAN)
  message(WARNING "help2man (Debian package help2man) not found: no manual pages are made")
  return()
endif()

set(VARNHOLT_MAN_DIR ${PROJECT_BINARY_DIR}/man)
set(VARNHOLT_MAN_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/make-man-page)
# man_page(TARGET PAGE DESCRIPTION [--commands]); the pages name the example
# data where the install puts it.
function(man_page target page description)
  add_custom_command(OUTPUT ${VARNHOLT_MAN_DIR}/${page}.1
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VARNHOLT_MAN_DIR}
    COMMAND ${VARNHOLT_MAN_SCRIPT} $<TARGET_FILE:${target}> ${VARNHOLT_MAN_DIR}/${page}.1
            ${description} ${CMAKE_INSTALL_FULL_DOCDIR} ${ARGN}
    DEPENDS ${target} ${VARNHOLT_MAN_SCRIPT}
    COMMENT "Manual page ${page}(1)" VERBATIM)
  install(FILES ${VARNHOLT_MAN_DIR}/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT doc)
endfunction()
man_page(varnholt_tool varnholt "calibration tool for six-degree-of-freedom trackers" --commands)
man_page(filter-host filter-host "test host for the Sindrel calibration filter plug-in")
add_custom_target(man_pages ALL DEPENDS ${VARNHOLT_MAN_DIR}/varnholt.1 ${VARNHOLT_MAN_DIR}/filter-host.1)

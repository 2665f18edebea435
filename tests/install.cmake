# The installed tree used from another project (tests/install/check-install):
# find_package(Varnholt) and pkg-config, after the tree has been moved.
# Needs the manual pages, pkg-config and man; sanitizer and cross builds do
# not install a tree that other programs could use, and are left out.
find_program(VARNHOLT_PKG_CONFIG pkg-config)
find_program(VARNHOLT_MAN man)
if(VARNHOLT_SANITIZE STREQUAL "" AND NOT CMAKE_CROSSCOMPILING AND TARGET man_pages
   AND VARNHOLT_PKG_CONFIG AND VARNHOLT_MAN)
  add_test(NAME install_used_by_another_project
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/install/check-install ${CMAKE_BINARY_DIR}
            ${CMAKE_C_COMPILER} ${CMAKE_CURRENT_BINARY_DIR}/install-check)
  if(VARNHOLT_PYTHON)
    set_tests_properties(install_used_by_another_project PROPERTIES
      ENVIRONMENT "VARNHOLT_PYTHON=${VARNHOLT_PYTHON}")
  endif()
  # It installs the tree and builds a project against it: left out of
  # scripts/test --quick.
  set_tests_properties(install_used_by_another_project PROPERTIES
    TIMEOUT 300 LABELS "install;slow")
endif()

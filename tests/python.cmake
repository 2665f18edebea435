# The Python package's tests (python/tests, pytest) against the built
# library and tool. They need an interpreter with numpy and pytest (Debian
# python3-numpy, python3-pytest); a sanitizer build's library cannot be
# loaded into a plain interpreter, and a cross build's not at all.
if(VARNHOLT_SANITIZE STREQUAL "" AND NOT CMAKE_CROSSCOMPILING AND VARNHOLT_PYTHON
   AND TARGET varnholt_tool)
  execute_process(COMMAND ${VARNHOLT_PYTHON} -c "import numpy, pytest"
                  RESULT_VARIABLE python_modules OUTPUT_QUIET ERROR_QUIET)
  if(python_modules EQUAL 0)
    # pytest's temporary folders go to the build tree (emptied at each run),
    # not to the system's temporary folder, where it keeps them.
    add_test(NAME python_package
      COMMAND ${VARNHOLT_PYTHON} -m pytest -q -p no:cacheprovider
              --basetemp=${CMAKE_CURRENT_BINARY_DIR}/python-tests ${PROJECT_SOURCE_DIR}/python/tests)
    set_tests_properties(python_package PROPERTIES ENVIRONMENT
      "VARNHOLT_LIBRARY=$<TARGET_FILE:varnholt>;VARNHOLT_TOOL=$<TARGET_FILE:varnholt_tool>;PYTHONDONTWRITEBYTECODE=1")
  else()
    message(STATUS "Python tests left out: ${VARNHOLT_PYTHON} has no numpy or pytest "
                   "(Debian packages python3-numpy, python3-pytest)")
  endif()
endif()

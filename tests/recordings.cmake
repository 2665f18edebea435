# The recordings commands (import, pair, register) held against scipy's
# Rotation and against generated recordings of known frames, clocks and
# offsets (tests/recordings, pytest). They need Debian's interpreter with
# numpy, scipy and pytest (python3-numpy, python3-scipy, python3-pytest).
if(TARGET varnholt_tool AND TARGET varnholt_recordings AND NOT CMAKE_CROSSCOMPILING
   AND EXISTS /usr/bin/python3)
  execute_process(COMMAND /usr/bin/python3 -c "import numpy, scipy, pytest"
                  RESULT_VARIABLE recordings_modules OUTPUT_QUIET ERROR_QUIET)
  if(recordings_modules EQUAL 0)
    add_test(NAME recordings_test
      COMMAND /usr/bin/python3 -m pytest -q -p no:cacheprovider
              --basetemp=${CMAKE_CURRENT_BINARY_DIR}/recordings-tests
              ${CMAKE_CURRENT_SOURCE_DIR}/recordings)
    set_tests_properties(recordings_test PROPERTIES ENVIRONMENT
      "VARNHOLT=$<TARGET_FILE:varnholt_tool>;VARNHOLT_SOURCE=${CMAKE_SOURCE_DIR};PYTHONDONTWRITEBYTECODE=1")
  else()
    message(STATUS "recordings_test left out: /usr/bin/python3 has no numpy, scipy or pytest "
                   "(Debian packages python3-numpy, python3-scipy, python3-pytest)")
  endif()
endif()

# The recordings library's own tests (GoogleTest), in tests/recordings so
# that the test programs of the core do not take them in.
if(TARGET varnholt_recordings AND NOT CMAKE_CROSSCOMPILING)
  add_executable(recordings_internals_test ${CMAKE_CURRENT_SOURCE_DIR}/recordings/recordings_internals_test.cpp)
  target_link_libraries(recordings_internals_test PRIVATE varnholt_recordings varnholt_test_support
                        GTest::gtest_main)
  target_compile_options(recordings_internals_test PRIVATE ${VARNHOLT_WARNINGS}
                         $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
  gtest_discover_tests(recordings_internals_test DISCOVERY_TIMEOUT 60)
endif()

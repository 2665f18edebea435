# Tests of the Sindrel plug-in and filter-host. Both test programs use the
# built plug-in and host, not the static core: they load build/lib/libsindrel.so
# the way a host does.

# The plug-in's header must compile as plain C, and a C host links with it.
add_executable(sindrel_header_c_check ${CMAKE_CURRENT_SOURCE_DIR}/sindrel_header_c_check.c)
target_link_libraries(sindrel_header_c_check PRIVATE sindrel)
target_compile_options(sindrel_header_c_check PRIVATE -std=c89 -Wall -Wextra -Wpedantic -Werror)
add_test(NAME sindrel_header_c_check COMMAND sindrel_header_c_check)

# The rest loads libraries the POSIX way (dlopen, fork); the test programs
# skip themselves on Windows.
if(WIN32)
  return()
endif()

# The plug-in exports its three entry points and nothing else.
if(CMAKE_NM)
  add_test(NAME sindrel_exports
    COMMAND sh -c "exports=$('${CMAKE_NM}' -D --defined-only \"$1\" | awk '{print $3}' | sort | xargs); echo \"$exports\"; test \"$exports\" = 'calib_evaluate calib_exit calib_init'"
            sh $<TARGET_FILE:sindrel>)
endif()

# Stand-ins a loader must refuse (tests/support/): a plug-in without
# calib_evaluate, and a libvarnholt.so without most of the plug-in's imports
# (in a folder of its own so that it never shadows the real library).
add_library(filter_partial_plugin MODULE ${CMAKE_CURRENT_SOURCE_DIR}/support/partial_plugin.c)
add_library(filter_incomplete_varnholt SHARED ${CMAKE_CURRENT_SOURCE_DIR}/support/incomplete_varnholt.c)
set_target_properties(filter_incomplete_varnholt PROPERTIES
  OUTPUT_NAME varnholt
  SOVERSION ${PROJECT_VERSION_MAJOR}
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/incomplete-varnholt)

if(TARGET filter_plugin_test)
  add_dependencies(filter_plugin_test sindrel)
  target_link_libraries(filter_plugin_test PRIVATE sindrel_loader)
  # The test's calloc stands in for the C library's so that it can make one
  # chosen allocation of the plug-in fail (tests/support/failing_calloc.*);
  # the plug-in finds it only when the program exports it.
  target_sources(filter_plugin_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support/failing_calloc.cpp)
  target_link_options(filter_plugin_test PRIVATE -Wl,--export-dynamic-symbol=calloc)
endif()

if(TARGET filter_host_test)
  add_dependencies(filter_host_test sindrel filter-host filter_partial_plugin
    filter_incomplete_varnholt)
  target_include_directories(filter_host_test PRIVATE ${PROJECT_SOURCE_DIR}/filter)
  target_link_libraries(filter_host_test PRIVATE ${CMAKE_DL_LIBS})
  target_compile_definitions(filter_host_test PRIVATE
    FILTER_PARTIAL_PLUGIN="$<TARGET_FILE:filter_partial_plugin>"
    FILTER_INCOMPLETE_VARNHOLT="$<TARGET_FILE:filter_incomplete_varnholt>"
    VARNHOLT_LIBRARY_SONAME_FILE="$<TARGET_SONAME_FILE:varnholt>")
endif()

# Attaching and detaching filters a thousand times, failed attaches among
# them, must lose no byte. The allocation-failure cases are left out here:
# valgrind puts its own calloc in place of the test's.
find_program(VALGRIND_PROGRAM valgrind)
if(VALGRIND_PROGRAM AND TARGET filter_plugin_test AND VARNHOLT_SANITIZE STREQUAL "")
  add_test(NAME filter_plugin_valgrind
    COMMAND ${VALGRIND_PROGRAM} --quiet --suppressions=${CMAKE_CURRENT_SOURCE_DIR}/valgrind.supp --leak-check=full --show-leak-kinds=definite,indirect,possible
            --errors-for-leak-kinds=definite,indirect,possible --error-exitcode=1
            $<TARGET_FILE:filter_plugin_test> --gtest_filter=-*AllocationFailure*)
endif()
if(TEST filter_plugin_valgrind)
  # Left out of scripts/test --quick.
  set_tests_properties(filter_plugin_valgrind PROPERTIES LABELS "valgrind;slow")
endif()

# A host built with -rdynamic that defines functions of the library's names:
# the plug-in attaches each procedure with the library's own functions.
add_executable(filter_interposing_host ${CMAKE_CURRENT_SOURCE_DIR}/support/interposing_host_main.cpp)
target_link_libraries(filter_interposing_host PRIVATE sindrel_loader)
target_compile_options(filter_interposing_host PRIVATE ${VARNHOLT_WARNINGS})
set_target_properties(filter_interposing_host PROPERTIES ENABLE_EXPORTS ON)
add_dependencies(filter_interposing_host sindrel)
foreach(config "FIT;3" "ITP;1" "SCT;1")
  list(GET config 0 procedure)
  list(GET config 1 number)
  add_test(NAME filter_interposing_host_${procedure}
    COMMAND filter_interposing_host $<TARGET_FILE:sindrel> ${procedure} ${number}
            ${CMAKE_CURRENT_SOURCE_DIR}/data/reference/grid-deg.calib DEGREES)
  set_tests_properties(filter_interposing_host_${procedure} PROPERTIES
    PASS_REGULAR_EXPRESSION "Calibration filter is attached: ${procedure} ${number}"
    FAIL_REGULAR_EXPRESSION "the host's own|not attached|did not load")
endforeach()

# The library exports its C interface alone: no C++ name.
if(CMAKE_NM)
  add_test(NAME varnholt_exports
    COMMAND sh -c "'${CMAKE_NM}' -D --defined-only \"$1\" | awk '{print $3}' > exports.txt; cat exports.txt; test -s exports.txt && ! grep -v '^[a-z][a-z0-9_]*$' exports.txt"
            sh $<TARGET_FILE:varnholt>)
  # Every call of the plug-in's code into the library is forwarded to the
  # library's own function (filter/filter_bound_imports.cpp), and nothing
  # else is: the names the plug-in's other objects leave undefined that the
  # library exports, against the forwarder's list.
  add_test(NAME sindrel_imports_forwarded
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/support/forwarded_imports.sh ${CMAKE_NM} $<TARGET_FILE:varnholt>
            ${PROJECT_SOURCE_DIR}/filter/filter_bound_imports.cpp $<TARGET_OBJECTS:sindrel>
    COMMAND_EXPAND_LISTS)
endif()

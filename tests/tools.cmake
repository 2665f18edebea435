# The tool tests (tests/tool_*_test.cpp) run build/bin/varnholt as a
# subprocess, so building them builds the tool first. They drive it through a
# POSIX shell, so a cross build (run under an emulator) leaves them out.
file(GLOB VARNHOLT_TOOL_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tool_*_test.cpp)
foreach(source ${VARNHOLT_TOOL_TESTS})
  get_filename_component(name ${source} NAME_WE)
  if(NOT TARGET ${name})
    continue()
  endif()
  # The plug-in and its host are run too (the tool is checked against them).
  foreach(program varnholt_tool sindrel filter-host)
    if(TARGET ${program})
      add_dependencies(${name} ${program})
    endif()
  endforeach()
  if(CMAKE_CROSSCOMPILING)
    set_tests_properties(${name} PROPERTIES DISABLED TRUE)
  endif()
endforeach()

# The machine-readable output (--format json|csv), read back by Python's json
# and csv modules. Debian's interpreter: the first python3 on a PATH may be
# another one.
if(TARGET varnholt_tool AND NOT CMAKE_CROSSCOMPILING AND EXISTS /usr/bin/python3)
  add_test(NAME tool_format_test
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tool_format_test.py)
  set_tests_properties(tool_format_test PROPERTIES ENVIRONMENT
    "VARNHOLT=$<TARGET_FILE:varnholt_tool>;VARNHOLT_SOURCE=${CMAKE_SOURCE_DIR}")
endif()

# No include cycle among the modules of the tools, the plug-in and the
# benches.
if(NOT CMAKE_CROSSCOMPILING AND EXISTS /usr/bin/python3)
  add_test(NAME include_cycle_test
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/include_cycle_test.py ${CMAKE_SOURCE_DIR}/tools
                   ${CMAKE_SOURCE_DIR}/filter ${CMAKE_SOURCE_DIR}/bench)
endif()

# The record tools' text path is tested on its own too.
if(TARGET record_text_test)
  target_link_libraries(record_text_test PRIVATE varnholt_tool_common)
  target_include_directories(record_text_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
endif()

# The Windows console's stop of a record tool.
if(TARGET console_stop_test)
  target_link_libraries(console_stop_test PRIVATE varnholt_tool_common)
endif()

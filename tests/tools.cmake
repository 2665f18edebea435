# The tool tests (tests/tool_*_test.cpp) run build/bin/varnholt as a
# subprocess, so building them builds the tool first. They drive it through a
# POSIX shell, so a cross build (run under an emulator) leaves them out.
file(GLOB VARNHOLT_TOOL_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tool_*_test.cpp)
foreach(source ${VARNHOLT_TOOL_TESTS})
  get_filename_component(name ${source} NAME_WE)
  if(NOT TARGET ${name})
    continue()
  endif()
  if(TARGET varnholt_tool)
    add_dependencies(${name} varnholt_tool)
  endif()
  if(CMAKE_CROSSCOMPILING)
    set_tests_properties(${name} PROPERTIES DISABLED TRUE)
  endif()
endforeach()

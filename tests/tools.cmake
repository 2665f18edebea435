# The tool tests (tests/tool_*_test.cpp) run build/bin/varnholt as a
# subprocess, so building them builds the tool first.
file(GLOB VARNHOLT_TOOL_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tool_*_test.cpp)
foreach(source ${VARNHOLT_TOOL_TESTS})
  get_filename_component(name ${source} NAME_WE)
  if(TARGET ${name} AND TARGET varnholt_tool)
    add_dependencies(${name} varnholt_tool)
  endif()
endforeach()

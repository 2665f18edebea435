# The plot tests link the plot library as well; it is built with the tools,
# or here when the tools are switched off.
if(NOT TARGET varnholt_plot)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tools/plot ${CMAKE_BINARY_DIR}/tools/plot)
endif()
foreach(test_program plot_svg_test plot_data_test plot_render_test tool_plot_test)
  if(TARGET ${test_program})
    target_link_libraries(${test_program} PRIVATE varnholt_plot)
  endif()
endforeach()

# The page checked by the external tools: well-formed for xmllint, and
# rendered by rsvg-convert into a PNG (scripts/test installs both).
add_executable(plot_sample ${CMAKE_CURRENT_SOURCE_DIR}/support/plot_sample_main.cpp)
target_link_libraries(plot_sample PRIVATE varnholt_plot)
target_compile_options(plot_sample PRIVATE ${VARNHOLT_WARNINGS})
foreach(model "itp;1002" "fit;3")
  list(GET model 0 kind)
  list(GET model 1 parameter)
  add_test(NAME plot_renders_${kind}
    COMMAND ${CMAKE_COMMAND}
      "-DWRITER_EMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
      -DWRITER=$<TARGET_FILE:plot_sample>
      "-DWRITER_ARGS=${CMAKE_CURRENT_SOURCE_DIR}/data/reference/grid-deg.calib;${CMAKE_CURRENT_SOURCE_DIR}/data/reference/grid-deg.test;${kind};${parameter}"
      -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/plot-${kind}.svg
      -P ${CMAKE_CURRENT_SOURCE_DIR}/support/plot_render_check.cmake)
endforeach()

# The same checks on the page that `varnholt plot` writes of the example data.
if(TARGET varnholt_tool)
  add_test(NAME plot_renders_tool_example
    COMMAND ${CMAKE_COMMAND}
      "-DWRITER_EMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
      -DWRITER=$<TARGET_FILE:varnholt_tool>
      "-DWRITER_ARGS=plot;fit;${CMAKE_SOURCE_DIR}/examples/grid.calib;${CMAKE_SOURCE_DIR}/examples/test.calib;--order;3;--units;degrees;--output"
      -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/plot-tool-example.svg
      -P ${CMAKE_CURRENT_SOURCE_DIR}/support/plot_render_check.cmake)
endif()

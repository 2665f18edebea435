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
target_link_libraries(plot_sample PRIVATE varnholt_plot varnholt_test_support)
target_compile_options(plot_sample PRIVATE ${VARNHOLT_WARNINGS})
foreach(model "itp;2" "fit;3")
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

# The same checks on the pages that `varnholt plot` writes of the example
# data: a model's page, the comparison page, and the binned page of a test
# set of 20,000 poses that the check first makes with `varnholt generate`.
function(add_tool_plot_check name writer_args prepare_args)
  add_test(NAME plot_renders_tool_${name}
    COMMAND ${CMAKE_COMMAND}
      "-DWRITER_EMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
      -DWRITER=$<TARGET_FILE:varnholt_tool>
      "-DWRITER_ARGS=${writer_args}"
      "-DPREPARE_ARGS=${prepare_args}"
      -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/plot-tool-${name}.svg
      -P ${CMAKE_CURRENT_SOURCE_DIR}/support/plot_render_check.cmake)
endfunction()
if(TARGET varnholt_tool)
  set(example ${CMAKE_SOURCE_DIR}/examples)
  set(large_test ${CMAKE_CURRENT_BINARY_DIR}/plot-large-test.calib)
  add_tool_plot_check(example
    "plot;fit;${example}/grid.calib;${example}/test.calib;--order;3;--units;degrees;--output" "")
  add_tool_plot_check(compare
    "plot;compare;${example}/grid.calib;${example}/test.calib;--units;degrees;--output" "")
  add_tool_plot_check(binned
    "plot;itp;${example}/grid.calib;${large_test};--weights;2;--units;degrees;--output"
    "generate;--counts;7,7,7;--spacing;10;--origin;-30,-30,10;--random;20000;--margin;3;--seed;14;--output;${large_test}")
endif()

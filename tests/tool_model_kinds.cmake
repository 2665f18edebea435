# The tools' table of model kinds lives in the tools' common library.
if(TARGET tool_model_kinds_test)
  target_link_libraries(tool_model_kinds_test PRIVATE varnholt_tool_common)
endif()

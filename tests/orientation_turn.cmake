# The turn test measures corrected orientations with the tools' rotation
# error of a pose.
if(TARGET orientation_turn_test)
  target_link_libraries(orientation_turn_test PRIVATE varnholt_tool_common)
endif()

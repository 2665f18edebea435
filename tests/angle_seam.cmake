# The seam test measures corrected orientations with the tools' rotation
# error of a pose.
if(TARGET angle_seam_test)
  target_link_libraries(angle_seam_test PRIVATE varnholt_tool_common)
endif()

# Reliability checks beside the unit tests.
#
# leak_driver: a program the leak checks run (valgrind in scripts/test.d/40-valgrind,
# LeakSanitizer in the ASan build); a short run of it is a normal test too.
# It loads the plug-in with dlopen: not part of the Windows build.
if(NOT WIN32)
  add_executable(leak_driver ${CMAKE_CURRENT_SOURCE_DIR}/leak_driver.cpp)
  target_compile_options(leak_driver PRIVATE ${VARNHOLT_WARNINGS})
  target_include_directories(leak_driver PRIVATE ${CMAKE_SOURCE_DIR}/calib)
  target_link_libraries(leak_driver PRIVATE sindrel_loader ${CMAKE_DL_LIBS})
  add_dependencies(leak_driver varnholt)
  add_test(NAME leak_driver_short
    COMMAND leak_driver ${CMAKE_LIBRARY_OUTPUT_DIRECTORY} ${CMAKE_CURRENT_SOURCE_DIR}/data 20)
endif()

# The concurrency test and the leak driver load the plug-in at run time.
target_link_libraries(concurrency_test PRIVATE sindrel_loader)
foreach(plugin sindrel Sindrel)
  if(TARGET ${plugin})
    add_dependencies(concurrency_test ${plugin})
    if(TARGET leak_driver)
      add_dependencies(leak_driver ${plugin})
    endif()
  endif()
endforeach()

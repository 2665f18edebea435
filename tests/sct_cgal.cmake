# The comparison of the scattered-data model's tetrahedralization with CGAL's
# (test-only: CGAL, GMP and MPFR are linked here and nowhere else). Without
# CGAL (e.g. -DCMAKE_DISABLE_FIND_PACKAGE_CGAL=ON) the comparison is skipped.
if(CMAKE_CROSSCOMPILING)
  return()
endif()
find_package(CGAL QUIET)
if(NOT CGAL_FOUND)
  message(STATUS "CGAL not found: the tetrahedralization is not compared with CGAL's")
  return()
endif()
add_library(varnholt_cgal_reference STATIC ${CMAKE_CURRENT_SOURCE_DIR}/cgal/cgal_delaunay.cpp)
target_include_directories(varnholt_cgal_reference SYSTEM PRIVATE ${CGAL_INCLUDE_DIRS})
target_include_directories(varnholt_cgal_reference PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/cgal)
# CGAL's interval arithmetic changes the rounding direction: the compiler
# must not assume the default one there.
target_compile_options(varnholt_cgal_reference PRIVATE -frounding-math)
target_link_libraries(varnholt_cgal_reference PUBLIC gmp mpfr)

add_executable(sct_cgal_test ${CMAKE_CURRENT_SOURCE_DIR}/cgal/sct_cgal_test.cpp)
target_link_libraries(sct_cgal_test PRIVATE varnholt_cgal_reference varnholt_core GTest::gtest_main)
target_compile_options(sct_cgal_test PRIVATE ${VARNHOLT_WARNINGS})
gtest_discover_tests(sct_cgal_test DISCOVERY_TIMEOUT 60)

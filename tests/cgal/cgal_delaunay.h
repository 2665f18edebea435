// The geometry library's Delaunay tetrahedralization of a point set, as the
// reference the library's own is compared with (test-only: the library is
// under the GPL, and the shipped libraries carry none of it).
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace testing_support {

struct Tetrahedralization {
    std::vector<std::array<int, 4>> tetrahedra;  // ascending corners, sorted
    std::vector<std::array<int, 3>> faces;       // hull faces likewise
};

// CGAL's Delaunay_triangulation_3 with exact predicates of the points
// xyz[3 i .. 3 i + 2], numbered i. Empty below three dimensions.
Tetrahedralization cgal_tetrahedralization(const std::vector<double> &xyz);

// Only the construction of CGAL's tetrahedralization of the points (as the
// benchmark times it): the number of its finite cells.
std::size_t cgal_build(const std::vector<double> &xyz);

}  // namespace testing_support

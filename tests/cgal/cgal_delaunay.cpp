// CGAL's tetrahedralization in the form of the comparison (cgal_delaunay.h).
#include "cgal_delaunay.h"

#include <CGAL/Delaunay_triangulation_3.h>
#include <CGAL/Delaunay_triangulation_cell_base_3.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_vertex_base_with_info_3.h>

#include <algorithm>
#include <utility>

namespace testing_support {

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using VertexBase = CGAL::Triangulation_vertex_base_with_info_3<int, Kernel>;
using CellBase = CGAL::Delaunay_triangulation_cell_base_3<Kernel>;
using Tds = CGAL::Triangulation_data_structure_3<VertexBase, CellBase>;
using Delaunay = CGAL::Delaunay_triangulation_3<Kernel, Tds>;

// Pairs each point with its index, because CGAL may insert a range in another order and a vertex
// can then be traced back only through info(). Numbers after the last full triple are dropped: 7
// values give 2 points.
std::vector<std::pair<Kernel::Point_3, int>> input_of(const std::vector<double> &xyz)
{
    std::vector<std::pair<Kernel::Point_3, int>> input;
    for (std::size_t i = 0; i < xyz.size() / 3; ++i)
        input.emplace_back(Kernel::Point_3(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]), static_cast<int>(i));
    return input;
}

}  // namespace

std::size_t cgal_build(const std::vector<double> &xyz)
{
    const auto input = input_of(xyz);
    Delaunay dt(input.begin(), input.end());
    return dt.number_of_finite_cells();
}

Tetrahedralization cgal_tetrahedralization(const std::vector<double> &xyz)
{
    const auto input = input_of(xyz);
    Delaunay dt(input.begin(), input.end());
    Tetrahedralization out;
    // Points on one plane or line leave both lists empty, the hull faces too.
    if (dt.dimension() < 3) return out;
    for (auto c = dt.finite_cells_begin(); c != dt.finite_cells_end(); ++c) {
        std::array<int, 4> v = {c->vertex(0)->info(), c->vertex(1)->info(), c->vertex(2)->info(),
                                c->vertex(3)->info()};
        std::sort(v.begin(), v.end());
        out.tetrahedra.push_back(v);
    }
    for (auto c = dt.all_cells_begin(); c != dt.all_cells_end(); ++c) {
        // Each infinite cell joins one hull face to the infinite vertex, so the loop meets every
        // hull face once.
        if (!dt.is_infinite(c)) continue;
        // The infinite vertex carries no index of the input and must be skipped: with inf = 1 the
        // face is corners 0, 2 and 3.
        const int inf = c->index(dt.infinite_vertex());
        std::array<int, 3> v{};
        int n = 0;
        for (int k = 0; k < 4; ++k)
            if (k != inf) v[n++] = c->vertex(k)->info();
        std::sort(v.begin(), v.end());
        out.faces.push_back(v);
    }
    // Cells come in CGAL's storage order; sorting makes two results comparable with ==.
    std::sort(out.tetrahedra.begin(), out.tetrahedra.end());
    std::sort(out.faces.begin(), out.faces.end());
    return out;
}

}  // namespace testing_support

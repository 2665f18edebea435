// The geometry library's Delaunay tetrahedralization as the scattered-data
// model holds it: each vertex carries its point index, each finite cell its
// canonical tetrahedron number. Exact predicates, inexact constructions (the
// model constructs nothing with it).
#pragma once

#include <CGAL/Delaunay_triangulation_3.h>
#include <CGAL/Delaunay_triangulation_cell_base_3.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_cell_base_with_info_3.h>
#include <CGAL/Triangulation_vertex_base_with_info_3.h>

#include <vector>

#include "sct/sct.h"

namespace varnholt {

using SctKernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using SctVertexBase = CGAL::Triangulation_vertex_base_with_info_3<int, SctKernel>;
using SctCellBase =
    CGAL::Triangulation_cell_base_with_info_3<int, SctKernel, CGAL::Delaunay_triangulation_cell_base_3<SctKernel>>;
using SctTds = CGAL::Triangulation_data_structure_3<SctVertexBase, SctCellBase>;
using SctDelaunay = CGAL::Delaunay_triangulation_3<SctKernel, SctTds>;
using SctPoint = SctKernel::Point_3;

// Kept point i's measured position.
inline SctPoint sct_point(const SctPoints &points, int i) { return SctPoint(points.mx[i], points.my[i], points.mz[i]); }

class SctTriangulation {
public:
    SctDelaunay delaunay;
    // Start cells for the walk: a regular lattice of boxes over the points'
    // bounding box, each holding a cell near its centre.
    double lo[3] = {}, step[3] = {};
    int boxes = 0;  // per axis
    std::vector<SctDelaunay::Cell_handle> start;

    std::size_t box_of(double x, double y, double z) const;
    SctDelaunay::Cell_handle start_cell(double x, double y, double z) const;
};

}  // namespace varnholt

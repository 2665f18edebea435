// The tetrahedralization as the scattered-data model holds it for location:
// the cells with their neighbours, each finite cell's canonical tetrahedron
// number, and the start cells of the walk.
#pragma once

#include <cstddef>
#include <vector>

#include "sct/sct.h"
#include "sct/sct_mesh.h"

namespace varnholt {

class SctTriangulation {
public:
    SctMesh mesh;
    std::vector<int> number;  // per cell: its tetrahedron number, -1 for an infinite cell
    // Start cells for the walk: a regular lattice of boxes over the points'
    // bounding box, each holding a cell near its centre.
    double lo[3] = {}, step[3] = {};
    int boxes = 0;  // per axis
    std::vector<int> start;

    std::size_t box_of(double x, double y, double z) const;
    int start_cell(double x, double y, double z) const { return start[box_of(x, y, z)]; }
};

}  // namespace varnholt

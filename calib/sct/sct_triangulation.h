// The tetrahedralization as the scattered-data model holds it for location:
// the cells with their neighbours and each finite cell's canonical
// tetrahedron number, stored in a spatial order, and the start cells of the
// walk.
//
// Storage order is not numbering. The kept points are held in slots sorted
// along a Morton curve over their bounding box, and the cells grouped by
// their lowest slot, so that a walk and the blend after it read memory that
// lies together. Every tie-break still goes by the numbers: a cell's
// tetrahedron number, a slot's point number.
#pragma once

#include <cstddef>
#include <vector>

#include "sct/sct.h"
#include "sct/sct_mesh.h"

namespace varnholt {

// A stored cell: v[k] the slot of a corner (-1 the point at infinity), n[k]
// the stored cell across the face opposite v[k]. The corners keep the
// build's order, so a finite cell's four have positive orientation.
struct SctStoredCell {
    int v[4];
    int n[4];
};

// A node of the start tree: a box of the lattice or one eighth of its
// parent. child is the first of its eight children (octant bit 4 x, 2 y,
// 1 z, set for the upper half), -1 for a leaf; start a finite stored cell
// near the box's centre.
struct SctStartNode {
    int child;
    int start;
};

class SctTriangulation {
public:
    SctMesh mesh;             // the build's cells; emptied once the stored cells are made
    std::vector<int> number;  // per build cell: its tetrahedron number, -1 for an infinite cell

    std::vector<SctStoredCell> cells;
    // Per stored cell: its tetrahedron number, or for an infinite cell
    // -2 - the number of its hull face.
    std::vector<int> cell_number;
    std::vector<int> cell_of;       // per tetrahedron number: its stored cell
    std::vector<int> slot;          // per point: its slot
    std::vector<int> point_at;      // per slot: its point
    std::vector<double> xyz;        // per slot: the measured position (float values)
    std::vector<SctCorner> corner;  // per slot: the point's values

    // Start cells: a regular lattice of boxes over the points' bounding box
    // (nodes 0 .. boxes^3 - 1), each split into eighths while it holds the
    // centres of many cells.
    double lo[3] = {}, step[3] = {};
    int boxes = 0;  // per axis
    std::vector<SctStartNode> nodes;

    // The measured position of slot s, widened.
    void point(int s, double p[3]) const
    {
        const float *m = corner[static_cast<std::size_t>(s)].m;
        p[0] = m[0];
        p[1] = m[1];
        p[2] = m[2];
    }
    std::size_t box_of(double x, double y, double z) const;
    // The leaf of the start tree that holds the position.
    int leaf_of(double x, double y, double z) const;
};

// Makes the stored cells, slots and start tree of model.triangulation from
// its build cells and numbers, then frees the build cells.
void sct_prepare_location(SctModel &model);

// A located position: the tetrahedron (-1 outside) and the stored cell that
// holds it; outside, the hull face whose plane the walk left by (-1 when it
// did not walk).
struct SctLocation {
    int tetrahedron = -1;
    int cell = -1;
    int face = -1;
};

// sct_locate from a given start cell (finite, stored); the located cell
// becomes the next walk's start in a stream of poses.
SctLocation sct_locate_from(const SctModel &model, const double p[3], int start);

}  // namespace varnholt

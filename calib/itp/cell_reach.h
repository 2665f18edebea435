// Which points the ten tetrahedron tests of a cell can accept, bounded
// without running them: the containment search of the prepared index and of
// the plain evaluation skip a cell only where these bounds prove that none of
// its tests would accept the point.
#pragma once

#include "itp/itp.h"

namespace varnholt {

enum class Reach {
    kNothing,    // every tetrahedron is flat (D = 0) or not a number: no point
    kBox,        // only points in the cell's box
    kEverywhere  // no box is known: the cell is tested for every point
};

// The reach of a cell's tetrahedra, and for Reach::kBox the box (lo x y z,
// hi x y z, closed) that holds every point they can accept.
Reach itp_cell_reach(const GridCell &cell, float lo[3], float hi[3]);

// What itp_cell_excludes reads of a cell's corners.
struct CellCorners {
    float lo[3], hi[3];  // the corners' box; meaningful when finite
    bool finite;         // every corner coordinate finite
    bool conditioned;    // every tetrahedron certainly finite, not flat and conditioned
    double extent;       // largest extent of the box
};
void itp_cell_corners(const GridCell &cell, CellCorners &corners);

// True when none of the cell's tetrahedron tests can accept the point;
// false when they must run. Cheap for a cell close to an axis-aligned box;
// other cells pay for their ten determinants.
bool itp_cell_excludes(const GridCell &cell, const CellCorners &corners, float x, float y, float z);

}  // namespace varnholt

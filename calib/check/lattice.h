// The lattice that the true positions of a calibration set lie on, estimated
// from the positions themselves rather than from their smallest difference
// (which is what the grid model takes as its spacing, and which a few
// hundredths of jitter turn into a meaningless step).
//
// Per axis the sorted true coordinates are split into planes at the gaps
// above a threshold: of the non-zero gaps sorted ascending, the one below the
// largest ratio between two consecutive ones, provided that ratio is at least
// 4 (the planes' spread well below their distance); otherwise every distinct
// value is a plane. A plane's coordinate is the mean
// of its values. The typical step is the median of the differences of
// neighbouring planes (for an even count the lower middle); each plane then
// gets the index round((plane - lowest plane) / step), and step and origin
// are the least-squares line through (index, plane). An axis with a single
// plane has step 0 and that plane as its origin. Step and origin are then
// rounded to the coarsest power of ten (from the step's own magnitude down
// to a billionth of it) that does not move the values farther from the
// lattice: at most 1.25 times the fitted lattice's largest offset plus a
// millionth of the axis's extent. Coordinates that are not
// finite take no part.
#pragma once

#include <vector>

#include "varnholt.h"

namespace varnholt {

struct LatticeAxis {
    int planes = 0;     // distinct coordinates after clustering
    double step = 0;    // 0 when planes < 2
    double origin = 0;  // a lattice coordinate (the lowest plane's, refined)
    // The lattice coordinate nearest to v, and v's distance from it.
    double nearest(double v) const;
};

struct Lattice {
    LatticeAxis axis[3];
    // Largest per-axis offset of a true position from its lattice plane, over
    // all entries and axes, and the entry and axis where it occurs.
    double largest_offset = 0;
    int worst_entry = -1;
    int worst_axis = 0;
    // The largest offset relative to the step of its axis (0 to 0.5).
    double largest_fraction = 0;
};

Lattice estimate_lattice(const CalibData &data);

// The lattice of a grid turned against the coordinate axes, in the frame
// the grid build finds (itp_lattice_frame at the data set's tolerance
// scale): axes[a] is the unit vector that takes the place of X, Y or Z,
// and the Lattice's axis a is fitted as above to the coordinates along it
// (itp_frame_coordinates of the true positions).
struct TurnedLattice {
    bool found = false;  // the build's frame is turned and the positions lie
                         // near a lattice in it (looks_like_grid)
    double axes[3][3] = {};
    double degrees = 0;  // the turn from X, Y, Z: acos((trace - 1) / 2)
    Lattice lattice;
};

TurnedLattice estimate_turned_lattice(const CalibData &data);

// The positions look like a grid: every one within a quarter step of its
// lattice plane on every axis of more than one plane, and the lattice not
// far larger than the set (at most 4 points per entry, plus 64).
bool looks_like_grid(const Lattice &lattice, int count);

}  // namespace varnholt

// The frame of the lattice that a grid's true positions lie on, found from
// the positions themselves: for a calibration jig placed turned against the
// tracker's axes, whose grid lines run along no coordinate axis. The rule is
// stated with itp_initialize in varnholt.h; every quantity is a double
// unless it says float, and nothing depends on the order of the data set.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "varnholt.h"

namespace varnholt {

// A distinct true position.
struct FramePoint {
    float c[3];
};

// The distinct finite true positions of the data set, each once (-0 taken
// as 0), in lexicographic order of (x, y, z). Throws std::bad_alloc.
std::vector<FramePoint> itp_distinct_positions(const CalibData *data);

// The squared distance of two points as every neighbour search takes it:
// the three differences in double, squared and summed in axis order.
inline double frame_distance2(const FramePoint &a, const FramePoint &b)
{
    const double dx = static_cast<double>(b.c[0]) - a.c[0], dy = static_cast<double>(b.c[1]) - a.c[1],
                 dz = static_cast<double>(b.c[2]) - a.c[2];
    return dx * dx + dy * dy + dz * dz;
}

// The neighbours the estimate looks at, per point.
inline constexpr int kFrameNeighbours = 32;

// The k nearest other points of point p (fewer when there are fewer),
// nearest first, equal squared distances by the lower index. The first j of
// the k nearest are the j nearest, so the estimate asks for a few first and
// for kFrameNeighbours only when none of those passes.
using FrameNeighbours = std::function<void(std::uint32_t p, int k, std::vector<std::uint32_t> &out)>;

struct ItpLatticeFrame {
    // Row a: the unit vector of the lattice axis that takes the place of
    // coordinate axis a (X, Y, Z); the rows are right-handed.
    double axes[3][3];
    float steps[3];  // the lattice step along each row
    // The largest magnitude of an off-diagonal element of axes; the largest
    // uncertainty of an axis; and whether the turn moves the positions by the
    // corner tolerance or more and is at least 4 times that uncertainty.
    double turn;
    double spread;
    bool turned;
};

// The frame of the points (itp_distinct_positions of the data set) with the
// given neighbour search. Returns false when the points give none.
bool itp_estimate_frame(const std::vector<FramePoint> &points, const FrameNeighbours &neighbours,
                        ItpLatticeFrame &frame);

// itp_estimate_frame of the data set's true positions with the neighbours of
// a k-d tree. Throws std::bad_alloc.
bool itp_lattice_frame(const CalibData *data, ItpLatticeFrame &frame);

// The true positions in the frame: coordinate a of point i is
// axes[a][0] * Xt + axes[a][1] * Yt + axes[a][2] * Zt, products in double
// summed left to right and rounded to float; all three not a number for a
// point with a coordinate that is not finite. xyz receives 3 count floats,
// the X column, then Y, then Z. Throws std::bad_alloc.
void itp_frame_coordinates(const CalibData *data, const ItpLatticeFrame &frame, std::vector<float> &xyz);

}  // namespace varnholt

namespace varnholt {

// A corner search of the build: corners receives 8 count entries, entry
// 8 i + k the point at corner k of the cell with origin point i, -1 from
// the first corner that is not found on.
using CornerSearch = std::function<void(const CalibData *grid, const float spacing[3], std::vector<int> &corners)>;

// A frame estimate (itp_lattice_frame or a plain one).
using FrameEstimate = std::function<bool(const CalibData *grid, ItpLatticeFrame &frame)>;

// Takes the corners of the search along the coordinate axes and, where the
// rule of itp_initialize says so, replaces them by the corners the search
// finds on the positions in the lattice frame with its steps. Throws
// std::bad_alloc.
void itp_turned_corners(const CalibData *grid, std::vector<int> &corners, const CornerSearch &search,
                        const FrameEstimate &estimate);

// Whether the eight corners from corners[8 i] are all found and eight
// different points.
bool itp_proper_cell(const std::vector<int> &corners, std::size_t i);

}  // namespace varnholt

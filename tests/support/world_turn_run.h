// Runs whose orientation error is a turn of the tracker's frame that depends
// on the position, as a distorted field makes it: each measured orientation
// is field_turn(true position) * true orientation. Orientations in double,
// (w, x, y, z), in the library's angle convention: (az, el, rl) is
// Rz(rl) Ry(el) Rx(az).
#pragma once

#include <string>

#include "owned_data.h"

namespace testing_support {

struct Turn {
    double w, x, y, z;
};

Turn turn_product(const Turn &p, const Turn &q);
Turn turn_from_euler(double az, double el, double rl);
// The angle between two orientations (of any non-zero length), degrees.
double turn_degrees(const Turn &a, const Turn &b);

// A 6 x 6 x 6 grid of spacing 10 (grid) or 300 random points inside it,
// each at a random orientation, or all at one orientation when held; the
// same seed gives the same run. Measured positions are the true ones. With
// in_sensor_frame the same turn acts in the sensor's frame instead: each
// measured orientation is true orientation * field_turn(true position).
OwnedData world_turn_run(bool grid, bool held, unsigned seed, bool in_sensor_frame = false);

// The run as a calibration file's text: the count, then one entry a line
// (radians, "%.9g").
std::string calibration_text(OwnedData &data);

}  // namespace testing_support

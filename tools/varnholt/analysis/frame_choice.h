// Which frame a calibration run's orientation error lives in: the sensor's
// own (the correction multiplies the measured orientation from the right)
// or the tracker's at the sensor's position (from the left, as a distorted
// field turns every orientation there alike).
//
// Only a run whose true orientations vary can tell the two apart: at one
// orientation qt the two corrections differ by the fixed turn qt, so every
// model corrects that run alike in both frames. Orientations in double, as
// tools/common/double_quaternion.h composes them from the float angles.
#pragma once

#include "varnholt.h"

namespace tool {

// A run is held at one orientation when no finite true orientation lies more
// than this many degrees from the first finite entry's; compare then keeps
// the sensor frame without asking the folds.
constexpr double kHeldOrientationDegrees = 5.0;

// The largest angle, in degrees, of the rotation from the first entry's true
// orientation to another's (rotation_error.h), over the entries whose twelve
// values are all finite; 0 for fewer than two such entries.
double orientation_spread_degrees(const CalibData &data);

// How well each frame's corrections agree between neighbours: for every
// finite entry (twelve finite values) the nearest other finite entry by
// measured position (Euclidean in double; the lowest index on a tie) is its
// neighbour, and the angle between the two entries' corrections is taken,
// the correction being inverse(qm) * qt in the sensor frame and
// qt * inverse(qm) in the world frame. The means sum these angles in entry
// order. A smooth error of one frame gives neighbours nearly the same
// correction in that frame; in the other the correction also turns with the
// true orientation, which varies from point to point.
struct FrameFit {
    int entries = 0;               // finite entries, each with a neighbour
    double spread = 0;             // orientation_spread_degrees
    double sensor = 0, world = 0;  // mean neighbour angles, degrees
    // VARNHOLT_FRAME_SENSOR or _WORLD when that frame's mean is below
    // kFrameFitRatio times the other's and the run is not held at one
    // orientation; -1 for either.
    int fits = -1;
};
constexpr double kFrameFitRatio = 0.8;

FrameFit survey_frames(const CalibData &data);

// "sensor" or "world".
const char *frame_name(int frame);

}  // namespace tool

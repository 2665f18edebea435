// The errors of corrected poses against the true ones, as the tools show
// them: the accuracy report's position distance and orientation angle (the
// library's own measures, so a mean here is the report's mean) and the
// rotation error of rotation_error.h beside them.
#pragma once

#include <vector>

#include "varnholt.h"

namespace tool {

struct PoseError {
    float position;     // distance of the corrected from the true position
    float orientation;  // the report's angle between the turned (1, 1, 1), degrees
    double rotation;    // angle of the rotation from true to corrected, degrees
};

// Entry i of truth against the corrected pose x y z az el rl (radians).
PoseError pose_error(const CalibData &truth, int i, const float corrected[6]);

// Mean and maximum of each measure over the poses. The two report measures
// go through the report's statistics (float in, sums in double in pose
// order, one rounding to float); the rotation error's mean is summed in
// double in pose order and its maximum is replaced by every element >= it,
// the rule of the report's maximum.
// Needs at least one pose.
struct ErrorSummary {
    float mean_position, max_position;
    float mean_orientation, max_orientation;
    double mean_rotation, max_rotation;
};
ErrorSummary summarize(const std::vector<PoseError> &errors);

}  // namespace tool

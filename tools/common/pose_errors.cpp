/*
 * Measures a corrected pose against its true entry in three ways, then reduces many such results
 * to means and maxima; the two float measures are copied into arrays of their own because the
 * library's statistics read plain float arrays.
 */
#include "pose_errors.h"

#include "rotation_error.h"
#include "stats/stats.h"

namespace tool {

PoseError pose_error(const CalibData &t, int i, const float c[6])
{
    return {varnholt::position_distance(t.Xt[i], t.Yt[i], t.Zt[i], c[0], c[1], c[2]),
            varnholt::orientation_angle(t.AZt[i], t.ELt[i], t.RLt[i], c[3], c[4], c[5]),
            rotation_error_degrees(t.AZt[i], t.ELt[i], t.RLt[i], c[3], c[4], c[5])};
}

ErrorSummary summarize(const std::vector<PoseError> &errors)
{
    const int n = (int)errors.size();
    std::vector<float> position(n), orientation(n);
    double sum = 0.0, largest = errors[0].rotation;
    for (int i = 0; i < n; ++i) {
        position[i] = errors[i].position;
        orientation[i] = errors[i].orientation;
        sum += errors[i].rotation;
        // Comparisons with not-a-number are false, so one at index 0 stays the maximum and a later
        // one is skipped.
        if (errors[i].rotation >= largest)
            largest = errors[i].rotation;
    }
    return {varnholt::stats_mean(position.data(), n), varnholt::stats_max(position.data(), n),
            varnholt::stats_mean(orientation.data(), n), varnholt::stats_max(orientation.data(), n),
            sum / n, largest};
}

}  // namespace tool

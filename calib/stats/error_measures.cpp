/*
 * Reduces an array of per-pose errors to four figures, and measures how far one pose lies from
 * another in position and orientation. stats_block runs the four reductions one after another,
 * each with its own passes over the array, and the mean is summed twice because stats_stdev needs
 * it unrounded. Nothing here keeps state or checks count.
 */
#include "stats/stats.h"

#include <cmath>

#include "orient/degrees.h"
#include "orient/quaternion.h"

namespace varnholt {

namespace {

// Sum of the elements in index order, in double, over the count.
double mean_in_double(const float *values, int count)
{
    double sum = 0.0;
    for (int i = 0; i < count; ++i) sum += static_cast<double>(values[i]);
    return sum / static_cast<double>(count);
}

}  // namespace

float stats_mean(const float *values, int count)
{
    return static_cast<float>(mean_in_double(values, count));
}

float stats_stdev(const float *values, int count)
{
    const double mean = mean_in_double(values, count);
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        const double d = static_cast<double>(values[i]) - mean;
        sum += d * d;
    }
    // For 1, 2, 3 the mean is 2 and the squares add up to 2, so the result is sqrt(2 / 2) = 1.
    return static_cast<float>(std::sqrt(sum / static_cast<double>(count - 1)));
}

// The negated test lets a not-a-number in and out again: for 3, NaN, 5 low goes 3, NaN, 5.
float stats_min(const float *values, int count)
{
    float low = values[0];
    for (int i = 1; i < count; ++i)
        if (!(values[i] > low)) low = values[i];  // also when unordered
    return low;
}

float stats_max(const float *values, int count)
{
    float high = values[0];
    for (int i = 1; i < count; ++i)
        if (values[i] >= high) high = values[i];  // false when unordered
    return high;
}

ErrorStats stats_block(const float *values, int count)
{
    return {stats_mean(values, count), stats_stdev(values, count),
            stats_min(values, count), stats_max(values, count)};
}

float position_distance(float xt, float yt, float zt, float x, float y, float z)
{
    const double dx = static_cast<double>(xt) - static_cast<double>(x);
    const double dy = static_cast<double>(yt) - static_cast<double>(y);
    const double dz = static_cast<double>(zt) - static_cast<double>(z);
    return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

// Gives the angle between two turned copies of one vector, which can be smaller than the angle of
// the rotation between the orientations.
float orientation_angle(float azt, float elt, float rlt, float az, float el, float rl)
{
    const Vector3 reference = {1.0f, 1.0f, 1.0f};
    const Vector3 truth = quat_rotate_vector(reference, quat_from_euler({azt, elt, rlt}));
    const Vector3 other = quat_rotate_vector(reference, quat_from_euler({az, el, rl}));
    const float radians = vector_angle(truth, other);
    // 3.1416, not pi: the report's degrees are a little below exact ones.
    // Multiplied first, unlike radians_to_degrees.
    return static_cast<float>(static_cast<double>(radians) * kHalfTurnDegrees / kHalfTurnRadians);
}

}  // namespace varnholt

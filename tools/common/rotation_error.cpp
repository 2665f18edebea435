/*
 * Forms both orientations as quaternions, multiplies the conjugate of the true one by the
 * corrected one, and reads the angle from the product.
 */
#include "rotation_error.h"

#include <cmath>
#include <numbers>

#include "double_quaternion.h"

namespace tool {

double rotation_error_degrees(float az_true, float el_true, float rl_true, float az, float el,
                              float rl)
{
    const DoubleQuaternion t = from_euler(az_true, el_true, rl_true);
    const DoubleQuaternion r = multiply({t.w, -t.x, -t.y, -t.z}, from_euler(az, el, rl));
    const double v = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    // q and -q are the same turn; fabs picks the shorter way, which keeps the result within 180
    // degrees.
    return 2.0 * std::atan2(v, std::fabs(r.w)) * (180.0 / std::numbers::pi);
}

}  // namespace tool

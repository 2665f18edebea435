// Orientations in double, as the library composes them: q = qRL * qEL * qAZ,
// a turn by az about x, then el about y, then rl about z. For the tools'
// own measures and synthetic data, where no float rounding is prescribed.
#pragma once

#include <algorithm>
#include <cmath>

namespace tool {

struct DoubleQuaternion {
    double w, x, y, z;
};

// p * q (Hamilton product).
inline DoubleQuaternion multiply(const DoubleQuaternion &p, const DoubleQuaternion &q)
{
    return {p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z,
            p.w * q.x + q.w * p.x + p.y * q.z - p.z * q.y,
            p.w * q.y + q.w * p.y + p.z * q.x - p.x * q.z,
            p.w * q.z + q.w * p.z + p.x * q.y - p.y * q.x};
}

// Angles in radians.
inline DoubleQuaternion from_euler(double az, double el, double rl)
{
    const DoubleQuaternion qaz{std::cos(az / 2), std::sin(az / 2), 0, 0};
    const DoubleQuaternion qel{std::cos(el / 2), 0, std::sin(el / 2), 0};
    const DoubleQuaternion qrl{std::cos(rl / 2), 0, 0, std::sin(rl / 2)};
    return multiply(multiply(qrl, qel), qaz);
}

// The angles of a unit quaternion, in the principal ranges.
inline void to_euler(const DoubleQuaternion &q, double &az, double &el, double &rl)
{
    const double m00 = 1 - 2 * (q.y * q.y + q.z * q.z);
    const double m10 = 2 * (q.x * q.y + q.w * q.z);
    const double m20 = 2 * (q.x * q.z - q.w * q.y);
    const double m21 = 2 * (q.y * q.z + q.w * q.x);
    const double m22 = 1 - 2 * (q.x * q.x + q.y * q.y);
    az = std::atan2(m21, m22);
    el = -std::asin(std::clamp(m20, -1.0, 1.0));
    rl = std::atan2(m10, m00);
}

// The rotation matrix of a unit quaternion, row by row (v' = M v).
inline void to_matrix(const DoubleQuaternion &q, double m[9])
{
    m[0] = 1 - 2 * (q.y * q.y + q.z * q.z);
    m[1] = 2 * (q.x * q.y - q.w * q.z);
    m[2] = 2 * (q.x * q.z + q.w * q.y);
    m[3] = 2 * (q.x * q.y + q.w * q.z);
    m[4] = 1 - 2 * (q.x * q.x + q.z * q.z);
    m[5] = 2 * (q.y * q.z - q.w * q.x);
    m[6] = 2 * (q.x * q.z - q.w * q.y);
    m[7] = 2 * (q.y * q.z + q.w * q.x);
    m[8] = 1 - 2 * (q.x * q.x + q.y * q.y);
}

}  // namespace tool

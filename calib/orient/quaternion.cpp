/*
 * Converts Euler angles to quaternions and back, and does the algebra that combines, inverts and
 * applies them. The larger functions are built from the smaller: quat_rotate_vector multiplies by
 * q and by quat_inverse, which scales the conjugate. No state is kept between calls. Doubles
 * become floats through f, so moving or dropping one of its calls can change the low bits of a
 * result.
 */
#include "orient/quaternion.h"

#include <cmath>

namespace varnholt {

namespace {

double clamp_unit(double v)
{
    if (v > 1.0) return 1.0;
    if (v < -1.0) return -1.0;
    return v;  // not-a-number passes through
}

float f(double v) { return static_cast<float>(v); }

}  // namespace

Quaternion quat_from_euler(EulerAngles a)
{
    // Halved because rotating a vector multiplies by q on both sides: az = pi/2 gives qaz =
    // (0.7071, 0.7071, 0, 0).
    const float ha = a.az / 2.0f, he = a.el / 2.0f, hr = a.rl / 2.0f;
    const Quaternion qaz = {f(std::cos(static_cast<double>(ha))), f(std::sin(static_cast<double>(ha))), 0.0f, 0.0f};
    const Quaternion qel = {f(std::cos(static_cast<double>(he))), 0.0f, f(std::sin(static_cast<double>(he))), 0.0f};
    const Quaternion qrl = {f(std::cos(static_cast<double>(hr))), 0.0f, 0.0f, f(std::sin(static_cast<double>(hr)))};
    // The rightmost factor acts first on a vector; swapping factors gives another orientation.
    return quat_multiply(quat_multiply(qrl, qel), qaz);
}

EulerAngles quat_to_euler(Quaternion q)
{
    const float x2 = q.x + q.x, y2 = q.y + q.y, z2 = q.z + q.z;
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    const float xx = f(x * x2), xy = f(x * y2), xz = f(x * z2);
    const float yy = f(y * y2), yz = f(y * z2), zz = f(z * z2);
    const float wx = f(w * x2), wy = f(w * y2), wz = f(w * z2);
    // Only the matrix entries the angles need: m20 is -sin(el), while m21, m22 and m10, m00 are
    // the sine and cosine of az and rl, each times cos(el). atan2 cancels that factor while it is
    // positive; at el = +-pi/2 it is 0 and az and rl cannot be told apart.
    const float m00 = f(1.0 - yy - zz);
    const float m10 = f(static_cast<double>(xy) + wz);
    const float m20 = f(static_cast<double>(xz) - wy);
    const float m21 = f(static_cast<double>(yz) + wx);
    const float m22 = f(1.0 - xx - yy);
    EulerAngles a;
    a.az = f(std::atan2(static_cast<double>(m21), static_cast<double>(m22)));
    a.el = f(-std::asin(clamp_unit(m20)));
    a.rl = f(std::atan2(static_cast<double>(m10), static_cast<double>(m00)));
    return a;
}

Quaternion quat_multiply(Quaternion p, Quaternion q)
{
    const double pw = p.w, px = p.x, py = p.y, pz = p.z;
    const double qw = q.w, qx = q.x, qy = q.y, qz = q.z;
    Quaternion r;
    r.w = f(pw * qw - px * qx - py * qy - pz * qz);
    r.x = f(pw * qx + qw * px + py * qz - pz * qy);
    r.y = f(pw * qy + qw * py + pz * qx - px * qz);
    r.z = f(pw * qz + qw * pz + px * qy - py * qx);
    return r;
}

Quaternion quat_conjugate(Quaternion q)
{
    return {q.w, -q.x, -q.y, -q.z};
}

double quat_norm_squared(Quaternion q)
{
    const double w = q.w, x = q.x, y = q.y, z = q.z;
    return w * w + x * x + y * y + z * z;
}

float quat_norm(Quaternion q)
{
    return f(std::sqrt(quat_norm_squared(q)));
}

Quaternion quat_scale(Quaternion q, float s)
{
    const double d = s;
    return {f(d * q.w), f(d * q.x), f(d * q.y), f(d * q.z)};
}

Quaternion quat_inverse(Quaternion q)
{
    // For q = (2, 0, 0, 0), n is 4 and r 0.25, giving w = 0.5. A zero q makes r infinite and the
    // result non-numbers.
    const float n = f(quat_norm_squared(q));
    const float r = f(1.0 / static_cast<double>(n));
    return quat_scale(quat_conjugate(q), r);
}

Quaternion quat_normalize(Quaternion q)
{
    const float n = quat_norm(q);
    const float r = f(1.0 / static_cast<double>(n));
    return quat_scale(q, r);
}

Vector3 quat_rotate_vector(Vector3 v, Quaternion q)
{
    const Quaternion p = {0.0f, v.x, v.y, v.z};
    // The inverse, not the conjugate, cancels the length of q: with the conjugate, 2q would
    // stretch v fourfold.
    const Quaternion r = quat_multiply(quat_multiply(q, p), quat_inverse(q));
    return {r.x, r.y, r.z};
}

float vector_angle(Vector3 a, Vector3 b)
{
    const double ax = a.x, ay = a.y, az = a.z, bx = b.x, by = b.y, bz = b.z;
    const float d = f(ax * bx + ay * by + az * bz);
    const float na = f(std::sqrt(ax * ax + ay * ay + az * az));
    const float nb = f(std::sqrt(bx * bx + by * by + bz * bz));
    // A zero vector makes this 0/0, and the not-a-number reaches the result.
    const double cosine = static_cast<double>(d) / (static_cast<double>(na) * static_cast<double>(nb));
    return f(std::acos(clamp_unit(cosine)));
}

}  // namespace varnholt

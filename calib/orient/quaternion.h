// Quaternion and vector algebra for orientations.
//
// Angle convention: az turns about x, el about y, rl about z, each by the
// right-hand rule, all axes fixed, applied in that order. The orientation of
// (az, el, rl) is q = qRL * qEL * qAZ (Hamilton product), i.e. the rotation
// matrix Rz(rl) Ry(el) Rx(az).
//
// Every component is a float. Each operation evaluates its expressions in
// double from float operands and rounds to float at the points noted; the
// trigonometric functions and square roots run in double.
//
// Invariants (tested as identities):
//   quat_to_euler(quat_from_euler(a)) == a   for |el| < pi/2, az, rl in (-pi, pi]
//   quat_multiply(quat_inverse(q), q) == identity, also for |q| != 1
//   quat_rotate_vector(v, q) == quat_rotate_vector(v, 2q)  (no scaling)
#pragma once

#include "varnholt.h"  // Quaternion

namespace varnholt {

struct EulerAngles {
    float az, el, rl;  // radians
};

struct Vector3 {
    float x, y, z;
};

Quaternion quat_from_euler(EulerAngles a);

// Assumes a unit quaternion; does not normalise. The arc-sine argument is
// clamped to [-1, 1], so rounding past +-1 never gives not-a-number.
EulerAngles quat_to_euler(Quaternion q);

// p * q, each component one expression with its terms left to right.
Quaternion quat_multiply(Quaternion p, Quaternion q);
Quaternion quat_conjugate(Quaternion q);

// w*w + x*x + y*y + z*z in that order, in double, not rounded.
double quat_norm_squared(Quaternion q);
float quat_norm(Quaternion q);
Quaternion quat_scale(Quaternion q, float s);

// conjugate(q) * (1 / |q|^2), the squared norm and its reciprocal rounded.
Quaternion quat_inverse(Quaternion q);

// q * (1 / |q|), the norm and its reciprocal rounded. A zero quaternion gives
// non-numbers; callers that may hold one decide first.
Quaternion quat_normalize(Quaternion q);

// q * (0, v) * inverse(q); a quaternion of any non-zero length rotates
// without scaling.
Vector3 quat_rotate_vector(Vector3 v, Quaternion q);

// The angle between two vectors in radians, 0 to pi. The cosine is clamped
// to [-1, 1]: the angle of a vector with itself is 0, never not-a-number.
float vector_angle(Vector3 a, Vector3 b);

}  // namespace varnholt

// The rotation error of a corrected orientation: the angle of the rotation
// that takes the true orientation to the corrected one.
//
// Both orientations are the quaternions of the library's angle convention
// (az about x, el about y, rl about z, q = qRL * qEL * qAZ), formed in double
// from the float angles. The angle is 2 acos|q_t . q|, evaluated as
// 2 atan2(|v|, |w|) of r = conjugate(q_t) * q, which equals it and keeps its
// precision for small angles (acos near 1 loses half the digits).
// Unlike the report's reference-vector measure it sees turns about every
// axis, (1, 1, 1) included. Not-a-number in gives not-a-number out.
#pragma once

namespace tool {

// Angles in radians; the result in degrees, 0 to 180.
double rotation_error_degrees(float az_true, float el_true, float rl_true,
                              float az, float el, float rl);

}  // namespace tool

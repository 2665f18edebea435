// Rotations as recordings write them, in double: Euler angles of a named
// sequence, quaternions, rotation matrices and rotation vectors, and the
// system's own angle triple. Matrices turn column vectors of the turned body
// into the frame (v_frame = R v_body).
//
// The system's triple (az, el, rl), radians, is the turn Rz(rl) Ry(el) Rx(az):
// about the fixed x axis by az, then the fixed y axis by el, then the fixed z
// axis by rl; scientific Python's Rotation.from_euler('xyz', [az, el, rl]).
#pragma once

#include <Eigen/Dense>
#include <string>

namespace recordings {

// A sequence of three axes by scientific Python's names: three letters of
// x, y, z, all lower case (extrinsic: about the fixed axes, in the order
// written) or all upper case (intrinsic: about the turned axes), no axis
// twice in a row ("xyz", "ZYX", "zxz", ...).
struct EulerSequence {
    int axis[3] = {0, 1, 2};  // 0 x, 1 y, 2 z: the axis of the first, second, third angle
    bool intrinsic = false;
    std::string name = "xyz";
};

// Throws std::invalid_argument saying what is wrong with the name.
EulerSequence parse_euler_sequence(const std::string &name);

// The turn by angle (radians) about axis 0, 1 or 2.
Eigen::Matrix3d axis_rotation(int axis, double angle);

// The rotation of angles a[0], a[1], a[2] (radians) in the sequence's order:
// extrinsic R = R(axis2, a2) R(axis1, a1) R(axis0, a0); intrinsic
// R = R(axis0, a0) R(axis1, a1) R(axis2, a2).
Eigen::Matrix3d matrix_from_euler(const EulerSequence &sequence, const double a[3]);

// Angle |v| (radians) about v / |v|; the identity for v = 0.
Eigen::Matrix3d matrix_from_rotation_vector(const Eigen::Vector3d &v);

// The system's triple, radians.
Eigen::Matrix3d matrix_from_system_angles(double az, double el, double rl);

// The system's triple of a rotation matrix: az and rl in [-pi, pi], el in
// [-pi/2, pi/2] (el from atan2(-R20, hypot(R21, R22)), which stays accurate
// near +-pi/2).
void system_angles(const Eigen::Matrix3d &r, double &az, double &el, double &rl);

// The rotation nearest to m (Frobenius norm, by the singular value
// decomposition). deviation receives |m - nearest| (Frobenius); reflection
// is set when det(m) < 0 (m is then no rotation at all).
Eigen::Matrix3d nearest_rotation(const Eigen::Matrix3d &m, double &deviation, bool &reflection);

// The rotation vector (axis times angle, angle in [0, pi]) of a rotation.
Eigen::Vector3d rotation_vector(const Eigen::Matrix3d &r);

}  // namespace recordings

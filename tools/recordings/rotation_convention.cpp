/*
 * Converts rotations between Euler angles, rotation vectors, the fixed-axis angle triple and 3x3
 * matrices, and pulls an inexact matrix onto a true rotation. Parsing a sequence name yields the
 * axis numbers that matrix_from_euler hands to axis_rotation, the building block of both kinds of
 * angle triple. Nothing is kept between calls.
 */
#include "rotation_convention.h"

#include <cmath>
#include <stdexcept>

namespace recordings {

EulerSequence parse_euler_sequence(const std::string &name)
{
    if (name.size() != 3)
        throw std::invalid_argument("an Euler sequence is three axes such as xyz or ZYX, not '" +
                                    name + "'");
    EulerSequence sequence;
    sequence.name = name;
    int upper = 0;
    for (int k = 0; k < 3; ++k) {
        const char c = name[k];
        if (c >= 'x' && c <= 'z')
            sequence.axis[k] = c - 'x';
        else if (c >= 'X' && c <= 'Z') {
            sequence.axis[k] = c - 'X';
            ++upper;
        } else
            throw std::invalid_argument("the Euler sequence '" + name +
                                        "' holds a letter other than x, y, z");
    }
    if (upper != 0 && upper != 3)
        throw std::invalid_argument("the Euler sequence '" + name +
                                    "' mixes cases: lower case is extrinsic (about the fixed "
                                    "axes), upper case intrinsic (about the turned axes)");
    sequence.intrinsic = upper == 3;
    // The first and third axis may be equal, as in zxz. Neighbours may not: two turns about one
    // axis merge into one and leave only two free angles.
    if (sequence.axis[0] == sequence.axis[1] || sequence.axis[1] == sequence.axis[2])
        throw std::invalid_argument("the Euler sequence '" + name +
                                    "' turns about one axis twice in a row");
    return sequence;
}

Eigen::Matrix3d axis_rotation(int axis, double angle)
{
    return Eigen::AngleAxisd(angle, Eigen::Vector3d::Unit(axis)).toRotationMatrix();
}

Eigen::Matrix3d matrix_from_euler(const EulerSequence &s, const double a[3])
{
    const Eigen::Matrix3d r0 = axis_rotation(s.axis[0], a[0]);
    const Eigen::Matrix3d r1 = axis_rotation(s.axis[1], a[1]);
    const Eigen::Matrix3d r2 = axis_rotation(s.axis[2], a[2]);
    return s.intrinsic ? Eigen::Matrix3d(r0 * r1 * r2) : Eigen::Matrix3d(r2 * r1 * r0);
}

Eigen::Matrix3d matrix_from_rotation_vector(const Eigen::Vector3d &v)
{
    const double angle = v.norm();
    if (angle == 0)
        return Eigen::Matrix3d::Identity();
    return Eigen::AngleAxisd(angle, v / angle).toRotationMatrix();
}

Eigen::Matrix3d matrix_from_system_angles(double az, double el, double rl)
{
    return axis_rotation(2, rl) * axis_rotation(1, el) * axis_rotation(0, az);
}

void system_angles(const Eigen::Matrix3d &r, double &az, double &el, double &rl)
{
    // With c = cos(el), r21 = c sin(az), r22 = c cos(az), r10 = c sin(rl), r00 = c cos(rl) and r20
    // = -sin(el). c is not negative for el in [-pi/2, pi/2], so it cancels in the ratios for az
    // and rl.
    az = std::atan2(r(2, 1), r(2, 2));
    el = std::atan2(-r(2, 0), std::hypot(r(2, 1), r(2, 2)));
    rl = std::atan2(r(1, 0), r(0, 0));
}

Eigen::Matrix3d nearest_rotation(const Eigen::Matrix3d &m, double &deviation, bool &reflection)
{
    Eigen::JacobiSVD<Eigen::Matrix3d> svd(m, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const Eigen::Matrix3d u = svd.matrixU(), v = svd.matrixV();
    Eigen::Matrix3d d = Eigen::Matrix3d::Identity();
    reflection = m.determinant() < 0;
    // Singular values come largest first, so flipping the third direction costs the least. For m =
    // diag(3, 2, -1) the flip turns diag(1, 1, -1) into the identity, with deviation |diag(2, 1,
    // -2)| = 3.
    if ((u * v.transpose()).determinant() < 0)
        d(2, 2) = -1;
    const Eigen::Matrix3d r = u * d * v.transpose();
    deviation = (m - r).norm();
    return r;
}

Eigen::Vector3d rotation_vector(const Eigen::Matrix3d &r)
{
    const Eigen::AngleAxisd turn(r);
    return turn.angle() * turn.axis();
}

}  // namespace recordings

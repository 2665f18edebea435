// Orientation algebra: the angle convention, rounding points, and the
// invariants of the operations written as identities.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "orient/quaternion.h"

using namespace varnholt;

namespace {

// Checks the quaternion functions against exact values for simple angles, against plane rotations
// computed in double, and through identities that must hold for any rotation. Several tests loop
// over one shared list of angle triples, built once from a fixed seed. Angles enter through
// quat_from_euler and are judged by turning vectors or converting back, so a wrong sign or axis
// order shows in the result. Tolerances are absolute and chosen per test.
constexpr float kHalfPi = 1.57079632679f;

void expect_vec_near(Vector3 v, float x, float y, float z, float tol = 1e-6f)
{
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

// Rotation about one fixed axis, in double, as an independent check.
Vector3 turn(Vector3 v, int axis, double angle)
{
    // Everything stays in double until the return narrows it to float, so the reference adds
    // almost no rounding of its own.
    double c = std::cos(angle), s = std::sin(angle);
    double x = v.x, y = v.y, z = v.z;
    switch (axis) {
    case 0: return {float(x), float(c * y - s * z), float(s * y + c * z)};
    // The sine signs are swapped against the other two axes to keep the turn right-handed: a
    // quarter turn takes (0, 0, 1) to (1, 0, 0).
    case 1: return {float(c * x + s * z), float(y), float(-s * x + c * z)};
    default: return {float(c * x - s * y), float(s * x + c * y), float(z)};
    }
}

// The sample rotations every invariant below is checked on: the corners of
// the angle ranges (azimuth and roll near +-pi, elevation near +-pi/2, where
// the round trip is least well conditioned), the identity, and a fixed
// random sample over the whole ranges.
const std::vector<EulerAngles> &sample_rotations()
{
    static const std::vector<EulerAngles> samples = [] {
        std::vector<EulerAngles> v = {{0, 0, 0}, {0.3f, -0.4f, 1.1f}, {3.1f, 1.5f, -3.1f}, {-3.1f, -1.5f, 3.1f}, {0.4f, 0.9f, -2.0f}, {-kHalfPi, 0.7f, kHalfPi}};
        std::mt19937 rng(11);
        // The bounds stop short of pi and pi/2. At the pole azimuth and roll cannot be told apart,
        // and beyond these ranges a rotation has a second set of angles, so the round trip could
        // not return its input.
        std::uniform_real_distribution<float> wide(-3.1f, 3.1f), half(-1.5f, 1.5f);
        for (int i = 0; i < 200; ++i) {
            const float az = wide(rng), el = half(rng), rl = wide(rng);
            v.push_back({az, el, rl});
        }
        return v;
    }();
    return samples;
}

}  // namespace

TEST(Quaternion, ZeroAnglesAreTheIdentity)
{
    Quaternion q = quat_from_euler({0, 0, 0});
    EXPECT_EQ(q.w, 1.0f);
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
    EulerAngles a = quat_to_euler({1, 0, 0, 0});
    EXPECT_EQ(a.az, 0.0f);
    EXPECT_EQ(a.el, 0.0f);
    // EXPECT_EQ holds for -0 and +0 alike, so the sign needs its own check.
    EXPECT_TRUE(std::signbit(a.el));  // the negated arc sine of +0
    EXPECT_EQ(a.rl, 0.0f);
}

TEST(Quaternion, QuarterTurnsAboutEachAxis)
{
    Quaternion qa = quat_from_euler({kHalfPi, 0, 0});
    // A quaternion carries half the angle: a quarter turn gives cos(pi/4) and sin(pi/4), both
    // 0.70710677.
    EXPECT_FLOAT_EQ(qa.w, 0.70710677f);
    EXPECT_FLOAT_EQ(qa.x, 0.70710677f);
    EXPECT_EQ(qa.y, 0.0f);
    EXPECT_EQ(qa.z, 0.0f);
    expect_vec_near(quat_rotate_vector({0, 1, 0}, qa), 0, 0, 1);
    expect_vec_near(quat_rotate_vector({0, 0, 1}, quat_from_euler({0, kHalfPi, 0})), 1, 0, 0);
    expect_vec_near(quat_rotate_vector({1, 0, 0}, quat_from_euler({0, 0, kHalfPi})), 0, 1, 0);
}

TEST(Quaternion, OrientationTurnsAboutXThenYThenZ)
{
    for (const EulerAngles &a : sample_rotations()) {
        Vector3 v{0.3f, -1.2f, 0.8f};
        // The innermost call runs first: azimuth about x, then elevation about y, then roll about
        // z, with the axes staying fixed.
        Vector3 expected = turn(turn(turn(v, 0, a.az), 1, a.el), 2, a.rl);
        Vector3 got = quat_rotate_vector(v, quat_from_euler(a));
        expect_vec_near(got, expected.x, expected.y, expected.z, 2e-6f);
    }
}

TEST(Quaternion, EulerRoundTrip)
{
    for (const EulerAngles &in : sample_rotations()) {
        EulerAngles out = quat_to_euler(quat_from_euler(in));
        // At elevation 1.5 the arc sine magnifies an error in its argument by 1/cos(1.5), about
        // 14, so the tolerance is well above float rounding.
        EXPECT_NEAR(out.az, in.az, 2e-5) << in.az << " " << in.el << " " << in.rl;
        EXPECT_NEAR(out.el, in.el, 2e-5) << in.az << " " << in.el << " " << in.rl;
        EXPECT_NEAR(out.rl, in.rl, 2e-5) << in.az << " " << in.el << " " << in.rl;
    }
}

TEST(Quaternion, ProductDoesNotCommute)
{
    Quaternion qaz = {0.70710677f, 0.70710677f, 0, 0};
    Quaternion qrl = {0.70710677f, 0, 0, 0.70710677f};
    Quaternion ar = quat_multiply(qaz, qrl), ra = quat_multiply(qrl, qaz);
    EXPECT_EQ(ar.w, ra.w);
    EXPECT_EQ(ar.x, ra.x);
    EXPECT_EQ(ar.z, ra.z);
    EXPECT_EQ(ar.y, -ra.y);
    // Without this check two zero y components would satisfy the line above.
    EXPECT_NE(ar.y, 0.0f);
}

TEST(Quaternion, InverseIsTwoSidedAlsoForNonUnitLength)
{
    // These three have squared lengths 0.79, 14.25 and 0.000006, so the conjugate alone would
    // fail; it must be divided by the squared length.
    std::vector<Quaternion> quaternions = {Quaternion{0.5f, 0.1f, -0.7f, 0.2f}, Quaternion{2.0f, -1.0f, 0.5f, 3.0f},
                                           Quaternion{1e-3f, 2e-3f, 0, -1e-3f}};
    for (const EulerAngles &a : sample_rotations()) quaternions.push_back(quat_from_euler(a));
    for (Quaternion q : quaternions) {
        for (Quaternion r : {quat_multiply(quat_inverse(q), q), quat_multiply(q, quat_inverse(q))}) {
            EXPECT_NEAR(r.w, 1.0f, 1e-6);
            EXPECT_NEAR(r.x, 0.0f, 1e-6);
            EXPECT_NEAR(r.y, 0.0f, 1e-6);
            EXPECT_NEAR(r.z, 0.0f, 1e-6);
        }
    }
}

TEST(Quaternion, RotationDoesNotScale)
{
    for (const EulerAngles &angles : sample_rotations()) {
        Quaternion q = quat_from_euler(angles);
        Quaternion q2 = quat_scale(q, 2.0f);
        Vector3 a = quat_rotate_vector({1, 2, 3}, q), b = quat_rotate_vector({1, 2, 3}, q2);
        // Doubling q would make a plain q v q* four times as long, so equal results show that the
        // length is divided out.
        expect_vec_near(b, a.x, a.y, a.z, 1e-5f);
        EXPECT_NEAR(std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z), std::sqrt(14.0), 1e-5);
    }
}

TEST(Quaternion, NormalizeGivesUnitLength)
{
    Quaternion n = quat_normalize({3.0f, 0.0f, 4.0f, 0.0f});
    EXPECT_FLOAT_EQ(n.w, 0.6f);
    EXPECT_FLOAT_EQ(n.y, 0.8f);
    EXPECT_NEAR(quat_norm(n), 1.0f, 1e-7);
    EXPECT_EQ(quat_norm_squared({1, 2, 2, 4}), 25.0);
}

TEST(VectorAngle, RightAngleAndSelf)
{
    EXPECT_FLOAT_EQ(vector_angle({1, 0, 0}, {0, 1, 0}), kHalfPi);
    EXPECT_FLOAT_EQ(vector_angle({1, 0, 0}, {-1, 0, 0}), 3.14159265f);
    // Rounding puts the cosine of (1,1,1) with itself above 1; clamped to 0.
    EXPECT_EQ(vector_angle({1, 1, 1}, {1, 1, 1}), 0.0f);
    // Vectors of every direction the sample rotations give, at lengths from
    // a thousandth to a hundred.
    for (const EulerAngles &angles : sample_rotations()) {
        for (float length : {1e-3f, 1.0f, 50.0f, 100.0f}) {
            const Vector3 v = quat_rotate_vector({0.3f * length, -1.2f * length, 0.8f * length}, quat_from_euler(angles));
            float a = vector_angle(v, v);
            EXPECT_FALSE(std::isnan(a));
            // The arc cosine is steep near 1: a cosine low by 6e-8 already gives an angle of about
            // 3.5e-4.
            EXPECT_LT(a, 1e-3f);
        }
    }
}

TEST(QuaternionToEuler, PoleNeverGivesNotANumber)
{
    for (float el : {kHalfPi, -kHalfPi, 1.5707964f, -1.5707964f}) {
        for (float az : {0.0f, 0.3f, -2.0f}) {
            EulerAngles a = quat_to_euler(quat_from_euler({az, el, 0.7f}));
            // An arc sine argument rounded just past 1 would give not-a-number here. Azimuth and
            // roll are not compared, since they are not unique at the pole.
            EXPECT_FALSE(std::isnan(a.el));
            EXPECT_NEAR(std::fabs(a.el), kHalfPi, 1e-3);
        }
    }
}

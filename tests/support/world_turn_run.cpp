/*
 * Generates calibration runs with a known, position-dependent orientation error and exact
 * positions. Each entry combines a true orientation with the turn from field_turn as quaternions
 * in double, and converts the product to angles in float. turn_product, turn_from_euler and
 * turn_degrees are shared with the tests, so both sides use one convention.
 */
#include "world_turn_run.h"

#include <cmath>
#include <random>

#include "test_support.h"

namespace testing_support {

namespace {

Turn axis_angle(double ax, double ay, double az)
{
    // The vector's length is the angle and its direction the axis: (0, 0, 0.8) gives (cos 0.4, 0,
    // 0, sin 0.4), about (0.921, 0, 0, 0.389). Zero length is handled apart, as s divides by it.
    const double a = std::sqrt(ax * ax + ay * ay + az * az);
    if (a == 0) return {1, 0, 0, 0};
    const double s = std::sin(a / 2) / a;
    return {std::cos(a / 2), ax * s, ay * s, az * s};
}

// Inverse of turn_from_euler for a unit quaternion. Rounding can push the sine slightly past 1,
// where asin would give a not-a-number, hence the clamp.
void to_euler(const Turn &q, float out[3])
{
    out[0] = static_cast<float>(std::atan2(2 * (q.w * q.x + q.y * q.z), 1 - 2 * (q.x * q.x + q.y * q.y)));
    out[1] = static_cast<float>(std::asin(std::fmax(-1.0, std::fmin(1.0, 2 * (q.w * q.y - q.z * q.x)))));
    out[2] = static_cast<float>(std::atan2(2 * (q.w * q.z + q.x * q.y), 1 - 2 * (q.y * q.y + q.z * q.z)));
}

// The field's turn at a position: up to about 6 degrees, smooth.
Turn field_turn(double x, double y, double z)
{
    // The largest possible length is sqrt(0.06² + 0.05² + 0.07²), about 0.105 radians or 6.0
    // degrees.
    return axis_angle(0.06 * std::sin(x / 25), 0.05 * std::cos(y / 30), 0.07 * std::sin((z + x) / 40));
}

Entry entry(double x, double y, double z, double a, double e, double r, bool in_sensor_frame)
{
    float m[3];
    const Turn field = field_turn(x, y, z), truth = turn_from_euler(a, e, r);
    // Quaternion products do not commute: the field on the left turns in the tracker's frame, on
    // the right in the sensor's.
    to_euler(in_sensor_frame ? turn_product(truth, field) : turn_product(field, truth), m);
    const float fx = static_cast<float>(x), fy = static_cast<float>(y), fz = static_cast<float>(z);
    return {fx, fy, fz, static_cast<float>(a), static_cast<float>(e), static_cast<float>(r), fx, fy, fz, m[0], m[1],
            m[2]};
}

}  // namespace

Turn turn_product(const Turn &p, const Turn &q)
{
    return {p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z, p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y,
            p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x, p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w};
}

Turn turn_from_euler(double az, double el, double rl)
{
    return turn_product(axis_angle(0, 0, rl), turn_product(axis_angle(0, el, 0), axis_angle(az, 0, 0)));
}

double turn_degrees(const Turn &a, const Turn &b)
{
    // q and -q are the same orientation, so the sign of the dot product is dropped. Dividing by
    // the lengths admits quaternions that are not of unit length.
    const double d = std::fabs(a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z) /
                     std::sqrt((a.w * a.w + a.x * a.x + a.y * a.y + a.z * a.z) *
                               (b.w * b.w + b.x * b.x + b.y * b.y + b.z * b.z));
    return 2 * std::acos(std::fmin(1.0, d)) * 180 / M_PI;
}

OwnedData world_turn_run(bool grid, bool held, unsigned seed, bool in_sensor_frame)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> angle(-1.2, 1.2), tilt(-0.7, 0.7), inner(8.0, 42.0);
    OwnedData data;
    const int n = grid ? 216 : 300;
    for (int i = 0; i < n; ++i) {
        // Index 100 is 2 * 36 + 4 * 6 + 4, hence x = 40, y = 40, z = 20. Random values are drawn
        // in the order x, y, z, a, e, r; reordering them would change the run of a given seed.
        const double x = grid ? 10.0 * (i % 6) : inner(random), y = grid ? 10.0 * (i / 6 % 6) : inner(random),
                     z = grid ? 10.0 * (i / 36) : inner(random);
        const double a = held ? 0.4 : angle(random), e = held ? -0.3 : tilt(random), r = held ? 0.8 : angle(random);
        data.add(entry(x, y, z, a, e, r, in_sensor_frame));
    }
    return data;
}

std::string calibration_text(OwnedData &data)
{
    const CalibData &d = *data.get();
    std::string text = std::to_string(d.count) + "\n";
    for (int i = 0; i < d.count; ++i) {
        for (float v : {d.Xt[i], d.Yt[i], d.Zt[i], d.AZt[i], d.ELt[i], d.RLt[i], d.Xm[i], d.Ym[i], d.Zm[i], d.AZm[i],
                        d.ELm[i], d.RLm[i]})
            text += g9(v) + " ";
        // The space after the twelfth value becomes the line end.
        text.back() = '\n';
    }
    return text;
}

}  // namespace testing_support

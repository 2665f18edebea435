/*
 * Makes true poses one at a time and derives the measured pose from each. A pose comes from
 * grid_pose, random_pose or path_pose, set_orientation can then add to its angles, and measure
 * bends it with a field that depends only on position, reach and the distortion sizes. Random
 * draws are taken in a fixed order from the caller's generator, so changing the order of the calls
 * or of the draws changes the data that a seed gives.
 */
#include "synthetic.h"

#include <algorithm>
#include <cmath>

#include "double_quaternion.h"

namespace tool {
namespace {

constexpr double kPi = 3.141592653589793;

using Quat = DoubleQuaternion;

}  // namespace

double Volume::reach() const
{
    double far = 0;
    // The three bits of corner choose the low or high end of each axis: corner 5 is binary 101, so
    // x and z are high and y is low.
    for (int corner = 0; corner < 8; ++corner) {
        double sum = 0;
        for (int axis = 0; axis < 3; ++axis) {
            const double c = origin[axis] +
                             ((corner >> axis) & 1) * (counts[axis] - 1) * spacing[axis];
            sum += c * c;
        }
        far = std::max(far, std::sqrt(sum));
    }
    // A single grid point at the origin would give 0, and measure divides by the reach.
    return far > 0 ? far : 1.0;
}

// Z runs fastest. With counts 2, 3, 4, n = 17 gives k = 1, j = 1, i = 1, as 1 * 12 + 1 * 4 + 1 =
// 17. The i is not wrapped, so n must stay below the product of the counts.
TruePose grid_pose(const Volume &v, long long n)
{
    const long long k = n % v.counts[2];
    const long long j = n / v.counts[2] % v.counts[1];
    const long long i = n / v.counts[2] / v.counts[1];
    return {{v.origin[0] + (double)i * v.spacing[0], v.origin[1] + (double)j * v.spacing[1],
             v.origin[2] + (double)k * v.spacing[2], 0, 0, 0},
            0,
            0};
}

TruePose random_pose(const Volume &v, double margin, Random &random)
{
    double low[3], high[3];
    for (int axis = 0; axis < 3; ++axis) {
        low[axis] = v.origin[axis] - margin;
        high[axis] = v.origin[axis] + (v.counts[axis] - 1) * v.spacing[axis] + margin;
    }
    // Three draws are taken even on an axis with one grid point and no margin, where low equals
    // high, so the number of draws per pose stays fixed.
    const double x = random.uniform(low[0], high[0]);
    const double y = random.uniform(low[1], high[1]);
    const double z = random.uniform(low[2], high[2]);
    return {{x, y, z, 0, 0, 0}, 0, 0};
}

TruePose path_pose(const Volume &v, long long n, int sensors, double rate)
{
    double centre[3], half[3];
    for (int axis = 0; axis < 3; ++axis) {
        // The swing covers the middle 90 percent of the box: an axis from 0 to 100 is travelled
        // from 5 to 95.
        half[axis] = 0.45 * (v.counts[axis] - 1) * v.spacing[axis];
        centre[axis] = v.origin[axis] + (v.counts[axis] - 1) * v.spacing[axis] / 2;
    }
    // The integer division gives all sensors of a step the same time. With 3 sensors and a rate of
    // 10, record 7 is sensor 2 at step 2, so t = 0.2. Both sensors and rate must be above 0.
    const double t = (double)(n / sensors) / rate;
    const int s = (int)(n % sensors) + 1;
    // A slow Lissajous figure per sensor, a phase apart, with the sensor
    // turning gently as it moves.
    const double phase = 2 * kPi * (s - 1) / sensors;
    // All the frequencies are multiples of 0.01 per second, so the whole motion repeats after 100
    // seconds.
    const double x = centre[0] + half[0] * std::sin(2 * kPi * 0.11 * t + phase);
    const double y = centre[1] + half[1] * std::sin(2 * kPi * 0.07 * t + 2 * phase + 0.5);
    const double z = centre[2] + half[2] * std::sin(2 * kPi * 0.05 * t + 3 * phase + 1.0);
    const double az = 0.5 * std::sin(2 * kPi * 0.03 * t + phase);
    const double el = 0.3 * std::sin(2 * kPi * 0.02 * t + phase + 1.0);
    const double rl = 0.6 * std::sin(2 * kPi * 0.04 * t + phase + 2.0);
    return {{x, y, z, az, el, rl}, s, t};
}

void set_orientation(TruePose &p, const Pose &base, double range, Random &random)
{
    const double el_limit = 85 * kPi / 180;
    double az = base.az, el = base.el, rl = base.rl;
    if (range > 0) {
        az += random.uniform(-range, range);
        el += random.uniform(-range, range);
        rl += random.uniform(-range, range);
    }
    // Azimuth and roll wrap into -pi to pi: 3.0 + 0.5 becomes about -2.78. Elevation is clamped
    // instead, which keeps it clear of 90 degrees, where azimuth and roll can no longer be told
    // apart.
    p.pose.az = std::remainder(p.pose.az + az, 2 * kPi);
    p.pose.el = std::clamp(p.pose.el + el, -el_limit, el_limit);
    p.pose.rl = std::remainder(p.pose.rl + rl, 2 * kPi);
}

Pose measure(const Pose &truth, const Distortion &d, double reach, Random &random)
{
    const double ux = truth.x / reach, uy = truth.y / reach, uz = truth.z / reach;
    const double s = std::sqrt(ux * ux + uy * uy + uz * uz);  // 1 at the far edge
    const double r = s * reach;

    // Position: a radial stretch and a wavy field, both of size ~ s^2 * r.
    const double size = d.position_percent / 100 * r * s * s;
    const double vx = std::sin(2.1 * (0.8 * ux + 0.5 * uy - 0.3 * uz) + 0.3);
    const double vy = std::sin(1.7 * (-0.4 * ux + 0.9 * uy + 0.2 * uz) + 1.1);
    const double vz = std::sin(2.5 * (0.3 * ux - 0.2 * uy + 0.9 * uz) + 2.0);
    // At the transmitter there is no radial direction; zeros avoid a division by zero, and size is
    // 0 there anyway.
    const double rx = s > 0 ? ux / s : 0, ry = s > 0 ? uy / s : 0, rz = s > 0 ? uz / s : 0;
    Pose m = truth;
    // With a reach of 500 and 3 percent, size is 15 at the far edge but 1.875 halfway out, because
    // it grows with the cube of the distance.
    m.x += size * (0.5 * rx + 0.5 * vx);
    m.y += size * (0.5 * ry + 0.5 * vy);
    m.z += size * (0.5 * rz + 0.5 * vz);

    // Orientation: the true orientation followed by a small turn (in the
    // sensor's frame) about a slowly varying axis.
    const double angle = d.angle_degrees * kPi / 180 * s * s *
                         (0.75 + 0.25 * std::sin(3.1 * (0.2 * ux + 0.7 * uy - 0.5 * uz) + 0.4));
    // These three are the components of the turn's axis; az here is not the azimuth. They are
    // scaled to unit length below, as the quaternion needs, with the x axis as fallback when the
    // length is nearly 0.
    double ax = std::cos(1.3 * (ux + 0.2)) + 0.5;
    double ay = std::sin(1.9 * uy + 0.8);
    double az = std::cos(2.3 * uz + 1.7);
    const double norm = std::sqrt(ax * ax + ay * ay + az * az);
    if (norm > 1e-9) {
        ax /= norm, ay /= norm, az /= norm;
    } else {
        ax = 1, ay = 0, az = 0;
    }
    const double h = angle / 2;
    const Quat turn{std::cos(h), std::sin(h) * ax, std::sin(h) * ay, std::sin(h) * az};
    to_euler(multiply(from_euler(truth.az, truth.el, truth.rl), turn), m.az, m.el, m.rl);

    // Noise that is off takes no draws, so switching it on moves every later draw from the same
    // generator.
    if (d.noise_position > 0) {
        m.x += d.noise_position * random.normal();
        m.y += d.noise_position * random.normal();
        m.z += d.noise_position * random.normal();
    }
    if (d.noise_angle > 0) {
        const double sigma = d.noise_angle * kPi / 180;
        m.az += sigma * random.normal();
        m.el += sigma * random.normal();
        m.rl += sigma * random.normal();
    }
    return m;
}

}  // namespace tool

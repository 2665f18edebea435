// A synthetic tracker for demos, tests and benchmarks: true poses on a grid,
// at random or along a path, and the measurement an electromagnetic tracker
// near metal would report for them. The distortion is smooth, grows with the
// distance from the transmitter at the origin and is the same for every seed,
// so calibration and test sets made with the same volume share one
// environment; only the noise, the random poses and the order depend on the
// seed. Everything here is double precision; angles are radians.
#pragma once

#include "random.h"

namespace tool {

struct Pose {
    double x, y, z;
    double az, el, rl;
};

struct TruePose {
    Pose pose;
    int sensor;   // path mode: sensor number from 1; else 0
    double time;  // path mode: seconds since the first record
};

struct Volume {
    int counts[3];  // grid points per axis
    double spacing[3];
    double origin[3];  // the grid point with the lowest coordinates
    // Distance from the transmitter (the origin of coordinates) to the
    // farthest corner of the grid's box: where the distortion reaches its
    // nominal size.
    double reach() const;
};

struct Distortion {
    double position_percent = 3.0;  // position error at the far edge, % of the distance
    double angle_degrees = 4.0;     // orientation error at the far edge
    double noise_position = 0.0;    // standard deviation, length units
    double noise_angle = 0.0;       // standard deviation, degrees, per angle
};

// Each maker gives one pose at a time, so that a set of any size is written
// without being held; the random ones take a fixed number of draws per pose
// (uniform: one, normal: two), so that the draws of each stage can be
// skipped to.

// Grid point n (from 0) in X-major order (X outermost, Z innermost).
TruePose grid_pose(const Volume &volume, long long n);

// A position uniform in the grid's box widened by margin on every side:
// three uniform draws (x, y, z).
TruePose random_pose(const Volume &volume, double margin, Random &random);

// Record n (from 0) of sensors interleaved along smooth closed paths through
// the box, sampled at rate records per second: sensor n % sensors + 1 at
// step n / sensors.
TruePose path_pose(const Volume &volume, long long n, int sensors, double rate);

// Sets the true orientation to the pose's own plus base plus a uniform turn
// of up to range on each angle (radians; elevation kept within +-85
// degrees): three uniform draws (az, el, rl) when range > 0, none otherwise.
void set_orientation(TruePose &pose, const Pose &base, double range, Random &random);

// The pose the tracker reports for a true pose: six normal draws for
// position noise (x, y, z) when it is on, then six for angle noise.
Pose measure(const Pose &truth, const Distortion &distortion, double reach, Random &random);

}  // namespace tool

// A synthetic tracker for demos, tests and benchmarks: true poses on a grid,
// at random or along a path, and the measurement an electromagnetic tracker
// near metal would report for them. The distortion is smooth, grows with the
// distance from the transmitter at the origin and is the same for every seed,
// so calibration and test sets made with the same volume share one
// environment; only the noise, the random poses and the order depend on the
// seed. Everything here is double precision; angles are radians.
#pragma once

#include <vector>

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
    int counts[3];     // grid points per axis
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

// Grid points in X-major order (X outermost, Z innermost).
std::vector<TruePose> grid_poses(const Volume &volume);

// count positions uniform in the grid's box widened by margin on every side.
std::vector<TruePose> random_poses(const Volume &volume, int count, double margin,
                                   Random &random);

// count records per sensor along smooth closed paths through the box, sampled
// at rate records per second, sensors interleaved at each time step.
std::vector<TruePose> path_poses(const Volume &volume, int count, int sensors, double rate);

// Sets every true orientation to base plus a uniform turn of up to range on
// each angle (radians; elevation kept within +-85 degrees).
void set_orientations(std::vector<TruePose> &poses, const Pose &base, double range,
                      Random &random);

// The pose the tracker reports for a true pose.
Pose measure(const Pose &truth, const Distortion &distortion, double reach, Random &random);

}  // namespace tool

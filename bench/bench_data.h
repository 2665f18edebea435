// Data sets for the benchmarks: shuffled calibration grids with a smooth
// tracker distortion, and poses inside and outside them.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "varnholt.h"

// A calibration data set held in vectors.
struct BenchData {
    std::vector<float> v[12];  // Xt Yt Zt Xm Ym Zm AZt ELt RLt AZm ELm RLm
    CalibData data{};
};

// Points the twelve columns of d.data at the vectors of d.
void point_at_columns(BenchData &d);

// An n x n x n grid of step 10 in shuffled order; the measured positions are
// distorted smoothly by up to about a fifth of a step, the angles a little.
const BenchData &bench_grid(int n);

// Measured poses (x y z az el rl, radians) inside the grid's cells, or
// outside the grid at one to three steps from it.
using Pose = std::array<float, 6>;
std::vector<Pose> bench_poses(int n, bool inside, std::size_t count);

// Writes the grid as a calibration data file (radians); returns false on
// failure.
bool write_calibration_file(const BenchData &grid, const std::string &path);

// A folder of its own for the files the benchmarks write, made on first use
// and removed with everything in it when the program ends.
const std::string &bench_temp_dir();

// Runs a shell command as it is; returns its wall time in seconds, or a
// negative value when it failed.
double timed_system(const std::string &command);

// Runs a shell command with its standard output and error discarded;
// returns its wall time in seconds, or a negative value when it failed.
double run_quietly(const std::string &command);

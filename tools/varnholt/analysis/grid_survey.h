// What "varnholt info" finds out about a calibration set: extents, the grid
// the true positions lie on, repeated and missing grid points.
#pragma once

#include <cstddef>
#include <vector>

#include "varnholt.h"

namespace tool {

struct Range {
    float low, high;
};

struct GridSurvey {
    Range true_box[3];
    Range measured_box[3];
    // Per axis, the smallest non-zero difference of two true coordinates, as
    // the grid model detects its spacing; 0 when there is none below 100000.
    float spacing[3];
    // Pairs (earlier, later) of entries whose true positions agree within
    // the grid model's corner tolerance 0.01 on every axis: how many, and
    // the first ones by later entry, then earlier.
    long long repeated;
    std::vector<std::pair<int, int>> duplicates;
    // The lattice of the detected spacing from the lowest true corner:
    bool regular;              // every true position is on it and at least half its points are present
    int lattice[3];            // points per axis
    int off_lattice;           // entries off the lattice
    std::vector<int> missing;  // lattice points without an entry, as i + nx * (j + ny * k)
    // Entries with a true coordinate that is infinite or not a number. They
    // are left out of everything above.
    std::vector<int> not_finite;
};

// The survey of a data set, with at most `listed` repeated pairs listed.
GridSurvey survey_grid(const CalibData &data, std::size_t listed);

// Lattice point n of the survey as a position.
void lattice_point(const GridSurvey &survey, int n, float position[3]);

}  // namespace tool

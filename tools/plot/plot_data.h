// The numbers behind the plot: the corrected test poses and their errors,
// computed with the library's own correction and error measures (so that the
// figures agree with the accuracy report), the grid cells of the calibration
// set, and the distribution figures (mean, percentile, cumulative steps).
#pragma once

#include <string>
#include <vector>

#include "varnholt.h"

enum class PlotKind { itp, fit };

// Which model the plot shows. For ITP, parameter is the weighting code of
// itp_evaluate (1001 to 1003); for FIT, the polynomial order.
struct PlotModelChoice {
    PlotKind kind = PlotKind::itp;
    int parameter = ITP_WEIGHTS_LINEAR;
};

// Per test pose, in index order.
struct PlotErrors {
    int count = 0;
    std::vector<float> range;            // distance of the true position from the origin
    std::vector<float> dist_measured;    // position_distance(true, measured)
    std::vector<float> dist_corrected;   // position_distance(true, corrected)
    std::vector<float> angle_measured;   // orientation_angle(true, measured), degrees
    std::vector<float> angle_corrected;  // orientation_angle(true, corrected), degrees
    // 1 when a grid cell of the calibration set contains the measured
    // position (the inside flag of itp_evaluate), also for a FIT plot; all 0
    // when the calibration set forms no cell (grid_cells 0), and then no pose
    // counts as outside.
    std::vector<int> inside;
    int outside_count = 0;
    int grid_cells = 0;
};

// The cube cells of the calibration grid as the grid model forms them, each
// given by the eight calibration points at its corners (in the corner order
// of GridCell), and for every calibration point whether it is a corner of any
// cell.
struct PlotGrid {
    std::vector<std::vector<int>> cells;
    std::vector<int> in_cell;
    int unused_points = 0;  // points that are a corner of no cell
    float spacing[3] = {0, 0, 0};
};

// Builds the chosen model from the calibration set (and a grid model for the
// inside flags), corrects every test pose and measures the errors. Returns 1,
// or 0 with a message in *error when a model cannot be built or a set is
// empty.
int plot_compute_errors(const CalibData *calibration, const CalibData *test,
                        const PlotModelChoice &model, PlotErrors *errors, std::string *error);

// The cells by the grid model's own spacing and corner search; their number
// and order are those of itp_initialize's cells.
PlotGrid plot_grid_cells(const CalibData *calibration);

// Distribution figures of one error quantity over the test set.
struct PlotSummary {
    float mean;   // stats_mean over all values, as the accuracy report has it
    float p95;    // plot_percentile(values, 95)
    float max;    // largest finite value (0 when there is none)
    int finite;   // number of finite values, the ones in the distribution
};

// Percentile by the nearest-rank rule: of the n finite values sorted
// ascending, the one at rank ceil(p / 100 * n) (1-based, at least 1): the
// smallest value such that at least p percent of the values are not above
// it. It is always one of the values; no interpolation. Not-a-number and
// infinite values are left out; with none left the result is 0.
float plot_percentile(const std::vector<float> &values, double p);

PlotSummary plot_summary(const std::vector<float> &values);

// The empirical cumulative distribution as the corners of its step curve:
// for the finite values sorted ascending v1 <= ... <= vn, F rises by 1/n at
// each value: (v1, 0), (v1, 1/n), (v2, 1/n), (v2, 2/n), ..., (vn, 1).
std::vector<std::pair<double, double>> plot_cdf_steps(const std::vector<float> &values);

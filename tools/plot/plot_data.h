// The numbers behind the plots: the corrected test poses and their errors,
// computed with the library's own correction and error measures (so that the
// figures agree with the accuracy report), the grid cells of the built grid
// model, and the distribution figures (mean, percentile, cumulative steps).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pose_errors.h"
#include "varnholt.h"

namespace tool {
class ModelHandle;
}

// The kind of PlotModelChoice that is no model: the measured poses as they
// are (the "uncorrected" row of a comparison).
constexpr int kPlotUncorrected = 0;

// Which model the plot shows: a kind of the library's model handle
// (VARNHOLT_MODEL_...) or kPlotUncorrected, and the kind's parameter as the
// handle takes it (a grid model's weights type 1 to 3, a polynomial order).
struct PlotModelChoice {
    int kind = VARNHOLT_MODEL_ITP;
    int parameter = 1;
};

// Per test pose, in index order.
struct PlotErrors {
    int count = 0;
    std::vector<float> range;            // distance of the true position from the origin
    std::vector<float> dist_measured;    // position_distance(true, measured)
    std::vector<float> dist_corrected;   // position_distance(true, corrected)
    std::vector<float> angle_measured;   // orientation_angle(true, measured), degrees
    std::vector<float> angle_corrected;  // orientation_angle(true, corrected), degrees
    // tool::rotation_error_degrees(true, measured / corrected), rounded to
    // float for drawing: the angle of the rotation between the two
    // orientations.
    std::vector<float> rotation_measured;
    std::vector<float> rotation_corrected;
    // The figures as 'varnholt compare' has them (tool::summarize): the
    // report's means and maxima, and the rotation error's in double.
    tool::ErrorSummary summary_measured{}, summary_corrected{};
    // The inside flag of the plotted model when it has a domain of its own
    // (a grid cell, a tetrahedron of the scattered-data model contains the
    // measured position), else the grid model's, also for a FIT plot.
    // region names the domain for the page ("the grid", "the hull").
    // flagged is false when the domain is empty (no cell, no tetrahedron),
    // and then no pose counts as outside.
    std::vector<int> inside;
    int outside_count = 0;
    int grid_cells = 0;
    bool flagged = false;
    std::string region = "the grid";
};

// The models of one calibration set, each built once through the library's
// handle (tools/common): the grid model, whose cells the page draws and whose
// inside flags a model without a domain of its own is shown with, and the
// other configurations as they are asked for.
class PlotModels {
public:
    PlotModels();
    ~PlotModels();
    PlotModels(const PlotModels &) = delete;
    PlotModels &operator=(const PlotModels &) = delete;

    // Builds the grid model with the weights type grid_weights (the
    // configuration it then also serves). Returns 1, or 0 with a message in
    // *error when the set is empty or the model cannot be built (memory).
    // resolution: the thinning of the models that take one, as ModelHandle
    // takes it (below 0 the library's default, 0 none).
    // name: the calibration set in the messages of models that cannot be
    // built.
    int build(const CalibData *calibration, std::string *error, double resolution = -1, int grid_weights = 1,
              const std::string &name = "the calibration set");

    const CalibData *calibration() const { return calibration_; }
    // The grid model's record.
    const ItpModel &grid() const;
    // The model of a configuration, built the first time it is asked for;
    // null with a message in *error when it cannot be built.
    const tool::ModelHandle *model(const PlotModelChoice &choice, std::string *error);

    // The errors of every test pose corrected by the chosen model. Returns 1,
    // or 0 with a message when the model cannot be built or cannot correct
    // (a grid model without cells) or the test set is empty.
    int errors(const CalibData *test, const PlotModelChoice &choice, PlotErrors *out,
               std::string *error);

private:
    const CalibData *calibration_ = nullptr;
    double resolution_ = -1;
    std::string name_;
    // The grid model first.
    std::vector<std::unique_ptr<tool::ModelHandle>> models_;
};

// The weights type PlotModels::build gives the grid model for a page of the
// configuration: its own for a grid model's page, which the grid model then
// is, else 1 (the inside flags do not depend on it).
int plot_grid_weights(const PlotModelChoice &choice);

// PlotModels::build and errors in one call.
int plot_compute_errors(const CalibData *calibration, const CalibData *test,
                        const PlotModelChoice &model, PlotErrors *errors, std::string *error);

// The cube cells of a built grid model by the calibration points at their
// corners (in the corner order of GridCell), and for every calibration point
// whether it is a corner of any cell. The cells are the model's, in its order.
struct PlotGrid {
    std::vector<std::vector<int>> cells;
    std::vector<int> in_cell;
    int unused_points = 0;          // points that are a corner of no cell
    double spacing[3] = {0, 0, 0};  // grid step per axis, 0 without a cell
};

// Every corner of the model's cells as the lowest-indexed point of the
// calibration set with the same measured position and offset (the values the
// build copied into the cell; varnholt::cell_corner_points).
// Cells of no volume (cell_has_volume) are left out: positions that are no
// grid make one at nearly every point, and they would be drawn as cells.
PlotGrid plot_grid_cells(const CalibData *calibration, const ItpModel &model);

// Percentile by the nearest-rank rule: of the n finite values sorted
// ascending, the one at rank ceil(p / 100 * n) (1-based, at least 1): the
// smallest value such that at least p percent of the values are not above
// it. It is always one of the values; no interpolation. Not-a-number and
// infinite values are left out; with none left the result is 0.
float plot_percentile(const std::vector<float> &values, double p);

// The same on values that are finite and sorted ascending already.
float plot_sorted_percentile(const std::vector<float> &sorted, double p);

// The finite values, sorted ascending.
std::vector<float> plot_finite_sorted(const std::vector<float> &values);

// Distribution figures of one error quantity over the test set.
struct PlotSummary {
    float mean;  // stats_mean over all values, as the accuracy report has it
    float p95;   // plot_percentile(values, 95)
};

PlotSummary plot_summary(const std::vector<float> &values);

// The empirical cumulative distribution as the corners of its step curve:
// for the finite values sorted ascending v1 <= ... <= vn, F rises by 1/n at
// each value: (v1, 0), (v1, 1/n), (v2, 1/n), (v2, 2/n), ..., (vn, 1).
std::vector<std::pair<double, double>> plot_cdf_steps(const std::vector<float> &values);

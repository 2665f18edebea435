/*
 * Builds the correction models of one calibration set and computes from them the numbers the plots
 * draw. PlotModels::build comes first: it makes the grid model, which stays at the front of
 * models_, and model() adds others on demand and hands out those already made. errors() runs a
 * test set through the chosen model, compares poses and corrections with the true poses, and takes
 * the inside flags from that model or from the grid. The free functions below turn error vectors
 * into percentiles and step curves and describe the grid's cells for drawing.
 */
#include "plot_data.h"

#include <algorithm>
#include <cmath>

#include "check/check.h"
#include "model_handle.h"
#include "model_kind.h"
#include "tool_failure.h"
#include "data/position_scale.h"
#include "stats/stats.h"

// Constructor and destructor are defined here because models_ owns its handles by unique_ptr, and
// deleting one needs the complete ModelHandle type.
PlotModels::PlotModels() = default;

PlotModels::~PlotModels() = default;

// Keeps the pointer to the calibration set, not a copy, so the set must outlive this object.
// Clearing models_ also ends the pointers that model() returned earlier. If the grid model cannot
// be made, models_ stays empty, and grid() and errors(), which read its front, must not be called.
int PlotModels::build(const CalibData *calibration, std::string *error, double resolution, int grid_weights,
                      const std::string &name)
{
    if (!calibration || calibration->count <= 0) {
        *error = "the calibration set holds no entry";
        return 0;
    }
    calibration_ = calibration;
    resolution_ = resolution;
    name_ = name;
    models_.clear();
    return model({VARNHOLT_MODEL_ITP, grid_weights}, error) != nullptr;
}

const ItpModel &PlotModels::grid() const { return *varnholt_model_itp(models_.front()->get()); }

// The key is kind and parameter; resolution and name are fixed by build(). Returned pointers
// survive later additions, since the vector moves the unique_ptrs and not the handles. A failing
// constructor throws before anything is added, so the list keeps finished models only.
const tool::ModelHandle *PlotModels::model(const PlotModelChoice &choice, std::string *error)
{
    for (const auto &made : models_)
        if (made->kind() == choice.kind && made->parameter() == choice.parameter) return made.get();
    try {
        models_.push_back(std::make_unique<tool::ModelHandle>(*calibration_, choice.kind, choice.parameter,
                                                              name_, resolution_));
    } catch (const tool::Failure &failure) {
        *error = failure.what();
        return nullptr;
    }
    return models_.back().get();
}

// Needs a successful build() first. *out is written at the very end, so a failed call leaves it as
// it was.
int PlotModels::errors(const CalibData *test, const PlotModelChoice &choice, PlotErrors *out,
                       std::string *error)
{
    if (!test || test->count <= 0) {
        *error = "the test set holds no pose";
        return 0;
    }
    // Still valid if the call to model() below makes models_ grow, because the handle itself stays
    // where it is.
    const tool::ModelHandle &grid = *models_.front();
    const tool::ModelHandle *model = nullptr;
    const char *domain = nullptr;  // the plotted model's own, if it has one
    if (choice.kind != kPlotUncorrected) {
        // this-> is needed because the local variable model hides the method.
        if (!(model = this->model(choice, error))) return 0;
        const tool::ModelKindEntry &kind = tool::model_kind_entry(choice.kind);
        // For kinds marked this way, a model without elements is refused with a message instead of
        // being plotted.
        if (kind.empty && model->info().elements == 0) {
            *error = std::string("the calibration set forms ") + kind.empty_note + ", so a " + kind.noun +
                     " model cannot correct";
            return 0;
        }
        domain = kind.domain;
    }

    const size_t n = static_cast<size_t>(test->count);
    // Six floats per pose: X, Y, Z, then azimuth, elevation and roll, so pose i starts at 6 * i.
    std::vector<float> poses(6 * n), corrected(6 * n);
    for (size_t i = 0; i < n; ++i) {
        const float p[6] = {test->Xm[i], test->Ym[i], test->Zm[i], test->AZm[i], test->ELm[i], test->RLm[i]};
        std::copy(p, p + 6, &poses[6 * i]);
    }
    // A model with a domain of its own gives its flags with its corrections;
    // the others are shown with the grid model's.
    std::vector<int> inside(n, 0);
    if (domain) {
        model->correct_batch(n, poses.data(), corrected.data(), inside.data());
    } else {
        // Run for the flags; the corrections it writes are overwritten just below, so this call
        // must come first. A grid without cells is skipped and the flags stay 0.
        if (grid.info().elements > 0) grid.correct_batch(n, poses.data(), corrected.data(), inside.data());
        if (model)
            model->correct_batch(n, poses.data(), corrected.data(), nullptr);
        else
            corrected = poses;
    }

    PlotErrors e;
    e.count = static_cast<int>(n);
    e.grid_cells = grid.info().elements;
    // Whether the flags mean anything. Without elements they are all 0, and counting them would
    // report every pose as outside.
    e.flagged = (domain ? *model : grid).info().elements > 0;
    if (domain) e.region = domain;
    for (std::vector<float> *v : {&e.range, &e.dist_measured, &e.dist_corrected, &e.angle_measured,
                                  &e.angle_corrected, &e.rotation_measured, &e.rotation_corrected})
        v->resize(n);
    e.inside = std::move(inside);
    std::vector<tool::PoseError> measured(n), fixed(n);
    for (size_t i = 0; i < n; ++i) {
        const int k = static_cast<int>(i);
        measured[i] = tool::pose_error(*test, k, &poses[6 * i]);
        fixed[i] = tool::pose_error(*test, k, &corrected[6 * i]);
        // Distance of the true position from the origin, not of the measured one, so it is the
        // same for every model.
        e.range[i] = varnholt::position_distance(0.0f, 0.0f, 0.0f, test->Xt[i], test->Yt[i], test->Zt[i]);
        e.dist_measured[i] = measured[i].position;
        e.dist_corrected[i] = fixed[i].position;
        e.angle_measured[i] = measured[i].orientation;
        e.angle_corrected[i] = fixed[i].orientation;
        e.rotation_measured[i] = static_cast<float>(measured[i].rotation);
        e.rotation_corrected[i] = static_cast<float>(fixed[i].rotation);
        if (!e.inside[i] && e.flagged) ++e.outside_count;
    }
    // Summed up from the full pose errors, not from the vectors, whose rotations were narrowed to
    // float.
    e.summary_measured = tool::summarize(measured);
    e.summary_corrected = tool::summarize(fixed);
    *out = std::move(e);
    return 1;
}

// For a single plot. The grid model is built with the weights of the choice, so an ITP choice
// finds it already made and does not build a second one.
int plot_compute_errors(const CalibData *calibration, const CalibData *test,
                        const PlotModelChoice &choice, PlotErrors *out, std::string *error)
{
    PlotModels models;
    if (!models.build(calibration, error, -1, plot_grid_weights(choice))) return 0;
    return models.errors(test, choice, out, error);
}

int plot_grid_weights(const PlotModelChoice &choice)
{
    return choice.kind == VARNHOLT_MODEL_ITP ? choice.parameter : 1;
}

// Collects the cells worth drawing and marks the points they use. A point that belongs only to
// cells without volume counts as unused.
PlotGrid plot_grid_cells(const CalibData *calibration, const ItpModel &model)
{
    PlotGrid g;
    const int n = calibration->count;
    g.in_cell.assign(n, 0);
    const std::vector<int> points = varnholt::cell_corner_points(model);
    const int scale_exponent = varnholt::position_scale_exponent(calibration);
    for (int c = 0; c < model.cell_count; ++c) {
        if (!varnholt::cell_has_volume(model.cells[c], scale_exponent)) continue;
        // Eight corner indices per cell, stored one cell after the other: cell 2 has entries 16 to
        // 23.
        std::vector<int> corners(points.begin() + 8 * c, points.begin() + 8 * c + 8);
        for (const int j : corners)
            if (j >= 0 && j < n) g.in_cell[j] = 1;
        g.cells.push_back(std::move(corners));
    }
    for (int i = 0; i < n; ++i)
        if (!g.in_cell[i]) ++g.unused_points;
    // The spacing is read from the first cell kept and stands for the whole grid; an axis whose
    // corner has no point keeps its initial value.
    if (!g.cells.empty() && g.cells[0][0] >= 0) {
        // Corners 3, 4 and 1 lie one step from corner 0 along X, Y and Z.
        const float *t[3] = {calibration->Xt, calibration->Yt, calibration->Zt};
        const int along[3] = {3, 4, 1};
        for (int k = 0; k < 3; ++k) {
            const int j0 = g.cells[0][0], j1 = g.cells[0][along[k]];
            // Absolute value, because a step may run towards smaller coordinates; widened to
            // double before subtracting.
            if (j1 >= 0) g.spacing[k] = std::fabs(static_cast<double>(t[k][j1]) - t[k][j0]);
        }
    }
    return g;
}

// NaN has to go before sorting, since it breaks the ordering std::sort relies on; infinities go as
// well.
std::vector<float> plot_finite_sorted(const std::vector<float> &values)
{
    std::vector<float> v;
    v.reserve(values.size());
    for (float x : values)
        if (std::isfinite(x)) v.push_back(x);
    std::sort(v.begin(), v.end());
    return v;
}

// Nearest rank on values already sorted and finite. Of 10 values p = 95 gives 9.5, so the 10th,
// and p = 50 gives the 5th. The result is a value of the set, never an interpolation; an empty set
// gives 0.
float plot_sorted_percentile(const std::vector<float> &v, double p)
{
    if (v.empty()) return 0.0f;
    const double n = static_cast<double>(v.size());
    // p * n / 100 is exact for whole p and n when the quotient is whole.
    long rank = static_cast<long>(std::ceil(p * n / 100.0));
    // p = 0 would give rank 0 and an index before the first value.
    rank = std::clamp(rank, 1L, static_cast<long>(v.size()));
    return v[static_cast<size_t>(rank - 1)];
}

// Sorts a copy on each call; for several percentiles of one set, sort once and use
// plot_sorted_percentile.
float plot_percentile(const std::vector<float> &values, double p)
{
    return plot_sorted_percentile(plot_finite_sorted(values), p);
}

PlotSummary plot_summary(const std::vector<float> &values)
{
    PlotSummary s{0.0f, 0.0f};
    if (values.empty()) return s;
    // The mean is handed all values, while the percentile leaves out non-finite ones.
    s.mean = varnholt::stats_mean(values.data(), static_cast<int>(values.size()));
    s.p95 = plot_percentile(values, 95.0);
    return s;
}

// The values 1, 2, 2 and 4 give (1, 0), (1, 0.25), (2, 0.25), (2, 0.5), (2, 0.5), (2, 0.75), (4,
// 0.75), (4, 1): equal values stack into one taller step.
std::vector<std::pair<double, double>> plot_cdf_steps(const std::vector<float> &values)
{
    const std::vector<float> v = plot_finite_sorted(values);
    std::vector<std::pair<double, double>> steps;
    // Counts finite values only, so the curve ends at exactly 1 even when some were dropped.
    const double n = static_cast<double>(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        steps.emplace_back(v[i], static_cast<double>(i) / n);
        steps.emplace_back(v[i], static_cast<double>(i + 1) / n);
    }
    return steps;
}

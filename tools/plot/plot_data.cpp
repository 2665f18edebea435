#include "plot_data.h"

#include <algorithm>
#include <cmath>

#include "check/check.h"
#include "data/position_scale.h"
#include "stats/stats.h"

PlotModels::PlotModels() = default;

PlotModels::~PlotModels()
{
    itp_release(index_);
    deleteitpmodel(&grid_);
    sct_release(scattered_);
    for (auto &f : fits_) deletefitmodel(f.second.get());
}

int PlotModels::build(const CalibData *calibration, std::string *error, double resolution)
{
    if (!calibration || calibration->count <= 0) {
        *error = "the calibration set holds no entry";
        return 0;
    }
    if (!itp_initialize(calibration, &grid_)) {
        *error = "cannot build the grid model (out of memory)";
        return 0;
    }
    calibration_ = calibration;
    resolution_ = resolution;
    if (grid_.cell_count > 0) index_ = itp_prepare(&grid_);  // null: the plain scans serve
    return 1;
}

const FitModel *PlotModels::fit(int order, std::string *error)
{
    for (auto &f : fits_)
        if (f.first == order) return f.second.get();
    auto model = std::make_unique<FitModel>();
    if (!fit_initialize(calibration_, order, model.get())) {
        *error = "cannot build the polynomial model (out of memory)";
        return nullptr;
    }
    fits_.emplace_back(order, std::move(model));
    return fits_.back().second.get();
}

const SctModel *PlotModels::scattered(std::string *error)
{
    if (!scattered_ && !(scattered_ = sct_initialize_resolution(calibration_, resolution_)))
        *error = "cannot build the scattered-data model (out of memory, or a library built without it)";
    return scattered_;
}

int PlotModels::errors(const CalibData *test, const PlotModelChoice &choice, PlotErrors *out,
                       std::string *error)
{
    if (!test || test->count <= 0) {
        *error = "the test set holds no pose";
        return 0;
    }
    if (choice.kind == PlotKind::itp && grid_.cell_count == 0) {
        *error = "the calibration set forms no grid cell, so a grid model cannot correct";
        return 0;
    }
    const FitModel *fit_model = nullptr;
    if (choice.kind == PlotKind::fit && !(fit_model = fit(choice.parameter, error))) return 0;
    const SctModel *sct_model = nullptr;
    if (choice.kind == PlotKind::sct && !(sct_model = scattered(error))) return 0;

    const size_t n = static_cast<size_t>(test->count);
    std::vector<float> poses(6 * n), corrected(6 * n);
    for (size_t i = 0; i < n; ++i) {
        const float p[6] = {test->Xm[i], test->Ym[i], test->Zm[i], test->AZm[i], test->ELm[i], test->RLm[i]};
        std::copy(p, p + 6, &poses[6 * i]);
    }
    std::vector<int> inside(n, 0);
    // The scattered-data model gives its own flags (inside the hull); for
    // the others the grid model gives them, and for an ITP plot the
    // correction itself.
    if (choice.kind != PlotKind::sct && grid_.cell_count > 0) {
        const int weighting = choice.kind == PlotKind::itp ? choice.parameter : ITP_WEIGHTS_LINEAR;
        if (index_) {
            itp_evaluate_batch(index_, weighting, n, poses.data(), corrected.data(), inside.data());
        } else {
            for (size_t i = 0; i < n; ++i) {
                const float *p = &poses[6 * i];
                float *c = &corrected[6 * i];
                inside[i] = itp_evaluate(&grid_, weighting, p[0], p[1], p[2], p[3], p[4], p[5], &c[0], &c[1], &c[2],
                                         &c[3], &c[4], &c[5]);
            }
        }
    }
    switch (choice.kind) {
    case PlotKind::itp: break;
    case PlotKind::fit: fit_evaluate_batch(fit_model, n, poses.data(), corrected.data()); break;
    case PlotKind::none: corrected = poses; break;
    case PlotKind::sct: sct_evaluate_batch(sct_model, n, poses.data(), corrected.data(), inside.data()); break;
    }

    PlotErrors e;
    e.count = static_cast<int>(n);
    e.grid_cells = grid_.cell_count;
    e.flagged = grid_.cell_count > 0;
    if (choice.kind == PlotKind::sct) {
        int points = 0, tetrahedra = 0, faces = 0;
        sct_describe(sct_model, &points, &tetrahedra, &faces);
        e.flagged = tetrahedra > 0;
        e.region = "the hull";
    }
    for (std::vector<float> *v : {&e.range, &e.dist_measured, &e.dist_corrected, &e.angle_measured,
                                  &e.angle_corrected, &e.rotation_measured, &e.rotation_corrected})
        v->resize(n);
    e.inside = std::move(inside);
    std::vector<tool::PoseError> measured(n), fixed(n);
    for (size_t i = 0; i < n; ++i) {
        const int k = static_cast<int>(i);
        measured[i] = tool::pose_error(*test, k, &poses[6 * i]);
        fixed[i] = tool::pose_error(*test, k, &corrected[6 * i]);
        e.range[i] = varnholt::position_distance(0.0f, 0.0f, 0.0f, test->Xt[i], test->Yt[i], test->Zt[i]);
        e.dist_measured[i] = measured[i].position;
        e.dist_corrected[i] = fixed[i].position;
        e.angle_measured[i] = measured[i].orientation;
        e.angle_corrected[i] = fixed[i].orientation;
        e.rotation_measured[i] = static_cast<float>(measured[i].rotation);
        e.rotation_corrected[i] = static_cast<float>(fixed[i].rotation);
        if (!e.inside[i] && e.flagged) ++e.outside_count;
    }
    e.summary_measured = tool::summarize(measured);
    e.summary_corrected = tool::summarize(fixed);
    *out = std::move(e);
    return 1;
}

int plot_compute_errors(const CalibData *calibration, const CalibData *test,
                        const PlotModelChoice &choice, PlotErrors *out, std::string *error)
{
    PlotModels models;
    if (!models.build(calibration, error)) return 0;
    return models.errors(test, choice, out, error);
}

PlotGrid plot_grid_cells(const CalibData *calibration, const ItpModel &model)
{
    PlotGrid g;
    const int n = calibration->count;
    g.in_cell.assign(n, 0);
    const std::vector<int> points = varnholt::cell_corner_points(model);
    const int scale_exponent = varnholt::position_scale_exponent(calibration);
    for (int c = 0; c < model.cell_count; ++c) {
        if (!varnholt::cell_has_volume(model.cells[c], scale_exponent)) continue;
        std::vector<int> corners(points.begin() + 8 * c, points.begin() + 8 * c + 8);
        for (const int j : corners)
            if (j >= 0 && j < n) g.in_cell[j] = 1;
        g.cells.push_back(std::move(corners));
    }
    for (int i = 0; i < n; ++i)
        if (!g.in_cell[i]) ++g.unused_points;
    if (!g.cells.empty() && g.cells[0][0] >= 0) {
        // Corners 3, 4 and 1 lie one step from corner 0 along X, Y and Z.
        const float *t[3] = {calibration->Xt, calibration->Yt, calibration->Zt};
        const int along[3] = {3, 4, 1};
        for (int k = 0; k < 3; ++k) {
            const int j0 = g.cells[0][0], j1 = g.cells[0][along[k]];
            if (j1 >= 0) g.spacing[k] = std::fabs(static_cast<double>(t[k][j1]) - t[k][j0]);
        }
    }
    return g;
}

std::vector<float> plot_finite_sorted(const std::vector<float> &values)
{
    std::vector<float> v;
    v.reserve(values.size());
    for (float x : values)
        if (std::isfinite(x)) v.push_back(x);
    std::sort(v.begin(), v.end());
    return v;
}

float plot_sorted_percentile(const std::vector<float> &v, double p)
{
    if (v.empty()) return 0.0f;
    const double n = static_cast<double>(v.size());
    // p * n / 100 is exact for whole p and n when the quotient is whole.
    long rank = static_cast<long>(std::ceil(p * n / 100.0));
    rank = std::clamp(rank, 1L, static_cast<long>(v.size()));
    return v[static_cast<size_t>(rank - 1)];
}

float plot_percentile(const std::vector<float> &values, double p)
{
    return plot_sorted_percentile(plot_finite_sorted(values), p);
}

PlotSummary plot_summary(const std::vector<float> &values)
{
    PlotSummary s{0.0f, 0.0f};
    if (values.empty()) return s;
    s.mean = varnholt::stats_mean(values.data(), static_cast<int>(values.size()));
    s.p95 = plot_percentile(values, 95.0);
    return s;
}

std::vector<std::pair<double, double>> plot_cdf_steps(const std::vector<float> &values)
{
    const std::vector<float> v = plot_finite_sorted(values);
    std::vector<std::pair<double, double>> steps;
    const double n = static_cast<double>(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        steps.emplace_back(v[i], static_cast<double>(i) / n);
        steps.emplace_back(v[i], static_cast<double>(i + 1) / n);
    }
    return steps;
}

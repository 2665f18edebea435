#include "plot_data.h"

#include <algorithm>
#include <cmath>

#include "itp/itp.h"
#include "stats/stats.h"

namespace {

// Frees the model arrays however the function is left.
struct ItpHolder {
    ItpModel model{};
    ~ItpHolder() { deleteitpmodel(&model); }
};

struct FitHolder {
    FitModel model{};
    ~FitHolder() { deletefitmodel(&model); }
};

std::vector<float> finite_sorted(const std::vector<float> &values)
{
    std::vector<float> v;
    v.reserve(values.size());
    for (float x : values)
        if (std::isfinite(x)) v.push_back(x);
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

int plot_compute_errors(const CalibData *calibration, const CalibData *test,
                        const PlotModelChoice &choice, PlotErrors *out, std::string *error)
{
    if (!calibration || calibration->count <= 0) {
        *error = "the calibration set holds no entry";
        return 0;
    }
    if (!test || test->count <= 0) {
        *error = "the test set holds no pose";
        return 0;
    }
    ItpHolder grid;
    if (!itp_initialize(calibration, &grid.model)) {
        *error = "cannot build the grid model (out of memory)";
        return 0;
    }
    FitHolder fit;
    if (choice.kind == PlotKind::itp) {
        if (grid.model.cell_count == 0) {
            *error = "the calibration set forms no grid cell, so a grid model cannot correct";
            return 0;
        }
    } else if (!fit_initialize(calibration, choice.parameter, &fit.model)) {
        *error = "cannot build the polynomial model (out of memory)";
        return 0;
    }

    const int n = test->count;
    PlotErrors e;
    e.count = n;
    e.grid_cells = grid.model.cell_count;
    e.range.resize(n);
    e.dist_measured.resize(n);
    e.dist_corrected.resize(n);
    e.angle_measured.resize(n);
    e.angle_corrected.resize(n);
    e.inside.resize(n);
    for (int i = 0; i < n; ++i) {
        const float xt = test->Xt[i], yt = test->Yt[i], zt = test->Zt[i];
        const float azt = test->AZt[i], elt = test->ELt[i], rlt = test->RLt[i];
        const float xm = test->Xm[i], ym = test->Ym[i], zm = test->Zm[i];
        const float azm = test->AZm[i], elm = test->ELm[i], rlm = test->RLm[i];
        float xc, yc, zc, azc, elc, rlc;
        int inside = 0;
        if (grid.model.cell_count > 0) {
            inside = itp_evaluate(&grid.model, choice.kind == PlotKind::itp ? choice.parameter
                                                                             : ITP_WEIGHTS_LINEAR,
                                  xm, ym, zm, azm, elm, rlm, &xc, &yc, &zc, &azc, &elc, &rlc);
        }
        if (choice.kind == PlotKind::fit)
            fit_evaluate(&fit.model, xm, ym, zm, azm, elm, rlm, &xc, &yc, &zc, &azc, &elc, &rlc);
        e.range[i] = varnholt::position_distance(0.0f, 0.0f, 0.0f, xt, yt, zt);
        e.dist_measured[i] = varnholt::position_distance(xt, yt, zt, xm, ym, zm);
        e.dist_corrected[i] = varnholt::position_distance(xt, yt, zt, xc, yc, zc);
        e.angle_measured[i] = varnholt::orientation_angle(azt, elt, rlt, azm, elm, rlm);
        e.angle_corrected[i] = varnholt::orientation_angle(azt, elt, rlt, azc, elc, rlc);
        e.inside[i] = inside;
        if (!inside && e.grid_cells > 0) ++e.outside_count;
    }
    *out = std::move(e);
    return 1;
}

PlotGrid plot_grid_cells(const CalibData *calibration)
{
    PlotGrid g;
    const int n = calibration->count;
    g.in_cell.assign(n, 0);
    varnholt::itp_grid_spacing(calibration, g.spacing);
    for (int i = 0; i < n; ++i) {
        std::vector<int> corners;
        for (int k = 0; k < 8; ++k) {
            float target[3];
            varnholt::itp_corner_target(calibration, i, k, g.spacing, target);
            const int j = varnholt::itp_find_corner(calibration, target);
            if (j < 0) break;
            corners.push_back(j);
        }
        if (corners.size() != 8) continue;
        for (int j : corners) g.in_cell[j] = 1;
        g.cells.push_back(std::move(corners));
    }
    for (int i = 0; i < n; ++i)
        if (!g.in_cell[i]) ++g.unused_points;
    return g;
}

float plot_percentile(const std::vector<float> &values, double p)
{
    const std::vector<float> v = finite_sorted(values);
    if (v.empty()) return 0.0f;
    const double n = static_cast<double>(v.size());
    // p * n / 100 is exact for whole p and n when the quotient is whole.
    long rank = static_cast<long>(std::ceil(p * n / 100.0));
    rank = std::clamp(rank, 1L, static_cast<long>(v.size()));
    return v[static_cast<size_t>(rank - 1)];
}

PlotSummary plot_summary(const std::vector<float> &values)
{
    PlotSummary s{0.0f, 0.0f, 0.0f, 0};
    if (values.empty()) return s;
    s.mean = varnholt::stats_mean(values.data(), static_cast<int>(values.size()));
    const std::vector<float> v = finite_sorted(values);
    s.finite = static_cast<int>(v.size());
    if (!v.empty()) s.max = v.back();
    s.p95 = plot_percentile(values, 95.0);
    return s;
}

std::vector<std::pair<double, double>> plot_cdf_steps(const std::vector<float> &values)
{
    const std::vector<float> v = finite_sorted(values);
    std::vector<std::pair<double, double>> steps;
    const double n = static_cast<double>(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        steps.emplace_back(v[i], static_cast<double>(i) / n);
        steps.emplace_back(v[i], static_cast<double>(i + 1) / n);
    }
    return steps;
}

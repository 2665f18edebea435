#include "plot.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

#include "axes.h"
#include "itp/itp.h"
#include "stats/stats.h"
#include "svg.h"

namespace {

// Page geometry, in user units.
constexpr double kWidth = 1280;
constexpr double kHeight = 1600;
constexpr double kMargin = 40;

// Colours: measured (before) orange, corrected (after) blue; both keep
// their contrast for the common forms of colour blindness.
const char *const kBefore = "#d95f02";
const char *const kAfter = "#1f5fa8";
const char *const kInk = "#222222";
const char *const kMuted = "#666666";
const char *const kCell = "#3b75c4";

// The error colour scale of the distortion field: dark violet for small,
// orange for large errors (a perceptually ordered ramp without the light end,
// which would vanish on white).
const double kRampStops[][3] = {
    {13, 8, 135}, {106, 0, 168}, {177, 42, 144}, {225, 100, 98}, {245, 150, 40}};

std::string ramp_colour(double t)
{
    if (!(t >= 0)) t = 0;  // also not-a-number
    if (t > 1) t = 1;
    const int n = static_cast<int>(sizeof kRampStops / sizeof kRampStops[0]) - 1;
    const double at = t * n;
    const int i = std::min(static_cast<int>(at), n - 1);
    const double f = at - i;
    char buffer[8];
    int c[3];
    for (int k = 0; k < 3; ++k)
        c[k] = static_cast<int>(std::lround(kRampStops[i][k] + f * (kRampStops[i + 1][k] - kRampStops[i][k])));
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", c[0], c[1], c[2]);
    return buffer;
}

SvgFont font(double size, SvgAnchor anchor = SvgAnchor::start, bool bold = false,
             const char *fill = kInk)
{
    SvgFont f;
    f.size = size;
    f.anchor = anchor;
    f.bold = bold;
    f.fill = fill;
    return f;
}

std::string fixed(double v, int decimals) { return svg_format(v, decimals); }

// Decimals that show a figure of this size with about three significant
// digits, never fewer than the report's three for small values.
int figure_decimals(double v)
{
    const double a = std::fabs(v);
    if (a >= 100) return 1;
    if (a >= 10) return 2;
    return 3;
}

std::string percent_change(double before, double after)
{
    if (!(before > 0) || !std::isfinite(after)) return "";
    const double change = (after - before) / before * 100.0;
    return " (" + std::string(change <= 0 ? "\xe2\x88\x92" : "+") + fixed(std::fabs(change), 0) + " %)";
}

// The largest 1, 2 or 5 times a power of ten not above v (v > 0).
double nice_floor(double v)
{
    const double power = std::pow(10.0, std::floor(std::log10(v)));
    const double f = v / power;
    return (f >= 5 ? 5 : f >= 2 ? 2 : 1) * power;
}

std::string base_name(const std::string &path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string lower(std::string s)
{
    if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
    return s;
}

std::string factor_number(double factor) { return svg_format(factor, factor < 1 ? 3 : 0); }

std::string factor_text(double factor)
{
    if (factor == 1) return "drawn at true length";
    return "drawn " + factor_number(factor) + " times as long as the error" +
           (factor > 1 ? " so that small errors show" : "");
}

double finite_max(const std::vector<float> &values)
{
    double m = 0;
    for (float v : values)
        if (std::isfinite(v) && v > m) m = v;
    return m;
}

void panel_heading(SvgDocument &svg, double x, double y, int number, const std::string &text,
                   const std::string &note)
{
    svg.text(x, y, std::to_string(number) + "  " + text, font(17, SvgAnchor::start, true));
    if (!note.empty()) svg.text(x, y + 20, note, font(12.5, SvgAnchor::start, false, kMuted));
}

// A legend entry: a swatch and its text.
struct LegendRow {
    enum Kind { dot, open_triangle, ring, rect, arrow } kind;
    const char *colour;
    std::string text;
};

// The swatch of an entry, centred on (x, y).
void legend_swatch(SvgDocument &svg, const LegendRow &r, double x, double y)
{
    switch (r.kind) {
    case LegendRow::dot: svg.marker(SvgMarker::dot, x, y, 6, r.colour); break;
    case LegendRow::open_triangle: svg.marker(SvgMarker::open_triangle, x, y, 9, r.colour); break;
    case LegendRow::ring: svg.marker(SvgMarker::ring, x, y, 9, r.colour); break;
    case LegendRow::rect: svg.rect(x - 10, y - 6, 20, 12, SvgPaint{kCell, kCell, 0.8, 0.25}); break;
    case LegendRow::arrow: svg.arrow(x - 11, y + 4, x + 11, y - 4, r.colour, 1.4, 6); break;
    }
}

// A legend box: a white card with a faint border, one entry a row.
void legend(SvgDocument &svg, double x, double y, const std::vector<LegendRow> &rows, double width)
{
    const double row_height = 18;
    svg.begin_group("", "legend");
    svg.rect(x, y, width, rows.size() * row_height + 10, SvgPaint{"#bbbbbb", "#ffffff", 0.8, 0.92});
    for (size_t i = 0; i < rows.size(); ++i) {
        const double cy = y + 5 + row_height * (i + 0.5);
        legend_swatch(svg, rows[i], x + 16, cy);
        svg.text(x + 34, cy + 4.5, rows[i].text, font(12.5));
    }
    svg.end_group();
}

// ---- Panel 1: the distortion field -------------------------------------

struct FieldScale {
    double factor;   // arrows are drawn factor times as long as the offset
    double colour_max;  // error at the orange end of the colour scale
};

// One map view of the calibration set: axis a across, axis b upwards
// (0 = X, 1 = Y, 2 = Z).
void field_view(SvgDocument &svg, double left, double top, double width, double height,
                const CalibData *c, const PlotGrid &grid, int a, int b, const FieldScale &scale,
                const std::vector<float> &error, const std::string &title,
                const std::string &unit, const std::string &id)
{
    const float *t[3] = {c->Xt, c->Yt, c->Zt};
    const float *m[3] = {c->Xm, c->Ym, c->Zm};
    const char *names[3] = {"X", "Y", "Z"};
    const int n = c->count;
    auto tip = [&](int i, int axis) {
        return t[axis][i] + scale.factor * (static_cast<double>(m[axis][i]) - t[axis][i]);
    };
    double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
    for (int i = 0; i < n; ++i) {
        const int axes[2] = {a, b};
        for (int k = 0; k < 2; ++k) {
            for (double v : {static_cast<double>(t[axes[k]][i]), tip(i, axes[k])}) {
                if (!std::isfinite(v)) continue;
                lo[k] = std::min(lo[k], v);
                hi[k] = std::max(hi[k], v);
            }
        }
    }
    // The transmitter at the origin is shown when it lies near the volume,
    // so that the growth of the distortion with distance reads at once.
    bool show_origin = true;
    for (int k = 0; k < 2; ++k) {
        const double span = hi[k] - lo[k];
        show_origin = show_origin && std::isfinite(span) && lo[k] - 0.5 * span <= 0 && 0 <= hi[k] + 0.5 * span;
    }
    if (show_origin)
        for (int k = 0; k < 2; ++k) lo[k] = std::min(lo[k], 0.0), hi[k] = std::max(hi[k], 0.0);
    svg.begin_group(id, "field-view");
    svg.text(left + width / 2, top - 8, title, font(13.5, SvgAnchor::middle, true));
    PlotFrame f = plot_frame_equal(left + 70, top, width - 80, height - 52, lo[0], hi[0], lo[1],
                                   hi[1], 6);
    draw_axes(svg, f, std::string(names[a]) + " (" + unit + ")",
              std::string(names[b]) + " (" + unit + ")");

    // Cells stacked along the hidden axis share their rectangle; their
    // opacities add up to a faint tint whatever the depth of the grid.
    std::map<std::pair<long, long>, int> stacked;
    int depth = 1;
    for (const std::vector<int> &cell : grid.cells) {
        const int j = cell[0];
        const long key_a = std::lround(t[a][j] * 100.0), key_b = std::lround(t[b][j] * 100.0);
        depth = std::max(depth, ++stacked[{key_a, key_b}]);
    }
    const double cell_opacity = std::clamp(0.13 / depth, 0.01, 0.08);
    svg.begin_group("", "cells");
    for (const std::vector<int> &cell : grid.cells) {
        double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
        for (int j : cell) {
            x0 = std::min(x0, static_cast<double>(t[a][j]));
            x1 = std::max(x1, static_cast<double>(t[a][j]));
            y0 = std::min(y0, static_cast<double>(t[b][j]));
            y1 = std::max(y1, static_cast<double>(t[b][j]));
        }
        svg.rect(f.x(x0), f.y(y1), f.x(x1) - f.x(x0), f.y(y0) - f.y(y1),
                 SvgPaint{kCell, kCell, 0.6, cell_opacity}, "cell");
    }
    svg.end_group();

    // Small errors first, so that the large ones stay on top.
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int i, int j) { return error[i] < error[j]; });
    svg.begin_group("", "arrows");
    for (int i : order) {
        const double x0 = f.x(t[a][i]), y0 = f.y(t[b][i]);
        const double x1 = f.x(tip(i, a)), y1 = f.y(tip(i, b));
        const std::string colour = ramp_colour(error[i] / scale.colour_max);
        if (std::hypot(x1 - x0, y1 - y0) < 0.5)
            svg.marker(SvgMarker::dot, x0, y0, 2.2, colour.c_str(), "arrow");
        else
            svg.arrow(x0, y0, x1, y1, colour.c_str(), 1.3, 5.5, "arrow");
    }
    svg.end_group();
    if (show_origin) {
        // Labelled above the marker on a white card, clear of the axis below
        // and readable over the arrows.
        svg.marker(SvgMarker::square, f.x(0), f.y(0), 9, "#000000", "transmitter");
        svg.rect(f.x(0) - 38, f.y(0) - 25, 76, 16, SvgPaint{nullptr, "#ffffff", 1, 0.85});
        svg.text(f.x(0), f.y(0) - 12, "transmitter", font(12, SvgAnchor::middle));
    }
    svg.begin_group("", "unused-points");
    for (int i = 0; i < n; ++i)
        if (!grid.in_cell[i]) svg.marker(SvgMarker::ring, f.x(t[a][i]), f.y(t[b][i]), 9, "#000000", "unused-point");
    svg.end_group();
    svg.end_group();
}

void colour_bar(SvgDocument &svg, double x, double y, double width, const FieldScale &scale,
                const std::string &unit)
{
    svg.begin_group("", "colour-bar");
    const int steps = 40;
    for (int i = 0; i < steps; ++i) {
        const std::string c = ramp_colour((i + 0.5) / steps);
        svg.rect(x + width * i / steps, y, width / steps + 0.3, 12, SvgPaint{nullptr, c.c_str()});
    }
    svg.rect(x, y, width, 12, SvgPaint{"#777777", nullptr, 0.6});
    const AxisTicks t = axis_ticks(0, scale.colour_max, 4);
    for (double v : t.values) {
        if (v > scale.colour_max * (1 + 1e-9)) break;
        const double px = x + width * v / scale.colour_max;
        svg.line(px, y + 12, px, y + 16, SvgPaint{"#555555", nullptr, 1});
        svg.text(px, y + 28, axis_label(v, t), font(11, SvgAnchor::middle, false, "#333333"));
    }
    svg.text(x + width / 2, y - 6, "position error of the point (" + unit + ")",
             font(12.5, SvgAnchor::middle));
    svg.end_group();
}

void field_panel(SvgDocument &svg, double top, const CalibData *c, const PlotGrid &grid,
                 const std::string &unit, PlotKind kind)
{
    const int n = c->count;
    std::vector<float> error(n);
    for (int i = 0; i < n; ++i)
        error[i] = varnholt::position_distance(c->Xt[i], c->Yt[i], c->Zt[i], c->Xm[i], c->Ym[i], c->Zm[i]);
    const double emax = finite_max(error);

    // Scale the arrows so that nine in ten are at most about nine tenths of
    // a grid step (or of a twentieth of the volume without a grid): long
    // enough to see the small errors, the few largest may reach past the
    // neighbouring point.
    double step = INFINITY;
    for (int k = 0; k < 3; ++k)
        if (grid.spacing[k] < varnholt::kNoSpacing && grid.spacing[k] > 0) step = std::min(step, static_cast<double>(grid.spacing[k]));
    if (!std::isfinite(step) || grid.cells.empty()) {
        double lo = INFINITY, hi = -INFINITY;
        for (int i = 0; i < n; ++i) lo = std::min(lo, static_cast<double>(c->Xt[i])), hi = std::max(hi, static_cast<double>(c->Xt[i]));
        step = hi > lo ? (hi - lo) / 20 : 1;
    }
    FieldScale scale;
    const double typical = plot_percentile(error, 90);
    scale.factor = typical > 0 ? nice_floor(0.9 * step / typical) : 1;
    scale.colour_max = emax > 0 ? axis_ticks(0, emax, 4).hi : 1;

    svg.begin_group("panel-field", "panel");
    panel_heading(svg, kMargin, top, 1, "Distortion of the tracker at the calibration points",
                  "Each arrow runs from a true position towards the position the tracker measured "
                  "there, " + factor_text(scale.factor) + "; colour: size of the position error.");
    const double legend_top = top + 34;
    colour_bar(svg, kMargin + 20, legend_top + 18, 260, scale, unit);
    const std::string arrow_colour = ramp_colour(0.6);
    const std::vector<LegendRow> rows = {
        {LegendRow::arrow, arrow_colour.c_str(),
         "true \xe2\x86\x92 measured position, length \xc3\x97 " + factor_number(scale.factor)},
        {LegendRow::rect, kCell,
         std::string(kind == PlotKind::itp ? "grid cell of the model (" : "grid cell of the calibration set (") +
             std::to_string(grid.cells.size()) + ")"},
        {LegendRow::ring, "#000000",
         "point in no cell (" + std::to_string(grid.unused_points) + " of " + std::to_string(n) + ")"},
    };
    // The three entries side by side, to the right of the colour bar.
    const double lx = kMargin + 340;
    const double widths[3] = {300, 270, 200};
    svg.begin_group("", "legend");
    svg.rect(lx, legend_top + 4, kWidth - kMargin - lx, 30, SvgPaint{"#bbbbbb", "#ffffff", 0.8});
    double x = lx + 18;
    for (size_t i = 0; i < rows.size(); ++i) {
        legend_swatch(svg, rows[i], x, legend_top + 19);
        svg.text(x + 20, legend_top + 23.5, rows[i].text, font(12.5));
        x += widths[i];
    }
    svg.end_group();

    const double views_top = legend_top + 88;
    const double half = (kWidth - 2 * kMargin) / 2;
    field_view(svg, kMargin, views_top, half - 10, 470, c, grid, 0, 1, scale, error,
               "Top view (X\xe2\x80\x93Y)", unit, "field-top");
    field_view(svg, kMargin + half + 10, views_top, half - 10, 470, c, grid, 0, 2, scale, error,
               "Side view (X\xe2\x80\x93Z)", unit, "field-side");
    svg.end_group();
}

// ---- Panels 2 and 3: error against distance ----------------------------

void scatter_panel(SvgDocument &svg, double left, double top, double width, double height,
                   int number, const std::string &id, const std::string &what,
                   const std::string &unit, const PlotErrors &e, const std::vector<float> &before,
                   const std::vector<float> &after, const std::string &length_unit)
{
    svg.begin_group(id, "panel");
    panel_heading(svg, left, top, number, what + " against distance from the transmitter", "");
    const double range_max = finite_max(e.range);
    const double error_max = std::max(finite_max(before), finite_max(after));
    PlotFrame f = plot_frame(left + 70, top + 24, width - 80, height - 24 - 50,
                             axis_ticks(0, range_max, 6), axis_ticks(0, error_max, 5));
    draw_axes(svg, f, "distance of the true position from the transmitter at the origin (" + length_unit + ")",
              lower(what) + " (" + unit + ")");
    for (int pass = 0; pass < 2; ++pass) {
        const std::vector<float> &v = pass == 0 ? before : after;
        const char *colour = pass == 0 ? kBefore : kAfter;
        svg.begin_group("", pass == 0 ? "poses before" : "poses after");
        for (int i = 0; i < e.count; ++i) {
            if (!std::isfinite(v[i]) || !std::isfinite(e.range[i])) continue;
            const bool outside = e.grid_cells > 0 && !e.inside[i];
            const std::string cls = std::string("pose ") + (pass == 0 ? "before" : "after") +
                                    (outside ? " outside" : " inside");
            if (outside)
                svg.marker(SvgMarker::open_triangle, f.x(e.range[i]), f.y(v[i]), 8.5, colour, cls);
            else
                svg.marker(SvgMarker::dot, f.x(e.range[i]), f.y(v[i]), 5, colour, cls);
        }
        svg.end_group();
    }
    std::vector<LegendRow> rows = {
        {LegendRow::dot, kBefore, "measured (before correction)"},
        {LegendRow::dot, kAfter, "corrected (after correction)"},
    };
    if (e.grid_cells > 0)
        rows.push_back({LegendRow::open_triangle, kMuted,
                        "measured position outside the grid (" + std::to_string(e.outside_count) +
                            " of " + std::to_string(e.count) + ")"});
    legend(svg, f.left + 10, f.top + 10, rows, 330);
    svg.end_group();
}

// ---- Panel 4: cumulative distributions ---------------------------------

double cdf_at(const std::vector<std::pair<double, double>> &steps, double x)
{
    double F = 0;
    for (const auto &s : steps)
        if (s.first <= x) F = s.second;
    return F;
}

void cdf_plot(SvgDocument &svg, double left, double top, double width, double height,
              const std::string &id, const std::string &what, const std::string &unit,
              const std::vector<float> &before, const std::vector<float> &after)
{
    svg.begin_group(id, "cdf");
    const double xmax = std::max(finite_max(before), finite_max(after));
    AxisTicks yt = axis_ticks(0, 1, 5);
    PlotFrame f = plot_frame(left + 70, top, width - 80, height - 50, axis_ticks(0, xmax, 6), yt);
    draw_axes(svg, f, what + " (" + unit + ")", "fraction of test poses with error at most x");
    svg.line(f.left, f.y(0.95), f.right(), f.y(0.95), SvgPaint{"#888888", nullptr, 1, 1, "2 3"});
    svg.text(f.right() - 4, f.y(0.95) + 13, "95 %", font(11, SvgAnchor::end, false, kMuted));

    const PlotSummary sb = plot_summary(before), sa = plot_summary(after);
    for (int pass = 0; pass < 2; ++pass) {
        const std::vector<float> &v = pass == 0 ? before : after;
        const PlotSummary &s = pass == 0 ? sb : sa;
        const char *colour = pass == 0 ? kBefore : kAfter;
        const auto steps = plot_cdf_steps(v);
        std::vector<SvgPoint> pts;
        pts.push_back({f.x(0), f.y(0)});
        for (const auto &p : steps) pts.push_back({f.x(p.first), f.y(p.second)});
        if (!steps.empty()) pts.push_back({f.right(), f.y(1)});
        svg.polyline(pts, SvgPaint{colour, nullptr, 2.0}, pass == 0 ? "cdf-curve before" : "cdf-curve after");
        // The mean on the curve, and the 95th percentile where the curve
        // first reaches 95 %, each with a thin line down to the axis.
        if (std::isfinite(s.mean)) {
            const double F = cdf_at(steps, s.mean);
            svg.line(f.x(s.mean), f.bottom(), f.x(s.mean), f.y(F), SvgPaint{colour, nullptr, 1.0, 0.8, "4 3"});
            svg.marker(SvgMarker::diamond, f.x(s.mean), f.y(F), 11, colour, "mean-mark");
        }
        const double F95 = cdf_at(steps, s.p95);
        svg.line(f.x(s.p95), f.bottom(), f.x(s.p95), f.y(F95), SvgPaint{colour, nullptr, 1.0, 0.8, "1 2"});
        svg.marker(SvgMarker::ring, f.x(s.p95), f.y(F95), 10, colour, "p95-mark");
    }

    // The figures, written out, in the empty lower right corner.
    const double bw = 280 + 7.5 * unit.size(), bh = 98;
    const double bx = f.right() - bw - 10, by = f.bottom() - bh - 10;
    svg.begin_group("", "legend figures");
    svg.rect(bx, by, bw, bh, SvgPaint{"#bbbbbb", "#ffffff", 0.8, 0.92});
    svg.text(bx + 188, by + 18, "mean", font(12, SvgAnchor::end, true));
    svg.text(bx + 262, by + 18, "95th pct", font(12, SvgAnchor::end, true));
    for (int pass = 0; pass < 2; ++pass) {
        const PlotSummary &s = pass == 0 ? sb : sa;
        const char *colour = pass == 0 ? kBefore : kAfter;
        const double y = by + 38 + pass * 20;
        svg.line(bx + 10, y - 4, bx + 28, y - 4, SvgPaint{colour, nullptr, 2.2});
        svg.text(bx + 34, y, pass == 0 ? "measured" : "corrected", font(12.5));
        svg.text(bx + 188, y, fixed(s.mean, figure_decimals(s.mean)), font(12.5, SvgAnchor::end), pass == 0 ? "mean before" : "mean after");
        svg.text(bx + 262, y, fixed(s.p95, figure_decimals(s.p95)), font(12.5, SvgAnchor::end), pass == 0 ? "p95 before" : "p95 after");
        svg.text(bx + 268, y, unit, font(12.5, SvgAnchor::start, false, kMuted));
    }
    svg.marker(SvgMarker::diamond, bx + 18, by + 80, 10, kMuted);
    svg.text(bx + 28, by + 84, "mean", font(11.5, SvgAnchor::start, false, kMuted));
    svg.marker(SvgMarker::ring, bx + 80, by + 80, 9, kMuted);
    svg.text(bx + 90, by + 84, "95th percentile (nearest rank)", font(11.5, SvgAnchor::start, false, kMuted));
    svg.end_group();
    svg.end_group();
}

}  // namespace

std::string plot_model_name(const PlotModelChoice &model)
{
    if (model.kind == PlotKind::fit) return "FIT, polynomial order " + std::to_string(model.parameter);
    switch (model.parameter) {
    case ITP_WEIGHTS_LINEAR: return "ITP, linear weights";
    case ITP_WEIGHTS_QUADRATIC: return "ITP, quadratic weights";
    case ITP_WEIGHTS_LOGARITHMIC: return "ITP, logarithmic weights";
    default: break;
    }
    return "ITP, weighting code " + std::to_string(model.parameter);
}

int plot_render(const CalibData *calibration, const CalibData *test, const PlotRequest &request,
                std::string *svg_out, std::string *error)
{
    PlotErrors e;
    if (!plot_compute_errors(calibration, test, request.model, &e, error)) return 0;
    const PlotGrid grid = plot_grid_cells(calibration);
    const std::string &unit = request.length_unit;
    const std::string deg = "degrees";

    const std::string model_name = plot_model_name(request.model);
    SvgDocument svg(kWidth, kHeight, "Varnholt calibration plot: " + model_name);
    svg.comment("Written by varnholt plot. Panels: panel-field, panel-position, panel-orientation, panel-cdf.");

    // Title and the figures in one line, for the reader in a hurry.
    const PlotSummary pb = plot_summary(e.dist_measured), pa = plot_summary(e.dist_corrected);
    const PlotSummary ob = plot_summary(e.angle_measured), oa = plot_summary(e.angle_corrected);
    svg.begin_group("header", "header");
    svg.text(kMargin, 40, "Tracker calibration: " + model_name, font(23, SvgAnchor::start, true));
    auto describe = [&](const std::string &calibration_name, const std::string &test_name) {
        std::string files = "calibration set";
        if (!calibration_name.empty()) files += " " + calibration_name;
        files += " (" + std::to_string(calibration->count) + " points, " + std::to_string(grid.cells.size()) +
                 " grid cells); test set";
        if (!test_name.empty()) files += " " + test_name;
        files += " (" + std::to_string(e.count) + " poses";
        if (e.grid_cells > 0) files += ", " + std::to_string(e.outside_count) + " outside the grid";
        return files + ")";
    };
    std::string files = describe(request.calibration_name, request.test_name);
    // Long paths would run off the page (about 7.5 units a character): the
    // file names alone then.
    if (files.size() * 7.5 > kWidth - 2 * kMargin) files = describe(base_name(request.calibration_name), base_name(request.test_name));
    svg.text(kMargin, 64, files, font(13.5, SvgAnchor::start, false, kMuted));
    const std::string arrow = " \xe2\x86\x92 ";
    const std::string position_line = "Mean position error " + fixed(pb.mean, figure_decimals(pb.mean)) + arrow +
                                      fixed(pa.mean, figure_decimals(pa.mean)) + " " + unit +
                                      percent_change(pb.mean, pa.mean);
    const std::string orientation_line = "Mean orientation error " + fixed(ob.mean, figure_decimals(ob.mean)) +
                                         arrow + fixed(oa.mean, figure_decimals(oa.mean)) + " " + deg +
                                         percent_change(ob.mean, oa.mean);
    svg.text(kMargin, 90, position_line, font(15, SvgAnchor::start, true, "#333333"), "summary");
    svg.text(kMargin + 560, 90, orientation_line, font(15, SvgAnchor::start, true, "#333333"), "summary");
    svg.text(kMargin, 110,
             "before " + arrow.substr(1, arrow.size() - 2) + " after correction; errors by the library's "
             "own measures (Euclidean distance; angle between the turned reference vectors), as in the accuracy report",
             font(12, SvgAnchor::start, false, kMuted));
    svg.end_group();

    field_panel(svg, 150, calibration, grid, unit, request.model.kind);

    const double row2 = 770, row3 = 1180;
    const double half = (kWidth - 2 * kMargin) / 2;
    scatter_panel(svg, kMargin, row2, half - 10, 380, 2, "panel-position", "Position error", unit, e,
                  e.dist_measured, e.dist_corrected, unit);
    scatter_panel(svg, kMargin + half + 10, row2, half - 10, 380, 3, "panel-orientation",
                  "Orientation error", deg, e, e.angle_measured, e.angle_corrected, unit);

    svg.begin_group("panel-cdf", "panel");
    panel_heading(svg, kMargin, row3, 4, "How often an error stays below a value (cumulative distribution)",
                  "A curve at x gives the share of test poses whose error is at most x: the steeper and the "
                  "further left it rises, the better.");
    cdf_plot(svg, kMargin, row3 + 42, half - 10, 360, "cdf-position", "position error", unit,
             e.dist_measured, e.dist_corrected);
    cdf_plot(svg, kMargin + half + 10, row3 + 42, half - 10, 360, "cdf-orientation", "orientation error",
             deg, e.angle_measured, e.angle_corrected);
    svg.end_group();

    *svg_out = svg.finish();
    return 1;
}

int plot_write(FILE *out, const CalibData *calibration, const CalibData *test,
               const PlotRequest &request, std::string *error)
{
    std::string text;
    if (!plot_render(calibration, test, request, &text, error)) return 0;
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) {
        *error = "cannot write the plot";
        return 0;
    }
    return 1;
}

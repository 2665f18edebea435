// The distortion field: one arrow per column of calibration points in a top
// and a side view.
#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

#include "plot_panels.h"
#include "stats/stats.h"

namespace plot {

namespace {

// Layout of the panel below its top: the heading with its note, the colour
// bar and legend strip, the views.
constexpr double kLegendTop = 34;
constexpr double kColourBarWidth = 260;
constexpr double kLegendLeft = 340;
constexpr double kViewsTop = 122;
constexpr double kViewHeight = 470;
constexpr double kPanelBottom = 14;

// Factors from nice_floor are 1, 2 or 5 times a power of ten, hence whole numbers from 1 up, and
// only those below 1 need decimals.
std::string factor_number(double factor) { return svg_format(factor, factor < 1 ? 3 : 0); }

// The reason is given only above 1, since a smaller factor shortens the arrows. The exact
// comparison with 1 works because field_scale yields exactly 1 for true length.
std::string factor_text(double factor)
{
    if (factor == 1) return "drawn at true length";
    return "drawn " + factor_number(factor) + " times as long" + (factor > 1 ? " so that small errors show" : "");
}

// The largest 1, 2 or 5 times a power of ten not above v (v > 0).
double nice_floor(double v)
{
    // For v = 37 the power is 10 and f is 3.7, which gives 20. For v = 0.08 the power is 0.01 and
    // f is 8, which gives 0.05.
    const double power = std::pow(10.0, std::floor(std::log10(v)));
    const double f = v / power;
    return (f >= 5 ? 5 : f >= 2 ? 2
                                : 1) *
           power;
}

float point_error(const CalibData *c, int i)
{
    return varnholt::position_distance(c->Xt[i], c->Yt[i], c->Zt[i], c->Xm[i], c->Ym[i], c->Zm[i]);
}

// Draws from back to front: frame, cells, transmitter, arrows, then the rings of unused points.
// The extent should already hold the arrow tips (include_field_tips), or long arrows can leave the
// frame.
void field_view(SvgDocument &svg, const Box &box, const CalibData *c, const PlotGrid &grid,
                const MapView &view, const FieldScale &scale, const MapExtent &extent,
                const std::string &unit)
{
    svg.begin_group(std::string("field-") + view.id_suffix, "field-view");
    const PlotFrame f = map_frame(box, extent, view);
    draw_map_frame(svg, box, f, view, unit);
    draw_cell_columns(svg, f, c, grid, view, 0.12);
    if (origin_shown(extent, view)) draw_transmitter(svg, f);

    std::vector<FieldColumn> columns = field_columns(c, grid, view);
    // Small errors first, so that the large ones stay on top.
    std::stable_sort(columns.begin(), columns.end(),
                     [](const FieldColumn &p, const FieldColumn &q) { return p.error < q.error; });
    svg.begin_group("", "arrows");
    for (const FieldColumn &col : columns) {
        const double x0 = f.x(col.ta), y0 = f.y(col.tb);
        // The offset is stretched in data units before the frame maps it: a true mean of 100 and a
        // measured mean of 102 at factor 20 put the tip at 140. include_field_tips uses the same
        // formula, and the two must stay alike.
        const double x1 = f.x(col.ta + scale.factor * (col.ma - col.ta));
        const double y1 = f.y(col.tb + scale.factor * (col.mb - col.tb));
        // The colour follows the error in space, so an offset along the hidden axis shows here
        // though the arrow's length leaves it out.
        const std::string colour = ramp_colour(Ramp::distortion, col.error / scale.colour_max);
        // An arrow this short would show no direction, so a dot marks the column instead.
        if (std::hypot(x1 - x0, y1 - y0) < 0.5)
            svg.marker(SvgMarker::dot, x0, y0, 2.2, colour.c_str(), "arrow");
        else
            svg.arrow(x0, y0, x1, y1, colour.c_str(), 1.4, 6, "arrow");
    }
    svg.end_group();
    // With no cells at all every point would be unused, and ringing them all would tell nothing.
    if (!grid.cells.empty()) {
        const float *t[3] = {c->Xt, c->Yt, c->Zt};
        svg.begin_group("", "unused-points");
        for (int i = 0; i < c->count; ++i)
            if (!grid.in_cell[i])
                svg.marker(SvgMarker::ring, f.x(t[view.a][i]), f.y(t[view.b][i]), 9, "#000000", "unused-point");
        svg.end_group();
    }
    svg.end_group();
}

}  // namespace

// Gathers the points that share a grid step on both visible axes and averages each group, whatever
// their position along the hidden axis.
std::vector<FieldColumn> field_columns(const CalibData *c, const PlotGrid &grid, const MapView &view)
{
    const float *t[3] = {c->Xt, c->Yt, c->Zt};
    const float *m[3] = {c->Xm, c->Ym, c->Zm};
    const ColumnKey ka = column_key(c, grid, view.a), kb = column_key(c, grid, view.b);
    struct Sum {
        double ta = 0, tb = 0, ma = 0, mb = 0, error = 0;
        int points = 0;
    };
    std::map<std::pair<long, long>, Sum> sums;  // ordered: the page is the same on every run
    for (int i = 0; i < c->count; ++i) {
        const double v[4] = {t[view.a][i], t[view.b][i], m[view.a][i], m[view.b][i]};
        const float e = point_error(c, i);
        // The sum is finite only if all four values are, and floats added in double cannot
        // overflow. Testing e as well covers the hidden axis.
        if (!std::isfinite(v[0] + v[1] + v[2] + v[3]) || !std::isfinite(e)) continue;
        // The key comes from the true position alone, so distortion cannot move a point into
        // another column. A new entry starts with all sums at zero.
        Sum &s = sums[{ka(v[0]), kb(v[1])}];
        s.ta += v[0], s.tb += v[1], s.ma += v[2], s.mb += v[3], s.error += e;
        ++s.points;
    }
    std::vector<FieldColumn> columns;
    columns.reserve(sums.size());
    for (const auto &kv : sums) {
        const Sum &s = kv.second;
        const double n = s.points;
        // The error is the mean of the points' distances, not the distance between the mean
        // positions. Two points displaced by +2 and -2 give an arrow of no length but an error of
        // 2. The count is at least 1, as an entry exists only once a point is added.
        columns.push_back({s.ta / n, s.tb / n, s.ma / n, s.mb / n, s.error / n, s.points});
    }
    return columns;
}

FieldScale field_scale(const CalibData *c, const PlotGrid &grid)
{
    // Scale the arrows so that nine in ten of both views are at most about
    // nine tenths of a grid step: long enough to see the small offsets, the
    // few largest may reach past the neighbouring column. The colour scale
    // ends at a tick at or above the largest column error.
    std::vector<float> length, error;
    for (const MapView &view : kMapViews)
        for (const FieldColumn &col : field_columns(c, grid, view)) {
            length.push_back(static_cast<float>(std::hypot(col.ma - col.ta, col.mb - col.tb)));
            error.push_back(static_cast<float>(col.error));
        }
    // One factor serves both views, so the finest step of the three axes sets the limit.
    const double step = std::min(column_key(c, grid, 0).step, std::min(column_key(c, grid, 1).step, column_key(c, grid, 2).step));
    const double typical = plot_percentile(length, 90);
    const double emax = finite_max(error);
    FieldScale scale;
    // With a step of 50 and a 90th percentile of 1.7 the ratio is 26.5, and the factor becomes 20.
    // If that percentile is 0 the arrows stay at true length.
    scale.factor = typical > 0 ? nice_floor(0.9 * step / typical) : 1;
    // The fallback of 1 keeps the division by colour_max in field_view away from zero.
    scale.colour_max = emax > 0 ? axis_ticks(0, emax, 4).hi : 1;
    return scale;
}

// Call this after field_scale, whose factor it needs, and before the extent is used for a frame.
// It adds only the tips, so the points themselves have to be included separately.
void include_field_tips(const CalibData *c, const PlotGrid &grid, const FieldScale &scale, MapExtent *extent)
{
    for (const MapView &view : kMapViews)
        for (const FieldColumn &col : field_columns(c, grid, view)) {
            extent->include(view.a, col.ta + scale.factor * (col.ma - col.ta));
            extent->include(view.b, col.tb + scale.factor * (col.mb - col.tb));
        }
}

// Draws the heading, the legend and both views, and returns the y below the panel, where the next
// one can start.
double field_panel(SvgDocument &svg, double top, int number, const CalibData *c, const PlotGrid &grid,
                   const FieldScale &scale, const MapExtent &extent, const std::string &unit, bool grid_model)
{
    // One axis with merged grid steps is enough for the heading to speak of blocks, as an arrow
    // may then stand for several columns.
    bool coarse = false;
    for (int axis = 0; axis < 3; ++axis) coarse = coarse || column_key(c, grid, axis).coarse();
    svg.begin_group("panel-field", "panel");
    panel_heading(svg, kPageMargin, top, number, "Distortion of the tracker at the calibration points",
                  std::string(coarse ? "One arrow per block of columns along the hidden axis: from the block's mean "
                                       "true towards its mean measured position, "
                                     : "One arrow per column of points along the hidden axis: from their mean true "
                                       "towards their mean measured position, ") +
                      factor_text(scale.factor) + ".");
    const double legend_top = top + kLegendTop;
    colour_bar(svg, kPageMargin + 20, legend_top + 18, kColourBarWidth, scale.colour_max, Ramp::distortion,
               "mean position error of the column (" + unit + ")", false);
    std::vector<LegendRow> rows = {
        {LegendRow::arrow, ramp_colour(Ramp::distortion, 0.6),
         "true \xe2\x86\x92 measured, length \xc3\x97 " + factor_number(scale.factor)},
        {LegendRow::square, "#000000", "transmitter"},
    };
    std::vector<double> widths = {250, 130};
    if (!grid.cells.empty()) {
        // Row and width are inserted at the same index, because the legend strip matches them by
        // position.
        rows.insert(rows.begin() + 1, {LegendRow::rect, kCell,
                                       std::string(grid_model ? "cells of the model (" : "grid cells (") +
                                           count_text(static_cast<long>(grid.cells.size())) + ")"});
        widths.insert(widths.begin() + 1, 210);
        rows.push_back({LegendRow::ring, "#000000",
                        "point in no cell (" + count_text(grid.unused_points) + " of " + count_text(c->count) + ")"});
        widths.push_back(200);
    }
    legend_strip(svg, kPageMargin + kLegendLeft, legend_top + 4, kPageWidth - 2 * kPageMargin - kLegendLeft, rows, widths);

    for (int v = 0; v < 2; ++v) {
        const Box box{kPageMargin + v * (kHalfWidth + kColumnGap), top + kViewsTop, kHalfWidth, kViewHeight};
        field_view(svg, box, c, grid, kMapViews[v], scale, extent, unit);
    }
    svg.end_group();
    // For a top of 100 this is 100 + 122 + 470 + 14 = 706.
    return top + kViewsTop + kViewHeight + kPanelBottom;
}

}  // namespace plot

// The map views shared by the distortion field and the residual maps.
#include <algorithm>
#include <cmath>
#include <map>

#include "plot_panels.h"

namespace plot {

namespace {

// Room around the frame of a view: the title above, the tick labels and the
// axis titles to the left and below.
constexpr double kViewTitleGap = 8;
constexpr double kViewLeftRoom = 70;
constexpr double kViewRightRoom = 10;
constexpr double kViewBottomRoom = 52;
constexpr int kViewIntervals = 6;

// Without a grid, points are gathered by a twentieth of the span.
constexpr double kStepsAcrossWithoutGrid = 20;
// At most this many columns across a view, so that a fine grid stays a
// readable picture of a page's size.
constexpr double kMostColumns = 30;

}  // namespace

void MapExtent::include(int axis, double v)
{
    if (!std::isfinite(v)) return;
    lo[axis] = std::min(lo[axis], v);
    hi[axis] = std::max(hi[axis], v);
}

void MapExtent::include(double x, double y, double z)
{
    include(0, x);
    include(1, y);
    include(2, z);
}

bool origin_shown(const MapExtent &e, const MapView &view)
{
    for (int axis : {view.a, view.b}) {
        const double span = e.hi[axis] - e.lo[axis];
        if (!std::isfinite(span) || e.lo[axis] - 0.5 * span > 0 || 0 > e.hi[axis] + 0.5 * span) return false;
    }
    return true;
}

PlotFrame map_frame(const Box &box, const MapExtent &e, const MapView &view)
{
    double lo[2] = {e.lo[view.a], e.lo[view.b]}, hi[2] = {e.hi[view.a], e.hi[view.b]};
    for (int k = 0; k < 2; ++k)
        if (!(lo[k] <= hi[k])) lo[k] = 0, hi[k] = 1;  // nothing finite to show
    if (origin_shown(e, view))
        for (int k = 0; k < 2; ++k) lo[k] = std::min(lo[k], 0.0), hi[k] = std::max(hi[k], 0.0);
    return plot_frame_equal(box.left + kViewLeftRoom, box.top, box.width - kViewLeftRoom - kViewRightRoom,
                            box.height - kViewBottomRoom, lo[0], hi[0], lo[1], hi[1], kViewIntervals);
}

void draw_map_frame(SvgDocument &svg, const Box &box, const PlotFrame &f, const MapView &view,
                    const std::string &unit)
{
    static const char *const names[3] = {"X", "Y", "Z"};
    svg.text(box.left + box.width / 2, box.top - kViewTitleGap, view.title, font(13.5, SvgAnchor::middle, true));
    draw_axes(svg, f, std::string(names[view.a]) + " (" + unit + ")",
              std::string(names[view.b]) + " (" + unit + ")");
}

void draw_cell_columns(SvgDocument &svg, const PlotFrame &f, const CalibData *c, const PlotGrid &grid,
                       const MapView &view, double strength)
{
    const float *t[3] = {c->Xt, c->Yt, c->Zt};
    struct Column {
        double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
        int cells = 0;
    };
    // Cells stacked along the hidden axis share their rectangle: keyed by
    // the grid step of corner 0 across and upwards.
    std::map<std::pair<long, long>, Column> columns;
    const ColumnKey ka = column_key(c, grid, view.a), kb = column_key(c, grid, view.b);
    for (const std::vector<int> &cell : grid.cells) {
        if (cell[0] < 0) continue;
        const std::pair<long, long> key{ka(t[view.a][cell[0]]), kb(t[view.b][cell[0]])};
        Column &col = columns[key];
        ++col.cells;
        for (int j : cell) {
            if (j < 0) continue;
            col.x0 = std::min(col.x0, static_cast<double>(t[view.a][j]));
            col.x1 = std::max(col.x1, static_cast<double>(t[view.a][j]));
            col.y0 = std::min(col.y0, static_cast<double>(t[view.b][j]));
            col.y1 = std::max(col.y1, static_cast<double>(t[view.b][j]));
        }
    }
    int depth = 1;
    for (const auto &kv : columns) depth = std::max(depth, kv.second.cells);
    svg.begin_group("", "cells");
    for (const auto &kv : columns) {
        const Column &col = kv.second;
        const double opacity = strength * (0.4 + 0.6 * col.cells / depth);
        svg.rect(f.x(col.x0), f.y(col.y1), f.x(col.x1) - f.x(col.x0), f.y(col.y0) - f.y(col.y1),
                 SvgPaint{kCell, kCell, 0.6, opacity}, "cell");
    }
    svg.end_group();
}

ColumnKey column_key(const CalibData *c, const PlotGrid &grid, int axis)
{
    const float *t[3] = {c->Xt, c->Yt, c->Zt};
    double lo = INFINITY, hi = -INFINITY;
    for (int i = 0; i < c->count; ++i)
        if (std::isfinite(t[axis][i])) lo = std::min(lo, static_cast<double>(t[axis][i])), hi = std::max(hi, static_cast<double>(t[axis][i]));
    ColumnKey k;
    k.lo = std::isfinite(lo) ? lo : 0;
    k.spacing = grid.spacing[axis] > 0 ? grid.spacing[axis] : (hi > lo ? (hi - lo) / kStepsAcrossWithoutGrid : 1);
    const double across = hi > lo ? (hi - lo) / k.spacing : 0;
    k.step = k.spacing * std::max(1.0, std::ceil(across / kMostColumns - 1e-9));
    return k;
}

void draw_transmitter(SvgDocument &svg, const PlotFrame &f, bool outline)
{
    constexpr double kSize = 10;
    if (outline)
        svg.rect(f.x(0) - kSize / 2, f.y(0) - kSize / 2, kSize, kSize, SvgPaint{"#000000", nullptr, 1.6}, "transmitter");
    else
        svg.marker(SvgMarker::square, f.x(0), f.y(0), kSize, "#000000", "transmitter");
}

}  // namespace plot

// The panels of the calibration plot, one function each, and what the map
// views share: the data ranges, the view frames, the grid cell columns and
// the transmitter.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "axes.h"
#include "plot_data.h"
#include "plot_style.h"
#include "svg.h"

namespace plot {

// Above this many test poses the per-pose panels draw aggregates (binned
// medians and percentiles, a binned map, cumulative curves through
// quantiles) instead of one marker per pose, and say so.
constexpr int kBinnedAbove = 2500;

// The data ranges of the map views, one for the distortion field and the
// residual maps together so that the same place sits at the same spot.
struct MapExtent {
    double lo[3] = {INFINITY, INFINITY, INFINITY};
    double hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    void include(double x, double y, double z);
    void include(int axis, double v);
};

// A map view: axis a across, axis b upwards (0 = X, 1 = Y, 2 = Z).
struct MapView {
    int a, b;
    const char *title;
    const char *id_suffix;  // "top" or "side"
};
inline constexpr MapView kMapViews[2] = {{0, 1, "Top view (X\xe2\x80\x93Y)", "top"},
                                         {0, 2, "Side view (X\xe2\x80\x93Z)", "side"}};

// Whether the transmitter at the origin is drawn in this view: when it lies
// within half a span of the data on both axes.
bool origin_shown(const MapExtent &extent, const MapView &view);

// The frame of a view in its box: equal-scale axes over the extent, the
// origin included when shown.
PlotFrame map_frame(const Box &box, const MapExtent &extent, const MapView &view);

// The view's title above the box and the frame's axes.
void draw_map_frame(SvgDocument &svg, const Box &box, const PlotFrame &frame, const MapView &view,
                    const std::string &length_unit);

// How calibration points and cells are gathered into columns along one
// axis: by the grid spacing (a twentieth of the span without a grid), or by
// a whole multiple of it when the grid has more than 30 steps across. Point
// i * spacing from the lowest coordinate lies in column floor((i + 0.5) /
// (step / spacing)): the blocks hold equally many grid steps.
struct ColumnKey {
    double lo = 0, spacing = 1, step = 1;
    long operator()(double v) const { return static_cast<long>(std::floor((v - lo) / step + 0.5 * spacing / step)); }
    bool coarse() const { return step > spacing * 1.5; }
};
ColumnKey column_key(const CalibData *calibration, const PlotGrid &grid, int axis);

// The grid cells seen along the hidden axis: one faint rectangle per column
// of cells (or block of columns), darker where more cells stack.
void draw_cell_columns(SvgDocument &svg, const PlotFrame &frame, const CalibData *calibration,
                       const PlotGrid &grid, const MapView &view, double strength);

// The transmitter as a black square at the origin, drawn before (under) the
// marks of the view; its legend entry names it. Over a binned map, whose
// squares would hide it, as an outline drawn after them.
void draw_transmitter(SvgDocument &svg, const PlotFrame &frame, bool outline = false);

// ---- Panel: the distortion field -------------------------------------

// One arrow per column of calibration points along the hidden axis: the
// mean true and mean measured position over the column, coloured by the
// mean position error of its points.
struct FieldColumn {
    double ta, tb, ma, mb, error;
    int points;
};
std::vector<FieldColumn> field_columns(const CalibData *calibration, const PlotGrid &grid,
                                       const MapView &view);

struct FieldScale {
    double factor;      // arrows are drawn factor times as long as the offset
    double colour_max;  // error at the end of the colour scale
};
FieldScale field_scale(const CalibData *calibration, const PlotGrid &grid);

// The arrow tips of both views, so that the extent holds them.
void include_field_tips(const CalibData *calibration, const PlotGrid &grid, const FieldScale &scale,
                        MapExtent *extent);

// Draws the panel from top; returns its bottom.
double field_panel(SvgDocument &svg, double top, int number, const CalibData *calibration,
                   const PlotGrid &grid, const FieldScale &scale, const MapExtent &extent,
                   const std::string &length_unit, bool grid_model);

// ---- Panel: a residual map -------------------------------------------

struct ResidualMap {
    std::string id;                    // "panel-residual-position", ...
    std::string quantity;              // "corrected position error"
    std::string unit;                  // of the error
    const std::vector<float> *errors;  // per test pose
};

// The test poses at their true positions in both views, coloured by the
// error on a scale of its own; poses measured outside every cell as
// triangles; the cells faint behind. Binned above kBinnedAbove poses.
// Returns the bottom of the panel.
double residual_panel(SvgDocument &svg, double top, int number, const ResidualMap &map,
                      const CalibData *calibration, const PlotGrid &grid, const CalibData *test,
                      const PlotErrors &errors, const MapExtent &extent,
                      const std::string &length_unit);

// ---- Panel: error against distance -----------------------------------

struct ErrorQuantity {
    std::string id;       // "panel-position"
    std::string what;     // "Position error"
    std::string measure;  // which measure, said on the panel
    std::string unit;
    const std::vector<float> *before;
    const std::vector<float> *after;
    double mean_before, mean_after;  // as 'varnholt compare' has them
};

// The ticks of a logarithmic error axis that shows the before and the after
// values: from the decade of the 1st percentile of the positive values (at
// most four decades below the largest) to the decade above the largest.
AxisTicks error_axis(const std::vector<float> &before, const std::vector<float> &after);

void distance_panel(SvgDocument &svg, const Box &box, int number, const ErrorQuantity &q,
                    const PlotErrors &errors, const std::string &length_unit);

// ---- Panel: cumulative distributions ---------------------------------

void cdf_plot(SvgDocument &svg, const Box &box, const std::string &id, const ErrorQuantity &q,
              int poses);

}  // namespace plot

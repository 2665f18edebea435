// Linear axes for the plots: "nice" tick values (steps of 1, 2 or 5 times a
// power of ten), the map from data values to page coordinates, and a framed
// plot area with ticks, tick labels, grid lines and axis titles.
#pragma once

#include <string>
#include <vector>

#include "svg.h"

// A data range widened to whole tick steps: lo and hi are multiples of step.
struct AxisTicks {
    double lo, hi, step;
    std::vector<double> values;  // lo, lo + step, ..., hi
    int decimals;                // enough to tell neighbouring ticks apart
};

// The nice step for a span and a wished number of intervals: the value of
// 1, 2, 5 or 10 times a power of ten closest (in ratio) to span / intervals.
double axis_nice_step(double span, int intervals);

// Ticks covering [lo, hi] with about `intervals` steps. An empty span (lo ==
// hi) is widened by half the value each way (0 to [0, 1]); a
// non-finite bound gives [0, 1].
AxisTicks axis_ticks(double lo, double hi, int intervals);

// Tick text: the value with the axis's decimals.
std::string axis_label(double value, const AxisTicks &ticks);

// Maps [d0, d1] linearly onto [r0, r1] (page coordinates; r0 > r1 for a y
// axis that grows upwards).
struct AxisScale {
    double d0, d1, r0, r1;
    double operator()(double v) const { return r0 + (v - d0) * (r1 - r0) / (d1 - d0); }
};

// A plot area on the page: left/top corner, size, and the two scales.
struct PlotFrame {
    double left, top, width, height;
    AxisTicks xt, yt;
    AxisScale x, y;
    double right() const { return left + width; }
    double bottom() const { return top + height; }
};

PlotFrame plot_frame(double left, double top, double width, double height,
                     const AxisTicks &xt, const AxisTicks &yt);

// The same frame with the data ranges widened on one axis so that one data
// unit has the same page length on both axes (a map view); the plot area
// shrinks to fit, centred across and at the top of the given box.
PlotFrame plot_frame_equal(double left, double top, double width, double height,
                           double xlo, double xhi, double ylo, double yhi, int intervals);

// Light grid lines, the frame, tick marks, tick labels and the axis titles.
void draw_axes(SvgDocument &svg, const PlotFrame &frame, const std::string &xtitle,
               const std::string &ytitle);

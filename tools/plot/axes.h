// Axes for the plots: linear ones with "nice" tick values (steps of 1, 2 or 5
// times a power of ten), logarithmic ones over whole decades with the ticks
// labelled in plain units (0.01, 0.1, 1), the map from data values to page
// coordinates, and a framed plot area with ticks, tick labels, grid lines
// and axis titles.
#pragma once

#include <string>
#include <vector>

#include "svg.h"

// A data range widened to whole tick steps: lo and hi are multiples of step.
// On a logarithmic axis lo and hi are powers of ten and step is unused.
struct AxisTicks {
    double lo, hi, step;
    std::vector<double> values;  // lo, lo + step, ..., hi (or the log ticks)
    int decimals;                // enough to tell neighbouring ticks apart
    bool log = false;
};

// The nice step for a span and a wished number of intervals: the value of
// 1, 2, 5 or 10 times a power of ten closest (in ratio) to span / intervals.
double axis_nice_step(double span, int intervals);

// Ticks covering [lo, hi] with about `intervals` steps. An empty span (lo ==
// hi) is widened by half the value each way (0 to [0, 1]); a
// non-finite bound gives [0, 1].
AxisTicks axis_ticks(double lo, double hi, int intervals);

// Logarithmic ticks from the power of ten at or below lo (lo > 0) up to the
// first of 2, 5 or 10 times a power of ten at or above hi, at least one
// decade; at most max_decades, the upper end kept. Ticks at 1, 2 and 5 times
// each power of ten over up to three decades, at the powers alone over more.
AxisTicks axis_log_ticks(double lo, double hi, int max_decades);

// Tick text: the value with the axis's decimals; on a logarithmic axis with
// as many decimals as the value needs (0.05, 0.1, 20).
std::string axis_label(double value, const AxisTicks &ticks);

// Maps [d0, d1] onto [r0, r1] (page coordinates; r0 > r1 for a y axis that
// grows upwards), linearly or, with log, linearly in log10; a value at or
// below d0 on a logarithmic axis (zero included) maps to r0.
struct AxisScale {
    double d0, d1, r0, r1;
    bool log = false;
    double operator()(double v) const;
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

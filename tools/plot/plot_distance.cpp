// Error against the distance from the transmitter, before and after
// correction, on a logarithmic error axis.
#include <algorithm>
#include <cmath>

#include "plot_panels.h"

namespace plot {

namespace {

// Layout of the panel within its box: the heading and the measure line
// above the frame, the tick labels and axis titles to the left and below.
constexpr double kSecondNote = 36;
constexpr double kLegendTop = 46;
// What the frame gets is the box less these margins: 80 units narrower and 138 lower, so the box
// has to be larger than that.
constexpr double kFrameTop = 88;
constexpr double kFrameLeft = 70;
constexpr double kFrameRight = 10;
constexpr double kFrameBottom = 50;

// A logarithmic error axis spans at most this many decades.
constexpr int kErrorDecades = 4;
// A binned panel gathers the poses into this many bins of distance.
constexpr int kDistanceBins = 30;

// The two lists are filled independently and can differ in length, since a pose may have a finite
// error on one side only. Both are sorted ascending once distance_bins returns.
struct DistanceBin {
    double centre;
    std::vector<float> before, after;
};

// Splits 0 to range_max into bins of equal width and gathers the finite errors of each. range_max
// must be above 0 because the distances are divided by the bin width. With range_max 600 a bin is
// 20 wide, so a pose at 125 gives 6.25, goes to bin 6 and is drawn at that bin's centre, 130.
std::vector<DistanceBin> distance_bins(const PlotErrors &e, const ErrorQuantity &q, double range_max)
{
    std::vector<DistanceBin> bins(kDistanceBins);
    const double width = range_max / kDistanceBins;
    for (int k = 0; k < kDistanceBins; ++k) bins[k].centre = (k + 0.5) * width;
    for (int i = 0; i < e.count; ++i) {
        if (!std::isfinite(e.range[i])) continue;
        // A pose at exactly range_max comes out as bin 30, one past the end, and the clamp puts it
        // into bin 29.
        const int k = std::clamp(static_cast<int>(e.range[i] / width), 0, kDistanceBins - 1);
        if (std::isfinite((*q.before)[i])) bins[k].before.push_back((*q.before)[i]);
        if (std::isfinite((*q.after)[i])) bins[k].after.push_back((*q.after)[i]);
    }
    // plot_sorted_percentile in binned_curves relies on this order and does not sort by itself.
    for (DistanceBin &b : bins) {
        std::sort(b.before.begin(), b.before.end());
        std::sort(b.after.begin(), b.after.end());
    }
    return bins;
}

// Draws four curves, the median and the 95th percentile of the errors before and after correction,
// each through the centres of the bins.
void binned_curves(SvgDocument &svg, const PlotFrame &f, const PlotErrors &e, const ErrorQuantity &q,
                   double range_max)
{
    const std::vector<DistanceBin> bins = distance_bins(e, q, range_max);
    for (int pass = 0; pass < 2; ++pass) {
        const char *colour = pass == 0 ? kBefore : kAfter;
        const char *which = pass == 0 ? "before" : "after";
        for (double p : {50.0, 95.0}) {
            std::vector<SvgPoint> points;
            for (const DistanceBin &b : bins) {
                const std::vector<float> &v = pass == 0 ? b.before : b.after;
                // An empty bin gets no point instead of a false zero, so the line runs straight on
                // to the next bin that has values.
                if (v.empty()) continue;
                points.push_back({f.x(b.centre), f.y(plot_sorted_percentile(v, p))});
            }
            const std::string cls = std::string("binned ") + which + (p == 50 ? " median" : " p95");
            svg.polyline(points, SvgPaint{colour, nullptr, p == 50 ? 2.2 : 1.6, 1, p == 50 ? nullptr : "5 3"}, cls);
            // The marks come after their line to lie on top of it, and they show which bins had
            // data where the line bridges a gap.
            for (const SvgPoint &pt : points)
                svg.marker(p == 50 ? SvgMarker::dot : SvgMarker::ring, pt.x, pt.y, p == 50 ? 5 : 6, colour, "bin-mark");
        }
    }
}

void pose_markers(SvgDocument &svg, const PlotFrame &f, const PlotErrors &e, const ErrorQuantity &q)
{
    // The corrected poses are drawn second and so cover the measured ones where they overlap.
    for (int pass = 0; pass < 2; ++pass) {
        const std::vector<float> &v = pass == 0 ? *q.before : *q.after;
        const char *colour = pass == 0 ? kBefore : kAfter;
        svg.begin_group("", pass == 0 ? "poses before" : "poses after");
        for (int i = 0; i < e.count; ++i) {
            if (!std::isfinite(v[i]) || !std::isfinite(e.range[i])) continue;
            // The flag belongs to the measured position, so a pose keeps its triangle in both
            // passes. Without a domain (flagged false) every pose is a dot.
            const bool outside = e.flagged && !e.inside[i];
            const std::string cls = std::string("pose ") + (pass == 0 ? "before" : "after") +
                                    (outside ? " outside" : " inside");
            if (outside)
                svg.marker(SvgMarker::open_triangle, f.x(e.range[i]), f.y(v[i]), 8.5, colour, cls);
            else
                svg.marker(SvgMarker::dot, f.x(e.range[i]), f.y(v[i]), 5, colour, cls);
        }
        svg.end_group();
    }
}

}  // namespace

// Fits one axis to both error lists, so that before and after can be compared in the same frame.
// Zero has no place on a logarithmic scale and is left out here.
AxisTicks error_axis(const std::vector<float> &before, const std::vector<float> &after)
{
    std::vector<float> positive;
    for (const std::vector<float> *v : {&before, &after})
        for (float x : *v)
            if (std::isfinite(x) && x > 0) positive.push_back(x);
    std::sort(positive.begin(), positive.end());
    // Without a positive error there is nothing to fit, and a fixed span from 0.1 to 1 keeps the
    // frame drawable.
    if (positive.empty()) return axis_log_ticks(0.1, 1, kErrorDecades);
    // Starting at the 1st percentile keeps a few tiny errors from stretching the axis: of 200
    // positive values the second smallest sets the lower end. The largest value sets the upper
    // end.
    return axis_log_ticks(plot_sorted_percentile(positive, 1), positive.back(), kErrorDecades);
}

void distance_panel(SvgDocument &svg, const Box &box, int number, const ErrorQuantity &q,
                    const PlotErrors &e, const std::string &length_unit)
{
    const bool binned = e.count > kBinnedAbove;
    const double range_max = finite_max(e.range);
    const AxisTicks yt = error_axis(*q.before, *q.after);
    // Looks for errors under the axis, exact zeros included, because the note has to tell the
    // reader that their marks do not show the true value.
    bool below = false;
    for (const std::vector<float> *v : {q.before, q.after})
        for (float x : *v) below = below || (std::isfinite(x) && x < yt.lo);
    std::string more;
    if (binned) more = "Binned: " + count_text(e.count) + " poses in " + std::to_string(kDistanceBins) + " bins of distance. ";
    if (below) more += "Errors below " + axis_label(yt.lo, yt) + " on the bottom line.";
    svg.begin_group(q.id, "panel");
    panel_heading(svg, box.left, box.top, number, q.what + " against distance from the transmitter",
                  q.measure + "; logarithmic scale");
    if (!more.empty()) svg.text(box.left, box.top + kSecondNote, more, font(12.5, SvgAnchor::start, false, kMuted));
    const PlotFrame f = plot_frame(box.left + kFrameLeft, box.top + kFrameTop,
                                   box.width - kFrameLeft - kFrameRight, box.height - kFrameTop - kFrameBottom,
                                   axis_ticks(0, range_max, 6), yt);
    std::string ytitle = q.what + " (" + q.unit + ")";
    // The cast matters: std::tolower is undefined for a negative char. The string is never empty,
    // as the unit's brackets are always appended.
    ytitle[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(ytitle[0])));
    draw_axes(svg, f, "distance of the true position from the transmitter at the origin (" + length_unit + ")", ytitle);
    // The bins divide the drawn axis up to its end f.xt.hi, not just up to the farthest pose.
    if (binned)
        binned_curves(svg, f, e, q, f.xt.hi);
    else
        pose_markers(svg, f, e, q);

    std::vector<LegendRow> rows;
    std::vector<double> widths;
    if (binned) {
        // The note above says the poses are binned: "per bin" would make
        // the strip wider than the frame of a half-width panel.
        rows = {{LegendRow::line, kBefore, "measured"},
                {LegendRow::line, kAfter, "corrected"},
                {LegendRow::line, kMuted, "median"},
                {LegendRow::dashed, kMuted, "95th percentile"}};
        // Widths go with the rows by position, so a change to one list needs the same change in
        // the other.
        widths = {100, 105, 90, 150};
    } else {
        rows = {{LegendRow::dot, kBefore, "measured"}, {LegendRow::dot, kAfter, "corrected"}};
        widths = {110, 110};
        if (e.flagged)
            rows.push_back({LegendRow::open_triangle, kMuted,
                            "measured outside " + e.region + " (" + count_text(e.outside_count) + " of " +
                                count_text(e.count) + ")"});
    }
    legend_strip(svg, f.left, box.top + kLegendTop, f.width, rows, widths);
    svg.end_group();
}

}  // namespace plot

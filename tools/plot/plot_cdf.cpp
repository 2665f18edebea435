// The cumulative distributions of one error before and after correction.
#include <algorithm>
#include <cmath>

#include "plot_panels.h"

namespace plot {

namespace {

// Margins between the box and the frame inside it. The heading is written 8 above the frame within
// kFrameTop; kFrameBottom is left for the tick labels and the axis title.
constexpr double kFrameTop = 22;
constexpr double kFrameLeft = 70;
constexpr double kFrameRight = 10;
constexpr double kFrameBottom = 50;
// The figures card under the frame and its axis title.
constexpr double kCardWidth = 300;
// Must hold the column heads, two rows of figures and the key to the markers, whose baselines lie
// 18, 38, 58 and 84 below the card's top.
constexpr double kCardHeight = 98;
constexpr double kCardGap = 8;
// Right edges of the two figure columns, counted from the card's left side. The unit starts 6
// after the second one, at 268, which is why the card grows with the length of the unit.
constexpr double kMeanColumn = 188;
constexpr double kP95Column = 262;
// A curve of more than kBinnedAbove values is drawn through this many
// quantiles.
constexpr int kCurveQuantiles = 1000;

// Height of the step curve at x. Where corners share an x the last one counts, so a value in the
// set gives the top of its step. The values 1 and 2 have the corners (1, 0), (1, 0.5), (2, 0.5),
// (2, 1): x = 0.5 gives 0, x = 1.5 gives 0.5 and x = 2 gives 1.
double cdf_at(const std::vector<std::pair<double, double>> &steps, double x)
{
    // The last corner at or left of x: steps are sorted by x.
    auto it = std::upper_bound(steps.begin(), steps.end(), x,
                               [](double v, const std::pair<double, double> &s) { return v < s.first; });
    // No corner at or left of x: std::prev would step before the beginning, and the fraction is 0
    // there.
    return it == steps.begin() ? 0.0 : std::prev(it)->second;
}

// The corners of the step curve, or of the curve through the quantiles
// k / kCurveQuantiles for a large set.
std::vector<std::pair<double, double>> curve_corners(const std::vector<float> &values, bool thin)
{
    // Two corners per finite value, which is what the thinned form keeps down for a large set.
    if (!thin) return plot_cdf_steps(values);
    const std::vector<float> v = plot_finite_sorted(values);
    std::vector<std::pair<double, double>> corners;
    const double n = static_cast<double>(v.size());
    // The test for an empty set also protects the clamp below, whose lower bound 1 would exceed
    // its upper bound 0.
    for (int k = 1; k <= kCurveQuantiles && !v.empty(); ++k) {
        // Nearest rank, counted from 1. With 2500 values k = 1 gives 2.5, so rank 3 and index 2,
        // with corners at 2/2500 and 3/2500. k = 1000 gives rank 2500, so the curve ends at the
        // largest value and at height 1.
        const size_t rank = static_cast<size_t>(std::ceil(k * n / kCurveQuantiles));
        const size_t at = std::clamp<size_t>(rank, 1, v.size()) - 1;
        corners.emplace_back(v[at], static_cast<double>(at) / n);
        corners.emplace_back(v[at], static_cast<double>(at + 1) / n);
    }
    return corners;
}

}  // namespace

// Draws heading, frame, both curves with their marks and the card of figures into box. The frame
// takes the height that margins and card leave, so the box must be well over 178 high (22 + 50 + 8
// + 98).
void cdf_plot(SvgDocument &svg, const Box &box, const std::string &id, const ErrorQuantity &q, int poses)
{
    // Decided by the number of poses, so both curves are thinned or neither is, even if non-finite
    // errors leave one of them with fewer values.
    const bool thin = poses > kBinnedAbove;
    svg.begin_group(id, "cdf");
    svg.text(box.left, box.top + kFrameTop - 8,
             q.what + " (" + q.measure + ")",
             font(12.5, SvgAnchor::start, true, "#333333"));
    // One axis spanning both sets, so that the two curves can be compared by their horizontal
    // distance.
    const AxisTicks xt = error_axis(*q.before, *q.after);
    const PlotFrame f = plot_frame(box.left + kFrameLeft, box.top + kFrameTop, box.width - kFrameLeft - kFrameRight,
                                   box.height - kFrameTop - kFrameBottom - kCardGap - kCardHeight, xt,
                                   axis_ticks(0, 1, 5));
    std::string xtitle = q.what + " (" + q.unit + ", logarithmic scale)";
    // The cast to unsigned char is needed because std::tolower is undefined for negative char
    // values.
    xtitle[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(xtitle[0])));
    draw_axes(svg, f, xtitle, "fraction of test poses with error at most x");
    svg.line(f.left, f.y(0.95), f.right(), f.y(0.95), SvgPaint{"#888888", nullptr, 1, 1, "2 3"});
    svg.text(f.left + 4, f.y(0.95) - 4, "95 %", font(11, SvgAnchor::start, false, kMuted));

    const PlotSummary sb = plot_summary(*q.before), sa = plot_summary(*q.after);
    // The corrected curve comes second and so lies over the measured one where they cross.
    for (int pass = 0; pass < 2; ++pass) {
        const std::vector<float> &v = pass == 0 ? *q.before : *q.after;
        const double mean = pass == 0 ? q.mean_before : q.mean_after;
        const PlotSummary &s = pass == 0 ? sb : sa;
        const char *colour = pass == 0 ? kBefore : kAfter;
        const auto corners = curve_corners(v, thin);
        std::vector<SvgPoint> pts;
        pts.push_back({f.x(0), f.y(0)});
        for (const auto &p : corners) pts.push_back({f.x(p.first), f.y(p.second)});
        // Beyond the largest error the fraction stays 1, so the line runs on to the frame's right
        // edge. An empty set gets no such line.
        if (!corners.empty()) pts.push_back({f.right(), f.y(1)});
        svg.polyline(pts, SvgPaint{colour, nullptr, 2.0}, pass == 0 ? "cdf-curve before" : "cdf-curve after");
        // The mean on the curve, and the 95th percentile where the curve
        // first reaches 95 %, each with a thin line down to the axis.
        const auto steps = thin ? curve_corners(v, false) : corners;
        if (std::isfinite(mean)) {
            // steps holds all finite values even when the drawn curve is thinned, so the mark
            // shows the exact share at or below the mean: errors 1, 2 and 6 have the mean 3 and
            // the height 2/3.
            const double F = cdf_at(steps, mean);
            svg.line(f.x(mean), f.bottom(), f.x(mean), f.y(F), SvgPaint{colour, nullptr, 1.0, 0.8, "4 3"});
            svg.marker(SvgMarker::diamond, f.x(mean), f.y(F), 11, colour, "mean-mark");
        }
        // The percentile is itself a value of the set, so the ring sits on top of its step and may
        // lie above the 95 % line: of 10 values it is the 10th, at height 1.
        const double F95 = cdf_at(steps, s.p95);
        svg.line(f.x(s.p95), f.bottom(), f.x(s.p95), f.y(F95), SvgPaint{colour, nullptr, 1.0, 0.8, "1 2"});
        svg.marker(SvgMarker::ring, f.x(s.p95), f.y(F95), 10, colour, "p95-mark");
    }

    // The figures, written out, under the frame.
    const double bw = kCardWidth + 7.5 * q.unit.size();
    // Centred under the frame. The same margins were taken off the frame's height, so the card
    // ends at the lower edge of the box.
    const double bx = f.left + (f.width - bw) / 2, by = f.bottom() + kFrameBottom + kCardGap;
    svg.begin_group("", "legend figures");
    svg.rect(bx, by, bw, kCardHeight, SvgPaint{"#bbbbbb", "#ffffff", 0.8, 0.92});
    svg.text(bx + kMeanColumn, by + 18, "mean", font(12, SvgAnchor::end, true));
    svg.text(bx + kP95Column, by + 18, "95th pct", font(12, SvgAnchor::end, true));
    for (int pass = 0; pass < 2; ++pass) {
        const PlotSummary &s = pass == 0 ? sb : sa;
        const char *colour = pass == 0 ? kBefore : kAfter;
        const char *which = pass == 0 ? " before" : " after";
        const double y = by + 38 + pass * 20;
        svg.line(bx + 10, y - 4, bx + 28, y - 4, SvgPaint{colour, nullptr, 2.2});
        svg.text(bx + 34, y, pass == 0 ? "measured" : "corrected", font(12.5));
        // The caller's mean, the same one the diamond marks; of the PlotSummary only the
        // percentile is used here.
        svg.text(bx + kMeanColumn, y, fixed(pass == 0 ? q.mean_before : q.mean_after, kFigureDecimals),
                 font(12.5, SvgAnchor::end),
                 std::string("mean") + which);
        svg.text(bx + kP95Column, y, fixed(s.p95, kFigureDecimals), font(12.5, SvgAnchor::end),
                 std::string("p95") + which);
        svg.text(bx + kP95Column + 6, y, q.unit, font(12.5, SvgAnchor::start, false, kMuted));
    }
    svg.marker(SvgMarker::diamond, bx + 18, by + 80, 10, kMuted);
    svg.text(bx + 28, by + 84, "mean", font(11.5, SvgAnchor::start, false, kMuted));
    svg.marker(SvgMarker::ring, bx + 80, by + 80, 9, kMuted);
    svg.text(bx + 90, by + 84, "95th percentile (nearest rank)", font(11.5, SvgAnchor::start, false, kMuted));
    svg.end_group();
    svg.end_group();
}

}  // namespace plot

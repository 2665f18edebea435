// A residual map: where in the volume the corrected model still errs.
#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

#include "plot_panels.h"

namespace plot {

namespace {

// Layout of the panel below its top.
constexpr double kLegendTop = 34;
// The bar starts 20 units inside the page margin and is 260 wide, so it ends at 280 and leaves 60
// units before the legend strip at kLegendLeft.
constexpr double kColourBarWidth = 260;
constexpr double kLegendLeft = 340;
constexpr double kViewsTop = 112;
constexpr double kViewHeight = 430;
constexpr double kPanelBottom = 14;

// A binned map has this many square bins across the longer axis of a view.
constexpr int kMapBins = 40;

// The colour scale ends at the 99th percentile, so that one stray pose does
// not leave all others at the pale end.
constexpr double kColourPercentile = 99;

// A square bin of a view: its lower corner in data units, the median of the
// errors of its poses and whether most of them were measured outside the
// grid.
struct MapBin {
    double a0, b0;
    float median;
    bool outside;
};

// What the first loop of residual_panel works out for one view and the drawing loop uses later.
// Without binning bins stays empty and bin_size stays 0, and only box and frame count.
struct ViewMarks {
    Box box;
    PlotFrame frame;
    std::vector<MapBin> bins;  // binned views only
    double bin_size = 0;
};

// Sorts the poses into a sparse grid of squares anchored at the lower corner of the frame, then
// reduces each occupied square to one MapBin. Empty squares get no entry. size must be above 0, as
// it divides the offsets.
std::vector<MapBin> map_bins(const PlotFrame &f, const MapView &view, const CalibData *test,
                             const std::vector<float> &errors, const PlotErrors &e, double size)
{
    const float *t[3] = {test->Xt, test->Yt, test->Zt};
    struct Gather {
        std::vector<float> errors;
        int outside = 0;
    };
    std::map<std::pair<long, long>, Gather> gathered;  // ordered: the same page on every run
    for (int i = 0; i < e.count; ++i) {
        const double a = t[view.a][i], b = t[view.b][i];
        // A pose without a finite error or position is left out here, before the cast to long
        // below, which is undefined for not-a-number.
        if (!std::isfinite(errors[i]) || !std::isfinite(a) || !std::isfinite(b)) continue;
        // With f.xt.lo = -10 and size = 0.5, a = -8.8 gives floor(1.2 / 0.5) = 2, and the corner
        // computed below is -10 + 2 * 0.5 = -9.
        Gather &g = gathered[{static_cast<long>(std::floor((a - f.xt.lo) / size)),
                              static_cast<long>(std::floor((b - f.yt.lo) / size))}];
        g.errors.push_back(errors[i]);
        // Adds 1 for a flagged pose outside and 0 otherwise; e.inside is read only when e.flagged
        // is set.
        g.outside += e.flagged && !e.inside[i];
    }
    std::vector<MapBin> bins;
    for (auto &kv : gathered) {
        Gather &g = kv.second;
        std::sort(g.errors.begin(), g.errors.end());
        // Half is enough to count as outside: 2 of 4 poses give 4 >= 4. Without flags outside
        // stays 0, and since a gathered bin holds at least one error, the test then fails.
        bins.push_back({f.xt.lo + kv.first.first * size, f.yt.lo + kv.first.second * size,
                        plot_sorted_percentile(g.errors, 50), 2 * g.outside >= static_cast<int>(g.errors.size())});
    }
    return bins;
}

// Draws one marker per pose, the shape telling inside from outside and the colour telling the
// error. Used up to kBinnedAbove poses; bin_marks takes over beyond that.
void pose_marks(SvgDocument &svg, const PlotFrame &f, const MapView &view, const CalibData *test,
                const std::vector<float> &errors, const PlotErrors &e, double colour_max)
{
    const float *t[3] = {test->Xt, test->Yt, test->Zt};
    // Indices are sorted rather than the errors themselves, because the same index also has to
    // find the pose's position and its inside flag.
    std::vector<int> order(e.count);
    std::iota(order.begin(), order.end(), 0);
    // Small errors first, so that the large ones stay on top.
    std::stable_sort(order.begin(), order.end(), [&](int i, int j) { return errors[i] < errors[j]; });
    svg.begin_group("", "poses");
    for (int i : order) {
        if (!std::isfinite(errors[i]) || !std::isfinite(t[view.a][i]) || !std::isfinite(t[view.b][i])) continue;
        // Errors beyond colour_max give a ratio above 1, which ramp_colour clamps to the darkest
        // stop.
        const std::string colour = ramp_colour(Ramp::residual, errors[i] / colour_max);
        const double x = f.x(t[view.a][i]), y = f.y(t[view.b][i]);
        if (e.flagged && !e.inside[i])
            svg.marker(SvgMarker::triangle, x, y, 9, colour.c_str(), "pose outside");
        else
            svg.marker(SvgMarker::dot, x, y, 6, colour.c_str(), "pose inside");
    }
    svg.end_group();
}

// Draws the squares of one view from the bins and bin_size that residual_panel stored in it.
void bin_marks(SvgDocument &svg, const ViewMarks &v, double colour_max)
{
    const PlotFrame &f = v.frame;
    const double size = v.bin_size;
    svg.begin_group("", "bins");
    // Outlined bins last, so that no neighbour covers their outline.
    for (int pass = 0; pass < 2; ++pass)
        for (const MapBin &bin : v.bins) {
            // Pass 0 lets through the bins with outside unset, pass 1 those with it set.
            if (bin.outside != (pass == 1)) continue;
            const std::string colour = ramp_colour(Ramp::residual, bin.median / colour_max);
            // Axis b runs upwards while page y grows downwards, so the upper data edge b0 + size
            // gives the top of the rectangle and the height is the lower edge minus the upper one.
            svg.rect(f.x(bin.a0), f.y(bin.b0 + size), f.x(bin.a0 + size) - f.x(bin.a0),
                     f.y(bin.b0) - f.y(bin.b0 + size),
                     SvgPaint{bin.outside ? "#444444" : nullptr, colour.c_str(), 0.7},
                     bin.outside ? "bin outside" : "bin inside");
        }
    svg.end_group();
}

}  // namespace

// Works in two loops over the views. The first fixes the frames and gathers the bins, because the
// single colour scale needs the medians of both views before anything is drawn; the second draws.
// map.errors must point to a vector with a value for each of the e.count poses.
double residual_panel(SvgDocument &svg, double top, int number, const ResidualMap &map,
                      const CalibData *calibration, const PlotGrid &grid, const CalibData *test,
                      const PlotErrors &e, const MapExtent &extent, const std::string &length_unit)
{
    const std::vector<float> &errors = *map.errors;
    // Exactly 2500 poses are still drawn one by one.
    const bool binned = e.count > kBinnedAbove;
    ViewMarks views[2];
    std::vector<float> shown;  // the values the colours stand for: per pose, or per bin
    for (int v = 0; v < 2; ++v) {
        // kHalfWidth is (1280 - 80 - 20) / 2 = 590, so the boxes start at 40 and 650 and the
        // second ends at 1240, on the right margin.
        views[v].box = {kPageMargin + v * (kHalfWidth + kColumnGap), top + kViewsTop, kHalfWidth, kViewHeight};
        views[v].frame = map_frame(views[v].box, extent, kMapViews[v]);
        if (!binned) continue;
        const PlotFrame &f = views[v].frame;
        // Ranges of 8 and 4 give bins of 0.2, hence 40 across and 20 up. One size serves both
        // axes, and the equal-scale frame keeps the bins square on the page.
        views[v].bin_size = std::max(f.xt.hi - f.xt.lo, f.yt.hi - f.yt.lo) / kMapBins;
        views[v].bins = map_bins(f, kMapViews[v], test, errors, e, views[v].bin_size);
        for (const MapBin &bin : views[v].bins) shown.push_back(bin.median);
    }
    if (!binned) shown = errors;
    const std::vector<float> sorted = plot_finite_sorted(shown);
    const double p99 = plot_sorted_percentile(sorted, kColourPercentile);
    // The end is moved from the percentile to the upper limit of the ticks. When the percentile is
    // not above 0, as with errors that are all zero, 1 is used, since the marks and the colour bar
    // divide by colour_max.
    const double colour_max = p99 > 0 ? axis_ticks(0, p99, 4).hi : 1;
    // Compared with the end of the scale and not with the percentile: a largest value between the
    // two still has its own colour and needs no "≥" on the top tick.
    const bool clipped = !sorted.empty() && sorted.back() > colour_max;

    svg.begin_group(map.id, "panel residual-map");
    std::string note = "The test poses at their true positions, coloured by the " + map.quantity +
                       " on a scale of its own: the dark places are where the model leaves the most error.";
    if (binned)
        note = "Binned: the " + count_text(e.count) + " test poses gathered into squares at their true positions, "
                                                      "each coloured by the median " +
               map.quantity + " of its poses.";
    panel_heading(svg, kPageMargin, top, number, "Where the " + map.quantity + " remains", note);
    const double legend_top = top + kLegendTop;
    colour_bar(svg, kPageMargin + 20, legend_top + 18, kColourBarWidth, colour_max, Ramp::residual,
               std::string(binned ? "median " : "") + map.quantity + " (" + map.unit + ")", clipped);
    // rows and widths run in parallel: each entry pushed to one needs its width pushed to the
    // other, or the entries after it shift.
    std::vector<LegendRow> rows;
    std::vector<double> widths;
    if (binned) {
        rows.push_back({LegendRow::tile, ramp_colour(Ramp::residual, 0.5), "a square of poses"});
        widths.push_back(170);
        if (e.flagged) {
            rows.push_back({LegendRow::outlined, "#444444", "outlined: most of its poses measured outside " + e.region});
            widths.push_back(400);
        }
    } else {
        rows.push_back({LegendRow::dot, ramp_colour(Ramp::residual, 0.5), "test pose"});
        widths.push_back(120);
        if (e.flagged) {
            rows.push_back({LegendRow::triangle, ramp_colour(Ramp::residual, 0.5),
                            "measured outside " + e.region + " (" + count_text(e.outside_count) + " of " + count_text(e.count) + ")"});
            widths.push_back(300);
        }
    }
    if (!grid.cells.empty()) {
        rows.push_back({LegendRow::rect, kCell, "grid cells"});
        widths.push_back(120);
    }
    // The strip starts at 380 and is 1280 - 80 - 340 = 860 wide, so it ends at 1240 like the
    // right-hand view.
    legend_strip(svg, kPageMargin + kLegendLeft, legend_top + 4, kPageWidth - 2 * kPageMargin - kLegendLeft,
                 rows, widths);

    for (int v = 0; v < 2; ++v) {
        const MapView &view = kMapViews[v];
        const PlotFrame &f = views[v].frame;
        svg.begin_group(map.id + "-" + view.id_suffix, "residual-view");
        draw_map_frame(svg, views[v].box, f, view, length_unit);
        // Drawn ahead of the marks, because in SVG later elements cover earlier ones.
        draw_cell_columns(svg, f, calibration, grid, view, 0.07);
        const bool origin = origin_shown(extent, view);
        if (origin && !binned) draw_transmitter(svg, f);
        if (binned)
            bin_marks(svg, views[v], colour_max);
        else
            pose_marks(svg, f, view, test, errors, e, colour_max);
        if (origin && binned) draw_transmitter(svg, f, true);
        svg.end_group();
    }
    svg.end_group();
    // The panel takes 112 + 430 + 14 = 556 units, whatever it holds.
    return top + kViewsTop + kViewHeight + kPanelBottom;
}

}  // namespace plot

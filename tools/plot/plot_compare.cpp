// The comparison page: the error distributions of every configuration, one
// row each, and their cumulative curves, the best configuration marked.
#include <algorithm>
#include <cmath>

#include "plot.h"
#include "plot_header.h"
#include "plot_panels.h"

using namespace plot;

namespace {

// Vertical layout.
constexpr double kHeaderHeight = 156;
// The notes stand at 110 and 126, above the first panel at kHeaderHeight. Further notes are not
// drawn; a higher limit needs a taller header.
constexpr size_t kNoteLines = 2;
constexpr double kPanelGap = 40;
constexpr double kRowsTop = 52;  // from the panel heading to the first row
// Leaves air around the tallest mark in a row, the median bar of 18.
constexpr double kRowHeight = 30;
constexpr double kAxisRoom = 56;  // below the rows: tick labels and title
constexpr double kCdfHeight = 380;
constexpr double kPageBottom = 30;
// Horizontal layout of a row panel: the names, the frame, the figures.
constexpr double kNameWidth = 250;
// Exactly the gap of 10 after the frame plus the right edge of the last column, 260. It must grow
// with kFigureColumns.
constexpr double kFiguresWidth = 270;
constexpr double kFigureColumns[3] = {80, 170, 260};  // right edges of mean, p95, max in the figures

const char *const kBestBand = "#fff1bf";

// One colour per row, the uncorrected row grey; a perceptually distinct set
// that stays apart for the common forms of colour blindness.
const char *const kRowColours[] = {"#4e79a7", "#59a14f", "#b07aa1", "#f28e2b", "#e15759",
                                   "#76b7b2", "#9c755f", "#edc948", "#ff9da7", "#2b2b2b"};

// The colour depends on the row's index alone, so a configuration looks the same in the rows, the
// curves and the legend. After ten rows the colours repeat: row 11 has the colour of row 1.
std::string row_colour(const PlotComparison &c, size_t r)
{
    // Recognised by its name, as are the dashed curve and the dashed legend entry, so the caller
    // must spell it exactly so.
    if (c.rows[r].name == "uncorrected") return "#8a8a8a";
    return kRowColours[r % (sizeof kRowColours / sizeof kRowColours[0])];
}

using Pick = const std::vector<float> &(*)(const PlotErrors &);
// Returns a reference into the errors and copies nothing, so it must not outlive them.
const std::vector<float> &position_of(const PlotErrors &e) { return e.dist_corrected; }
const std::vector<float> &rotation_of(const PlotErrors &e) { return e.rotation_corrected; }

// Mean and maximum as 'varnholt compare' prints them.
using Figures = std::pair<double, double> (*)(const PlotErrors &);
// Taken from the summary and not worked out again from the float vectors, so that the page and the
// command show the same numbers.
std::pair<double, double> position_figures(const PlotErrors &e)
{
    return {e.summary_corrected.mean_position, e.summary_corrected.max_position};
}
std::pair<double, double> rotation_figures(const PlotErrors &e)
{
    return {e.summary_corrected.mean_rotation, e.summary_corrected.max_rotation};
}

// What tells one kind of error from the other, so that rows_panel and cdf_all serve both. pick and
// figures must read the same error, or the box plots and the numbers beside them would disagree.
// id names the panel's group, and cdf_all adds "-cdf" to it.
struct Quantity {
    std::string id, what, measure, unit;
    Pick pick;
    Figures figures;
};

// Pools the values of all rows into one axis, so that the smallest and the largest error of the
// whole comparison share a scale. The second set that error_axis takes is left empty.
AxisTicks common_axis(const PlotComparison &c, Pick pick)
{
    std::vector<float> all;
    for (const PlotConfiguration &row : c.rows) {
        const std::vector<float> &v = pick(row.errors);
        all.insert(all.end(), v.begin(), v.end());
    }
    return error_axis(all, {});
}

// Rows of box plots: whiskers from the 5th to the 95th percentile, the box
// from the 25th to the 75th, the median as a bar, the mean as a diamond.
double rows_panel(SvgDocument &svg, double top, int number, const PlotComparison &c, const Quantity &q)
{
    svg.begin_group(q.id, "panel");
    panel_heading(svg, kPageMargin, top, number, q.what + " of every configuration",
                  q.measure + "; logarithmic scale. Whiskers: 5th to 95th percentile; box: 25th to 75th; bar: "
                              "median; diamond: mean.");
    // The heading and its explanation fill the space down to here, with the column heads just
    // above the first row.
    const double rows_top = top + kRowsTop;
    const double height = kRowHeight * c.rows.size();
    const double frame_left = kPageMargin + kNameWidth;
    // What remains between the name column and the figures.
    const double frame_width = kPageWidth - kPageMargin - kFiguresWidth - frame_left;
    const PlotFrame f = plot_frame(frame_left, rows_top, frame_width, height, common_axis(c, q.pick), axis_ticks(0, 1, 1));
    // Only vertical grid lines: the frame's y axis stands for the rows.
    PlotFrame grid = f;
    // Done on a copy that serves draw_axes; f goes on mapping the errors to x for the marks.
    grid.yt.values.clear();
    // The band is drawn before the axes and the rows because later SVG elements cover earlier
    // ones.
    for (size_t r = 0; r < c.rows.size(); ++r)
        if (static_cast<int>(r) == c.best)
            svg.rect(kPageMargin, rows_top + r * kRowHeight, kPageWidth - 2 * kPageMargin, kRowHeight,
                     SvgPaint{nullptr, kBestBand}, "best-band");
    draw_axes(svg, grid, q.what + " (" + q.unit + ")", "");

    const double fx = f.right() + 10;
    svg.text(fx + kFigureColumns[0], rows_top - 8, "mean", font(12, SvgAnchor::end, true));
    svg.text(fx + kFigureColumns[1], rows_top - 8, "95th pct", font(12, SvgAnchor::end, true));
    svg.text(fx + kFigureColumns[2], rows_top - 8, "max", font(12, SvgAnchor::end, true));
    for (size_t r = 0; r < c.rows.size(); ++r) {
        const PlotConfiguration &row = c.rows[r];
        const bool best = static_cast<int>(r) == c.best;
        // Sorted once here so that the five percentiles of the box plot are plain lookups.
        const std::vector<float> sorted = plot_finite_sorted(q.pick(row.errors));
        const PlotSummary s = plot_summary(q.pick(row.errors));
        // Mean and maximum come from the summary, the 95th percentile from s.
        const auto [mean, max] = q.figures(row.errors);
        // Middle of the row: row 0 lies 15 below rows_top, row 1 lies 45 below it.
        const double cy = rows_top + (r + 0.5) * kRowHeight;
        // Kept in a local string because SvgPaint takes the pointer from c_str(), which must stay
        // valid through the drawing calls.
        const std::string colour = row_colour(c, r);
        svg.begin_group("", std::string("row") + (best ? " best" : ""));
        // Written before the test for missing figures, so that such a row is still listed by name.
        svg.text(kPageMargin + 8, cy + 4.5, row.name, font(13, SvgAnchor::start, best), "name");
        if (!row.missing.empty()) {
            svg.text(f.left + 10, cy + 4.5, row.missing, font(12.5, SvgAnchor::start, false, kMuted), "missing");
            // The group has to be closed on this path too, or the following rows would nest inside
            // this one.
            svg.end_group();
            continue;
        }
        if (best) svg.text(frame_left - 10, cy + 4.5, "best \xe2\x96\xb6", font(12.5, SvgAnchor::end, true, "#8a5a00"), "best-mark");
        // With no finite error there is nothing to place on the axis; the figures are still
        // written below.
        if (!sorted.empty()) {
            // x of the percentile by nearest rank: of 20 sorted errors the 5th percentile is the
            // 1st, the 25th the 5th and the median the 10th.
            auto at = [&](double p) { return f.x(plot_sorted_percentile(sorted, p)); };
            svg.line(at(5), cy, at(95), cy, SvgPaint{colour.c_str(), nullptr, 1.4});
            for (double p : {5.0, 95.0}) svg.line(at(p), cy - 5, at(p), cy + 5, SvgPaint{colour.c_str(), nullptr, 1.4});
            // At least 1 wide, so that the box stays visible when both quartiles fall on the same
            // value.
            svg.rect(at(25), cy - 8, std::max(1.0, at(75) - at(25)), 16, SvgPaint{colour.c_str(), colour.c_str(), 1.2, 0.45});
            svg.line(at(50), cy - 9, at(50), cy + 9, SvgPaint{"#222222", nullptr, 2.2}, "median");
            if (std::isfinite(mean)) svg.marker(SvgMarker::diamond, f.x(mean), cy, 10, "#222222", "mean-mark");
        }
        svg.text(fx + kFigureColumns[0], cy + 4.5, fixed(mean, kFigureDecimals), font(12.5, SvgAnchor::end, best), "mean");
        svg.text(fx + kFigureColumns[1], cy + 4.5, fixed(s.p95, kFigureDecimals), font(12.5, SvgAnchor::end, best), "p95");
        svg.text(fx + kFigureColumns[2], cy + 4.5, fixed(max, kFigureDecimals), font(12.5, SvgAnchor::end, best), "max");
        svg.end_group();
    }
    svg.end_group();
    // The y below the axis title, from which the caller places the next panel.
    return rows_top + height + kAxisRoom;
}

// The cumulative curve of every configuration in one frame; the best one
// drawn wide and last, so that it lies on top.
void cdf_all(SvgDocument &svg, const Box &box, const PlotComparison &c, const Quantity &q)
{
    // Same margins as in cdf_plot, but without a card under the frame: the figures already stand
    // in the row panels.
    constexpr double kFrameLeft = 70, kFrameRight = 10, kFrameTop = 22, kFrameBottom = 50;
    svg.begin_group(q.id + "-cdf", "cdf");
    svg.text(box.left, box.top + kFrameTop - 8, q.what + " (" + q.measure + ")",
             font(12.5, SvgAnchor::start, true, "#333333"));
    const PlotFrame f = plot_frame(box.left + kFrameLeft, box.top + kFrameTop, box.width - kFrameLeft - kFrameRight,
                                   box.height - kFrameTop - kFrameBottom, common_axis(c, q.pick), axis_ticks(0, 1, 5));
    draw_axes(svg, f, q.what + " (" + q.unit + ", logarithmic scale)", "fraction of test poses with error at most x");
    // Order of drawing. Rows without figures are left out, and the best row is held back for the
    // end.
    std::vector<size_t> order;
    for (size_t r = 0; r < c.rows.size(); ++r)
        if (static_cast<int>(r) != c.best && c.rows[r].missing.empty()) order.push_back(r);
    // best has to be negative or a valid index into rows: it is used here and in the header
    // without a range check.
    if (c.best >= 0) order.push_back(static_cast<size_t>(c.best));
    for (size_t r : order) {
        const std::vector<float> sorted = plot_finite_sorted(q.pick(c.rows[r].errors));
        // Through at most 500 quantiles: enough for the eye at this width.
        const size_t n = sorted.size(), k = std::min<size_t>(n, 500);
        std::vector<SvgPoint> pts{{f.x(0), f.y(0)}};
        for (size_t j = 1; j <= k; ++j) {
            // Integer form of ceil(j * n / k) - 1. With 1200 values and k = 500, j = 1 gives (1200
            // + 499) / 500 - 1 = 2 and j = 500 gives 1199, the largest value. Up to 500 values k
            // equals n and the index is j - 1, so no value is skipped.
            const size_t at = (j * n + k - 1) / k - 1;
            // Two points at the same x make the vertical step, from at / n up to (at + 1) / n.
            pts.push_back({f.x(sorted[at]), f.y(static_cast<double>(at) / n)});
            pts.push_back({f.x(sorted[at]), f.y(static_cast<double>(at + 1) / n)});
        }
        // Carries the curve on at height 1 to the frame's edge; without values there is no curve
        // to carry on.
        if (n) pts.push_back({f.right(), f.y(1)});
        const bool best = static_cast<int>(r) == c.best;
        const std::string colour = row_colour(c, r);
        svg.polyline(pts, SvgPaint{colour.c_str(), nullptr, best ? 3.2 : 1.5, 1, c.rows[r].name == "uncorrected" ? "5 3" : nullptr},
                     best ? "cdf-curve best" : "cdf-curve");
    }
    svg.end_group();
}

// The curves' colours in rows of kLegendColumns entries across the page.
double cdf_legend(SvgDocument &svg, double top, const PlotComparison &c)
{
    constexpr size_t kLegendColumns = 5;
    constexpr double kLegendRowHeight = 34;
    const double width = kPageWidth - 2 * kPageMargin;
    std::vector<LegendRow> all;
    // Only rows that have a curve get an entry, in the order of the rows, with the same dash for
    // the uncorrected one.
    for (size_t r = 0; r < c.rows.size(); ++r)
        if (c.rows[r].missing.empty())
            all.push_back({c.rows[r].name == "uncorrected" ? LegendRow::dashed : LegendRow::line, row_colour(c, r),
                           c.rows[r].name + (static_cast<int>(r) == c.best ? " (best)" : "")});
    // Cuts the entries into strips: 12 entries give strips of 5, 5 and 2.
    for (size_t first = 0; first < all.size(); first += kLegendColumns) {
        const std::vector<LegendRow> rows(all.begin() + first, all.begin() + std::min(all.size(), first + kLegendColumns));
        // All five column widths are passed even for a short last strip, so that its entries line
        // up with those above.
        legend_strip(svg, kPageMargin, top, width, rows, std::vector<double>(kLegendColumns, width / kLegendColumns));
        top += kLegendRowHeight;
    }
    // The y below the last strip, which ends the page.
    return top;
}

}  // namespace

// Checks the rows, then draws the header, a row panel per kind of error and the cumulative curves
// with their legend. Row 0 is the reference: its pose count must match in the other rows, and its
// means stand as the "before" figures in the header. *error is written on failure and *svg_out on
// success, so both pointers must be valid.
int plot_compare_render(const PlotComparison &c, std::string *svg_out, std::string *error)
{
    if (c.rows.empty() || !c.rows[0].missing.empty()) {
        *error = "no configuration to compare";
        return 0;
    }
    // Row 0 is compared with itself here, so this also rejects it when its count is not positive.
    // Rows that say why they have no figures are passed over.
    for (const PlotConfiguration &row : c.rows)
        if (row.missing.empty() && (row.errors.count != c.rows[0].errors.count || row.errors.count <= 0)) {
            *error = "the configurations were not measured on the same test set";
            return 0;
        }
    // The initialisers follow the order of Quantity's fields: id, what, measure, unit, pick,
    // figures.
    const Quantity position{"panel-position", "Position error", "distance between true and corrected position",
                            c.length_unit, position_of, position_figures};
    const Quantity rotation{"panel-rotation", "Rotation error",
                            "angle of the turn between true and corrected orientation", "degrees", rotation_of, rotation_figures};

    // The height of 1 is provisional; the real one depends on the number of rows and is set at the
    // end.
    SvgDocument svg(kPageWidth, 1, "Varnholt model comparison");
    svg.comment("Written by varnholt plot compare. Panels: panel-position, panel-rotation, panel-cdf.");
    svg.begin_group("header", "header");
    // Counts all rows, the uncorrected one and those without figures included.
    svg.text(kPageMargin, 40, "Which model corrects best: " + std::to_string(c.rows.size()) + " configurations",
             font(23, SvgAnchor::start, true));
    // The rows share one test set, so the first one's pose count and outside count speak for the
    // page. The outside count is left out when the errors carry no flags.
    const PlotErrors &first = c.rows[0].errors;
    svg.text(kPageMargin, 64,
             files_line(c.calibration_name, c.test_name, count_text(c.calibration_points) + " points",
                        count_text(first.count) + " poses" +
                            (first.flagged ? ", " + count_text(first.outside_count) + " outside " + first.region : "")),
             font(13.5, SvgAnchor::start, false, kMuted));
    // Sets the best row's mean errors against those of row 0. Without a chosen best this line of
    // the header stays empty.
    if (c.best >= 0) {
        const PlotErrors &u = c.rows[0].errors, &b = c.rows[static_cast<size_t>(c.best)].errors;
        svg.text(kPageMargin, 90, "Best: " + c.rows[static_cast<size_t>(c.best)].name, font(15, SvgAnchor::start, true, "#333333"), "best-name");
        figure_line(svg, kPageMargin + 330, 90, {"position", u.summary_corrected.mean_position, b.summary_corrected.mean_position, c.length_unit, "summary position"});
        figure_line(svg, kPageMargin + 690, 90, {"rotation", u.summary_corrected.mean_rotation, b.summary_corrected.mean_rotation, "degrees", "summary rotation"});
    }
    for (size_t k = 0; k < c.notes.size() && k < kNoteLines; ++k)
        svg.text(kPageMargin, 110 + 16 * k, c.notes[k], font(12, SvgAnchor::start, false, kMuted));
    svg.end_group();

    // top runs down the page, each part starting where the previous one ended. A panel of 8 rows
    // takes 52 + 240 + 56 = 348, so the second one starts at 156 + 348 + 40 = 544.
    double top = kHeaderHeight;
    top = rows_panel(svg, top, 1, c, position) + kPanelGap;
    top = rows_panel(svg, top, 2, c, rotation) + kPanelGap;
    svg.begin_group("panel-cdf", "panel");
    panel_heading(svg, kPageMargin, top, 3, "Cumulative distributions of the corrected errors",
                  "The share of test poses whose error is at most x: the further left a curve rises, the better. "
                  "The best configuration is drawn wide.");
    // Room for the heading and its explanation above the two frames.
    top += 42;
    cdf_all(svg, {kPageMargin, top, kHalfWidth, kCdfHeight}, c, position);
    cdf_all(svg, {kPageMargin + kHalfWidth + kColumnGap, top, kHalfWidth, kCdfHeight}, c, rotation);
    top = cdf_legend(svg, top + kCdfHeight + 6, c);
    svg.end_group();
    // Has to come before finish(), once the legend's lower edge is known.
    svg.set_height(top + kPageBottom);
    *svg_out = svg.finish();
    return 1;
}

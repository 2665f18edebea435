// The page of one model: the header and the panels stacked.
#include "plot.h"

#include <algorithm>
#include <cmath>

#include "model_kind.h"
#include "plot_header.h"
#include "plot_panels.h"

using namespace plot;

namespace {

// Vertical layout: where the first panel starts, the gap after a panel, and
// the heights of the rows of panels side by side.
constexpr double kHeaderHeight = 180;
// Added after each panel or row except the last, which is followed by kPageBottom instead.
constexpr double kPanelGap = 36;
constexpr double kDistanceRowHeight = 420;
constexpr double kCdfHeadingHeight = 42;
constexpr double kCdfRowHeight = 470;
constexpr double kPageBottom = 30;

const char *const kPositionMeasure = "distance between true and corrected position";
const char *const kRotationMeasure = "angle of the turn between true and corrected orientation";

// Writes the title, the file line, the two mean errors and two notes at fixed heights. The lowest
// baseline is 133, and the first panel starts at kHeaderHeight (180), so a further line has to fit
// between them or that constant must grow.
void header(SvgDocument &svg, const CalibData *calibration, const PlotGrid &grid, const PlotErrors &e,
            const PlotRequest &request, const std::string &model_name)
{
    const std::string &unit = request.length_unit;
    // b holds the errors before correction and a those after it; the figures below are given in
    // that order.
    const tool::ErrorSummary &b = e.summary_measured, &a = e.summary_corrected;
    svg.begin_group("header", "header");
    svg.text(kPageMargin, 40, "Tracker calibration: " + model_name, font(23, SvgAnchor::start, true));
    std::string cells = ", " + count_text(static_cast<long>(grid.cells.size())) + " grid cells";
    std::string outside = e.flagged ? ", " + count_text(e.outside_count) + " outside " + e.region : "";
    svg.text(kPageMargin, 64,
             files_line(request.calibration_name, request.test_name,
                        count_text(calibration->count) + " points" + cells,
                        count_text(e.count) + " poses" + outside),
             font(13.5, SvgAnchor::start, false, kMuted));
    figure_line(svg, kPageMargin, 92, {"Mean position error", b.mean_position, a.mean_position, unit, "summary position"});
    // Uses the same left edge as the right-hand panels further down, so the figure lines up with
    // their column.
    figure_line(svg, kPageMargin + kHalfWidth + kColumnGap, 92,
                {"Mean rotation error", b.mean_rotation, a.mean_rotation, "degrees", "summary rotation"});
    // The escaped bytes are the UTF-8 form of the arrow. The space after them matters: a hex
    // escape takes in all hex digits that follow, so an "a" directly behind it would become part
    // of the escape.
    svg.text(kPageMargin, 114,
             "Before \xe2\x86\x92 after correction. Position error: the accuracy report's distance. Rotation error: the "
             "angle of the turn between true and corrected orientation.",
             font(12.5, SvgAnchor::start, false, kMuted));
    svg.text(kPageMargin, 133,
             "The accuracy report's orientation angle (between turned reference vectors, blind to turns about (1, 1, 1)): "
             "mean " +
                 fixed(b.mean_orientation, kFigureDecimals) + " \xe2\x86\x92 " +
                 fixed(a.mean_orientation, kFigureDecimals) +
                 " degrees.",
             font(12.5, SvgAnchor::start, false, kMuted), "summary report-angle");
    svg.end_group();
}

}  // namespace

// The uncorrected case has no model to name and is answered before tool::page_name is asked.
std::string plot_model_name(const PlotModelChoice &model)
{
    if (model.kind == kPlotUncorrected) return "uncorrected";
    return tool::page_name(model.kind, model.parameter);
}

// Builds the models from the calibration data, with the resolution and grid weights the request
// calls for, and leaves the drawing to the overload below. Returns 1 on success and 0 on failure.
int plot_render(const CalibData *calibration, const CalibData *test, const PlotRequest &request,
                std::string *svg_out, std::string *error)
{
    PlotModels models;
    if (!models.build(calibration, error, request.resolution, plot_grid_weights(request.model))) return 0;
    return plot_render(models, test, request, svg_out, error);
}

// Draws from models that are already built, so a caller can render several requests without
// building again. The calibration data comes from models, not from a parameter. *svg_out is
// assigned only at the very end, so a return of 0 leaves it as it was.
int plot_render(PlotModels &models, const CalibData *test, const PlotRequest &request, std::string *svg_out,
                std::string *error)
{
    const CalibData *calibration = models.calibration();
    PlotErrors e;
    if (!models.errors(test, request.model, &e, error)) return 0;
    const PlotGrid grid = plot_grid_cells(calibration, models.grid());
    const std::string &unit = request.length_unit;
    const std::string deg = "degrees";
    const std::string model_name = plot_model_name(request.model);

    // The scale has to exist before the extent is complete, because include_field_tips needs it to
    // know how far the drawn field reaches. The extent joins calibration points, test poses and
    // those tips, and the field panel and both residual panels share it, so their maps cover the
    // same region.
    const FieldScale scale = field_scale(calibration, grid);
    MapExtent extent;
    for (int i = 0; i < calibration->count; ++i) extent.include(calibration->Xt[i], calibration->Yt[i], calibration->Zt[i]);
    for (int i = 0; i < test->count; ++i) extent.include(test->Xt[i], test->Yt[i], test->Zt[i]);
    include_field_tips(calibration, grid, scale, &extent);

    // Both quantities hold pointers into e, so e must stay alive and unchanged until the last
    // panel is drawn. The distance panels and the cumulative plots read the same two objects.
    const ErrorQuantity position{"panel-position", "Position error", kPositionMeasure, unit, &e.dist_measured,
                                 &e.dist_corrected, e.summary_measured.mean_position,
                                 e.summary_corrected.mean_position};
    const ErrorQuantity rotation{"panel-rotation", "Rotation error", kRotationMeasure, deg, &e.rotation_measured,
                                 &e.rotation_corrected, e.summary_measured.mean_rotation,
                                 e.summary_corrected.mean_rotation};

    // The page height is known once the panels are laid out: draw into a
    // document of a first guess, then write the final height.
    SvgDocument svg(kPageWidth, 1, "Varnholt calibration plot: " + model_name);
    // The names repeat the group ids used by the panels below; a panel added or renamed there has
    // to be changed here too.
    svg.comment("Written by varnholt plot. Panels: panel-field, panel-residual-position, panel-residual-rotation, "
                "panel-position, panel-rotation, panel-cdf.");
    header(svg, calibration, grid, e, request, model_name);
    // From here top is the running y position. The field and residual panels return where they
    // end, and the gap is added to that; the rows after them have fixed heights, so top is
    // advanced by hand. The numbers 1 to 6 are written out in each call and must follow the
    // drawing order.
    double top = kHeaderHeight;
    top = field_panel(svg, top, 1, calibration, grid, scale, extent, unit, request.model.kind == VARNHOLT_MODEL_ITP) + kPanelGap;
    top = residual_panel(svg, top, 2, {"panel-residual-position", "corrected position error", unit, &e.dist_corrected},
                         calibration, grid, test, e, extent, unit) +
          kPanelGap;
    top = residual_panel(svg, top, 3, {"panel-residual-rotation", "corrected rotation error", deg, &e.rotation_corrected},
                         calibration, grid, test, e, extent, unit) +
          kPanelGap;
    // Both panels of the row start at the same top, which moves on only after the second, by 420 +
    // 36 = 456.
    distance_panel(svg, {kPageMargin, top, kHalfWidth, kDistanceRowHeight}, 4, position, e, unit);
    distance_panel(svg, {kPageMargin + kHalfWidth + kColumnGap, top, kHalfWidth, kDistanceRowHeight}, 5, rotation, e, unit);
    top += kDistanceRowHeight + kPanelGap;

    // The group is opened here rather than in cdf_plot because the two plots share one heading and
    // one panel number.
    svg.begin_group("panel-cdf", "panel");
    // The sentence about quantiles appears only above kBinnedAbove poses. The std::string around
    // the choice is needed: two plain character pointers cannot be joined with +.
    panel_heading(svg, kPageMargin, top, 6, "How often an error stays below a value (cumulative distribution)",
                  "A curve at x gives the share of test poses whose error is at most x: the steeper and the "
                  "further left it rises, the better." +
                      std::string(e.count > kBinnedAbove ? " Each curve drawn through 1000 quantiles." : ""));
    top += kCdfHeadingHeight;
    cdf_plot(svg, {kPageMargin, top, kHalfWidth, kCdfRowHeight}, "cdf-position", position, e.count);
    cdf_plot(svg, {kPageMargin + kHalfWidth + kColumnGap, top, kHalfWidth, kCdfRowHeight}, "cdf-rotation", rotation,
             e.count);
    svg.end_group();
    // The page ends 470 + 30 = 500 below the top of the two plots.
    top += kCdfRowHeight + kPageBottom;

    // Replaces the placeholder height of 1 and must come before finish, which yields the text of
    // the document.
    svg.set_height(top);
    *svg_out = svg.finish();
    return 1;
}

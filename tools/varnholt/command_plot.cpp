// varnholt plot itp|fit: one SVG page that shows where the tracker is
// distorted, how much a model removes and where it fails (tools/plot).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>

#include "calib_file.h"
#include "itp/weighting_code.h"
#include "models.h"
#include "options.h"
#include "plot.h"
#include "text_file.h"
#include "tool.h"
#include "warnings.h"

namespace tool {
namespace {

struct PlotOptions {
    std::string calibration;
    std::string test;
    int units = 0;
    int weights = 0;
    int order = 0;
    std::string output;
    std::string length_unit = "data units";
};

int run_plot(const PlotOptions &o, bool grid)
{
    refuse_foreign_extension(o.output, "svg");
    refuse_output_among_inputs(o.output, {o.calibration, o.test});
    Warnings warnings;
    const CalibSet calibration(o.calibration, o.units, warnings);
    const CalibSet test(o.test, o.units, warnings);
    if (grid) {
        const GridModel check(calibration);  // says why when the set has no grid cell
        check_grid_model(calibration, check.model(), warnings);
    } else {
        const PolyModel check(calibration, o.order);
        check_fit_model(calibration, check.model(), o.order, warnings);
        check_outside(test.path(), count_outside(measured_box(calibration.data()), test.data()),
                      test.count(), calibration, warnings);
    }
    PlotRequest request;
    request.model = grid ? PlotModelChoice{PlotKind::itp, varnholt::itp_weighting_code(o.weights)}
                         : PlotModelChoice{PlotKind::fit, o.order};
    request.calibration_name = o.calibration;
    request.test_name = o.test;
    request.length_unit = o.length_unit;
    std::string svg, error;
    if (!plot_render(&calibration.data(), &test.data(), request, &svg, &error))
        throw Failure(error);
    OutputText out(o.output);
    std::fwrite(svg.data(), 1, svg.size(), out.stream());
    out.finish();
    return EXIT_OK;
}

void add_plot_options(CLI::App &app, PlotOptions &o)
{
    app.add_option("CALIB", o.calibration, "calibration file the model is built from")
        ->required();
    app.add_option("TEST", o.test, "test set whose measured poses are corrected")->required();
    add_units_option(app, o.units, "both files");
    app.add_option("--output", o.output, "write the SVG page to FILE.svg (-: standard output)")
        ->required()
        ->type_name("FILE.svg");
    app.add_option("--length-unit", o.length_unit,
                   "name of the position unit in the axis titles (labels only)")
        ->type_name("NAME")
        ->default_str("data units");
}

const char kPlotHelp[] =
    "One self-contained SVG page (opens in any browser) with four panels:\n"
    "  1 the distortion at the calibration points, top (X-Y) and side (X-Z) view:\n"
    "    arrows from true to measured position, enlarged by a stated factor and\n"
    "    coloured by the position error; grid cells faint, points in no cell ringed;\n"
    "  2 position error of each test pose against its distance from the origin,\n"
    "    before and after correction; triangles: measured position outside the grid;\n"
    "  3 the same for the orientation angle error, in degrees;\n"
    "  4 cumulative distributions of both errors with means and 95th percentiles.\n"
    "The errors are the accuracy report's (position distance, orientation angle).";

}  // namespace

void add_plot_command(CLI::App &program, std::vector<Command> &commands)
{
    CLI::App *plot = program.add_subcommand(
        "plot", "Draw the distortion and the correction of a grid (itp) or polynomial (fit) model as SVG.");
    plot->require_subcommand(1);

    auto itp = std::make_shared<PlotOptions>();
    CLI::App *itp_app =
        plot->add_subcommand("itp", "Plot of a grid model built from CALIB, tested on TEST");
    itp_app->footer(std::string(kPlotHelp) +
                    "\nExample:\n  varnholt plot itp examples/grid.calib examples/test.calib "
                    "--weights 2 --units degrees --output plot.svg");
    add_plot_options(*itp_app, *itp);
    add_weights_option(*itp_app, itp->weights);
    commands.push_back({itp_app, [itp] { return run_plot(*itp, true); }});

    auto fit = std::make_shared<PlotOptions>();
    CLI::App *fit_app = plot->add_subcommand(
        "fit", "Plot of a polynomial model built from CALIB, tested on TEST");
    fit_app->footer(std::string(kPlotHelp) +
                    "\nExample:\n  varnholt plot fit examples/grid.calib examples/test.calib "
                    "--order 3 --units degrees --output plot.svg");
    add_plot_options(*fit_app, *fit);
    add_order_option(*fit_app, fit->order, 0);
    commands.push_back({fit_app, [fit] { return run_plot(*fit, false); }});
}

}  // namespace tool

// varnholt plot itp|fit|sct|compare: one SVG page that shows where the tracker is
// distorted, how much a model removes and where it fails, or how every
// configuration of a comparison does (tools/plot).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "calib_file.h"
#include "model_handle.h"
#include "model_kind.h"
#include "options.h"
#include "plot.h"
#include "ranking.h"
#include "text_file.h"
#include "tool.h"
#include "warnings.h"

namespace tool {
namespace {

// Settings of one plot page. CLI11 fills them while it parses, and the callback of the chosen
// subcommand reads them afterwards in run_plot or run_plot_compare. The comparison reads neither
// kind nor parameter, since it walks through the whole table of kinds.
struct PlotOptions {
    std::string calibration;
    std::string test;
    int units = 0;
    int kind = 0;            // VARNHOLT_MODEL_... of a model's page
    int parameter = 0;       // the kind's (weights, order)
    // The itp and fit pages register no option for it, so there it stays at -1.
    double resolution = -1;  // the thinning of the models that take one (ModelHandle)
    std::string output;
    std::string length_unit = "data units";
};

// Takes a page that is already rendered to the end. Both callers build the SVG in a string first,
// so a failed rendering throws before the output is opened. The result of fwrite is not looked at
// here because finish() reports a failed write.
void write_page(const std::string &path, const std::string &svg)
{
    OutputText out(path);
    std::fwrite(svg.data(), 1, svg.size(), out.stream());
    out.finish();  // throws when the write failed
}

// Builds one row per configuration from a single PlotModels, lets choose_best pick among the rows,
// and renders them as one page. A model that cannot be built costs its own row; failed error
// figures or a failed rendering end the command with a Failure.
int run_plot_compare(const PlotOptions &o)
{
    // The output name is checked before the two sets are loaded, so a refused name costs no model
    // building.
    refuse_foreign_extension(o.output, "svg");
    check_output(o.output, {o.calibration, o.test});
    Warnings warnings;
    const CalibSet calibration(o.calibration, o.units, warnings);
    const CalibSet test(o.test, o.units, warnings);
    PlotModels models;
    std::string error;
    // The fourth argument is the weights of the grid model. A fixed 1 serves here because the rows
    // ask for their own weights through PlotModelChoice; run_plot derives the value from the model
    // it draws.
    if (!models.build(&calibration.data(), &error, o.resolution, 1, calibration.path()))
        throw Failure(o.calibration + ": " + error);
    // The uncorrected row has to stay first: the step from choose_best to comparison.best reads
    // index 0 as this row.
    std::vector<std::pair<std::string, PlotModelChoice>> choices = {{"uncorrected", {kPlotUncorrected, 0}}};
    // Kept for two uses further down: the note on the page and the warning after it is written.
    const bool grid = models.grid().cell_count > 0;
    // A kind adds one row for every parameter in its compared list, in table order. With the
    // configurations named in the help text, that makes 1 uncorrected + 3 ITP + 6 FIT + 1 SCT = 11
    // rows.
    for (const ModelKindEntry &kind : model_kinds())
        for (const int parameter : kind.compared)
            choices.push_back({configuration_name(kind.code, parameter), {kind.code, parameter}});
    PlotComparison comparison;
    for (const auto &[name, choice] : choices) {
        // An empty missing text marks a row that has figures. The branches below either set that
        // text or fill row.errors, and the choice of the best relies on it.
        PlotConfiguration row{name, {}, ""};
        // The uncorrected row has no model, so a null pointer is normal for it. That is why the
        // next test looks at the kind as well before it treats null as a failure.
        const ModelHandle *model = choice.kind != kPlotUncorrected ? models.model(choice, &error) : nullptr;
        if (choice.kind != kPlotUncorrected && !model) {
            // Out of memory: the row stays, without figures.
            row.missing = "cannot be built here";
            warnings.add(error);
        } else if (model && model_kind_entry(choice.kind).empty && model->info().elements == 0) {
            // Listed without figures, as compare lists it.
            row.missing = model_kind_entry(choice.kind).empty_note;
        } else if (!models.errors(&test.data(), choice, &row.errors, &error)) {
            // Errors that cannot be computed end the whole command, unlike a model that cannot be
            // built, because the test set is common to all rows.
            throw Failure(o.test + ": " + error);
        }
        // Rows without figures are stored too, so that row i still belongs to choices[i].
        comparison.rows.push_back(std::move(row));
    }
    // The choice of 'varnholt compare', on the same figures.
    std::vector<const ErrorSummary *> figures;
    // The pointers lead into comparison.rows, so the vector must not grow or be moved from until
    // choose_best has returned. A null pointer keeps the place of a row without figures, and so
    // the index found is a row index.
    for (const PlotConfiguration &row : comparison.rows)
        figures.push_back(row.missing.empty() ? &row.errors.summary_corrected : nullptr);
    const size_t best = choose_best(figures);
    // Index 0 turns into -1, so the uncorrected row is not named as the best configuration. Other
    // indices pass unchanged: 4 stays 4, the fifth row.
    comparison.best = best == 0 ? -1 : static_cast<int>(best);
    comparison.calibration_points = calibration.data().count;
    comparison.calibration_name = input_name(o.calibration);
    comparison.test_name = input_name(o.test);
    comparison.length_unit = o.length_unit;
    comparison.notes = {"The configurations and the best are those of 'varnholt compare': the lowest sum of the mean "
                        "position error and the mean rotation error, each relative to the uncorrected one."};
    if (!grid) comparison.notes.push_back("No grid model: the true positions of the calibration set form no complete grid cell.");
    std::string svg;
    if (!plot_compare_render(comparison, &svg, &error)) throw Failure(error);
    write_page(o.output, svg);
    // Added after the page is written, so a run that fails earlier ends with its Failure and
    // without this remark.
    if (!grid) warnings.add(o.calibration + ": the true positions form no complete grid cell; the grid model is left out");
    return kExitOk;
}

// The page's model is built once, checked, and drawn with the grid model
// (the same model on a grid model's page).
int run_plot(const PlotOptions &o)
{
    refuse_foreign_extension(o.output, "svg");
    check_output(o.output, {o.calibration, o.test});
    Warnings warnings;
    const CalibSet calibration(o.calibration, o.units, warnings);
    const CalibSet test(o.test, o.units, warnings);
    PlotRequest request;
    // Set before the models are built, because plot_grid_weights below reads it.
    request.model = {o.kind, o.parameter};
    PlotModels models;
    std::string error;
    if (!models.build(&calibration.data(), &error, o.resolution, plot_grid_weights(request.model),
                      calibration.path()))
        throw Failure(o.calibration + ": " + error);
    // A null model ends the command here: the page is about this one model, whereas the comparison
    // can go on with its other rows.
    const ModelHandle *model = models.model(request.model, &error);
    if (!model) throw Failure(error);
    require_elements(calibration, *model);
    check_model(calibration, *model, warnings);
    // Kinds whose table entry has no domain set are judged by the box of the measured calibration
    // poses instead: the test poses outside that box are counted and the number is passed on with
    // the size of the test set.
    if (!model_kind_entry(o.kind).domain)
        check_outside(test.path(), count_outside(measured_box(calibration.data()), test.data()), test.count(),
                      calibration, warnings);
    request.calibration_name = input_name(o.calibration);
    request.test_name = input_name(o.test);
    request.length_unit = o.length_unit;
    request.resolution = o.resolution;
    std::string svg;
    if (!plot_render(models, &test.data(), request, &svg, &error)) throw Failure(error);
    write_page(o.output, svg);
    return kExitOk;
}

// Options shared by all four pages. CLI11 keeps references to the members of o and writes to them
// during parsing, so o must outlive this call; the callers hold it in a shared_ptr for that
// reason.
void add_plot_options(CLI::App &app, PlotOptions &o)
{
    app.add_option("CALIB", o.calibration, "calibration file the model is built from")
        ->required();
    app.add_option("TEST", o.test, "test set whose measured poses are corrected")->required();
    add_units_option(app, o.units, "both files");
    app.add_option("--output", o.output, "write the SVG page to FILE.svg (-: standard output)")
        ->required()
        ->type_name("FILE.svg");
    // default_str changes the help text alone. The value used when the option is absent is the
    // initializer in PlotOptions, so the two must be kept equal.
    app.add_option("--length-unit", o.length_unit,
                   "name of the position unit in the axis titles (labels only)")
        ->type_name("NAME")
        ->default_str("data units");
}

// Footer text common to the itp, fit and sct pages. The comparison shows other panels and has a
// footer of its own.
const char kPlotHelp[] =
    "One self-contained SVG page (opens in any browser) with six panels:\n"
    "  1 the distortion at the calibration points, top (X-Y) and side (X-Z) view:\n"
    "    one arrow per column of points (the mean over the hidden axis), enlarged\n"
    "    by a stated factor and coloured by the position error; grid cells faint,\n"
    "    points in no cell ringed;\n"
    "  2, 3 residual maps: the test poses in the same views, coloured by the\n"
    "    corrected position error (2) and rotation error (3), each on its own scale;\n"
    "    triangles: measured position outside the grid;\n"
    "  4, 5 position and rotation error against the distance from the origin,\n"
    "    before and after correction, on a logarithmic scale;\n"
    "  6 cumulative distributions of both errors with means and 95th percentiles.\n"
    "Above 2500 test poses the panels show binned medians and 95th percentiles.\n"
    "Position error: the accuracy report's distance. Rotation error: the angle of\n"
    "the turn between true and corrected orientation; the header also gives the\n"
    "report's orientation angle means.";

}  // namespace

// Registers the pages and pairs each subcommand with a callback in commands. Nothing is read or
// built here; the work starts when the caller runs the callback of the subcommand that was parsed.
void add_plot_command(CLI::App &program, std::vector<Command> &commands)
{
    CLI::App *plot = program.add_subcommand(
        "plot", "Draw the distortion and the correction of a grid (itp), polynomial (fit) or scattered-data (sct) model, or compare them all, as SVG.");
    // Exactly one page must be named: 'varnholt plot' alone is a parse error.
    plot->require_subcommand(1);
    plot->footer("Run 'varnholt plot MODEL --help' for the options of a page. Examples:\n"
                 "  varnholt plot itp examples/grid.calib examples/test.calib --weights 2 --units degrees --output plot.svg\n"
                 "  varnholt plot fit examples/grid.calib examples/test.calib --order 3 --units degrees --output plot.svg\n"
                 "  varnholt plot compare examples/grid.calib examples/test.calib --units degrees --output compare.svg");

    // The lambda below copies the shared_ptr, which keeps the options alive after this function
    // returns, through parsing and until the command runs. The other pages do the same.
    auto itp = std::make_shared<PlotOptions>();
    itp->kind = VARNHOLT_MODEL_ITP;
    CLI::App *itp_app =
        plot->add_subcommand("itp", "Plot of a grid model built from CALIB, tested on TEST");
    itp_app->footer(std::string(kPlotHelp) +
                    "\nExample:\n  varnholt plot itp examples/grid.calib examples/test.calib "
                    "--weights 2 --units degrees --output plot.svg");
    add_plot_options(*itp_app, *itp);
    add_weights_option(*itp_app, itp->parameter);
    commands.push_back({itp_app, [itp] { return run_plot(*itp); }});

    auto fit = std::make_shared<PlotOptions>();
    fit->kind = VARNHOLT_MODEL_FIT;
    CLI::App *fit_app = plot->add_subcommand(
        "fit", "Plot of a polynomial model built from CALIB, tested on TEST");
    fit_app->footer(std::string(kPlotHelp) +
                    "\nExample:\n  varnholt plot fit examples/grid.calib examples/test.calib "
                    "--order 3 --units degrees --output plot.svg");
    add_plot_options(*fit_app, *fit);
    add_order_option(*fit_app, fit->parameter, 0);
    commands.push_back({fit_app, [fit] { return run_plot(*fit); }});

    auto sct = std::make_shared<PlotOptions>();
    sct->kind = VARNHOLT_MODEL_SCT;
    // The user has no weights or order to give for this kind, so the parameter comes from the
    // table of kinds.
    sct->parameter = model_kind_entry(VARNHOLT_MODEL_SCT).fixed;
    CLI::App *sct_app = plot->add_subcommand(
        "sct", "Plot of a scattered-data model built from CALIB, tested on TEST");
    sct_app->footer(std::string(kPlotHelp) +
                    "\nExample:\n  varnholt plot sct examples/grid.calib examples/test.calib "
                    "--units degrees --output sct.svg");
    add_plot_options(*sct_app, *sct);
    add_resolution_option(*sct_app, sct->resolution);
    commands.push_back({sct_app, [sct] { return run_plot(*sct); }});

    // Neither kind nor parameter is set, as run_plot_compare takes both from the table of kinds.
    auto compare = std::make_shared<PlotOptions>();
    CLI::App *compare_app = plot->add_subcommand(
        "compare", "Plot the error distributions of every configuration of 'varnholt compare'");
    compare_app->footer(
        "One self-contained SVG page: the position and rotation error of every\n"
        "configuration that 'varnholt compare' lists (uncorrected, ITP weights 1 to 3,\n"
        "FIT orders 2 to 7, SCT), as rows of box plots and as cumulative curves, the\n"
        "best configuration (the one compare marks) highlighted.\n"
        "Example:\n  varnholt plot compare examples/grid.calib examples/test.calib "
        "--units degrees --output compare.svg");
    add_plot_options(*compare_app, *compare);
    add_resolution_option(*compare_app, compare->resolution);
    commands.push_back({compare_app, [compare] { return run_plot_compare(*compare); }});
}

}  // namespace tool

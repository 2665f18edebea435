// varnholt report itp|fit|sct: the library's accuracy report of a model built
// from one calibration file and tested on another.
#include <CLI/CLI.hpp>

#include <memory>
#include <string>

#include "calib_file.h"
#include "model_handle.h"
#include "model_kind.h"
#include "options.h"
#include "stats/stats.h"
#include "text_file.h"
#include "tool.h"
#include "warnings.h"

namespace tool {
namespace {

// Settings of one report. A subcommand sets the kind and, for sct, the parameter when it is
// registered; CLI11 fills in the rest while parsing, and run_report reads them when the command is
// run.
struct ReportOptions {
    std::string calibration;
    std::string test;
    int units = 0;
    int kind = 0;            // VARNHOLT_MODEL_...
    int parameter = 0;       // the kind's (weights, order)
    double resolution = -1;  // the thinning of the models that take one (ModelHandle)
    // Kept as the word the user gave; run_report has frame_code translate it for the model.
    std::string frame;       // --orientation-frame
    std::string output;
};

// The model is built once, through the library's handle, checked, and its
// corrections written by the library's report writer: the report the
// library's itp_statistics and fit_statistics write, to the byte, for the
// handle corrects to the bits of their models.
int run_report(const ReportOptions &o)
{
    // The refusals of the output name come first, before the files are read and the model is
    // built.
    refuse_foreign_extension(o.output, "text");
    check_output(o.output, {o.calibration, o.test});
    Warnings warnings;
    const CalibSet calibration(o.calibration, o.units, warnings);
    const CalibSet test(o.test, o.units, warnings);
    const ModelHandle model(calibration.data(), o.kind, o.parameter, calibration.path(), o.resolution,
                            frame_code(o.frame));
    require_elements(calibration, model);
    check_model(calibration, model, warnings);
    // For kinds whose table entry has no domain set, the box around the measured calibration poses
    // stands in for it: the test poses outside are counted and passed on together with the size of
    // the test set.
    if (!model_kind_entry(o.kind).domain)
        check_outside(test.path(), count_outside(measured_box(calibration.data()), test.data()), test.count(),
                      calibration, warnings);
    // Opened after the model has been built and checked, so an earlier Failure leaves the output
    // alone.
    OutputText out(o.output);
    // The library's writer goes through the test poses and calls back for the corrections: in is a
    // pose of six floats, and the model puts the corrected one into c. The lambda holds the model
    // by reference, which is enough because it is used during this call alone.
    const int written = varnholt::write_accuracy_report(&test.data(), out.stream(), [&](const float in[6], float c[6]) {
        model.correct(in, c);
    });
    if (!written) {
        // The writer may have stopped halfway, so the output is discarded instead of finished
        // before the Failure goes out.
        out.discard();
        throw Failure("the report could not be written (out of memory)");
    }
    // Reached by a complete report; a write error that has gone unnoticed until now shows up here,
    // before success is returned.
    out.finish();
    return kExitOk;
}

// Options common to the three kinds, bound by reference to o, which therefore has to live until
// the command has run. --output is optional here, whereas the plot pages demand it.
void add_report_options(CLI::App &app, ReportOptions &o)
{
    app.add_option("CALIB", o.calibration, "calibration file the model is built from")
        ->required();
    app.add_option("TEST", o.test, "test set whose measured poses are corrected")->required();
    add_units_option(app, o.units, "both files");
    add_frame_option(app, o.frame);
    app.add_option("--output", o.output, "write the report to FILE (default or -: standard output)")
        ->type_name("FILE");
}

// Sixteen is eight quantities taken twice: X, Y, Z, AZ, EL, RL, the distance and the orientation
// angle, for the measured and for the corrected poses.
const char kReportHelp[] =
    "The report: mean, standard deviation, minimum and maximum of sixteen error\n"
    "quantities (X, Y, Z, AZ, EL, RL, position distance and orientation angle,\n"
    "each for the measured and the corrected poses), then one line per test pose.";

}  // namespace

// Registers one subcommand per model kind and stores a callback for each in commands. All three
// callbacks lead to run_report; what differs is the kind and the source of its parameter.
void add_report_command(CLI::App &program, std::vector<Command> &commands)
{
    CLI::App *report = program.add_subcommand(
        "report", "Write the accuracy report of a grid (itp), polynomial (fit) or scattered-data (sct) model.");
    // Exactly one kind must be named, so 'varnholt report' without a kind is a parse error.
    report->require_subcommand(1);
    report->footer("Run 'varnholt report MODEL --help' for the options of a model. Examples:\n"
                   "  varnholt report itp examples/grid.calib examples/test.calib --weights 2 --units degrees\n"
                   "  varnholt report fit examples/grid.calib examples/test.calib --order 3 --units degrees\n"
                   "  varnholt report sct examples/grid.calib examples/test.calib --units degrees");

    // The lambda below holds a copy of the shared_ptr. Without it the options would be gone when
    // this function returns, while CLI11 still has references to them.
    auto itp = std::make_shared<ReportOptions>();
    itp->kind = VARNHOLT_MODEL_ITP;
    CLI::App *itp_app =
        report->add_subcommand("itp", "Report of a grid model built from CALIB, tested on TEST");
    // The first piece has to be a std::string: two character arrays cannot be joined with +.
    itp_app->footer(std::string("The report itp_statistics writes with the weighting code 1000 + weights.\n") +
                    kReportHelp +
                    "\n\nExample:\n"
                    "  varnholt report itp examples/grid.calib examples/test.calib --weights 2 "
                    "--units degrees --output report.txt");
    add_report_options(*itp_app, *itp);
    add_weights_option(*itp_app, itp->parameter);
    commands.push_back({itp_app, [itp] { return run_report(*itp); }});

    auto fit = std::make_shared<ReportOptions>();
    fit->kind = VARNHOLT_MODEL_FIT;
    CLI::App *fit_app = report->add_subcommand(
        "fit", "Report of a polynomial model built from CALIB, tested on TEST");
    fit_app->footer(std::string("The report fit_statistics writes.\n") + kReportHelp +
                    "\n\nExample:\n"
                    "  varnholt report fit examples/grid.calib examples/test.calib --order 3 "
                    "--units degrees --output report.txt");
    add_report_options(*fit_app, *fit);
    add_order_option(*fit_app, fit->parameter, 0);
    commands.push_back({fit_app, [fit] { return run_report(*fit); }});

    auto sct = std::make_shared<ReportOptions>();
    sct->kind = VARNHOLT_MODEL_SCT;
    // The parameter is the table's fixed value, as the user has neither weights nor an order to
    // choose for this kind.
    sct->parameter = model_kind_entry(VARNHOLT_MODEL_SCT).fixed;
    CLI::App *sct_app = report->add_subcommand(
        "sct", "Report of a scattered-data model built from CALIB, tested on TEST");
    sct_app->footer(std::string("Written by the library's report writer, as itp_statistics and\n"
                                "fit_statistics write theirs.\n") +
                    kReportHelp +
                    "\n\nExample:\n"
                    "  varnholt report sct examples/grid.calib examples/test.calib "
                    "--units degrees --output report.txt");
    add_report_options(*sct_app, *sct);
    // Registered for this kind alone; the grid and the polynomial report pass the initial -1 to
    // the model.
    add_resolution_option(*sct_app, sct->resolution);
    commands.push_back({sct_app, [sct] { return run_report(*sct); }});
}

}  // namespace tool

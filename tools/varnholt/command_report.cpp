// varnholt report itp|fit|sct: the library's accuracy report of a model built
// from one calibration file and tested on another.
#include <CLI/CLI.hpp>

#include <memory>
#include <string>

#include "calib_file.h"
#include "itp/weighting_code.h"
#include "models.h"
#include "options.h"
#include "stats/stats.h"
#include "text_file.h"
#include "tool.h"
#include "warnings.h"

namespace tool {
namespace {

struct ReportOptions {
    std::string calibration;
    std::string test;
    int units = 0;
    int weights = 0;
    int order = 0;
    std::string output;
};

// The scattered-data model's report: the same writer as the library's two
// report entry points, fed with the model's corrections.
int run_report_sct(const ReportOptions &o)
{
    refuse_foreign_extension(o.output, "text");
    check_output(o.output, {o.calibration, o.test});
    Warnings warnings;
    const CalibSet calibration(o.calibration, o.units, warnings);
    const CalibSet test(o.test, o.units, warnings);
    const ScatteredModel model(calibration);
    check_scattered_model(calibration, model, warnings);
    OutputText out(o.output);
    const int written = varnholt::write_accuracy_report(&test.data(), out.stream(), [&](const float in[6], float c[6]) {
        model.correct(in, c);
    });
    if (!written) {
        out.discard();
        throw Failure("the report could not be written (out of memory)");
    }
    out.finish();
    return kExitOk;
}

int run_report(const ReportOptions &o, bool grid)
{
    refuse_foreign_extension(o.output, "text");
    check_output(o.output, {o.calibration, o.test});
    Warnings warnings;
    const CalibSet calibration(o.calibration, o.units, warnings);
    const CalibSet test(o.test, o.units, warnings);
    check_one_model(calibration, test, grid, o.order, warnings);
    OutputText out(o.output);
    const int written =
        grid ? itp_statistics(&calibration.data(), &test.data(), varnholt::itp_weighting_code(o.weights), out.stream())
             : fit_statistics(&calibration.data(), &test.data(), o.order, out.stream());
    if (!written) {
        out.discard();
        throw Failure("the report could not be written (out of memory)");
    }
    out.finish();
    return kExitOk;
}

void add_report_options(CLI::App &app, ReportOptions &o)
{
    app.add_option("CALIB", o.calibration, "calibration file the model is built from")
        ->required();
    app.add_option("TEST", o.test, "test set whose measured poses are corrected")->required();
    add_units_option(app, o.units, "both files");
    app.add_option("--output", o.output, "write the report to FILE (default or -: standard output)")
        ->type_name("FILE");
}

const char kReportHelp[] =
    "The report: mean, standard deviation, minimum and maximum of sixteen error\n"
    "quantities (X, Y, Z, AZ, EL, RL, position distance and orientation angle,\n"
    "each for the measured and the corrected poses), then one line per test pose.";

}  // namespace

void add_report_command(CLI::App &program, std::vector<Command> &commands)
{
    CLI::App *report = program.add_subcommand(
        "report", "Write the accuracy report of a grid (itp), polynomial (fit) or scattered-data (sct) model.");
    report->require_subcommand(1);

    auto itp = std::make_shared<ReportOptions>();
    CLI::App *itp_app =
        report->add_subcommand("itp", "Report of a grid model built from CALIB, tested on TEST");
    itp_app->footer(std::string("Written by itp_statistics with the weighting code 1000 + weights.\n") +
                    kReportHelp +
                    "\n\nExample:\n"
                    "  varnholt report itp examples/grid.calib examples/test.calib --weights 2 "
                    "--units degrees --output report.txt");
    add_report_options(*itp_app, *itp);
    add_weights_option(*itp_app, itp->weights);
    commands.push_back({itp_app, [itp] { return run_report(*itp, true); }});

    auto fit = std::make_shared<ReportOptions>();
    CLI::App *fit_app = report->add_subcommand(
        "fit", "Report of a polynomial model built from CALIB, tested on TEST");
    fit_app->footer(std::string("Written by fit_statistics.\n") + kReportHelp +
                    "\n\nExample:\n"
                    "  varnholt report fit examples/grid.calib examples/test.calib --order 3 "
                    "--units degrees --output report.txt");
    add_report_options(*fit_app, *fit);
    add_order_option(*fit_app, fit->order, 0);
    commands.push_back({fit_app, [fit] { return run_report(*fit, false); }});

    auto sct = std::make_shared<ReportOptions>();
    CLI::App *sct_app = report->add_subcommand(
        "sct", "Report of a scattered-data model built from CALIB, tested on TEST");
    sct_app->footer(std::string("Written by the library's report writer, as itp_statistics and\n"
                                "fit_statistics write theirs.\n") +
                    kReportHelp +
                    "\n\nExample:\n"
                    "  varnholt report sct examples/grid.calib examples/test.calib "
                    "--units degrees --output report.txt");
    add_report_options(*sct_app, *sct);
    commands.push_back({sct_app, [sct] { return run_report_sct(*sct); }});
}

}  // namespace tool

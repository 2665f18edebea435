// varnholt correct itp|fit: corrects a stream of measured poses with a model
// built from a calibration file, calling the library directly.
#include <CLI/CLI.hpp>

#include <memory>
#include <string>

#include "calib_file.h"
#include "models.h"
#include "options.h"
#include "orient/degrees.h"
#include "record_line.h"
#include "text_file.h"
#include "tool.h"

namespace tool {
namespace {

struct CorrectOptions {
    std::string calibration;
    int units = 0;
    int pose_units = 0;  // 0: as units
    int weights = 0;
    int order = 0;
    bool inside = false;
    std::string input;
    std::string output;
};

void write_line(const std::string &line, std::FILE *out)
{
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
}

// Streams every line of the input through correct(in, out), which returns
// the text of an extra column (or an empty string). Returns the exit status.
template <typename Correct>
int stream_poses(const CorrectOptions &o, Correct correct)
{
    InputText in(o.input);
    OutputText out(o.output, OutputText::BINARY);
    LineReader lines(in.stream(), in.name());
    const bool degrees = (o.pose_units ? o.pose_units : o.units) == ANGLES_DEGREES;
    int status = EXIT_OK;
    std::string line;
    LineReader::Result got;
    while ((got = lines.read(line)) != LineReader::END) {
        out.check();
        float pose[6], fixed[6];
        std::size_t rest = 0;
        if (got == LineReader::TOO_LONG) {
            std::fprintf(stderr,
                         "varnholt: %s:%ld: longer than %zu bytes; written out unchanged\n",
                         in.name().c_str(), lines.number(), LINE_LIMIT);
            std::fwrite(line.data(), 1, line.size(), out.stream());
            lines.pass_rest(out.stream());
            std::fputc('\n', out.stream());
            status = EXIT_FAILURE_STATUS;
            continue;
        }
        if (is_pass_through_line(line)) {
            write_line(line, out.stream());
            continue;
        }
        if (!parse_record_line(line, pose, rest)) {
            std::fprintf(stderr,
                         "varnholt: %s:%ld: does not start with six numbers "
                         "(x y z az el rl); written out unchanged\n",
                         in.name().c_str(), lines.number());
            write_line(line, out.stream());
            status = EXIT_FAILURE_STATUS;
            continue;
        }
        if (degrees)
            for (int i = 3; i < 6; ++i)
                pose[i] = varnholt::degrees_to_radians(pose[i]);
        const std::string extra = correct(pose, fixed);
        if (degrees)
            for (int i = 3; i < 6; ++i)
                fixed[i] = varnholt::radians_to_degrees(fixed[i]);
        std::fprintf(out.stream(), "%.9g %.9g %.9g %.9g %.9g %.9g%s", fixed[0], fixed[1],
                     fixed[2], fixed[3], fixed[4], fixed[5], extra.c_str());
        std::fwrite(line.data() + rest, 1, line.size() - rest, out.stream());
        std::fputc('\n', out.stream());
    }
    out.finish();
    return status;
}

int run_correct_itp(const CorrectOptions &o)
{
    refuse_foreign_extension(o.output, "text");
    refuse_output_among_inputs(o.output, {o.calibration, o.input});
    const CalibSet calibration(o.calibration, o.units);
    const GridModel model(calibration);
    return stream_poses(o, [&](const float in[6], float out[6]) {
        const int inside = model.correct(o.weights, in, out);
        return o.inside ? std::string(inside ? " 1" : " 0") : std::string();
    });
}

int run_correct_fit(const CorrectOptions &o)
{
    refuse_foreign_extension(o.output, "text");
    refuse_output_among_inputs(o.output, {o.calibration, o.input});
    const CalibSet calibration(o.calibration, o.units);
    const PolyModel model(calibration, o.order);
    return stream_poses(o, [&](const float in[6], float out[6]) {
        model.correct(in, out);
        return std::string();
    });
}

void add_stream_options(CLI::App &app, CorrectOptions &o)
{
    app.add_option("CALIB", o.calibration, "calibration file")->required();
    add_units_option(app, o.units, "the calibration file and the poses");
    add_units_option(app, o.pose_units, "the poses when they differ from --units", 0, "--pose-units");
    app.add_option("--input", o.input, "read poses from FILE (default or -: standard input)")
        ->type_name("FILE");
    app.add_option("--output", o.output, "write poses to FILE (default or -: standard output)")
        ->type_name("FILE");
}

const char kStreamHelp[] =
    "Input lines start with six numbers x y z az el rl (angles in the given units);\n"
    "each is written out as the six corrected values (%.9g) followed by the rest\n"
    "of the line. Degrees are converted as the plug-in converts them (the floats\n"
    "180 and 3.1416, both ways). Blank lines and lines starting with '#' pass\n"
    "through. A line without six leading numbers, or longer than 1 MiB, is\n"
    "reported with its line number, written out unchanged, and makes the exit\n"
    "status 1.";

}  // namespace

void add_correct_command(CLI::App &program, std::vector<Command> &commands)
{
    CLI::App *correct = program.add_subcommand(
        "correct", "Correct measured poses with a grid (itp) or polynomial (fit) model.");
    correct->require_subcommand(1);

    auto itp = std::make_shared<CorrectOptions>();
    CLI::App *itp_app = correct->add_subcommand("itp", "Correct poses with a grid model built from CALIB");
    itp_app->footer(std::string(kStreamHelp) +
                   "\nWith --inside a seventh column says whether the pose lay in a grid\n"
                   "cell (1) or was corrected from the nearest cell (0).\n"
                   "\nExample:\n"
                   "  varnholt correct itp examples/grid.calib --weights 2 --units degrees "
                   "--input examples/records.txt --output corrected.txt");
    add_stream_options(*itp_app, *itp);
    add_weights_option(*itp_app, itp->weights);
    itp_app->add_flag("--inside", itp->inside, "add the inside flag as a seventh column");
    commands.push_back({itp_app, [itp] { return run_correct_itp(*itp); }});

    auto fit = std::make_shared<CorrectOptions>();
    CLI::App *fit_app =
        correct->add_subcommand("fit", "Correct poses with a polynomial model built from CALIB");
    fit_app->footer(std::string(kStreamHelp) +
                    "\n\nExample:\n"
                    "  varnholt correct fit examples/grid.calib --order 3 --units degrees "
                    "--input examples/records.txt --output corrected.txt");
    add_stream_options(*fit_app, *fit);
    add_order_option(*fit_app, fit->order, 0);
    commands.push_back({fit_app, [fit] { return run_correct_fit(*fit); }});
}

}  // namespace tool

// varnholt info: a summary of a calibration file and what a grid model would
// make of it.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>

#include "calib_file.h"
#include "grid_survey.h"
#include "options.h"
#include "tool.h"

namespace tool {
namespace {

struct InfoOptions {
    std::string calibration;
    int units = 0;
};

std::string format_number(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

constexpr int kListed = 20;  // repeated or missing points listed before "... more"

int run_info(const InfoOptions &o)
{
    const CalibSet calibration(o.calibration, o.units);
    const CalibData &d = calibration.data();
    const GridSurvey s = survey_grid(d);
    const char *axis_names[3] = {"X", "Y", "Z"};

    std::printf("file                %s\n", calibration.path().c_str());
    std::printf("entries             %d (angles read as %s)\n", d.count, units_name(o.units));
    for (int axis = 0; axis < 3; ++axis)
        std::printf("%s true / measured   %g to %g / %g to %g\n", axis_names[axis],
                    s.true_box[axis].low, s.true_box[axis].high, s.measured_box[axis].low,
                    s.measured_box[axis].high);
    std::printf("grid spacing       ");
    for (int axis = 0; axis < 3; ++axis) {
        if (s.spacing[axis] > 0)
            std::printf(" %s %g", axis_names[axis], s.spacing[axis]);
        else
            std::printf(" %s none", axis_names[axis]);
    }
    std::printf("\n");
    if (s.regular) {
        const int points = s.lattice[0] * s.lattice[1] * s.lattice[2];
        std::printf("grid                %d x %d x %d = %d points, %d missing\n", s.lattice[0],
                    s.lattice[1], s.lattice[2], points, (int)s.missing.size());
    } else {
        std::printf("grid                not a regular grid (%d of %d true positions off the "
                    "lattice of the spacing)\n",
                    s.off_lattice, d.count);
    }
    std::printf("grid cells          %d\n", s.cell_count);
    std::printf("repeated positions  %d\n", (int)s.duplicates.size());
    if (!s.not_finite.empty())
        std::printf("not finite          %d entries with an infinite or not-a-number true "
                    "coordinate, left out of the survey\n",
                    (int)s.not_finite.size());

    for (size_t n = 0; n < s.missing.size() && n < (size_t)kListed; ++n) {
        float p[3];
        lattice_point(s, s.missing[n], p);
        std::printf("  missing grid point %g %g %g\n", p[0], p[1], p[2]);
    }
    if (s.missing.size() > (size_t)kListed)
        std::printf("  ... and %d more missing grid points\n", (int)s.missing.size() - kListed);
    for (size_t n = 0; n < s.duplicates.size() && n < (size_t)kListed; ++n) {
        const auto [first, second] = s.duplicates[n];
        std::printf("  entry %d (line %d) repeats the true position %g %g %g of entry %d "
                    "(line %d)\n",
                    second + 1, calibration.line_of(second), d.Xt[second], d.Yt[second],
                    d.Zt[second], first + 1, calibration.line_of(first));
    }
    if (s.duplicates.size() > (size_t)kListed)
        std::printf("  ... and %d more repeated positions\n", (int)s.duplicates.size() - kListed);
    for (size_t n = 0; n < s.not_finite.size() && n < (size_t)kListed; ++n) {
        const int i = s.not_finite[n];
        std::printf("  entry %d (line %d) has the true position %g %g %g\n", i + 1,
                    calibration.line_of(i), d.Xt[i], d.Yt[i], d.Zt[i]);
    }
    if (s.not_finite.size() > (size_t)kListed)
        std::printf("  ... and %d more entries that are not finite\n",
                    (int)s.not_finite.size() - kListed);
    std::fflush(stdout);

    if (!s.not_finite.empty())
        warn(calibration.path() + ": " + std::to_string(s.not_finite.size()) +
             " entries have a true coordinate that is infinite or not a number");
    if (s.cell_count == 0)
        warn(calibration.path() + ": no complete grid cell: a grid model cannot correct with it");
    if (probably_degrees(s, o.units))
        warn(calibration.path() + ": angles read as radians reach " +
             format_number(s.largest_angle) +
             ", more than 2 pi: the file probably holds degrees (--units degrees)");
    if (probably_radians(s, o.units))
        warn(calibration.path() +
             ": angles read as degrees all lie within +-0.1: the file probably holds radians "
             "(--units radians)");
    return EXIT_OK;
}

}  // namespace

void add_info_command(CLI::App &program, std::vector<Command> &commands)
{
    auto o = std::make_shared<InfoOptions>();
    CLI::App *app = program.add_subcommand(
        "info", "Summarise a calibration file and the grid it holds");
    app->footer(
        "Prints the entry count, the box of the true and measured positions, the\n"
        "grid spacing per axis as the grid model detects it (the smallest non-zero\n"
        "difference of true coordinates), the grid cells a grid model would hold,\n"
        "repeated true positions (within 0.01) and points missing from an otherwise\n"
        "complete grid. Warns when angles read as radians exceed 2 pi (probably\n"
        "degrees) or read as degrees all lie within +-0.1 (probably radians).\n"
        "\nExample:\n"
        "  varnholt info examples/grid.calib --units degrees");
    app->add_option("CALIB", o->calibration, "calibration file")->required();
    add_units_option(*app, o->units, "the file");
    commands.push_back({app, [o] { return run_info(*o); }});
}

}  // namespace tool

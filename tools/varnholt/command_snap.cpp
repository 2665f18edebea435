// varnholt snap: moves the true positions of a calibration file onto the
// lattice they were meant to lie on, so that a grid model can use the file.
// A reference instrument reports its positions with a little jitter; the
// grid model takes the smallest difference of true coordinates as its
// spacing, and a few thousandths of jitter make that spacing meaningless.
#include <CLI/CLI.hpp>

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "calib_file.h"
#include "options.h"
#include "text_file.h"
#include "tool.h"
#include "warnings.h"

namespace tool {
namespace {

// Settings of one run of the command. The tolerance is a limit along an axis, not on the distance
// in space, and 0 can stand for "not given" because the option accepts positive numbers alone.
struct SnapOptions {
    std::string calibration;
    int units = 0;
    std::string output;
    double tolerance = 0;  // 0: a quarter of each axis's step
};

// In the order of lattice.axis and of the first three columns, so one index serves for all of
// them.
const char *const kAxisNames[3] = {"X", "Y", "Z"};

// Six significant digits for messages. Snapped coordinates are written to the file with nine and
// do not pass through here.
std::string number(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// Goes through the positions three times: to measure how far they lie from the estimated lattice,
// to find those that fall on the same lattice point, and to write them. A file that is no jittered
// grid is refused after the first pass, before the output is opened.
int run_snap(const SnapOptions &o)
{
    refuse_foreign_extension(o.output, "text");
    check_output(o.output, {o.calibration});
    Warnings warnings;
    const CalibSet calibration(o.calibration, o.units, warnings, true);
    const CalibData &d = calibration.data();
    const Lattice lattice = estimate_lattice(d);

    // The tolerance per axis; an axis of one plane takes the smallest step of
    // the others.
    double smallest_step = 0;
    // A step of 0 marks an axis on which all positions lie in one plane, and it must not win as
    // the smallest. Steps of 50, 0 and 20 give 20.
    for (const LatticeAxis &axis : lattice.axis)
        if (axis.step > 0 && (smallest_step == 0 || axis.step < smallest_step))
            smallest_step = axis.step;
    if (smallest_step == 0)
        throw Failure(calibration.path() +
                      ": the true positions have a single coordinate on every axis: there is "
                      "no lattice to snap to");
    // With steps of 50, 0 and 20 the limits are 12.5, 5 and 5: the flat second axis borrows the
    // smallest step, 20 / 4. A given --tolerance of 2 makes all three 2, and is not divided by 4.
    double tolerance[3];
    for (int a = 0; a < 3; ++a)
        tolerance[a] = o.tolerance > 0 ? o.tolerance
                                       : (lattice.axis[a].step > 0 ? lattice.axis[a].step
                                                                   : smallest_step) /
                                             4;
    const float *axes[3] = {d.Xt, d.Yt, d.Zt};
    // far counts positions, not axes, so a position that is off on two axes counts once. The other
    // two remember the first such position and its first failing axis for the message.
    int far = 0, first_far = -1, far_axis = 0;
    double largest_move = 0;
    int largest_entry = 0;
    for (int i = 0; i < d.count; ++i) {
        double move2 = 0;
        bool near = true;
        for (int a = 0; a < 3; ++a) {
            const double offset = axes[a][i] - lattice.axis[a].nearest(axes[a][i]);
            move2 += offset * offset;
            // Written as a negation so that an offset that is not a number counts as too far
            // instead of slipping through.
            if (!(std::fabs(offset) <= tolerance[a])) {
                // near is still true at the first failing axis of a position. Without that test a
                // second failing axis would find first_far already set anyway; together they keep
                // the first axis of the first entry.
                if (near && first_far < 0) {
                    first_far = i;
                    far_axis = a;
                }
                near = false;
            }
        }
        far += !near;
        // The move is the distance in space, so it can exceed the tolerance along an axis: offsets
        // of 3, 4 and 0 make a move of 5. On a tie the earlier entry stays.
        if (std::sqrt(move2) > largest_move) {
            largest_move = std::sqrt(move2);
            largest_entry = i;
        }
    }
    // Used in the refusal and in the summary alike, for example "X 50 (5 planes), Y none (1
    // planes), Z 20 (3 planes)".
    std::string steps;
    for (int a = 0; a < 3; ++a)
        steps += std::string(a ? ", " : "") + kAxisNames[a] + " " +
                 (lattice.axis[a].step > 0 ? number(lattice.axis[a].step) : "none") + " (" +
                 std::to_string(lattice.axis[a].planes) + " planes)";
    // One far position is enough to refuse the whole file. first_far and far_axis are valid here,
    // because the first position counted in far has set them.
    if (far > 0) {
        const double off = axes[far_axis][first_far] - lattice.axis[far_axis].nearest(axes[far_axis][first_far]);
        throw Failure(calibration.path() + ": " + std::to_string(far) + " of " +
                      std::to_string(d.count) +
                      " true positions are not near the lattice of steps " + steps +
                      ": the first, entry " + std::to_string(first_far + 1) + " (line " +
                      std::to_string(calibration.line_of(first_far)) + "), is " +
                      number(std::fabs(off)) + " from it along " + kAxisNames[far_axis] +
                      ", more than the tolerance " + number(tolerance[far_axis]) +
                      "; the positions are no jittered grid, nothing written");
    }

    // Two positions on one lattice point: the grid model takes the first.
    std::map<std::array<long long, 3>, int> first_at;
    int shared = 0, shared_entry = -1, shared_with = -1;
    for (int i = 0; i < d.count; ++i) {
        // The key is the lattice point in whole steps from the origin, so equal points compare
        // equal without rounding trouble. With origin 10 and step 50, a coordinate of 159.2 gives
        // 149.2 / 50 = 2.984 and so 3. An axis without a step has a single plane, number 0.
        std::array<long long, 3> key{};
        for (int a = 0; a < 3; ++a)
            key[a] = lattice.axis[a].step > 0
                         ? std::llround((axes[a][i] - lattice.axis[a].origin) / lattice.axis[a].step)
                         : 0;
        // emplace leaves an existing key as it is, so the map keeps the earliest entry of each
        // point and at leads to it when the insertion fails.
        const auto [at, fresh] = first_at.emplace(key, i);
        if (!fresh) {
            // Three entries on one point count as two shared ones, since the first is not counted.
            // The pair for the message is taken from the first clash in the file.
            if (shared++ == 0) {
                shared_entry = i;
                shared_with = at->second;
            }
        }
    }
    // Shared points lead to a warning and not to a refusal: the file is still written with all its
    // entries.
    if (shared > 0)
        warnings.add(calibration.path() + ": " + std::to_string(shared) +
                     (shared == 1 ? " true position snaps" : " true positions snap") +
                     " onto a lattice point that an earlier one took (the "
                     "first: entry " +
                     std::to_string(shared_entry + 1) + ", line " +
                     std::to_string(calibration.line_of(shared_entry)) + ", onto entry " +
                     std::to_string(shared_with + 1) + ", line " +
                     std::to_string(calibration.line_of(shared_with)) +
                     "); a grid model uses the earlier one ('varnholt info' lists them)");

    // From here on the input has been accepted, and the output is opened for the first time.
    OutputText out(o.output);
    std::FILE *f = out.stream();
    std::fprintf(f, "%d\n", d.count);
    for (int i = 0; i < d.count; ++i) {
        for (int a = 0; a < 3; ++a)
            std::fprintf(f, "%s%.9g", a ? " " : "", lattice.axis[a].nearest(axes[a][i]));
        // Columns 3 to 11, the true angles and the measured pose, are copied as text. They keep
        // their digits and their unit, so the new file has to be read with the same --units as the
        // old one.
        for (int column = 3; column < 12; ++column)
            std::fprintf(f, " %s", calibration.text_of(i, column).c_str());
        std::fputc('\n', f);
    }
    out.finish();
    // The summary keeps out of the way of a calibration file on standard output.
    const bool to_stdout = is_standard_stream(o.output);
    // Entries are counted from 1 here. If no position moved, the summary names entry 1 with a move
    // of 0, the initial values.
    std::fprintf(to_stdout ? stderr : stdout,
                 "%s: %d true positions snapped onto the lattice of steps %s; the largest "
                 "move %s (entry %d, line %d); measured poses unchanged\n",
                 to_stdout ? "standard output" : o.output.c_str(), d.count, steps.c_str(),
                 number(largest_move).c_str(), largest_entry + 1,
                 calibration.line_of(largest_entry));
    return kExitOk;
}

}  // namespace

// Registers the command and its callback; the file is read when the callback runs.
void add_snap_command(CLI::App &program, std::vector<Command> &commands)
{
    auto o = std::make_shared<SnapOptions>();
    CLI::App *app = program.add_subcommand(
        "snap", "Move jittered true positions onto their lattice for a grid model");
    app->footer(
        "Estimates the lattice of the true positions of CALIB (per axis: the\n"
        "coordinates clustered into planes, the typical step between planes and the\n"
        "origin fitted to them), moves every true position to its nearest lattice\n"
        "point and writes the calibration file FILE, count and entries in the same\n"
        "order, measured poses and true angles exactly as written in CALIB.\n"
        "Refuses, writing nothing, when a true position lies farther from the lattice\n"
        "than the tolerance on an axis (default: a quarter of that axis's step;\n"
        "--tolerance, in position units). Reports the largest move.\n"
        "\nExample:\n"
        "  varnholt snap measured.calib --units degrees --output snapped.calib");
    app->add_option("CALIB", o->calibration, "calibration file")->required();
    add_units_option(*app, o->units, "the file");
    app->add_option("--output", o->output,
                    "write the snapped calibration file to FILE ('-': standard output)")
        ->required()
        ->type_name("FILE");
    // The check for a positive number keeps 0 free as the sign that no tolerance was given, which
    // run_snap tests for.
    app->add_option("--tolerance", o->tolerance,
                    "largest move along an axis (default: a quarter of its step)")
        ->check(CLI::PositiveNumber)
        ->type_name("D");
    // The copy of o in the lambda keeps the options alive until the command runs, long after this
    // function has returned.
    commands.push_back({app, [o] { return run_snap(*o); }});
}

}  // namespace tool

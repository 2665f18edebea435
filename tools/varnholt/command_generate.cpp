// varnholt generate: synthetic calibration sets, test sets and sensor streams.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "file_system.h"
#include "options.h"
#include "synthetic.h"
#include "text_file.h"
#include "tool.h"
#include "varnholt.h"

namespace tool {
namespace {

constexpr double kPi = 3.141592653589793;

// The defaults describe a grid of 7 * 7 * 7 = 343 points from 0 to 60 on each axis. Which kind of
// set is made follows from path and random: path above 0 wins, then random, and with both 0 it is
// the grid.
struct GenerateOptions {
    std::vector<int> counts{7, 7, 7};
    // Holds one value for all axes or one per axis. The parser also lets two through, which
    // run_generate refuses.
    std::vector<double> spacing{10};
    std::vector<double> origin{0, 0, 0};
    bool shuffle = false;
    // 0 means not asked for. The option accepts only 1 and up, so 0 cannot be typed.
    int random = 0;
    int path = 0;
    double margin = 0;
    std::vector<double> angles{0, 0, 0};
    // Degrees, like angles above, whatever units says; units governs only the angles written.
    double angle_range = 0;
    Distortion distortion;
    unsigned long long seed = 1;
    int units = ANGLES_DEGREES;
    std::string format = "calib";
    int sensors = 1;
    // Records per second for each sensor, so more sensors give more records and not a longer
    // interval.
    double rate = 60;
    std::string output;
};

// Fixed decimals; a value that prints as zero prints as "0.000000", never
// "-0.000000".
void put(std::FILE *out, const char *format, double value, double half_unit)
{
    // half_unit must be half of the last decimal that format prints. With "%.4f" and 5e-5,
    // -0.00003 is replaced by 0.0 and prints as 0.0000, while -0.00006 passes and prints as
    // -0.0001.
    std::fprintf(out, format, std::fabs(value) < half_unit ? 0.0 : value);
}

// Digits before the point of a value up to magnitude in size.
int integer_digits(double magnitude)
{
    int digits = 1;
    // For 100 the limits 10 and 100 both count, which gives 3 digits. The cap ends the loop for an
    // infinite magnitude, where limit itself becomes infinite and would never exceed it; the
    // largest double needs only 309 digits.
    for (double limit = 10; limit <= magnitude && digits < 400; limit *= 10)
        ++digits;
    return digits;
}

// Characters of "%.<decimals>f" for values up to magnitude in size, a sign
// included.
int printed_width(double magnitude, int decimals)
{
    // Sign, digits, point, decimals: 180 with 6 decimals gives 1 + 3 + 1 + 6 = 11, the length of
    // "-180.000000".
    return 1 + integer_digits(magnitude) + 1 + decimals;
}

// "2.15 GB": a size in decimal units, as file managers and disks state them.
std::string format_size(double bytes)
{
    const char *const units[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB"};
    int unit = 0;
    // 2150000000 is divided three times and prints as "2.15 GB". The bound on unit keeps the index
    // within the seven names, so anything larger stays in EB.
    while (bytes >= 1000 && unit < 6) {
        bytes /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.3g %s", bytes, units[unit]);
    return text;
}

// The size of the output at most, from the widest number each field can
// hold: positions within the box (with its margin) plus the distortion and
// ten standard deviations of noise, angles within +-180 degrees (pi
// radians) plus ten standard deviations.
double output_size(const GenerateOptions &o, const Volume &v, long long entries, bool stream)
{
    // Becomes the largest coordinate in size on any axis, taken from both ends of the box. Counts
    // of 7, spacing 10 and origin -30,-30,10 span -30 to 30 twice and 10 to 70, which gives 70.
    double position = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const double low = v.origin[axis] - o.margin;
        const double high = v.origin[axis] + (v.counts[axis] - 1) * v.spacing[axis] + o.margin;
        position = std::max({position, std::fabs(low), std::fabs(high)});
    }
    const double reach = v.reach();
    // position * sqrt(3) is the distance of a point with all three coordinates that large, so no
    // point of the box lies farther out. The ratio can exceed 1, because the margin is no part of
    // v, and it enters the distortion cubed: twice the reach counts eightfold.
    const double s = position * std::sqrt(3.0) / reach;  // 1 at the far edge
    position += o.distortion.position_percent / 100 * reach * s * s * s +
                10 * o.distortion.noise_position;
    // Also true for NaN, so the size below comes from a finite number in every case.
    if (!std::isfinite(position))  // a box beyond the range of double
        position = std::numeric_limits<double>::max();
    // The noise is given in degrees and converted only for radian output. Noise of 0.5 gives 180 +
    // 5 = 185 degrees, or about 3.14 + 0.09 = 3.23 radians.
    const double angle = (o.units == ANGLES_DEGREES ? 180 : kPi) +
                         10 * o.distortion.noise_angle * (o.units == ANGLES_DEGREES ? 1 : kPi / 180);
    // Must match the formats used in run_generate, four decimals for a stream and six for a
    // calibration file, or the size is no longer an upper bound.
    const int decimals = stream ? 4 : 6;
    const double fields = 3.0 * printed_width(position, decimals) + 3.0 * printed_width(angle, decimals);
    if (stream) {
        // Six fields, five gaps, " SENSOR", " TIME", the line end.
        const double last_time = o.path > 0 ? (o.path - 1) / o.rate : 0;
        const double line = fields + 5 + 1 + integer_digits(o.sensors) + 1 +
                            printed_width(last_time, 4) + 1;
        return line * (double)entries;
    }
    // Twelve fields, eleven gaps, the line end; the count line first.
    const double line = 2 * fields + 11 + 1;
    return line * (double)entries + integer_digits((double)entries) + 1;
}

// Everything that can be refused from the options, the free space or the memory is refused before
// the output is opened. After that, poses are made, measured and written one at a time.
int run_generate(const GenerateOptions &o)
{
    refuse_foreign_extension(o.output, "text");
    check_output(o.output, {});
    Volume volume{};
    for (int axis = 0; axis < 3; ++axis) {
        volume.counts[axis] = o.counts[axis];
        // Runs before the check for two values, which is harmless because any size but three reads
        // only the first.
        volume.spacing[axis] = o.spacing.size() == 3 ? o.spacing[axis] : o.spacing[0];
        volume.origin[axis] = o.origin[axis];
    }
    if (o.spacing.size() == 2)
        throw UsageError("--spacing takes one value or three (X,Y,Z)");
    const bool stream = o.format == "stream";
    if (o.shuffle && (o.random > 0 || o.path > 0))
        throw UsageError("--shuffle applies to a grid only");
    if (stream && o.path == 0 && o.random == 0)
        throw UsageError("--format stream needs --random N or --path N");

    // The cast comes before the multiplication because the product can pass the range of int:
    // 100000000 records for 64 sensors are 6400000000 entries.
    const long long entries = o.path > 0     ? (long long)o.path * o.sensors
                              : o.random > 0 ? o.random
                                             : (long long)o.counts[0] * o.counts[1] * o.counts[2];
    // Only --path can get here, since a grid has at most 1000^3 points and --random stops at
    // 100000000. A stream has no count line and so no such limit.
    if (!stream && entries > INT_MAX)
        throw Failure("generate: " + std::to_string(entries) +
                      " entries, more than a calibration file can declare (" +
                      std::to_string(INT_MAX) + ")");
    // Everything is written as it is made; only a shuffled grid is held.
    const double size = output_size(o, volume, entries, stream);
    const std::string where = is_standard_stream(o.output) ? "standard output" : o.output;
    unsigned long long free_bytes = 0;
    // When the free space cannot be found out, the run goes ahead. The comparison is made in
    // double because size may lie far beyond any integer type.
    if (free_space_for(o.output, free_bytes) && size > (double)free_bytes)
        throw Failure("generate: " + std::to_string(entries) + " entries make up to " +
                      format_size(size) + ", more than the " + format_size((double)free_bytes) +
                      " free where " + where + " goes");
    if (o.shuffle) {
        const double held = (double)entries * sizeof(TruePose);
        const unsigned long long memory = available_memory();
        // A result of 0 is taken as unknown and lets the shuffle proceed.
        if (memory > 0 && held > (double)memory)
            throw Failure("generate: shuffling " + std::to_string(entries) + " grid points holds " +
                          format_size(held) + " in memory, more than the " +
                          format_size((double)memory) + " available");
    }

    // One generator for the whole run, its draws taken in stages: positions,
    // orientations, the shuffle, then the noise in the order written. Each
    // stage has a copy started where the stages before it end, so that the
    // same seed gives the same bytes as drawing them all in turn.
    const Pose base{0, 0, 0, o.angles[0] * kPi / 180, o.angles[1] * kPi / 180,
                    o.angles[2] * kPi / 180};
    const double range = o.angle_range * kPi / 180;
    Random positions(o.seed);
    // A copy, not a reference: each generator advances on its own from here. With --random 200
    // this one starts 3 * 200 = 600 draws after the seed.
    Random orientations = positions;
    if (o.random > 0)
        orientations.skip(3 * (std::uint64_t)entries);
    // Copied after the skip above, so it already stands past the positions. A shuffled grid of 343
    // points with an angle range starts its noise at 3 * 343 + 342 = 1371 draws. These counts have
    // to change together with the number of draws a stage takes, or the stages overlap.
    Random noise = orientations;
    if (range > 0)
        noise.skip(3 * (std::uint64_t)entries);
    // The shuffle draws once for each i from entries down to 2, which is entries - 1 times.
    if (o.shuffle && entries > 1)
        noise.skip((std::uint64_t)entries - 1);
    // Advances positions and orientations as it goes, so it must be called exactly once per n and
    // in ascending order. Path and grid poses take their position from n alone and draw nothing
    // for it.
    auto make = [&](long long n) {
        TruePose t = o.path > 0     ? path_pose(volume, n, o.sensors, o.rate)
                     : o.random > 0 ? random_pose(volume, o.margin, positions)
                                    : grid_pose(volume, n);
        set_orientation(t, base, range, orientations);
        return t;
    };
    std::vector<TruePose> shuffled;
    if (o.shuffle) {
        shuffled.reserve((size_t)entries);
        for (long long n = 0; n < entries; ++n)
            shuffled.push_back(make(n));
        // A Fisher-Yates shuffle: each place from the last down swaps with one drawn from those up
        // to and including itself. It uses orientations because that generator, after the loop
        // above, stands exactly where the shuffle stage begins.
        for (size_t i = shuffled.size(); i > 1; --i)
            std::swap(shuffled[i - 1], shuffled[orientations.below(i)]);
    }

    OutputText output(o.output);
    std::FILE *out = output.stream();
    const double reach = volume.reach();
    // Poses are held in radians; this factor applies only on the way out.
    const double angle_unit = o.units == ANGLES_DEGREES ? 180 / kPi : 1.0;
    if (!stream)
        std::fprintf(out, "%lld\n", entries);
    for (long long n = 0; n < entries; ++n) {
        output.check();
        const TruePose t = o.shuffle ? shuffled[(size_t)n] : make(n);
        // Draws from noise in the order of the lines written. In a shuffled grid the noise
        // therefore belongs to the place in the file and not to the grid point.
        const Pose m = measure(t.pose, o.distortion, reach, noise);
        if (stream) {
            put(out, "%.4f", m.x, 5e-5);
            put(out, " %.4f", m.y, 5e-5);
            put(out, " %.4f", m.z, 5e-5);
            put(out, " %.4f", m.az * angle_unit, 5e-5);
            put(out, " %.4f", m.el * angle_unit, 5e-5);
            put(out, " %.4f", m.rl * angle_unit, 5e-5);
            std::fprintf(out, " %d %.4f\n", t.sensor, t.time);
            continue;
        }
        // True pose first, then measured, as the calibration format has it.
        const Pose *both[2] = {&t.pose, &m};
        for (int side = 0; side < 2; ++side) {
            const Pose &p = *both[side];
            // Only the second pose needs a blank before it, which gives the eleven gaps between
            // twelve fields that output_size counts.
            const char *gap = side == 0 ? "" : " ";
            std::fprintf(out, "%s", gap);
            put(out, "%.6f", p.x, 5e-7);
            put(out, " %.6f", p.y, 5e-7);
            put(out, " %.6f", p.z, 5e-7);
            put(out, " %.6f", p.az * angle_unit, 5e-7);
            put(out, " %.6f", p.el * angle_unit, 5e-7);
            put(out, " %.6f", p.rl * angle_unit, 5e-7);
        }
        std::fprintf(out, "\n");
    }
    output.finish();
    return kExitOk;
}

}  // namespace

void add_generate_command(CLI::App &program, std::vector<Command> &commands)
{
    // Shared so that the members the options refer to outlive this function; the lambda stored in
    // commands holds the last copy.
    auto o = std::make_shared<GenerateOptions>();
    CLI::App *app = program.add_subcommand(
        "generate", "Write a synthetic calibration set, test set or sensor stream");
    app->footer(
        "A regular grid by default; --random N poses uniform in the grid's box, or\n"
        "--path N records per sensor along smooth paths. The measured poses carry a\n"
        "smooth distortion that grows with the distance from the transmitter at the\n"
        "origin (as an electromagnetic tracker near metal shows) and optional noise.\n"
        "The distortion does not depend on the seed: sets made over one volume share\n"
        "one environment. Output: the calibration file format (count, then per entry\n"
        "true X Y Z AZ EL RL and measured X Y Z AZ EL RL), or with --format stream\n"
        "the measured X Y Z AZ EL RL followed by sensor number and time. The output\n"
        "is written as it is made; a set larger than the free space where it goes\n"
        "(or a shuffled grid larger than the free memory) is refused with its size.\n"
        "\nExamples:\n"
        "  varnholt generate --counts 7,7,7 --spacing 10 --origin -30,-30,10 --seed 1 --output grid.calib\n"
        "  varnholt generate --random 200 --counts 7,7,7 --spacing 10 --origin -30,-30,10 --seed 2 --output test.calib\n"
        "  varnholt generate --path 300 --sensors 2 --format stream --output records.txt");
    // The range applies to each of the three values and keeps the product of the counts at
    // 1000000000 or below, within int.
    app->add_option("--counts", o->counts, "grid points per axis (X,Y,Z)")
        ->expected(3)
        ->delimiter(',')
        ->check(CLI::Range(1, 1000))
        ->capture_default_str();
    app->add_option("--spacing", o->spacing, "grid step, one value or X,Y,Z")
        ->expected(1, 3)
        ->delimiter(',')
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app->add_option("--origin", o->origin, "lowest grid point X,Y,Z")
        ->expected(3)
        ->delimiter(',')
        ->capture_default_str();
    CLI::Option *shuffle = app->add_flag("--shuffle", o->shuffle, "write the grid points in random order");
    CLI::Option *random = app->add_option("--random", o->random, "N poses uniform in the grid's box")
                              ->check(CLI::Range(1, 100000000))
                              ->type_name("N");
    CLI::Option *path = app->add_option("--path", o->path, "N records per sensor along smooth paths")
                            ->check(CLI::Range(1, 100000000))
                            ->type_name("N");
    // Grid, random poses and paths are alternatives. The parser refuses any two of these options
    // together, so the order in which run_generate tests them never decides between two requests.
    random->excludes(path);
    shuffle->excludes(random)->excludes(path);
    app->add_option("--margin", o->margin, "widen the box of --random by this on every side")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    app->add_option("--angles", o->angles, "true orientation AZ,EL,RL in degrees")
        ->expected(3)
        ->delimiter(',')
        ->capture_default_str();
    app->add_option("--angle-range", o->angle_range,
                    "turn each true angle by a uniform amount within +-DEG")
        ->check(CLI::Range(0.0, 180.0))
        ->type_name("DEG")
        ->capture_default_str();
    app->add_option("--position-error", o->distortion.position_percent,
                    "position distortion at the far edge, percent of the distance")
        ->check(CLI::NonNegativeNumber)
        ->type_name("PCT")
        ->capture_default_str();
    app->add_option("--angle-error", o->distortion.angle_degrees,
                    "orientation distortion at the far edge, degrees")
        ->check(CLI::NonNegativeNumber)
        ->type_name("DEG")
        ->capture_default_str();
    app->add_option("--noise-position", o->distortion.noise_position,
                    "Gaussian noise on measured positions, standard deviation")
        ->check(CLI::NonNegativeNumber)
        ->type_name("SIGMA")
        ->capture_default_str();
    app->add_option("--noise-angle", o->distortion.noise_angle,
                    "Gaussian noise on measured angles, standard deviation in degrees")
        ->check(CLI::NonNegativeNumber)
        ->type_name("SIGMA")
        ->capture_default_str();
    app->add_option("--seed", o->seed, "seed of the random numbers (same seed, same bytes)")
        ->capture_default_str();
    add_units_option(*app, o->units, "the output", ANGLES_DEGREES);
    // Stored in the listed lower case whatever was typed, which the plain comparison with "stream"
    // in run_generate needs.
    app->add_option("--format", o->format, "calib (true and measured) or stream (measured only)")
        ->transform(CLI::IsMember({"calib", "stream"}, CLI::ignore_case))
        ->capture_default_str();
    // Multiplies the records of --path only; random and grid sets do not use it for their number
    // of entries.
    app->add_option("--sensors", o->sensors, "sensors along --path, interleaved")
        ->check(CLI::Range(1, 64))
        ->capture_default_str();
    app->add_option("--rate", o->rate, "records per second per sensor along --path")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app->add_option("--output", o->output, "write to FILE (default or -: standard output)")
        ->type_name("FILE");
    commands.push_back({app, [o] { return run_generate(*o); }});
}

}  // namespace tool

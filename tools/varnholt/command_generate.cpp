// varnholt generate: synthetic calibration sets, test sets and sensor streams.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "options.h"
#include "synthetic.h"
#include "text_file.h"
#include "tool.h"
#include "varnholt.h"

namespace tool {
namespace {

constexpr double kPi = 3.141592653589793;

struct GenerateOptions {
    std::vector<int> counts{7, 7, 7};
    std::vector<double> spacing{10};
    std::vector<double> origin{0, 0, 0};
    bool shuffle = false;
    int random = 0;
    int path = 0;
    double margin = 0;
    std::vector<double> angles{0, 0, 0};
    double angle_range = 0;
    Distortion distortion;
    unsigned long long seed = 1;
    int units = ANGLES_DEGREES;
    std::string format = "calib";
    int sensors = 1;
    double rate = 60;
    std::string output;
};

// Fixed decimals; a value that prints as zero prints as "0.000000", never
// "-0.000000".
void put(std::FILE *out, const char *format, double value, double half_unit)
{
    std::fprintf(out, format, std::fabs(value) < half_unit ? 0.0 : value);
}

int run_generate(const GenerateOptions &o)
{
    refuse_foreign_extension(o.output, "text");
    Volume volume{};
    for (int axis = 0; axis < 3; ++axis) {
        volume.counts[axis] = o.counts[axis];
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

    Random random(o.seed);
    std::vector<TruePose> poses;
    if (o.path > 0)
        poses = path_poses(volume, o.path, o.sensors, o.rate);
    else if (o.random > 0)
        poses = random_poses(volume, o.random, o.margin, random);
    else
        poses = grid_poses(volume);
    set_orientations(poses, {0, 0, 0, o.angles[0] * kPi / 180, o.angles[1] * kPi / 180,
                             o.angles[2] * kPi / 180},
                     o.angle_range * kPi / 180, random);
    if (o.shuffle)
        for (size_t i = poses.size(); i > 1; --i)
            std::swap(poses[i - 1], poses[random.below(i)]);

    OutputText output(o.output);
    std::FILE *out = output.stream();
    const double reach = volume.reach();
    const double angle_unit = o.units == ANGLES_DEGREES ? 180 / kPi : 1.0;
    if (!stream)
        std::fprintf(out, "%d\n", (int)poses.size());
    for (const TruePose &t : poses) {
        output.check();
        const Pose m = measure(t.pose, o.distortion, reach, random);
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
        const Pose *both[2] = {&t.pose, &m};
        for (int side = 0; side < 2; ++side) {
            const Pose &p = *both[side];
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
    return EXIT_OK;
}

}  // namespace

void add_generate_command(CLI::App &program, std::vector<Command> &commands)
{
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
        "the measured X Y Z AZ EL RL followed by sensor number and time.");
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
    app->add_option("--format", o->format, "calib (true and measured) or stream (measured only)")
        ->transform(CLI::IsMember({"calib", "stream"}, CLI::ignore_case))
        ->capture_default_str();
    app->add_option("--sensors", o->sensors, "sensors along --path, interleaved")
        ->check(CLI::Range(1, 64))
        ->capture_default_str();
    app->add_option("--rate", o->rate, "records per second per sensor along --path")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app->add_option("--output", o->output, "write to FILE instead of standard output")
        ->type_name("FILE");
    commands.push_back({app, [o] { return run_generate(*o); }});
}

}  // namespace tool

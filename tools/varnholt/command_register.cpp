// varnholt register: a calibration run whose true poses are in a reference
// instrument's frame (and of a marker beside the sensor) brought into the
// tracker's frame, so that a model learns only the tracker's distortion.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "calib_file.h"
#include "options.h"
#include "rigid_registration.h"
#include "rotation_convention.h"
#include "run_file.h"
#include "text_file.h"
#include "tool.h"
#include "varnholt.h"
#include "warnings.h"

namespace tool {
namespace {

// Degrees per radian: an angle in radians times kDegrees is in degrees (pi / 2 gives 90), and 1 /
// kDegrees goes the other way. Angles are held in radians inside and turned at input and output.
constexpr double kDegrees = 180 / 3.141592653589793;

// Settings of one registration. An empty transform means that the frame and the marker offset are
// estimated from the run; otherwise they are read from that file. The accepted words for marker
// and format are enforced where the options are registered, and run_register depends on that.
struct RegisterOptions {
    std::string run, output, transform;
    int units = 0;
    std::string marker = "auto";
    std::string format = "text";
};

// Six significant digits for the text report, 12.3456789 giving 12.3457. The registered run is
// written with more digits and does not go through here.
std::string num(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// The factor is applied to all three components: kDegrees for angles held in radians, the default
// 1 for lengths and for axes.
std::string triple(const Eigen::Vector3d &v, double factor = 1)
{
    return num(v[0] * factor) + " " + num(v[1] * factor) + " " + num(v[2] * factor);
}

// The three angles are in radians, in the order az, el, rl in which the report labels them.
Eigen::Vector3d angles_of(const Eigen::Matrix3d &r)
{
    Eigen::Vector3d a;
    recordings::system_angles(r, a[0], a[1], a[2]);
    return a;
}

// Writes the transform in the form that transform_from reads back. Of these members the quaternion
// and the translation are the ones read again; the angles and the matrix are there for the reader
// of the report, so changing them by hand has no effect on a later --transform.
nlohmann::ordered_json transform_json(const recordings::RigidTransform &t)
{
    Eigen::Quaterniond q(t.rotation);
    // q and -q describe the same rotation. Turning the sign so that w is not negative makes the
    // output settle on one of them: (-0.5, 0.5, 0.5, 0.5) is written as (0.5, -0.5, -0.5, -0.5).
    if (q.w() < 0)
        q.coeffs() = -q.coeffs();
    const Eigen::Vector3d a = angles_of(t.rotation);
    nlohmann::ordered_json j;
    // The order is w, x, y, z, which transform_from relies on. Eigen stores the coefficients as x,
    // y, z, w, so copying coeffs() straight out would shift them.
    j["quaternion"] = {q.w(), q.x(), q.y(), q.z()};
    j["angles_degrees"] = {a[0] * kDegrees, a[1] * kDegrees, a[2] * kDegrees};
    j["rotation"] = nlohmann::ordered_json::array();
    for (int r = 0; r < 3; ++r)
        j["rotation"].push_back({t.rotation(r, 0), t.rotation(r, 1), t.rotation(r, 2)});
    j["translation"] = {t.translation[0], t.translation[1], t.translation[2]};
    return j;
}

// Reads the member named by what ("frame" or "marker") from a parsed report. A missing member, a
// list that is too short or a value of the wrong type makes the JSON library throw, and all of
// these end in one Failure that tells the user how to get a proper file.
recordings::RigidTransform transform_from(const nlohmann::json &j, const std::string &file,
                                          const char *what)
{
    recordings::RigidTransform t;
    try {
        const auto &q = j.at(what).at("quaternion");
        const auto &v = j.at(what).at("translation");
        const Eigen::Quaterniond quaternion(q.at(0).get<double>(), q.at(1).get<double>(),
                                            q.at(2).get<double>(), q.at(3).get<double>());
        // Written as a negation so that a norm that is not a number is refused along with 0. The
        // Failure passes the handler below, which takes JSON exceptions alone.
        if (!(quaternion.norm() > 0))
            throw Failure(file + ": the " + what + "'s quaternion has length 0");
        // The length is divided out first, so rounded or scaled numbers in the file still give a
        // proper rotation: (2, 0, 0, 0) becomes (1, 0, 0, 0), no turn at all.
        t.rotation = quaternion.normalized().toRotationMatrix();
        for (int a = 0; a < 3; ++a)
            t.translation[a] = v.at(a).get<double>();
    } catch (const nlohmann::json::exception &) {
        throw Failure(file + ": no " + what +
                      " with a quaternion and a translation (write one with 'varnholt register "
                      "--format json')");
    }
    return t;
}

// Entry i of the file as written, in double: the true pose.
recordings::RecordedPose true_pose(const CalibSet &set, int i, int units)
{
    // Columns 0 to 5 are the true pose, three coordinates and then three angles. Parsing the text
    // again keeps digits that the float arrays of the set cannot hold.
    double v[6];
    for (int c = 0; c < 6; ++c)
        v[c] = std::strtod(set.text_of(i, c).c_str(), nullptr);
    // Brings the angles to radians: 90 in a file in degrees becomes about 1.5708. Angles in the
    // other unit pass with factor 1.
    const double f = units == ANGLES_DEGREES ? 1 / kDegrees : 1;
    recordings::RecordedPose p;
    p.position = Eigen::Vector3d(v[0], v[1], v[2]);
    p.rotation = recordings::matrix_from_system_angles(v[3] * f, v[4] * f, v[5] * f);
    p.line = set.line_of(i);
    return p;
}

// The counterpart of true_pose for columns 6 to 11, with the same parsing and the same change of
// units. Keep the two alike, since the registration compares their results pose by pose.
recordings::RecordedPose measured_pose(const CalibSet &set, int i, int units)
{
    double v[6];
    for (int c = 0; c < 6; ++c)
        v[c] = std::strtod(set.text_of(i, 6 + c).c_str(), nullptr);
    const double f = units == ANGLES_DEGREES ? 1 / kDegrees : 1;
    recordings::RecordedPose p;
    p.position = Eigen::Vector3d(v[0], v[1], v[2]);
    p.rotation = recordings::matrix_from_system_angles(v[3] * f, v[4] * f, v[5] * f);
    p.line = set.line_of(i);
    return p;
}

// Loads the run, gets the frame and the marker offset either from register_run or from a JSON
// file, writes the run with its true poses moved, and then reports. Everything that can refuse the
// input comes before the output is opened, so bad input does not cost an existing file.
int run_register(const RegisterOptions &o)
{
    refuse_foreign_extension(o.output, "text");
    // The transform file counts as an input as well, so the output name is checked against it when
    // one is given.
    std::vector<std::string> inputs{o.run};
    if (!o.transform.empty())
        inputs.push_back(o.transform);
    check_output(o.output, inputs);
    Warnings warnings;
    const CalibSet set(o.run, o.units, warnings, true);
    const int n = set.count();
    std::vector<recordings::RecordedPose> truth, measured;
    // truth[i] and measured[i] must stay the two halves of entry i, so both vectors grow together.
    // The entry number in the message counts from 1, while the line number is that of the file.
    for (int i = 0; i < n; ++i) {
        truth.push_back(true_pose(set, i, o.units));
        measured.push_back(measured_pose(set, i, o.units));
        // One value that is no number would turn every transform into none.
        if (!truth.back().position.allFinite() || !truth.back().rotation.allFinite() ||
            !measured.back().position.allFinite() || !measured.back().rotation.allFinite())
            throw Failure(set.path() + ":" + std::to_string(set.line_of(i)) + ": entry " +
                          std::to_string(i + 1) +
                          " holds a value that is infinite or not a number: no frame can be "
                          "registered with it");
    }

    recordings::Registration r;
    // Tells the report whether r came out of a fit. With --transform just the frame and the marker
    // of r are set, and its deviations, residuals and counts mean nothing.
    bool estimated = true;
    if (!o.transform.empty()) {
        std::ifstream in(o.transform);
        if (!in)
            throw Failure(o.transform + ": cannot be opened");
        nlohmann::json j;
        try {
            in >> j;
        } catch (const nlohmann::json::exception &error) {
            throw Failure(o.transform + ": not JSON (" + error.what() + ")");
        }
        // Both members are required, the marker too, even where the report that is read had
        // estimated no marker offset.
        r.frame = transform_from(j, o.transform, "frame");
        r.marker = transform_from(j, o.transform, "marker");
        estimated = false;
    } else {
        // The last case stands for "auto", the one other word that the option's check lets
        // through.
        const recordings::MarkerOffset marker =
            o.marker == "on"    ? recordings::MarkerOffset::on
            : o.marker == "off" ? recordings::MarkerOffset::off
                                : recordings::MarkerOffset::automatic;
        // register_run receives poses and no file name, so the path is put in front of its message
        // here.
        try {
            r = recordings::register_run(truth, measured, marker);
        } catch (const Failure &error) {
            throw Failure(set.path() + ": " + error.what());
        }
    }

    // Opened after the transform is settled, so a failed registration or an unreadable transform
    // file leaves the output alone.
    OutputText out(o.output);
    std::FILE *file = out.stream();
    std::fprintf(file, "%d\n", n);
    const bool degrees = o.units == ANGLES_DEGREES;
    for (int i = 0; i < n; ++i) {
        // The pose goes through float, and nine significant digits are enough to read the same
        // float back: 0.1f is written as 0.100000001. The angles leave in the unit in which the
        // run was read.
        float v[6];
        recordings::pose_numbers(recordings::sensor_pose(r, truth[i]), degrees, v);
        std::fprintf(file, "%.9g %.9g %.9g %.9g %.9g %.9g", v[0], v[1], v[2], v[3], v[4], v[5]);
        // The measured pose is copied as text, so no digit of it changes by being parsed and
        // printed again.
        for (int c = 6; c < 12; ++c)
            std::fprintf(file, " %s", set.text_of(i, c).c_str());
        std::fputc('\n', file);
    }
    // Finished before the report is printed, so the report does not claim a written run when the
    // writing failed.
    out.finish();

    // With the run on standard output, the report moves to standard error; otherwise the two would
    // be mixed in one stream and neither could be read.
    std::FILE *f = is_standard_stream(o.output) ? stderr : stdout;
    const std::string written = is_standard_stream(o.output) ? "standard output" : o.output;
    if (o.format == "json") {
        nlohmann::ordered_json j;
        j["run"] = set.path();
        j["entries"] = n;
        j["output"] = is_standard_stream(o.output) ? "-" : o.output;
        j["estimated"] = estimated;
        // The names "frame" and "marker" are those that --transform looks up, so renaming them
        // would break the reading of saved reports.
        j["frame"] = transform_json(r.frame);
        j["marker"] = transform_json(r.marker);
        // These members exist for an estimate alone. A report made with --transform therefore
        // lacks them, and a reader of the JSON should look at "estimated" first.
        if (estimated) {
            j["frame"]["rotation_sd_degrees"] = r.frame_rotation_sd * kDegrees;
            // Translations and their deviations stay in the position unit of the run; the angles
            // alone are scaled.
            j["frame"]["translation_sd"] = {r.frame_translation_sd[0], r.frame_translation_sd[1],
                                            r.frame_translation_sd[2]};
            j["marker"]["rotation_estimated"] = r.marker_rotation;
            j["marker"]["translation_estimated"] = r.marker_translation;
            j["marker"]["rotation_sd_degrees"] = r.marker_rotation_sd * kDegrees;
            j["marker"]["translation_sd"] = {r.marker_translation_sd[0],
                                             r.marker_translation_sd[1],
                                             r.marker_translation_sd[2]};
            j["orientation_spread_degrees"] = {r.orientation_spread[0] * kDegrees,
                                               r.orientation_spread[1] * kDegrees,
                                               r.orientation_spread[2] * kDegrees};
            j["hand_eye_start"] = r.hand_eye;
            // The JSON library turns a braced list into an object when all its elements are pairs
            // that start with a string, and into an array otherwise. Hence the doubled braces here
            // and the single ones around plain numbers above.
            j["residuals"] = {{"position", {{"rms", r.position.rms}, {"median", r.position.median}, {"max", r.position.max}}},
                              {"rotation_degrees", {{"rms", r.rotation.rms * kDegrees}, {"median", r.rotation.median * kDegrees}, {"max", r.rotation.max * kDegrees}}}};
            j["trimmed"] = r.trimmed;
            j["iterations"] = r.iterations;
        }
        j["warnings"] = warnings.all();
        std::fprintf(f, "%s\n", j.dump(2).c_str());
        return kExitOk;
    }
    // One line of text for a transform: the rotation as a turn about an axis and as three angles,
    // then the shift. The deviations sd (radians) and tsd (position unit) are printed if with_sd
    // is set, so the callers without an estimate may pass placeholders.
    const auto describe = [&](const recordings::RigidTransform &t, double sd,
                              const Eigen::Vector3d &tsd, bool with_sd) {
        // A turn of 0 has no axis of its own, so the axis printed beside it carries no meaning
        // then.
        const Eigen::AngleAxisd turn(t.rotation);
        std::string text = "turn " + num(turn.angle() * kDegrees) + " deg about (" +
                           triple(turn.axis()) + "), angles az el rl " +
                           triple(angles_of(t.rotation), kDegrees) + " deg";
        if (with_sd)
            text += " (+- " + num(sd * kDegrees) + " deg)";
        text += "; shift " + triple(t.translation);
        if (with_sd)
            text += " (+- " + triple(tsd) + ")";
        return text;
    };
    std::fprintf(f, "run                 %s, %d entries (angles read as %s)\n",
                 set.path().c_str(), n, units_name(o.units));
    std::fprintf(f, "frame               reference in tracker: %s\n",
                 describe(r.frame, r.frame_rotation_sd, r.frame_translation_sd, estimated).c_str());
    // Three cases: an applied transform is shown without deviations, a marker that was not
    // estimated is reported as none, and an estimated one is shown with its deviations. In the
    // last case a remark follows if the rotation could be found but the shift could not.
    if (!estimated)
        std::fprintf(f, "marker offset       sensor in marker: %s\n",
                     describe(r.marker, 0, Eigen::Vector3d::Zero(), false).c_str());
    else if (!r.marker_rotation)
        std::fprintf(f, "marker offset       none (--marker-offset off)\n");
    else
        std::fprintf(f, "marker offset       sensor in marker: %s%s\n",
                     describe(r.marker, r.marker_rotation_sd, r.marker_translation_sd, true).c_str(),
                     r.marker_translation ? ""
                                          : "; the shift is not seen (the true orientations "
                                            "turn about fewer than two axes) and taken as 0");
    if (estimated) {
        std::fprintf(f, "orientations        principal spreads %s deg; start from %s\n",
                     triple(Eigen::Vector3d(r.orientation_spread[0], r.orientation_spread[1],
                                            r.orientation_spread[2]),
                            kDegrees)
                         .c_str(),
                     r.hand_eye ? "the hand-eye closed form" : "the positions");
        // Rotation residuals are turned into degrees here; position residuals are in the unit of
        // the run. The trimmed count is a long and needs %ld, unlike the int values beside it.
        std::fprintf(f,
                     "residuals           position rms %s median %s max %s; rotation rms %s "
                     "median %s max %s deg; %ld of %d entries trimmed from the final fit; %d "
                     "iterations\n",
                     num(r.position.rms).c_str(), num(r.position.median).c_str(),
                     num(r.position.max).c_str(), num(r.rotation.rms * kDegrees).c_str(),
                     num(r.rotation.median * kDegrees).c_str(),
                     num(r.rotation.max * kDegrees).c_str(), r.trimmed, n, r.iterations);
    }
    std::fprintf(f, "written             %s (true poses of the sensor in the tracker's frame)\n",
                 written.c_str());
    return kExitOk;
}

}  // namespace

void add_register_command(CLI::App &program, std::vector<Command> &commands)
{
    // Shared with the callback, because CLI11 writes to these members after this function has
    // returned.
    auto o = std::make_shared<RegisterOptions>();
    CLI::App *app = program.add_subcommand(
        "register", "Bring a run's true poses from the reference's frame into the tracker's");
    app->footer(
        "RUN is a calibration file whose true poses a reference instrument gave in its\n"
        "own frame, possibly of a marker at a fixed offset from the sensor (as 'varnholt\n"
        "pair' writes it). Estimates the reference's frame in the tracker's (a turn and\n"
        "a shift) and the sensor's offset from the marker, and writes the run with the\n"
        "true poses of the sensor in the tracker's frame; the measured poses are\n"
        "copied as written. The estimate: the frame from the positions (Horn/Umeyama,\n"
        "trimmed to the half that fits best, so that the least distorted points count) or,\n"
        "where the true orientations turn about two axes, from the orientations (the\n"
        "hand-eye problem A X = Y B in closed form), then everything refined together\n"
        "by trimmed Gauss-Newton on positions and orientations. The marker's shift\n"
        "is seen only when the orientations turn about two axes (--marker-offset auto\n"
        "takes it as 0 otherwise; on refuses; off: the reference sees the sensor).\n"
        "Prints the transforms with their uncertainty (one standard deviation) and\n"
        "the residuals; --format json writes them as JSON, which --transform FILE\n"
        "applies to another file (a test set recorded the same way) unchanged.\n"
        "\nExamples:\n"
        "  varnholt register run.calib --units degrees --format json --output registered.calib "
        "> frame.json\n"
        "  varnholt register test-run.calib --units degrees --transform frame.json --output "
        "test.calib");
    app->add_option("RUN", o->run, "the calibration run ('-': standard input)")->required();
    app->add_option("--output", o->output, "write the registered run to FILE ('-': standard output)")
        ->required()
        ->type_name("FILE");
    // One unit serves for reading and writing, since the measured angles are copied as they stand
    // and the new true angles must agree with them.
    add_units_option(*app, o->units, "the run (and the file written)");
    // The check matters beyond the message to the user: run_register treats any word other than
    // "on" and "off" as automatic.
    app->add_option("--marker-offset", o->marker,
                    "estimate the sensor's offset from the reference's marker: auto, on, off")
        ->check(CLI::IsMember({"auto", "on", "off"}))
        ->default_str("auto")
        ->type_name("MODE");
    // With a transform given, the branch that looks at --marker-offset is not entered, as the
    // marker offset then comes from the file.
    app->add_option("--transform", o->transform,
                    "apply the frame and marker offset of this JSON file (from --format json) "
                    "instead of estimating them")
        ->type_name("FILE");
    app->add_option("--format", o->format, "report format: text (default) or json")
        ->check(CLI::IsMember({"text", "json"}))
        ->type_name("FORMAT");
    commands.push_back({app, [o] { return run_register(*o); }});
}

}  // namespace tool

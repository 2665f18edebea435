// --orientation-frame of correct, report, compare and build: the tool
// corrects with the library's world-frame model to the bit, its report and
// its comparison (test set and folds) show the world turn removed, and a
// model file keeps its frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support.h"
#include "tool_run.h"
#include "varnholt.h"
#include "world_turn_run.h"

namespace {

using testing_support::g9;
using testing_support::OwnedData;
using testing_support::write_temp_file;

// One model configuration stated twice: as the words the command line takes and as the numbers the
// library's spec takes. The two must name the same configuration, since the test compares the
// tool's output from the first with the library's from the second. The name ends up in the test's
// name and in its file names, so it must be unique and hold only letters, digits and underscores.
struct FrameCase {
    const char *name;
    std::vector<std::string> model;  // kind and its option
    int kind, parameter;
};

// Found by googletest through argument-dependent lookup. Without it a failing case would be shown
// as the raw bytes of the struct, pointers included, which says nothing about the case.
void PrintTo(const FrameCase &c, std::ostream *os) { *os << c.name; }

// Only carries the parameter; each test builds its own runs, files and models, so no state passes
// between cases.
class ToolOrientationFrame : public testing::TestWithParam<FrameCase> {};

// The mean of the angle between corrected and true vectors in a report, or
// -1 when the report has none.
double corrected_angle_mean(const std::string &report)
{
    // The heading and the start of the next line are matched together, because the words "Mean = "
    // alone could match another section of the report.
    const std::string title = "Error in angles between corrected and true vectors\nMean = ";
    const std::size_t at = report.find(title);
    // std::stod reads the number at the start of the rest and ignores what follows it; it throws
    // when no number stands there, which fails the test.
    return at == std::string::npos ? -1 : std::stod(report.substr(at + title.size()));
}

// Two checks on one calibration. The poses corrected by the tool must equal, word for word, what a
// model built directly through the library gives; then the report on a separate test run must show
// a much smaller angle error in the world frame than without the option.
TEST_P(ToolOrientationFrame, CorrectsAsTheLibrarysWorldModel)
{
    const FrameCase &c = GetParam();
    // The arguments say whether the positions form a grid, whether the orientation is held, and a
    // number that differs between the two runs; the omitted fourth one puts the error in the
    // sensor frame when true.
    OwnedData calibration = testing_support::world_turn_run(true, false, 11);
    OwnedData test = testing_support::world_turn_run(false, false, 12);
    const std::string tag = std::string("frame-") + c.name;
    const std::string calib = write_temp_file(tag + ".calib", testing_support::calibration_text(calibration));
    const CalibData &t = *test.get();
    // One pose to a line, measured position first and then azimuth, elevation and roll. The array
    // handed to the library further down has the same order, and line i of the output is matched
    // with entry i.
    std::string poses;
    for (int i = 0; i < t.count; ++i)
        poses += g9(t.Xm[i]) + " " + g9(t.Ym[i]) + " " + g9(t.Zm[i]) + " " + g9(t.AZm[i]) + " " + g9(t.ELm[i]) + " " +
                 g9(t.RLm[i]) + "\n";
    const std::string input = write_temp_file(tag + ".poses", poses);

    std::vector<std::string> args{"correct"};
    // The model's words go directly after the command and before the calibration file; the options
    // follow.
    args.insert(args.end(), c.model.begin(), c.model.end());
    args.insert(args.end(), {calib, "--units", "radians", "--orientation-frame", "world", "--input", input});
    const tool_run::Result r = tool_run::varnholt(args, tag);
    ASSERT_EQ(r.status, 0) << r.err;

    // The empty braces set every field to zero, so the reserved slots other than the frame's reach
    // the library as 0 rather than as leftover stack contents.
    VarnholtModelSpec spec{};
    spec.kind = c.kind;
    spec.parameter = c.parameter;
    spec.reserved[VARNHOLT_SPEC_ORIENTATION_FRAME] = VARNHOLT_FRAME_WORLD;
    // The release function is the deleter, so the model is freed also when an ASSERT below returns
    // from the test early. A null result is caught by the next line and is not passed to the
    // deleter.
    std::unique_ptr<VarnholtModel, void (*)(VarnholtModel *)> model(varnholt_model_build(calibration.get(), &spec),
                                                                    varnholt_model_release);
    ASSERT_TRUE(model) << varnholt_last_error();
    std::istringstream lines(r.out);
    for (int i = 0; i < t.count; ++i) {
        const float pose[6] = {t.Xm[i], t.Ym[i], t.Zm[i], t.AZm[i], t.ELm[i], t.RLm[i]};
        float out[6];
        varnholt_model_evaluate(model.get(), pose, out);
        std::string line;
        // Output with fewer lines than poses stops the test here instead of comparing empty lines
        // for the rest.
        ASSERT_TRUE(std::getline(lines, line));
        std::istringstream words(line);
        // Each value is compared as text, so there is no tolerance: a difference in the last
        // printed digit fails. On a line with fewer than six words the extraction leaves the word
        // empty, which also counts as a mismatch.
        for (int k = 0; k < 6; ++k) {
            std::string word;
            words >> word;
            EXPECT_EQ(word, g9(out[k])) << "pose " << i << " value " << k;
        }
    }

    // The report of each frame: the world frame leaves far less.
    const std::string test_file = write_temp_file(tag + ".test", testing_support::calibration_text(test));
    std::vector<std::string> report{"report"};
    report.insert(report.end(), c.model.begin(), c.model.end());
    report.insert(report.end(), {calib, test_file, "--units", "radians"});
    // This run must come before the frame option is appended, because the same argument list is
    // reused. It gives no frame at all, so it also relies on the sensor frame being the default of
    // the report.
    const tool_run::Result sensor = tool_run::varnholt(report, tag + "-sensor");
    report.insert(report.end(), {"--orientation-frame", "world"});
    const tool_run::Result world = tool_run::varnholt(report, tag + "-world");
    ASSERT_EQ(sensor.status, 0) << sensor.err;
    ASSERT_EQ(world.status, 0) << world.err;
    const double world_mean = corrected_angle_mean(world.out), sensor_mean = corrected_angle_mean(sensor.out);
    std::printf("%s report: corrected orientation angle mean, sensor %g, world %g\n", c.name, sensor_mean, world_mean);
    // Needed before the ratio: a report without the section yields -1, and 3 * -1 = -3 would pass
    // as smaller than any sensor mean. If the sensor report lacks the section, its -1 fails the
    // ratio by itself.
    EXPECT_GT(world_mean, 0) << world.out;
    // With a world mean of 0.1 degrees, for example, the sensor mean has to exceed 0.3.
    EXPECT_LT(3 * world_mean, sensor_mean) << world.out;
}

// The last argument names each instance after its case, so a failure reads as itp, fit or sct
// instead of an index.
INSTANTIATE_TEST_SUITE_P(Kinds, ToolOrientationFrame,
                         testing::Values(FrameCase{"itp", {"itp", "--weights", "2"}, VARNHOLT_MODEL_ITP, 2},
                                         FrameCase{"fit", {"fit", "--order", "3"}, VARNHOLT_MODEL_FIT, 3},
                                         FrameCase{"sct", {"sct"}, VARNHOLT_MODEL_SCT, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

// Mean rotation errors of every built configuration, on the test set and in
// the folds, in the world frame, each below a third of the sensor frame's.
TEST(ToolOrientationFrameCompare, TheWorldFrameWinsOnTheTestSetAndInTheFolds)
{
    OwnedData calibration = testing_support::world_turn_run(true, false, 21);
    OwnedData test = testing_support::world_turn_run(false, false, 22);
    const std::string calib = write_temp_file("frame-compare.calib", testing_support::calibration_text(calibration));
    const std::string test_file = write_temp_file("frame-compare.test", testing_support::calibration_text(test));
    // The list ends with an option that has no value yet. The value is pushed for the first run
    // and overwritten through back() for the second, so nothing may be added after it in between.
    std::vector<std::string> args{"compare", calib, test_file, "--units", "radians", "--folds", "4", "--format",
                                  "json", "--orientation-frame"};
    args.push_back("sensor");
    const tool_run::Result sensor = tool_run::varnholt(args, "frame-compare-sensor");
    args.back() = "world";
    const tool_run::Result world = tool_run::varnholt(args, "frame-compare-world");
    ASSERT_EQ(sensor.status, 0) << sensor.err;
    ASSERT_EQ(world.status, 0) << world.err;
    const nlohmann::json s = nlohmann::json::parse(sensor.out), w = nlohmann::json::parse(world.out);
    // Rows are paired by index below, which only makes sense when both runs list the same number
    // of configurations.
    ASSERT_EQ(s["configurations"].size(), w["configurations"].size());
    int compared = 0;
    // Starts at 1 because the first row belongs to no frame; the test of the choice below expects
    // a null frame there.
    for (std::size_t r = 1; r < s["configurations"].size(); ++r)
        for (const char *on : {"test", "cross_validated"}) {
            const nlohmann::json &a = s["configurations"][r][on], &b = w["configurations"][r][on];
            // A null marks a figure the row does not have, such as ITP in the folds. Only the
            // sensor side is tested; if the world side alone were null, reading its mean would
            // throw and fail the test.
            if (a.is_null()) continue;
            const double sensor_mean = a["rotation_deg"]["mean"], world_mean = b["rotation_deg"]["mean"];
            EXPECT_LT(3 * world_mean, sensor_mean) << s["configurations"][r]["configuration"] << " " << on;
            ++compared;
        }
    // Three ITP, six FIT and one SCT on the test set, then six FIT and one SCT in the folds, make
    // 17. Without this bound the loop could skip every row as null and still pass.
    EXPECT_GE(compared, 3 + 6 + 1 + 6 + 1);  // ITP on the test set, FIT and SCT on both
}

// A run whose error turns in a known frame, with the frame that the comparison has to find from
// the folds alone.
struct ChoiceCase {
    const char *name;
    bool in_sensor_frame;  // where the run's error turns
    const char *frame;     // the frame the folds must choose
};

// Prints the case by its name in failure messages, as for FrameCase.
void PrintTo(const ChoiceCase &c, std::ostream *os) { *os << c.name; }

class ToolOrientationFrameChoice : public testing::TestWithParam<ChoiceCase> {};

// On runs with varied orientations the folds choose the frame the error
// lives in for every configuration, the grid rows following the chosen one,
// and the figures are those the frame asked for gives, to the bit.
TEST_P(ToolOrientationFrameChoice, TheFoldsChooseTheFrameOfTheError)
{
    const ChoiceCase &c = GetParam();
    // The same flag goes to both runs, so the test set carries its error in the same frame as the
    // calibration.
    OwnedData calibration = testing_support::world_turn_run(true, false, 31, c.in_sensor_frame);
    OwnedData test = testing_support::world_turn_run(false, false, 32, c.in_sensor_frame);
    const std::string tag = std::string("frame-choice-") + c.name;
    const std::string calib = write_temp_file(tag + ".calib", testing_support::calibration_text(calibration));
    const std::string test_file = write_temp_file(tag + ".test", testing_support::calibration_text(test));
    // The folds are given but no frame, which leaves the choice to the tool.
    const std::vector<std::string> args{"compare", calib, test_file, "--units", "radians", "--folds", "4"};
    // Three variants of one command: the choice as JSON, the expected frame imposed as JSON, and
    // the choice as the text table. The second is the reference for the figures of the first.
    std::vector<std::string> json = args, given = args, text = args;
    json.insert(json.end(), {"--format", "json"});
    given.insert(given.end(), {"--format", "json", "--orientation-frame", c.frame});
    const tool_run::Result chosen = tool_run::varnholt(json, tag + "-json");
    const tool_run::Result fixed = tool_run::varnholt(given, tag + "-given");
    const tool_run::Result table = tool_run::varnholt(text, tag + "-text");
    ASSERT_EQ(chosen.status, 0) << chosen.err;
    ASSERT_EQ(fixed.status, 0) << fixed.err;
    ASSERT_EQ(table.status, 0) << table.err;
    const nlohmann::json a = nlohmann::json::parse(chosen.out), b = nlohmann::json::parse(fixed.out);
    ASSERT_TRUE(a.contains("orientation_frames")) << chosen.out;
    // With the frame imposed there is nothing to choose, so the summary of the choice must be
    // absent.
    EXPECT_FALSE(b.contains("orientation_frames"));
    // The choice depends on the orientations varying; the held runs in the info test further down
    // must stay below the same 5 degrees.
    EXPECT_GT(a["orientation_frames"]["orientation_spread_deg"].get<double>(), 5.0);
    ASSERT_EQ(a["configurations"].size(), b["configurations"].size());
    EXPECT_TRUE(a["configurations"][0]["orientation_frame"].is_null());
    for (std::size_t r = 1; r < a["configurations"].size(); ++r) {
        const nlohmann::json &row = a["configurations"][r];
        EXPECT_EQ(row["orientation_frame"], c.frame) << row["configuration"] << ": " << row["orientation_frame_reason"];
        // Whole JSON objects are compared, numbers by exact equality, so the chosen frame must
        // lead to the same computation as the imposed one.
        EXPECT_EQ(row["test"], b["configurations"][r]["test"]) << row["configuration"];
        EXPECT_EQ(row["cross_validated"], b["configurations"][r]["cross_validated"]) << row["configuration"];
        // Kinds with fold figures must show the chosen frame beating the other one. ITP rows have
        // no such figures to decide by, so their reason must say that they follow the chosen
        // configuration.
        if (row["kind"] != "itp") {
            EXPECT_LT(row["cross_validated"]["rotation_deg"]["mean"].get<double>(),
                      row["cross_validated_other_frame"]["rotation_deg"]["mean"].get<double>())
                << row["configuration"];
        } else {
            EXPECT_NE(row["orientation_frame_reason"].get<std::string>().find("as the chosen"), std::string::npos);
        }
    }
    EXPECT_NE(table.out.find("orientation frames chosen by the folds"), std::string::npos) << table.out;
    // Each configuration's row of the table ends with its frame.
    std::istringstream lines(table.out);
    std::string line;
    int rows = 0;
    // For the world frame this is three spaces and "world frame", 14 characters, expected at the
    // very end of the row.
    const std::string mark = std::string("   ") + c.frame + " frame";
    while (std::getline(lines, line))
        if (line.rfind("ITP ", 0) == 0 || line.rfind("FIT ", 0) == 0 || line.rfind("SCT ", 0) == 0) {
            ++rows;
            // The minimum guards the subtraction: a row of 10 characters against a mark of 14
            // would otherwise wrap around and make substr throw. Here the whole short line is
            // compared and reported as a mismatch.
            EXPECT_EQ(line.substr(line.size() - std::min(line.size(), mark.size())), mark) << line;
        }
    // Three ITP, six FIT and one SCT row. The count also catches a table whose rows no longer
    // start with these prefixes, in which case the loop would have checked nothing.
    EXPECT_EQ(rows, 10) << table.out;
}

// The flag and the expected frame must agree: false puts the error in the world, true in the
// sensor.
INSTANTIATE_TEST_SUITE_P(Errors, ToolOrientationFrameChoice,
                         testing::Values(ChoiceCase{"world_turn", false, "world"},
                                         ChoiceCase{"sensor_turn", true, "sensor"}),
                         [](const auto &info) { return std::string(info.param.name); });

// A run held at one orientation keeps the table of the sensor frame unless
// the choice is asked for; auto without folds is refused.
TEST(ToolOrientationFrameChoiceHeld, KeepsTheSensorFrameUnlessAsked)
{
    // Only the calibration is held at one orientation; the test run varies, so it is the
    // calibration that decides whether a choice is made.
    OwnedData calibration = testing_support::world_turn_run(true, true, 33);
    OwnedData test = testing_support::world_turn_run(false, false, 34);
    // The files' names hold no word the test looks for.
    const std::string calib = write_temp_file("held-run.calib", testing_support::calibration_text(calibration));
    const std::string test_file = write_temp_file("held-test.calib", testing_support::calibration_text(test));
    for (const char *format : {"text", "json", "csv"}) {
        const std::vector<std::string> args{"compare", calib, test_file, "--units", "radians",
                                            "--folds", "4", "--format", format};
        // Three runs per format: no frame option, the sensor frame named, and the choice demanded.
        // The first two must agree byte for byte.
        std::vector<std::string> sensor = args, automatic = args;
        sensor.insert(sensor.end(), {"--orientation-frame", "sensor"});
        automatic.insert(automatic.end(), {"--orientation-frame", "auto"});
        const tool_run::Result plain = tool_run::varnholt(args, std::string("frame-held-") + format);
        const tool_run::Result as_sensor = tool_run::varnholt(sensor, std::string("frame-held-sensor-") + format);
        const tool_run::Result asked = tool_run::varnholt(automatic, std::string("frame-held-auto-") + format);
        ASSERT_EQ(plain.status, 0) << plain.err;
        EXPECT_EQ(plain.out, as_sensor.out) << format;
        // Searches the entire output, so neither a column, a JSON key nor a printed path may
        // contain the word.
        EXPECT_EQ(plain.out.find("frame"), std::string::npos) << plain.out;
        ASSERT_EQ(asked.status, 0) << asked.err;
        EXPECT_NE(asked.out.find("frame"), std::string::npos) << asked.out;
        // The std::string makes this a comparison of contents; two character pointers would be
        // compared by address.
        if (format == std::string("text")) {
            EXPECT_NE(asked.out.find("the run cannot tell the frames apart"), std::string::npos) << asked.out;
        }
    }
    // The choice is made by the folds, so demanding it without any is a usage error with status 2
    // and a message naming the needed option.
    const tool_run::Result no_folds = tool_run::varnholt(
        {"compare", calib, test_file, "--units", "radians", "--orientation-frame", "auto"}, "frame-held-no-folds");
    EXPECT_EQ(no_folds.status, 2);
    EXPECT_NE(no_folds.err.find("needs --folds"), std::string::npos) << no_folds.err;
}

// info names the frame whose neighbouring corrections agree: the frame of
// the error on runs with varied orientations, grid or scattered, and
// either on a run held at one orientation.
TEST(ToolOrientationFrameInfo, NamesTheFrameTheCorrectionsFit)
{
    // The three flags are passed on to the run generator, and the expected frame serves both as a
    // JSON key and as part of the text line.
    struct Case {
        const char *name;
        bool grid, held, in_sensor_frame;
        const char *fits;  // "" for either
    };
    // Both held cases expect no preference, wherever the error turns. A world correction is the
    // sensor correction conjugated by the measured orientation; when that orientation is the same
    // for all entries, the angles between neighbouring corrections come out equal in both frames.
    const Case cases[] = {{"grid-world", true, false, false, "world"}, {"scattered-world", false, false, false, "world"}, {"grid-sensor", true, false, true, "sensor"}, {"scattered-sensor", false, false, true, "sensor"}, {"held-world", true, true, false, ""}, {"held-sensor", false, true, true, ""}};
    for (const Case &c : cases) {
        OwnedData run = testing_support::world_turn_run(c.grid, c.held, 41, c.in_sensor_frame);
        const std::string file = write_temp_file(std::string("info-") + c.name + ".calib",
                                                 testing_support::calibration_text(run));
        const tool_run::Result json =
            tool_run::varnholt({"info", file, "--units", "radians", "--format", "json"}, std::string("info-") + c.name);
        const tool_run::Result text =
            tool_run::varnholt({"info", file, "--units", "radians"}, std::string("info-text-") + c.name);
        ASSERT_EQ(json.status, 0) << json.err;
        ASSERT_EQ(text.status, 0) << text.err;
        // Copied rather than bound to a reference, since the parsed document is a temporary that
        // is gone after this statement.
        const nlohmann::json frame = nlohmann::json::parse(json.out)["orientation_frame"];
        // An empty expectation is recognised by its first character being the terminator. The line
        // sought is then "orientation frame   either: ", otherwise for example "orientation frame
        // world fits: ".
        const std::string line = "orientation frame   " + (*c.fits ? std::string(c.fits) + " fits: " : "either: ");
        EXPECT_NE(text.out.find(line), std::string::npos) << c.name << "\n"
                                                          << text.out;
        if (*c.fits) {
            EXPECT_EQ(frame["fits"], c.fits) << c.name << ": " << frame.dump();
            // The second lookup takes the key of the frame that was not expected, whose neighbours
            // must disagree more than three times as much.
            const double right = frame["neighbour_angle_deg"][c.fits], wrong =
                                                                           frame["neighbour_angle_deg"][std::string(c.fits) == "world" ? "sensor" : "world"];
            EXPECT_LT(3 * right, wrong) << c.name;
        } else {
            EXPECT_TRUE(frame["fits"].is_null()) << c.name << ": " << frame.dump();
            EXPECT_LT(frame["orientation_spread_deg"].get<double>(), 5.0) << c.name;
        }
    }
}

// The mean neighbour angles of info against the plain search (every pair,
// the lowest index on a tie) on runs made to trip a bucketed search: a
// grid (six neighbours at one distance), repeated positions, a plane, a
// line, two far clusters and a lone point far off.
TEST(ToolOrientationFrameInfo, NeighboursAreThoseOfThePlainSearch)
{
    using testing_support::Turn;
    // One generator with a fixed start serves all shapes in turn, so changing the order of the
    // shapes or of the draws changes the later runs. No stored figures depend on it, as the
    // expected means are computed from the same data.
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0), turn(-1.0, 1.0);
    auto run = [&](const char *shape) {
        OwnedData d;
        const int n = 400;
        for (int i = 0; i < n; ++i) {
            double x = 0, y = 0, z = 0;
            const std::string s = shape;
            if (s == "grid") {
                // Layers of 8 by 8 points, 10 apart: entry 75 lies at (30, 10, 10). The 400
                // entries fill six layers and put 16 points in a seventh, so the grid also has an
                // uneven edge.
                x = 10.0 * (i % 8), y = 10.0 * (i / 8 % 8), z = 10.0 * (i / 64);
            } else if (s == "repeated") {
                // There are 5 * 5 * 4 = 100 positions, so entries 37 and 137 both lie at (20, 20,
                // 10). The nearest distance is 0 with three candidates, which makes the rule for
                // ties decide.
                x = 10.0 * (i % 5), y = 10.0 * (i / 5 % 5), z = 10.0 * (i / 25 % 4);  // each position four times
            } else if (s == "plane") {
                x = 100 * unit(random), y = 100 * unit(random);
            } else if (s == "line") {
                x = 100 * unit(random);
            } else {  // clusters, and a lone point
                // Even entries lie in a unit cube at the origin, odd ones in another 10000 away.
                // The last entry is then moved to x = -50000, so its nearest neighbour is far
                // beyond the spacing within the clusters.
                const double off = i % 2 ? 1e4 : 0;
                x = off + unit(random), y = unit(random), z = unit(random);
                if (i == n - 1) x = -5e4;
            }
            // Elevation is drawn from half the range of the others, within 0.5 radians, which
            // keeps it well away from the quarter turn where azimuth and roll become
            // indistinguishable.
            const float a = static_cast<float>(turn(random)), e = static_cast<float>(turn(random) / 2),
                        r = static_cast<float>(turn(random)), fx = static_cast<float>(x), fy = static_cast<float>(y),
                        fz = static_cast<float>(z);
            // Both halves of the entry share one position, and only the angles differ. The third
            // offset grows with x, 0.0075 at x = 50 and 1.5 at x = 10000, so the corrections
            // depend on where the neighbour lies. A braced list is evaluated left to right, which
            // fixes the order of the draws.
            d.add({fx, fy, fz, a, e, r, fx, fy, fz, a + 0.01f * static_cast<float>(unit(random)),
                   e - 0.02f * static_cast<float>(unit(random)), r + 0.015f * static_cast<float>(x / 100)});
        }
        return d;
    };
    // The angle between two unit turns, in degrees, as 2 atan2(|v|, |w|) of
    // conjugate(a) * b.
    auto angle = [](const Turn &a, const Turn &b) {
        const Turn r = testing_support::turn_product({a.w, -a.x, -a.y, -a.z}, b);
        // A turn and its negative are the same rotation, so the absolute value keeps the result
        // within 0 to 180: w = -1 gives 0 and not 360. For small angles atan2 keeps digits that an
        // arc cosine of w would lose, which the tolerance of 1e-9 needs.
        return 2 * std::atan2(std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z), std::fabs(r.w)) * 180 / M_PI;
    };
    for (const char *shape : {"grid", "repeated", "plane", "line", "clusters"}) {
        OwnedData data = run(shape);
        const CalibData &d = *data.get();
        std::vector<Turn> sensor(d.count), world(d.count);
        for (int i = 0; i < d.count; ++i) {
            const Turn qt = testing_support::turn_from_euler(d.AZt[i], d.ELt[i], d.RLt[i]);
            const Turn qm = testing_support::turn_from_euler(d.AZm[i], d.ELm[i], d.RLm[i]);
            // The conjugate of a unit turn is its inverse, so this is the s in true = measured *
            // s, and the next line gives the w in true = w * measured. An error constant in the
            // world makes every w equal, while s still varies with the orientation.
            sensor[i] = testing_support::turn_product({qm.w, -qm.x, -qm.y, -qm.z}, qt);
            world[i] = testing_support::turn_product(qt, {qm.w, -qm.x, -qm.y, -qm.z});
        }
        double sum_sensor = 0, sum_world = 0;
        for (int i = 0; i < d.count; ++i) {
            int nearest = -1;
            double best = 0;
            for (int j = 0; j < d.count; ++j) {
                // Without this each entry would find itself at distance 0.
                if (j == i) continue;
                // The floats are widened before subtracting, and distances are compared after the
                // square root. Both matter for ties, since rounding can make two nearly equal
                // distances the same.
                const double dx = double(d.Xm[j]) - d.Xm[i], dy = double(d.Ym[j]) - d.Ym[i],
                             dz = double(d.Zm[j]) - d.Zm[i], dist = std::sqrt(dx * dx + dy * dy + dz * dz);
                // The strict comparison keeps the earlier index on a tie. The first candidate is
                // taken through nearest < 0, so the initial best of 0 is not compared. At least
                // two entries are needed, or nearest stays -1 and is used as an index below.
                if (nearest < 0 || dist < best) nearest = j, best = dist;
            }
            // The neighbour is chosen once, by measured position, and serves both frames, so the
            // two sums differ only in how the corrections were formed.
            sum_sensor += angle(sensor[i], sensor[nearest]);
            sum_world += angle(world[i], world[nearest]);
        }
        const std::string file = write_temp_file(std::string("neighbours-") + shape + ".calib",
                                                 testing_support::calibration_text(data));
        const tool_run::Result r = tool_run::varnholt({"info", file, "--units", "radians", "--format", "json"},
                                                      std::string("neighbours-") + shape);
        ASSERT_EQ(r.status, 0) << r.err;
        const nlohmann::json means = nlohmann::json::parse(r.out)["orientation_frame"]["neighbour_angle_deg"];
        // Another neighbour changes a mean by some 1e-4; the two ways of
        // forming the turns differ by rounding alone.
        EXPECT_NEAR(means["sensor"].get<double>(), sum_sensor / d.count, 1e-9) << shape;
        EXPECT_NEAR(means["world"].get<double>(), sum_world / d.count, 1e-9) << shape;
    }
}

// A model is built once in the world frame and then used three ways: with that frame named, with
// none, and with the other. Naming none must give the same output as naming the stored one, and
// the other must be refused.
TEST(ToolOrientationFrameFile, KeepsTheFrameAndRefusesAnother)
{
    OwnedData calibration = testing_support::world_turn_run(true, false, 13);
    const std::string calib = write_temp_file("frame-file.calib", testing_support::calibration_text(calibration));
    const std::string file = testing_support::temp_path("frame-file.vmodel");
    // The build has to succeed before the corrections, which take the model file in the place
    // where a calibration otherwise stands.
    const tool_run::Result built = tool_run::varnholt(
        {"build", calib, "--model", "sct", "--units", "radians", "--orientation-frame", "world", "--output", file},
        "frame-file-build");
    ASSERT_EQ(built.status, 0) << built.err;
    const std::string input = write_temp_file("frame-file.poses", "20 20 20 0.1 0.2 0.3\n");
    const tool_run::Result as_world = tool_run::varnholt(
        {"correct", "sct", file, "--units", "radians", "--orientation-frame", "world", "--input", input},
        "frame-file-world");
    const tool_run::Result as_is =
        tool_run::varnholt({"correct", "sct", file, "--units", "radians", "--input", input}, "frame-file-as-is");
    const tool_run::Result as_sensor = tool_run::varnholt(
        {"correct", "sct", file, "--units", "radians", "--orientation-frame", "sensor", "--input", input},
        "frame-file-sensor");
    EXPECT_EQ(as_world.status, 0) << as_world.err;
    EXPECT_EQ(as_is.out, as_world.out);
    EXPECT_NE(as_sensor.status, 0);
    // The message must name the frame the file holds, so that the user can see what to ask for
    // instead.
    EXPECT_NE(as_sensor.err.find("world frame"), std::string::npos) << as_sensor.err;
}

}  // namespace

// varnholt snap: jittered true positions back on their lattice, so that the
// grid model corrects as it does with the positions as they were meant.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "tool_run.h"

namespace {

using testing_support::read_text;
using testing_support::temp_path;

// Mean position and rotation error of each configuration on the test set,
// from compare's CSV.
std::map<std::string, std::pair<double, double>> compare_means(const std::string &calibration,
                                                               const std::string &tag)
{
    const tool_run::Result r = tool_run::varnholt(
        {"compare", calibration, tool_run::example("test.calib"), "--units", "degrees",
         "--format", "csv"},
        tag);
    // A function that returns a value cannot use ASSERT, so a failed run is only recorded here and
    // the means gathered so far, perhaps none, go back to the caller.
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::pair<double, double>> means;
    // A configuration without figures has an empty mean, on which std::stod would throw. It is
    // left out of the map, so a missing name means no figures.
    for (const auto &[name, fields] : tool_run::csv_rows(r.out))
        if (!fields.at("test_position_mean").empty())
            means[name] = {std::stod(fields.at("test_position_mean")),
                           std::stod(fields.at("test_rotation_deg_mean"))};
    return means;
}

// Three files are compared: the original grid, its jittered copy and the copy after snap. The
// errors after snapping must match the original's, and then the files are compared column by
// column.
TEST(ToolSnap, JitteredGridCorrectsAsTheOriginalAfterSnapping)
{
    const std::string original = tool_run::example("grid.calib");
    const std::string jittered = tool_run::rewritten(original, "snap-jittered.calib", 0.005);
    const std::string snapped = temp_path("snap-snapped.calib");

    const auto before = compare_means(jittered, "snap-before");
    const auto truth = compare_means(original, "snap-original");
    const std::string itp = "ITP weights 2 (quadratic)";
    // Both names must be present before the calls of at() below, which throw on a missing key.
    ASSERT_TRUE(before.count(itp) && truth.count(itp));
    // The jittered grid's cells have no volume: nothing is corrected.
    EXPECT_NEAR(before.at(itp).first, before.at("uncorrected").first, 1e-3);
    EXPECT_NEAR(before.at(itp).second, before.at("uncorrected").second, 1e-3);
    // Shows that the original grid really corrects, to under 30% of the uncorrected error. Without
    // this, agreement with it further down could also mean that neither grid corrects anything.
    EXPECT_LT(truth.at(itp).first, 0.3 * truth.at("uncorrected").first);

    const tool_run::Result snap = tool_run::varnholt(
        {"snap", jittered, "--units", "degrees", "--output", snapped}, "snap-run");
    ASSERT_EQ(snap.status, 0) << snap.err;
    // 343 is 7 x 7 x 7, the full grid, so every position must have been given a place on the
    // lattice.
    EXPECT_NE(snap.out.find("343 true positions snapped onto the lattice of steps X 10"),
              std::string::npos)
        << snap.out;
    // Only the leading digits are matched: a largest move of 0.0087 passes, one of 0.012 does not.
    EXPECT_NE(snap.out.find("the largest move 0.00"), std::string::npos) << snap.out;

    const auto after = compare_means(snapped, "snap-after");
    for (const char *name : {"ITP weights 1 (linear)", "ITP weights 2 (quadratic)",
                             "ITP weights 3 (logarithmic)"}) {
        ASSERT_TRUE(after.count(name)) << name;
        EXPECT_NEAR(after.at(name).first, truth.at(name).first, 0.002) << name;
        EXPECT_NEAR(after.at(name).second, truth.at(name).second, 0.002) << name;
    }

    // The true positions are the original grid's again; the measured poses
    // and true angles are kept as written.
    std::istringstream a(read_text(jittered)), b(read_text(snapped)), o(read_text(original));
    std::string la, lb, lo;
    std::getline(a, la);
    std::getline(b, lb);
    std::getline(o, lo);
    EXPECT_EQ(la, lb);
    // Line n of each file is taken to describe the same pose, so snap has to keep the order of the
    // lines.
    while (std::getline(a, la) && std::getline(b, lb) && std::getline(o, lo)) {
        std::istringstream wa(la), wb(lb), wo(lo);
        std::string x, y, z;
        for (int column = 0; column < 12; ++column) {
            wa >> x;
            wb >> y;
            wo >> z;
            // Columns 0 to 2 are the true position; the rest must match the jittered file
            // character for character, so even a number written in another format fails.
            if (column >= 3) {
                EXPECT_EQ(x, y) << la << "\n"
                                << lb;
            } else {
                // Compared as numbers, so 10 and 10.0 agree, but with no tolerance: the snapped
                // value must be exactly the original one.
                EXPECT_EQ(std::stod(y), std::stod(z)) << lb << "\n"
                                                      << lo;
            }
        }
    }
}

// A lattice of an uneven step and origin is kept as it is, not rounded to
// nicer numbers that would move the points.
TEST(ToolSnap, KeepsALatticeOfUnevenStep)
{
    const std::string grid = temp_path("snap-uneven.calib");
    const tool_run::Result made = tool_run::varnholt(
        {"generate", "--counts", "7,5,4", "--spacing", "10.0037", "--origin", "-25.5,-3,1.25",
         "--seed", "3", "--output", grid},
        "snap-uneven-make");
    ASSERT_EQ(made.status, 0) << made.err;
    const tool_run::Result r = tool_run::varnholt(
        {"snap", grid, "--units", "degrees", "--output", temp_path("snap-uneven-out.calib")},
        "snap-uneven");
    ASSERT_EQ(r.status, 0) << r.err;
    // Rounding the step to 10 would shift the seventh X plane by 6 x 0.0037 = 0.0222 against the
    // first, far above the bound on the largest move below.
    EXPECT_NE(r.out.find("steps X 10.0037 (7 planes), Y 10.0037 (5 planes), Z 10.0037 (4 planes)"),
              std::string::npos)
        << r.out;
    const size_t at = r.out.find("the largest move ");
    ASSERT_NE(at, std::string::npos) << r.out;
    // 17 is the length of "the largest move ", so the text handed to std::stod starts at the
    // number; parsing stops at the first character that is not part of it.
    EXPECT_LT(std::stod(r.out.substr(at + 17)), 1e-5) << r.out;
}

TEST(ToolSnap, RefusesPositionsThatAreNotNearALattice)
{
    struct Case {
        std::string file;
        std::vector<std::string> extra;
        const char *reason;
    };
    // The same jitter is accepted in the first test under the default tolerance; here it is
    // refused only because the second case lowers the tolerance to 0.001.
    const std::string jittered =
        tool_run::rewritten(tool_run::example("grid.calib"), "snap-refuse.calib", 0.005);
    const std::vector<Case> cases{
        {tool_run::example("test.calib"), {}, "true positions are not near the lattice"},
        {jittered, {"--tolerance", "0.001"}, "more than the tolerance 0.001"},
    };
    for (const Case &c : cases) {
        const std::string out = temp_path("snap-refused.calib");
        std::vector<std::string> args{"snap", c.file, "--units", "degrees", "--output", out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const tool_run::Result r = tool_run::varnholt(args, "snap-refuse");
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing written"), std::string::npos) << r.err;
        EXPECT_EQ(read_text(out), "") << "no file is written";
    }
}

}  // namespace

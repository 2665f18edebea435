// varnholt generate: one seed gives the same bytes (pinned by fixtures made
// once), the grid and the random poses are where they are asked to be, and
// the distortion behaves like a tracker's near metal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "owned_model.h"
#include "read_data.h"
#include "stats/stats.h"
#include "test_support.h"
#include "tool_run.h"
#include "varnholt.h"

using namespace varnholt;

namespace {

using testing_support::data_path;
using testing_support::read_text;
using testing_support::temp_path;

// A data set read through the library from the tool's output.
struct Generated {
    testing_support::ReadData set;
    // Refers into this object's own set, so a copied Generated would still look at the data of the
    // one it was copied from.
    CalibData &data = set.data;
    // What the library's read returned. The tests below compare it with the expected number of
    // entries before they touch the arrays.
    int read = 0;
    // Adds the command and --output itself, so args holds just the options. The units must agree
    // with any --units among them; without that option the callers read the file as degrees.
    Generated(const std::vector<std::string> &args, const std::string &tag, int units)
    {
        std::vector<std::string> all{"generate"};
        all.insert(all.end(), args.begin(), args.end());
        const std::string path = temp_path(tag + ".calib");
        all.insert(all.end(), {"--output", path});
        const tool_run::Result r = tool_run::varnholt(all, tag);
        // A constructor cannot use the ASSERT macros, as they return a value expression, so a
        // failed run is noted here and the caller's ASSERT on read is what stops the test.
        EXPECT_EQ(r.status, 0) << r.err;
        read = set.read(path, units);
    }
};

struct PinnedCase {
    const char *name;
    std::vector<std::string> args;
    // A file name inside the tools folder of the test data.
    const char *fixture;
};

void PrintTo(const PinnedCase &c, std::ostream *os)
{
    *os << c.name;
}

class ToolGeneratePinned : public ::testing::TestWithParam<PinnedCase> {};

// Without --output the set goes to standard output and is compared as text. A change in the order
// of the random draws or in how numbers are printed shows up here, even if the values stay
// reasonable.
TEST_P(ToolGeneratePinned, GivesTheSameBytesForTheSeed)
{
    const PinnedCase &c = GetParam();
    std::vector<std::string> args{"generate"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const tool_run::Result r = tool_run::varnholt(args, std::string("pinned-") + c.name);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, read_text(data_path(std::string("tools/") + c.fixture)));
}

// One case for each way of placing poses: a grid, random poses and a path. Between them they also
// cover shuffling, radians, both kinds of noise and the stream format.
INSTANTIATE_TEST_SUITE_P(
    Modes, ToolGeneratePinned,
    ::testing::Values(
        PinnedCase{"shuffled_grid",
                   {"--counts", "2,2,2", "--spacing", "5", "--origin", "1,2,3", "--noise-position",
                    "0.1", "--noise-angle", "0.2", "--shuffle", "--seed", "5"},
                   "generate-grid.calib"},
        PinnedCase{"random_radians",
                   {"--random", "4", "--counts", "3,3,3", "--angle-range", "30",
                    "--noise-position", "0.1", "--seed", "5", "--units", "radians"},
                   "generate-random-rad.calib"},
        PinnedCase{"stream",
                   {"--path", "3", "--sensors", "2", "--rate", "10", "--format", "stream",
                    "--noise-angle", "0.1", "--seed", "5"},
                   "generate-stream.txt"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ToolGenerate, SameSeedSameBytesOtherSeedOtherNoise)
{
    const std::vector<std::string> base{"generate", "--random", "50", "--noise-position", "0.1",
                                        "--angle-range", "20"};
    // The options stay the same and the seed alone changes, so a difference in the text can come
    // from nothing else.
    auto with_seed = [&](const char *seed, const char *tag) {
        std::vector<std::string> args = base;
        args.insert(args.end(), {"--seed", seed});
        const tool_run::Result r = tool_run::varnholt(args, tag);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    };
    const std::string first = with_seed("42", "seed-a");
    EXPECT_EQ(first, with_seed("42", "seed-b"));
    EXPECT_NE(first, with_seed("43", "seed-c"));
}

// The examples/ data are made by examples/make-examples and must come out
// as committed.
TEST(ToolGenerate, ExamplesAreReproducible)
{
    const std::string dir = temp_path("examples");
    // The script is told through the variable VARNHOLT which program to run, so the examples are
    // made by the build under test.
    const std::string command = "VARNHOLT=" + tool_run::quote(tool_run::program_path("varnholt")) +
                                " bash " +
                                tool_run::quote(tool_run::example("make-examples")) +
                                " " + tool_run::quote(dir);
    ASSERT_EQ(tool_run::shell(command), 0);
    for (const char *file : {"grid.calib", "test.calib", "records.txt", "plot-fit-3.svg", "plot-compare.svg", "plot-itp-binned.svg"}) {
        const std::string committed = read_text(tool_run::example(file));
        // Two empty texts would compare equal, so the committed file must first be shown to hold
        // something.
        EXPECT_FALSE(committed.empty()) << file;
        EXPECT_EQ(read_text(dir + "/" + file), committed) << file;
    }
}

TEST(ToolGenerate, GridHasEveryPointOnceWithItsCells)
{
    // 3 * 2 * 4 = 24 points: x is -1, 1.5 and 4, y is 0 and 4, z runs from 7 to 11.5 in steps of
    // 1.5.
    Generated g({"--counts", "3,2,4", "--spacing", "2.5,4,1.5", "--origin", "-1,0,7", "--shuffle",
                 "--seed", "3"},
                "grid-layout", ANGLES_DEGREES);
    ASSERT_EQ(g.read, 24);
    // Shuffling makes the order useless for a check, so the points go into a set. It drops
    // duplicates, so 24 entries that give 24 members mean that no point came twice.
    std::set<std::tuple<float, float, float>> points;
    for (int i = 0; i < g.data.count; ++i)
        points.insert({g.data.Xt[i], g.data.Yt[i], g.data.Zt[i]});
    EXPECT_EQ(points.size(), 24u);
    // These coordinates are exact in binary floating point, so looking them up by equality is
    // sound. Spacings such as 0.1 would not allow it.
    for (float x : {-1.0f, 1.5f, 4.0f})
        for (float y : {0.0f, 4.0f})
            for (float z : {7.0f, 8.5f, 10.0f, 11.5f})
                EXPECT_EQ(points.count({x, y, z}), 1u) << x << " " << y << " " << z;
    testing_support::OwnedItpModel held;
    ItpModel &model = held.m;
    ASSERT_EQ(itp_initialize(&g.data, &model), 1);
    // Along each axis there is one cell fewer than there are points. The shuffled entries must
    // still be recognised as a full grid for this to be 6.
    EXPECT_EQ(model.cell_count, 2 * 1 * 3);
}

TEST(ToolGenerate, RandomPosesStayInTheWidenedBox)
{
    // Three points 10 apart from 0 reach to 20, and the margin of 2 widens the box to -2 up to 22
    // on each axis.
    Generated g({"--random", "200", "--counts", "3,3,3", "--spacing", "10", "--origin", "0,0,0",
                 "--margin", "2", "--angle-range", "30"},
                "random-box", ANGLES_DEGREES);
    ASSERT_EQ(g.read, 200);
    for (int i = 0; i < g.data.count; ++i) {
        for (float v : {g.data.Xt[i], g.data.Yt[i], g.data.Zt[i]}) {
            EXPECT_GE(v, -2.0f);
            EXPECT_LE(v, 22.0f);
        }
        // The library holds angles in radians although the file was read as degrees, so the limit
        // of 30 degrees is converted to about 0.5236. The small extra allows for rounding.
        for (float a : {g.data.AZt[i], g.data.ELt[i], g.data.RLt[i]})
            EXPECT_LE(std::fabs(a), 30.0f * 0.01745328f + 1e-6f);
    }
}

TEST(ToolGenerate, NoDistortionAndNoNoiseMeasureTheTruth)
{
    // Both error sizes are set to zero and no noise is asked for, so the measured pose should
    // equal the true one but for rounding.
    Generated g({"--random", "20", "--angle-range", "50", "--position-error", "0", "--angle-error",
                 "0", "--units", "radians"},
                "undistorted", ANGLES_RADIANS);
    ASSERT_EQ(g.read, 20);
    for (int i = 0; i < g.data.count; ++i) {
        EXPECT_NEAR(g.data.Xm[i], g.data.Xt[i], 1e-6);
        EXPECT_NEAR(g.data.Zm[i], g.data.Zt[i], 1e-6);
        EXPECT_NEAR(g.data.AZm[i], g.data.AZt[i], 2e-6);
        EXPECT_NEAR(g.data.ELm[i], g.data.ELt[i], 2e-6);
        EXPECT_NEAR(g.data.RLm[i], g.data.RLt[i], 2e-6);
    }
}

// Errors grow with the distance from the transmitter and reach a few percent
// of the distance, and a few degrees, at the far edge.
TEST(ToolGenerate, DistortionGrowsWithDistance)
{
    // Seven points 10 apart give x and y from -30 to 30 and z from 10 to 70. The distances from
    // the origin thus run from 10 to about 82, which fills both the near and the far group.
    Generated g({"--counts", "7,7,7", "--spacing", "10", "--origin", "-30,-30,10"}, "distortion",
                ANGLES_DEGREES);
    ASSERT_EQ(g.read, 343);
    double near_error = 0, far_error = 0, largest_share = 0, largest_angle = 0;
    int near = 0, far = 0;
    for (int i = 0; i < g.data.count; ++i) {
        // Converted to double before multiplying, so that the squares are not rounded to float.
        const double r = std::sqrt((double)g.data.Xt[i] * g.data.Xt[i] +
                                   (double)g.data.Yt[i] * g.data.Yt[i] +
                                   (double)g.data.Zt[i] * g.data.Zt[i]);
        const double e = position_distance(g.data.Xt[i], g.data.Yt[i], g.data.Zt[i], g.data.Xm[i],
                                           g.data.Ym[i], g.data.Zm[i]);
        const double a = orientation_angle(g.data.AZt[i], g.data.ELt[i], g.data.RLt[i],
                                           g.data.AZm[i], g.data.ELm[i], g.data.RLm[i]);
        // Entries from 30 to 60 away count for neither average, which keeps the two groups clearly
        // apart.
        if (r < 30) {
            near_error += e, ++near;
        } else if (r > 60) {
            far_error += e, ++far;
            largest_share = std::max(largest_share, e / r);
        }
        // Taken over the whole set, unlike the share of the distance, which comes from the far
        // group alone.
        largest_angle = std::max(largest_angle, a);
    }
    // Both counts are divisors below, so an empty group must stop the test here.
    ASSERT_GT(near, 0);
    ASSERT_GT(far, 0);
    // Compares mean errors, as the groups differ in size: the far mean must be more than four
    // times the near one.
    EXPECT_GT(far_error / far, 4 * near_error / near);
    EXPECT_GT(largest_share, 0.01);
    EXPECT_LT(largest_share, 0.06);
    EXPECT_GT(largest_angle, 1.0);
    EXPECT_LT(largest_angle, 6.0);
}

// The size is worked out before anything is made: a set that cannot fit is
// refused with its size, and nothing is left behind.
TEST(ToolGenerate, RefusesWhatWouldNotFit)
{
    const std::string output = temp_path("too-big.calib");
    // The refusal depends on the space that is free. With more than 1e12 bytes available the set
    // might really be written, so the test steps aside.
    if (std::filesystem::space(std::filesystem::path(output).parent_path()).available > 1e12)
        GTEST_SKIP() << "a file system with a terabyte free";
    // 1000 * 1000 * 1000 is a billion entries, and 1.03 TB for them comes to about 1030 bytes an
    // entry.
    const tool_run::Result huge = tool_run::varnholt(
        {"generate", "--counts", "1000,1000,1000", "--origin", "1e150,0,0", "--output", output},
        "too-big");
    EXPECT_EQ(huge.status, 1);
    // The expected text stops before the free space, which differs from one machine to the next.
    EXPECT_NE(huge.err.find("1000000000 entries make up to 1.03 TB, more than the "), std::string::npos) << huge.err;
    EXPECT_FALSE(std::filesystem::exists(output));

    // 100000000 steps times 64 sensors is 6.4 billion entries, beyond what even an unsigned 32-bit
    // count can hold. The product has to be worked out in a wider type for the message to show it
    // correctly.
    const tool_run::Result count = tool_run::varnholt(
        {"generate", "--path", "100000000", "--sensors", "64", "--output", output}, "too-many");
    EXPECT_EQ(count.status, 1);
    EXPECT_NE(count.err.find("6400000000 entries, more than a calibration file can declare"),
              std::string::npos)
        << count.err;
}

}  // namespace

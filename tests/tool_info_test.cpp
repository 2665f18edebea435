// varnholt info: the grid it finds, the points missing from it, repeated
// positions with their lines, and the hints that the units are wrong.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"
#include "tool_run.h"

namespace {

using testing_support::data_path;
using testing_support::write_temp_file;
using tool_run::has;

tool_run::Result info(const std::string &file, const char *units, const std::string &tag)
{
    return tool_run::varnholt({"info", data_path("tools/" + file), "--units", units}, tag);
}

TEST(ToolInfo, DescribesACompleteGrid)
{
    const tool_run::Result r = info("grid-deg.calib", "degrees", "info-grid");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "entries             36 (angles read as degrees)\n")) << r.out;
    EXPECT_TRUE(has(r.out, "X true / measured   -30 to 30 / ")) << r.out;
    EXPECT_TRUE(has(r.out, "grid spacing        X 20 Y 20 Z 20\n")) << r.out;
    EXPECT_TRUE(has(r.out, "grid                4 x 3 x 3 = 36 points, 0 missing\n")) << r.out;
    EXPECT_TRUE(has(r.out, "grid cells          12\n")) << r.out;
    EXPECT_TRUE(has(r.out, "repeated positions  0\n")) << r.out;
    EXPECT_EQ(r.err, "");
}

// The point (10, 0, 20) is a corner of 8 of the 12 cells.
TEST(ToolInfo, FindsARemovedGridPoint)
{
    const tool_run::Result r = info("grid-missing-deg.calib", "degrees", "info-missing");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "grid                4 x 3 x 3 = 36 points, 1 missing\n")) << r.out;
    EXPECT_TRUE(has(r.out, "grid cells          4\n")) << r.out;
    EXPECT_TRUE(has(r.out, "  missing grid point 10 0 20\n")) << r.out;
}

TEST(ToolInfo, NamesARepeatedPositionWithItsLines)
{
    const tool_run::Result r = info("grid-repeat-deg.calib", "degrees", "info-repeat");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "repeated positions  1\n")) << r.out;
    EXPECT_TRUE(has(r.out, "  entry 37 (line 38) repeats the true position -30 0 20 of entry 5 (line 6)\n"))
        << r.out;
    // The repeated point is the origin of a second, identical cell.
    EXPECT_TRUE(has(r.out, "grid cells          13\n")) << r.out;
    EXPECT_TRUE(has(r.out, "0 missing")) << r.out;
}

TEST(ToolInfo, WarnsOfDegreesReadAsRadians)
{
    const tool_run::Result r = info("grid-deg.calib", "radians", "info-as-radians");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "grid-deg.calib: angles read as radians reach 90, more than 2 pi: the "
                           "file probably holds degrees (--units degrees)"))
        << r.err;
    EXPECT_FALSE(has(r.err, "probably holds radians")) << r.err;
}

TEST(ToolInfo, WarnsOfRadiansReadAsDegrees)
{
    const tool_run::Result r = info("grid-rad.calib", "degrees", "info-as-degrees");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "grid-rad.calib: angles read as degrees all lie within +-0.1: the file "
                           "probably holds radians (--units radians)"))
        << r.err;
    const tool_run::Result right = info("grid-rad.calib", "radians", "info-rad-right");
    EXPECT_EQ(right.err, "");
}

TEST(ToolInfo, SaysWhenThePositionsFormNoGrid)
{
    const tool_run::Result r = info("test-deg.calib", "degrees", "info-random");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "grid                not a regular grid (20 of 20 true positions off"))
        << r.out;
    EXPECT_TRUE(has(r.out, "grid cells          0\n")) << r.out;
    EXPECT_TRUE(has(r.err, "no complete grid cell")) << r.err;

    // Many scattered points: the grid build takes their smallest differences
    // for a spacing and makes a cell of no volume at nearly every point,
    // which are not counted as cells.
    const std::string scattered = testing_support::temp_path("scattered.calib");
    ASSERT_EQ(tool_run::varnholt({"generate", "--counts", "11,11,11", "--spacing", "10", "--random", "400",
                                  "--seed", "11", "--output", scattered},
                                 "info-scattered-make")
                  .status,
              0);
    const tool_run::Result many = tool_run::varnholt({"info", scattered, "--units", "degrees"}, "info-scattered");
    ASSERT_EQ(many.status, 0) << many.err;
    EXPECT_TRUE(has(many.out, "grid cells          none with volume: the true positions make no grid\n")) << many.out;
    EXPECT_TRUE(has(many.err, "grid cells have no volume")) << many.err;
}

// A short file is read as far as it goes; the tool says where it stopped.
TEST(ToolInfo, WarnsOfAFileShorterThanDeclared)
{
    const std::string path = write_temp_file(
        "short.calib",
        "5\n"
        "0 0 0 0 0 0 0 0 0 0 0 0\n"
        "1 0 0 0 0 0 1 0 0 0 0 0\n"
        "0 1 0 0 0 0 0 1 0 0 0 0\n");
    const tool_run::Result r =
        tool_run::varnholt({"info", path, "--units", "radians"}, "info-short");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "entries             3 ")) << r.out;
    EXPECT_TRUE(has(r.err, path + ":5: entry 4 has 0 of 12 numbers, then the file ends; using the "
                                  "3 complete entries of 5 declared"))
        << r.err;
}

// Infinite and not-a-number true coordinates are listed, and the survey of
// the lattice is made of the other entries (they once overflowed it).
TEST(ToolInfo, ListsEntriesThatAreNotFinite)
{
    std::string text = "10\n";
    for (int i = 0; i < 8; ++i)
        text += std::to_string(i % 2) + " " + std::to_string(i / 2 % 2) + " " +
                std::to_string(i / 4) + " 0 0 0 " + std::to_string(i % 2) + " " +
                std::to_string(i / 2 % 2) + " " + std::to_string(i / 4) + " 0 0 0\n";
    text += "inf 0 0 0 0 0 0 0 0 0 0 0\n"
            "0 nan 0 0 0 0 0 0 0 0 0 0\n";
    const std::string path = write_temp_file("not-finite.calib", text);
    const tool_run::Result r =
        tool_run::varnholt({"info", path, "--units", "radians"}, "info-not-finite");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "grid                2 x 2 x 2 = 8 points, 0 missing")) << r.out;
    EXPECT_TRUE(has(r.out, "not finite          2 entries")) << r.out;
    EXPECT_TRUE(has(r.out, "  entry 9 (line 10) has the true position inf 0 0\n")) << r.out;
    EXPECT_TRUE(has(r.out, "  entry 10 (line 11) has the true position 0 nan 0\n")) << r.out;
    EXPECT_TRUE(has(r.err, "2 entries have a true coordinate that is infinite or not a number"))
        << r.err;
}

}  // namespace

namespace {

// Repeated positions are counted pair by pair here: every pair of entries
// whose true positions lie within 0.01 on each axis (the difference of the
// floats taken in double), as info counts them without visiting the pairs.
TEST(ToolInfo, CountsRepeatedPositionsAsEveryPairWould)
{
    // Coordinates near multiples of 0.0025 apart, rounded to float: the
    // differences of four steps fall on either side of the tolerance; many
    // positions repeat exactly.
    std::vector<std::array<float, 3>> positions;
    std::string text = "400\n";
    unsigned state = 7;
    for (int i = 0; i < 400; ++i) {
        std::array<float, 3> p;
        char row[256];
        for (float &v : p) {
            state = state * 1103515245u + 12345u;
            const unsigned r = state >> 8;
            char number[32];
            std::snprintf(number, sizeof number, "%.9g", 100 + (r % 12) * 0.0025 + ((int)((r >> 4) % 3) - 1) * 1e-6);
            v = std::strtof(number, nullptr);
        }
        std::snprintf(row, sizeof row, "%.9g %.9g %.9g 0 0 0 %.9g %.9g %.9g 0.01 0.01 0.01\n", p[0], p[1], p[2],
                      p[0] + 0.1f, p[1] + 0.1f, p[2] + 0.1f);
        text += row;
        positions.push_back(p);
    }
    long long pairs = 0;
    int first_b = -1, first_a = -1;
    for (int b = 0; b < 400; ++b) {
        for (int a = 0; a < b; ++a) {
            bool same = true;
            for (int k = 0; k < 3; ++k)
                same = same && std::fabs((double)positions[a][k] - positions[b][k]) < 0.01;
            if (!same) continue;
            ++pairs;
            if (first_b < 0) first_b = b, first_a = a;
        }
    }
    ASSERT_GT(pairs, 400);
    const std::string file = write_temp_file("straddling.calib", text);
    const tool_run::Result r = tool_run::varnholt({"info", file, "--units", "radians"}, "info-straddling");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "repeated positions  " + std::to_string(pairs) + "\n")) << r.out;
    EXPECT_TRUE(has(r.out, "  entry " + std::to_string(first_b + 1) + " (line " + std::to_string(first_b + 2) +
                               ") repeats the true position"))
        << r.out;
    EXPECT_TRUE(has(r.out, "of entry " + std::to_string(first_a + 1) + " (line")) << r.out;
}

}  // namespace

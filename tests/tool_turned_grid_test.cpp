// varnholt info and compare on the example grid turned against the axes: the
// grid model finds its cells in the lattice's own frame, info names the
// turn, and the grid model corrects as it does on the grid along the axes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "test_support.h"
#include "tool_run.h"

using tool_run::has;

namespace {

// The calibration file with its true and measured positions turned by
// degrees about the axis through (0, 0, 40) parallel to Z (about X when
// about_x): the same run with the jig and the tracker's frame turned alike.
std::string turned(const std::string &source, const std::string &name, double degrees, bool about_x = false)
{
    std::istringstream lines(testing_support::read_text(source));
    std::string line, text;
    // The first line is a header, copied as it stands.
    std::getline(lines, line);
    text = line + "\n";
    const double t = degrees * 3.14159265358979323846 / 180, c = std::cos(t), s = std::sin(t);
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        double v[12];
        for (double &x : v)
            words >> x;
        // A line that does not yield twelve numbers, such as a blank one, is dropped from the
        // turned file.
        if (!words)
            continue;
        // The true position starts at column 0 and the measured one at column 6; the angles in
        // columns 3 to 5 and 9 to 11 pass through unchanged.
        for (int at : {0, 6}) {
            // Z is taken relative to 40 and shifted back afterwards. This matters only for a turn
            // about X: at -25 degrees the point (0, 10, 40) goes to about (0, 9.063, 35.774).
            double p[3] = {v[at], v[at + 1], v[at + 2] - 40};
            const int a = about_x ? 1 : 0, b = about_x ? 2 : 1;
            // Both results are worked out before either is stored, since each needs the old values
            // of both coordinates.
            const double pa = c * p[a] - s * p[b], pb = s * p[a] + c * p[b];
            p[a] = pa;
            p[b] = pb;
            v[at] = p[0];
            v[at + 1] = p[1];
            v[at + 2] = p[2] + 40;
        }
        char row[512];
        // Nine significant digits keep the rounding of the turned positions tiny, so that they
        // still lie on a lattice.
        std::snprintf(row, sizeof row, "%.9g %.9g %.9g %.6f %.6f %.6f %.9g %.9g %.9g %.6f %.6f %.6f\n", v[0], v[1],
                      v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]);
        text += row;
    }
    return testing_support::write_temp_file(name, text);
}

TEST(ToolTurnedGrid, InfoFindsTheCellsAndNamesTheTurn)
{
    const std::string grid = turned(tool_run::example("grid.calib"), "turned-info.calib", 10);
    const tool_run::Result text = tool_run::varnholt({"info", grid, "--units", "degrees"}, "turned-info");
    ASSERT_EQ(text.status, 0) << text.err;
    // Seven planes along each axis enclose 6 x 6 x 6 = 216 cells, the count of a complete grid.
    EXPECT_TRUE(has(text.out, "grid cells          216\n")) << text.out;
    EXPECT_TRUE(has(text.out, "grid                not along the axes: a grid turned against them (see lattice)\n"))
        << text.out;
    EXPECT_TRUE(has(text.out, "lattice             turned 10 degrees against the axes: 7 x 7 x 7 planes, steps 10 10 10"))
        << text.out;
    // X' is (cos 10, sin 10, 0) and Y' is (-sin 10, cos 10, 0), the directions into which turned()
    // carries the X and Y axes.
    EXPECT_TRUE(has(text.out, "lattice axes        X' 0.984808 0.173648 0, Y' -0.173648 0.984808 0, Z' 0 0 1\n"))
        << text.out;
    EXPECT_FALSE(has(text.err, "no complete grid cell")) << text.err;

    const tool_run::Result json =
        tool_run::varnholt({"info", grid, "--units", "degrees", "--format", "json"}, "turned-info-json");
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json j = nlohmann::json::parse(json.out);
    EXPECT_EQ(j["grid_cells"], 216);
    EXPECT_NEAR(j["turned_lattice"]["degrees"].get<double>(), 10, 1e-4);
    // The Y component of X', which is sin 10 degrees; its sign also fixes the direction of the
    // turn.
    EXPECT_NEAR(j["turned_lattice"]["axes"][0][1].get<double>(), 0.173648, 1e-5);
    EXPECT_EQ(j["turned_lattice"]["Y"]["planes"], 7);

    // Along the axes there is no turned lattice.
    const tool_run::Result along = tool_run::varnholt(
        {"info", tool_run::example("grid.calib"), "--units", "degrees", "--format", "json"}, "turned-info-along");
    ASSERT_EQ(along.status, 0) << along.err;
    // On a json object that is not const, operator[] gives null for an absent key, so this holds
    // whether the entry is null or left out.
    EXPECT_TRUE(nlohmann::json::parse(along.out)["turned_lattice"].is_null());
}

TEST(ToolTurnedGrid, CompareCorrectsAsOnTheGridAlongTheAxes)
{
    auto rows_of = [](const std::string &grid, const std::string &test, const std::string &tag) {
        const tool_run::Result r =
            tool_run::varnholt({"compare", grid, test, "--units", "degrees", "--format", "csv"}, tag);
        EXPECT_EQ(r.status, 0) << r.err;
        return tool_run::csv_rows(r.out);
    };
    auto along = rows_of(tool_run::example("grid.calib"), tool_run::example("test.calib"), "turned-along");
    for (const bool about_x : {false, true}) {
        // The two turns differ in axis, size and sign; the one about X also tilts the planes of
        // constant Z, which the one about Z leaves level.
        const double degrees = about_x ? -25 : 10;
        const std::string tag = about_x ? "turned-x" : "turned-z";
        // Grid and test set get the same turn, so each test position keeps its place within its
        // cell and the errors can be compared with those along the axes.
        auto turned_rows = rows_of(turned(tool_run::example("grid.calib"), tag + "-grid.calib", degrees, about_x),
                                   turned(tool_run::example("test.calib"), tag + "-test.calib", degrees, about_x), tag);
        for (const char *config : {"ITP weights 1 (linear)", "ITP weights 2 (quadratic)", "ITP weights 3 (logarithmic)"}) {
            auto &row = turned_rows[config];
            // Checked before the figures are parsed, because std::stod throws on an empty field.
            ASSERT_EQ(row["built"], "1") << config;
            for (const char *figure : {"test_position_mean", "test_rotation_deg_mean"}) {
                const double got = std::stod(row[figure]), expected = std::stod(along[config][figure]);
                // The tolerance is 1% of the expected figure, so an expected error of 0.05 may
                // differ by 0.0005.
                EXPECT_NEAR(got, expected, 0.01 * expected) << config << " " << figure << " turned " << degrees;
            }
        }
    }
}

}  // namespace

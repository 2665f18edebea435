// The warnings of the varnholt commands about the data they read: one line
// each on standard error naming the file, the exit status unchanged, and
// info listing them too.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "tool_run.h"

namespace {

using testing_support::data_path;
using testing_support::read_text;
using testing_support::write_temp_file;
using tool_run::has;

// Every command that reads a calibration or test file warns of angles in
// the other unit, naming the file, and still succeeds.
TEST(ToolWarnings, EveryCommandWarnsOfAnglesInTheOtherUnit)
{
    const std::string grid = data_path("tools/grid-deg.calib");
    const std::string test = data_path("tools/test-deg.calib");
    const std::string svg = testing_support::temp_path("units.svg");
    const std::vector<std::vector<std::string>> commands{
        {"info", grid},
        {"compare", grid, test},
        {"report", "itp", grid, test, "--weights", "1"},
        {"report", "fit", grid, test, "--order", "2"},
        {"plot", "fit", grid, test, "--order", "2", "--output", svg},
        {"correct", "itp", grid, "--weights", "1"},
        {"correct", "fit", grid, "--order", "2"},
    };
    for (std::vector<std::string> args : commands) {
        args.insert(args.end(), {"--units", "radians"});
        const tool_run::Result r = tool_run::varnholt(args, "units-" + args[0]);
        EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
        EXPECT_TRUE(has(r.err, "varnholt: warning: " + grid +
                                   ": angles read as radians reach 90, more than 2 pi"))
            << args[0] << ": " << r.err;
        if (args[0] == "compare" || args[0] == "report" || args[0] == "plot") {
            EXPECT_TRUE(has(r.err, "varnholt: warning: " + test + ": angles read as radians"))
                << args[0] << ": " << r.err;
        }
        EXPECT_TRUE(tool_run::only_warnings(r.err)) << r.err;
    }
}

struct CountCase {
    const char *name;
    const char *count;     // the first line of the file
    const char *extra;     // appended after the three entries
    const char *expected;  // on standard error
};

void PrintTo(const CountCase &c, std::ostream *os) { *os << c.name; }

class ToolCountWarnings : public ::testing::TestWithParam<CountCase> {};

TEST_P(ToolCountWarnings, SayHowTheCountWasRead)
{
    const CountCase &c = GetParam();
    const std::string path = write_temp_file(
        std::string("count-") + c.name + ".calib",
        std::string(c.count) + "\n" +
            "0 0 0 0 0 0 0 0 0 0 0 0\n"
            "1 0 0 0 0 0 1 0 0 0 0 0\n"
            "0 1 0 0 0 0 0 1 0 0 0 0\n" +
            c.extra);
    const tool_run::Result r =
        tool_run::varnholt({"info", path, "--units", "radians"}, std::string("count-") + c.name);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "varnholt: warning: " + path + c.expected)) << r.err;
    // info lists the warnings in its own output as well.
    EXPECT_TRUE(has(r.out, "  " + path + c.expected)) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolCountWarnings,
    ::testing::Values(
        CountCase{"smaller", "2", "",
                  ":4: the file declares 2 entries but holds 12 more numbers (1 more entries) "
                  "after them, which the reader ignores; to use them, write the count as 3"},
        CountCase{"smaller_text", "3", "end of data\n",
                  ":5: the file declares 3 entries but holds text ('end') after them"},
        CountCase{"decimal", "3.0", "0 0 0 0 0 0 0 0 0 0 0 0\n",
                  ":1: the entry count '3.0' is not a plain integer: the reader takes 3 and "
                  "the first entry begins with '.0', so every entry is shifted by one number"},
        CountCase{"octal", "03", "", ":1: the entry count '03' is read as octal"},
        CountCase{"hexadecimal", "0x3", "", ":1: the entry count '0x3' is read as hexadecimal: 3 entries"}),
    [](const ::testing::TestParamInfo<CountCase> &info) { return std::string(info.param.name); });

// True positions jittered by less than the corner tolerance give cells of no
// volume; the warning says how far they are from the lattice and names snap.
TEST(ToolWarnings, JitteredGridCellsHaveNoVolume)
{
    const std::string jittered =
        tool_run::rewritten(tool_run::example("grid.calib"), "warn-jittered.calib", 0.005);
    const tool_run::Result r = tool_run::varnholt(
        {"compare", jittered, tool_run::example("test.calib"), "--units", "degrees"}, "warn-jitter");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "varnholt: warning: " + jittered + ": all 343 grid cells have no volume"))
        << r.err;
    EXPECT_TRUE(has(r.err, "close to a lattice (steps X 10, Y 10, Z 10) but not on it, up to 0.00"))
        << r.err;
    EXPECT_TRUE(has(r.err, "'varnholt snap'")) << r.err;
    EXPECT_TRUE(has(r.out, "ITP weights 2 (quadratic)")) << r.out;
    EXPECT_TRUE(has(r.out, "cells of no volume")) << r.out;

    const tool_run::Result info =
        tool_run::varnholt({"info", jittered, "--units", "degrees"}, "warn-jitter-info");
    EXPECT_TRUE(has(info.out, "lattice             7 x 7 x 7 planes")) << info.out;
    EXPECT_TRUE(has(info.out, "warnings            1\n")) << info.out;
}

TEST(ToolWarnings, ScatteredPositionsAreNoGrid)
{
    const tool_run::Result r = tool_run::varnholt(
        {"compare", tool_run::example("test.calib"), tool_run::example("grid.calib"), "--units", "degrees"},
        "warn-scattered");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "test.calib: all 300 grid cells have no volume")) << r.err;
    EXPECT_TRUE(has(r.err, "the true positions are not on a grid")) << r.err;
}

// Positions so small that even at the largest tolerance scale (2^64) the
// absolute rank tolerance rejects the higher orders. (Metres are met by the
// scale: a copy of the grid in metres fits every order the grid does.)
TEST(ToolWarnings, NamesTheComponentsAnOrderLeavesUncorrected)
{
    const std::string metres = tool_run::rewritten(tool_run::example("grid.calib"), "warn-metres.calib", 0, 1e-25);
    const tool_run::Result r = tool_run::varnholt(
        {"correct", "fit", metres, "--order", "5", "--units", "degrees", "--input", "/dev/null"},
        "warn-metres");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, metres + ": FIT order 5 leaves X, Y, Z, AZ, EL, RL uncorrected"))
        << r.err;
    EXPECT_TRUE(has(r.err, "millimetres")) << r.err;
    const tool_run::Result mm = tool_run::varnholt(
        {"correct", "fit", tool_run::example("grid.calib"), "--order", "5", "--units", "degrees", "--input",
         "/dev/null"},
        "warn-millimetres");
    EXPECT_EQ(mm.err, "");
}

// Values that are not finite are named by every command. One measured value
// that is not a number leaves every component of the fit uncorrected; the
// warning names that entry, not the unit. info lists the
// not-finite true coordinates once, and its measured box is that of the
// values that are numbers, also when the first entry's is not.
TEST(ToolWarnings, NamesTheEntryThatIsNotANumber)
{
    // Entry 1's measured X and entry 5's true X.
    std::istringstream lines(read_text(tool_run::example("grid.calib")));
    std::string line, text;
    for (int n = 0; std::getline(lines, line); ++n) {
        if (n == 1 || n == 5) {
            std::istringstream words(line);
            std::vector<std::string> fields;
            for (std::string word; words >> word;)
                fields.push_back(word);
            fields[n == 1 ? 6 : 0] = n == 1 ? "nan" : "inf";
            line.clear();
            for (const std::string &field : fields)
                line += field + " ";
        }
        text += line + "\n";
    }
    const std::string path = write_temp_file("warn-not-finite.calib", text);
    const tool_run::Result r = tool_run::varnholt({"info", path, "--units", "degrees"}, "warn-not-finite");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, path + ": FIT order 3 leaves X, Y, Z, AZ, EL, RL uncorrected")) << r.err;
    EXPECT_TRUE(has(r.err, "entry 1 (line 2) holds a value that is infinite or not a number")) << r.err;
    EXPECT_FALSE(has(r.err, "do not determine")) << r.err;
    const size_t first = r.out.find("\nnot finite ");
    ASSERT_NE(first, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\nnot finite ", first + 1), std::string::npos) << r.out;
    EXPECT_TRUE(has(r.out, "X true / measured   -30 to 30 / -31.652 to 31.2382\n")) << r.out;
    // Every command that reads the file says so.
    const tool_run::Result c = tool_run::varnholt(
        {"correct", "itp", path, "--weights", "1", "--units", "degrees", "--input", "/dev/null"},
        "warn-not-finite-correct");
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.err, "varnholt: warning: " + path +
                         ": 2 entries hold a value that is infinite or not a number (the first: entry 1, line 2)\n");
}

// The 4 x 3 x 3 grid supports order 2; compare marks the orders above it.
TEST(ToolWarnings, MarksOrdersAboveWhatTheGridSupports)
{
    const tool_run::Result r = tool_run::varnholt(
        {"compare", data_path("tools/grid-deg.calib"), data_path("tools/test-deg.calib"),
         "--units", "degrees"},
        "warn-order");
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    int marked = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("FIT order ", 0) != 0)
            continue;
        const bool above = has(line, "order above grid");
        EXPECT_EQ(above, line.rfind("FIT order 2", 0) != 0) << line;
        marked += above;
    }
    EXPECT_EQ(marked, 5) << r.out;
    EXPECT_TRUE(has(r.err, "FIT orders 3, 4, 5, 6 and 7 are higher than the grid supports "
                           "(distinct true coordinates: X 4, Y 3, Z 3)"))
        << r.err;
    const tool_run::Result one = tool_run::varnholt(
        {"correct", "fit", data_path("tools/grid-deg.calib"), "--order", "3", "--units",
         "degrees", "--input", "/dev/null"},
        "warn-order-one");
    EXPECT_TRUE(has(one.err, "FIT order 3 is higher than the grid supports (distinct true "
                             "coordinates: Y 3, Z 3)"))
        << one.err;
    const tool_run::Result fine = tool_run::varnholt(
        {"correct", "fit", data_path("tools/grid-deg.calib"), "--order", "2", "--units",
         "degrees", "--input", "/dev/null"},
        "warn-order-fine");
    EXPECT_EQ(fine.err, "");
}

// A polynomial extrapolates without limit: correct counts the poses outside
// the box of the measured calibration positions, and --inside flags them.
TEST(ToolWarnings, CountsAndFlagsPosesOutsideTheCalibrationBox)
{
    const std::string poses = write_temp_file(
        "outside.txt", "500 500 500 0 0 0\n0 0 30 0 0 0 rest\n# note\n-40 0 30 1 2 3\n");
    const tool_run::Result r = tool_run::varnholt(
        {"correct", "fit", tool_run::example("grid.calib"), "--order", "7", "--units", "degrees", "--input",
         poses, "--inside"},
        "warn-outside");
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<std::string> flags;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string w[7];
        for (std::string &x : w)
            words >> x;
        if (line[0] != '#')
            flags.push_back(w[6]);
    }
    EXPECT_EQ(flags, (std::vector<std::string>{"0", "1", "0"})) << r.out;
    EXPECT_TRUE(has(r.err, poses + ": 2 of 3 poses lie outside the box of the measured positions of "))
        << r.err;
}

// --strict: the first warning ends the command with status 1 after it is
// printed, and an output file keeps what it held; without a warning the
// command runs as without the option.
TEST(ToolWarnings, StrictMakesTheFirstWarningFatal)
{
    const std::string output = write_temp_file("strict-output.txt", "earlier\n");
    const std::string grid = data_path("tools/grid-deg.calib");
    struct Case {
        const char *units;
        int status;
    };
    for (const Case c : {Case{"radians", 1}, Case{"degrees", 0}}) {
        const tool_run::Result r = tool_run::varnholt(
            {"correct", "itp", grid, "--weights", "1", "--units", c.units, "--input", "/dev/null", "--output",
             output, "--strict"},
            std::string("strict-") + c.units);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status != 0) {
            EXPECT_EQ(r.err, "varnholt: warning: " + grid +
                                 ": angles read as radians reach 90, more than 2 pi: the file probably holds "
                                 "degrees (--units degrees)\nvarnholt: stopped at the warning above (--strict)\n");
            EXPECT_EQ(read_text(output), "earlier\n");
        } else {
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(read_text(output), "");
        }
    }
    const tool_run::Result help = tool_run::varnholt({"compare", "--help"}, "strict-help");
    EXPECT_TRUE(has(help.out, "--strict")) << help.out;
}

// A mistyped angle far beyond any tracker's range is named by every
// command, with its entry and line, in the file's unit.
TEST(ToolWarnings, NamesAnAngleBeyondOneTurn)
{
    const std::string path = write_temp_file("wild-angle.calib", "3\n"
                                                                 "0 0 0 10 20 30 0 0 0 10 20 30\n"
                                                                 "\n"
                                                                 "1 0 0 10 20 30 1 0 0 100000 20 30\n"
                                                                 "0 1 0 10 20 30 0 1 0 -400 20 30\n");
    const std::string expected = "varnholt: warning: " + path +
                                 ": 2 entries hold an angle beyond one turn, out of any tracker's range (the first: "
                                 "entry 2, line 4: measured AZ 100000 degrees)\n";
    const std::vector<std::vector<std::string>> commands{
        {"correct", "itp", path, "--weights", "1"}, {"correct", "fit", path, "--order", "1"}, {"correct", "sct", path}};
    for (std::vector<std::string> args : commands) {
        const std::string kind = args[1];
        args.insert(args.end(), {"--units", "degrees", "--input", "/dev/null"});
        const tool_run::Result r = tool_run::varnholt(args, "wild-" + kind);
        EXPECT_EQ(r.err.substr(0, expected.size()), expected) << kind << ": " << r.err;
    }
}

}  // namespace

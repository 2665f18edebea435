// varnholt correct: poses through the library's models, angles converted as
// the plug-in converts them, the host's other fields passed through.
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

// One run of the tool and the file its output must equal.
struct CorrectCase {
    const char *name;
    // These words go directly after "correct", ahead of the calibration path, so the kind must
    // come first and its options after it.
    std::vector<std::string> model;  // kind and its option
    const char *expected;            // file of reference/expected
};

// Google Test finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of CorrectCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const CorrectCase &c, std::ostream *os)
{
    *os << c.name;
}

// Carries no state of its own; it ties the test below to the list of cases, and each case becomes
// a test with its own name.
class ToolCorrectReference : public ::testing::TestWithParam<CorrectCase> {};

// The reference poses are radians while the calibration file holds degrees.
TEST_P(ToolCorrectReference, MatchesTheExpectedCorrections)
{
    const CorrectCase &c = GetParam();
    std::vector<std::string> args{"correct"};
    args.insert(args.end(), c.model.begin(), c.model.end());
    // Two units are given because the files differ: "--units" is for the calibration file,
    // "--pose-units" for the poses. With the first alone the radians would be taken in the wrong
    // unit.
    args.insert(args.end(), {data_path("reference/grid-deg.calib"), "--units", "degrees",
                             "--pose-units", "radians", "--input",
                             data_path("reference/poses-rad.txt")});
    const tool_run::Result r = tool_run::varnholt(args, std::string("correct-") + c.name);
    EXPECT_EQ(r.status, 0) << r.err;
    // Polynomial models warn of the test poses outside the calibration box.
    EXPECT_TRUE(tool_run::only_warnings(r.err)) << r.err;
    // Compares the whole output as text, so line order, spacing and every printed digit count, not
    // just the values.
    EXPECT_EQ(r.out, read_text(data_path(std::string("reference/expected/") + c.expected)));
}

// The ITP cases ask for "--inside", so their expected files carry the flag, while the FIT cases do
// without it. The name of a case becomes part of the test name, where Google Test accepts only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Models, ToolCorrectReference,
    ::testing::Values(
        CorrectCase{"itp_linear", {"itp", "--weights", "1", "--inside"}, "correct-itp-1001.txt"},
        CorrectCase{"itp_quadratic", {"itp", "--weights", "2", "--inside"}, "correct-itp-1002.txt"},
        CorrectCase{"itp_logarithmic", {"itp", "--weights", "3", "--inside"}, "correct-itp-1003.txt"},
        CorrectCase{"fit_order0", {"fit", "--order", "0"}, "correct-fit-0.txt"},
        CorrectCase{"fit_order2", {"fit", "--order", "2"}, "correct-fit-2.txt"},
        CorrectCase{"fit_order7", {"fit", "--order", "7"}, "correct-fit-7.txt"}),
    [](const auto &info) { return std::string(info.param.name); });

// The plug-in's output for the reference records, without its own messages.
std::string filter_records(const std::string &expected_file)
{
    // Lines that contain "alibration filter" are the messages. The first letter is left out so
    // that both "Calibration" and "calibration" match. The other lines keep their order and get a
    // line end each, to compare with the tool's output as a whole.
    std::string records;
    for (const std::string &line : testing_support::read_lines(data_path(expected_file)))
        if (line.find("alibration filter") == std::string::npos)
            records += line + "\n";
    return records;
}

// Here the records are in degrees like the calibration file, so "--units" alone covers both.
// "--inside" is left out because the records of the plug-in have no such flag to compare with.
TEST(ToolCorrectDegrees, AgreesWithThePlugIn)
{
    const std::string calib = data_path("reference/grid-deg.calib");
    const std::string records = data_path("reference/records-deg.txt");
    const tool_run::Result itp = tool_run::varnholt(
        {"correct", "itp", calib, "--weights", "2", "--units", "degrees", "--input", records},
        "degrees-itp");
    EXPECT_EQ(itp.status, 0) << itp.err;
    EXPECT_EQ(itp.out, filter_records("reference/expected/filter-ITP-2.txt"));
    const tool_run::Result fit = tool_run::varnholt(
        {"correct", "fit", calib, "--order", "4", "--units", "degrees", "--input", records},
        "degrees-fit");
    EXPECT_EQ(fit.status, 0) << fit.err;
    EXPECT_EQ(fit.out, filter_records("reference/expected/filter-FIT-4.txt"));
}

// One configuration, in terms that serve both programs: the plug-in takes the procedure and number
// as they are, and the test translates them into the tool's own words.
struct PlugInCase {
    const char *name;
    const char *procedure;  // the plug-in's first word
    // The weights for ITP and the order for FIT. For SCT it goes to the plug-in only; the tool's
    // command has no place for it.
    int number;
};

void PrintTo(const PlugInCase &c, std::ostream *os)
{
    *os << c.name;
}

// Shared by two lists of cases, one of which exists only in builds with SCT.
class ToolCorrectPlugIn : public ::testing::TestWithParam<PlugInCase> {};

// The example stream (host fields after the six numbers) through the real
// plug-in in filter-host and through the tool: the same records, every digit.
TEST_P(ToolCorrectPlugIn, GivesTheRecordsOfFilterHost)
{
    const PlugInCase &c = GetParam();
    const std::string calib = tool_run::example("grid.calib");
    const std::string records = tool_run::example("records.txt");
    const std::string number = std::to_string(c.number);
    // The name of the case is part of the file name, so cases that run at the same time do not
    // overwrite each other's records.
    const std::string filtered = testing_support::temp_path(std::string("host-") + c.name + ".txt");
    // The host's own options come first, then the path of the plug-in, then the words meant for
    // the plug-in: procedure, number, calibration file and unit.
    const tool_run::Result host = tool_run::run(
        "filter-host",
        {"--input", records, "--output", filtered, testing_support::plugin_path(),
         c.procedure, number, calib, "DEGREES"},
        std::string("host-") + c.name);
    // Ends the test if the host failed, since the records file read at the end might then be
    // missing or incomplete.
    ASSERT_EQ(host.status, 0) << host.err;
    // The conversion to std::string is needed: comparing the char pointers directly would compare
    // addresses, not text.
    const bool itp = std::string(c.procedure) == "ITP", sct = std::string(c.procedure) == "SCT";
    std::vector<std::string> words = {"correct", itp ? "itp" : "fit", calib, itp ? "--weights" : "--order", number,
                                      "--units", "degrees", "--input", records};
    if (sct) words = {"correct", "sct", calib, "--units", "degrees", "--input", records};
    const tool_run::Result tool = tool_run::varnholt(words, std::string("tool-") + c.name);
    EXPECT_EQ(tool.status, 0) << tool.err;
    EXPECT_EQ(tool.out, read_text(filtered));
}

INSTANTIATE_TEST_SUITE_P(Configurations, ToolCorrectPlugIn,
                         ::testing::Values(PlugInCase{"itp_linear", "ITP", 1},
                                           PlugInCase{"itp_logarithmic", "ITP", 3},
                                           PlugInCase{"fit_order2", "FIT", 2},
                                           PlugInCase{"fit_order7", "FIT", 7}),
                         [](const auto &info) { return std::string(info.param.name); });

#if defined(VARNHOLT_HAS_SCT)
// A second list for the same fixture needs a prefix of its own, as Google Test builds the test
// names from it.
INSTANTIATE_TEST_SUITE_P(Scattered, ToolCorrectPlugIn, ::testing::Values(PlugInCase{"sct", "SCT", 1}),
                         [](const auto &info) { return std::string(info.param.name); });

// Points in one plane: the model corrects nothing, and the tool says so
// while it gives back the measured positions.
TEST(ToolCorrectScattered, SaysWhenThePointsSpanLessThanThreeDimensions)
{
    // The count on the first line covers the six points of the loop and the repeated one added
    // after it. It must change along with them.
    std::string text = "7\n";
    for (int i = 0; i < 6; ++i) {
        // Integer division lays the points out in two rows of three: i = 4 gives x = 1, y = 1. The
        // height is 5 in the first half of every entry and 5.5 in the second, so both sets of
        // points are flat.
        const float x = static_cast<float>(i % 3), y = static_cast<float>(i / 3);
        char line[200];
        std::snprintf(line, sizeof line, "%g %g 5 0 0 0 %g %g 5.5 1 2 3\n", x, y, x + 0.1, y);
        text += line;
    }
    // Its second position is 0.104 against 0.1 for the first point, a distance of 0.004. This is
    // the one entry of seven that the message below says is left out.
    text += "0 0 5 0 0 0 0.104 0 5.5 1 2 3\n";  // the first point again, within 0.01
    const std::string calib = testing_support::write_temp_file("plane.calib", text);
    const std::string poses = testing_support::write_temp_file("plane-poses.txt", "0.5 0.5 5 10 20 30\n");
    const tool_run::Result r = tool_run::varnholt(
        {"correct", "sct", calib, "--units", "degrees", "--inside", "--input", poses}, "sct-plane");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("span less than three dimensions"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 of 7 entries are left out"), std::string::npos) << r.err;
    // rfind with start 0 matches only at the very beginning, so the output must open with the
    // position exactly as it was given.
    EXPECT_EQ(r.out.rfind("0.5 0.5 5 ", 0), 0u) << r.out;
    // The last field comes from "--inside"; the line must end in 0 although x and y lie among the
    // points.
    EXPECT_NE(r.out.find(" 0\n"), std::string::npos) << r.out;
}
#endif

// Host fields after the six numbers follow the corrected values (and the
// inside flag); comments and blank lines pass; a malformed line is named,
// passed through unchanged, and the run ends with status 3.
TEST(ToolCorrectStream, PassesFieldsThroughAndReportsMalformedLines)
{
    const std::string input = write_temp_file(
        "stream-in.txt",
        "# sensor log\n"
        "40.8075 15.4748 -22.7000 31.649 -12.557 18.829 sensor=1 t=0.25\n"
        "\n"
        "40.8075 15.4748 three 31.649 -12.557 18.829\n"
        "40.8075 15.4748 -22.7000 31.649 -12.557\n"
        "40.8075 15.4748 -22.7000 31.649 -12.557 18.829\n");
    const tool_run::Result r = tool_run::varnholt(
        {"correct", "itp", data_path("reference/grid-deg.calib"), "--weights", "2", "--units",
         "degrees", "--inside", "--input", input},
        "stream");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find(input + ":4: does not start with six numbers"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(input + ":5: does not start with six numbers"), std::string::npos) << r.err;
    // Index 1 takes the second line of the expected file, which holds the corrected values for
    // this pose. They do not depend on the host fields, so the same text serves both good records.
    const std::string corrected =
        testing_support::read_lines(data_path("reference/expected/filter-ITP-2.txt"))[1];
    // This pose lies outside the grid: inside flag 0.
    EXPECT_EQ(r.out, "# sensor log\n" + corrected + " 0 sensor=1 t=0.25\n" +
                         "\n"
                         "40.8075 15.4748 three 31.649 -12.557 18.829\n"
                         "40.8075 15.4748 -22.7000 31.649 -12.557\n" +
                         corrected + " 0\n");
}

}  // namespace

#if !defined(_WIN32)
// From a pipe that stays open, each record's corrected line comes out as soon
// as the record is in, the same as from a file; nothing waits for more input.
TEST(ToolCorrectStream, WritesEachRecordOfAPipeBeforeTheInputEnds)
{
    const std::string calib = tool_run::example("grid.calib");
    // A single record with its line end. The same text goes into the file for the complete run and
    // into the open pipe, so the two results can be compared.
    const std::string records = testing_support::read_lines(tool_run::example("records.txt")).front() + "\n";
    const std::string input = write_temp_file("one-record.txt", records);
    struct Run {
        const char *program;
        std::vector<std::string> args;
    };
    // None of these commands names an input file, so the records have to come through standard
    // input. Both model kinds and the host with the plug-in are covered, with and without the
    // inside flag.
    const Run runs[] = {
        {"varnholt", {"correct", "itp", calib, "--weights", "2", "--units", "degrees"}},
        {"varnholt", {"correct", "fit", calib, "--order", "3", "--units", "degrees", "--inside"}},
        {"filter-host", {testing_support::plugin_path(), "ITP", "2", calib, "DEGREES"}},
    };
    for (const Run &run : runs) {
        // The parentheses make a std::string first; without them two char pointers would be added,
        // which does not compile.
        SCOPED_TRACE(run.program + (" " + run.args[0]));
        const tool_run::Result whole = tool_run::run(run.program, run.args, "one-record", input);
        ASSERT_EQ(whole.status, 0) << whole.err;
        // The record's line among the plug-in's messages.
        std::string corrected;
        // Keeps the last line that is not a message. With one record in the input that is its
        // corrected line, and for the tool itself it is the only line expected.
        std::istringstream lines(whole.out);
        for (std::string line; std::getline(lines, line);)
            if (line.find("alibration filter") == std::string::npos) corrected = line + "\n";
        // An empty text would be found in any output, and the check below would pass without
        // proving anything.
        ASSERT_NE(corrected, "");
        // The corrected line is searched for, not compared with the whole, because the plug-in's
        // messages may surround it.
        const std::string streamed = tool_run::output_while_input_open(run.program, run.args, records, corrected);
        EXPECT_NE(streamed.find(corrected), std::string::npos) << streamed;
    }
}
#endif

// Many threads write what one writes, byte for byte, for every model kind.
TEST(ToolCorrectThreads, WriteTheSameBytesAsOne)
{
    const std::string calib = tool_run::example("grid.calib");
    const std::string poses = testing_support::temp_path("threads-poses.txt");
    // The seed fixes the poses, so a failure can be repeated with the same input. "--format
    // stream" writes them in the form that correct reads.
    const tool_run::Result made = tool_run::varnholt(
        {"generate", "--counts", "5,5,5", "--random", "30000", "--format", "stream", "--seed", "4", "--output", poses},
        "threads-generate");
    ASSERT_EQ(made.status, 0) << made.err;
    std::vector<std::vector<std::string>> models = {{"itp", "--weights", "3", "--inside"},
                                                    {"fit", "--order", "5", "--inside"}};
#if defined(VARNHOLT_HAS_SCT)
    models.push_back({"sct", "--inside"});
#endif
    for (const std::vector<std::string> &model : models) {
        SCOPED_TRACE(model[0]);
        // The run without "--threads" is the reference; the others add just that option to the
        // same words, so nothing else can account for a difference.
        std::vector<std::string> args{"correct"};
        args.insert(args.end(), model.begin(), model.end());
        args.insert(args.end(), {calib, "--units", "degrees", "--input", poses});
        const tool_run::Result one = tool_run::varnholt(args, "threads-one");
        ASSERT_EQ(one.status, 0) << one.err;
        // 30000 poses at more than 33 bytes a line exceed a million bytes. The check keeps a short
        // or empty output from making the comparisons below trivially true.
        ASSERT_GT(one.out.size(), 1000000u);
        for (const char *threads : {"0", "3"}) {
            std::vector<std::string> more = args;
            more.insert(more.end(), {"--threads", threads});
            const tool_run::Result many = tool_run::varnholt(more, "threads-many");
            EXPECT_EQ(many.status, 0) << many.err;
            // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts, over a million
            // bytes each, on failure. The error output has to match as well: warnings must not be
            // repeated or reordered by the number of threads.
            EXPECT_TRUE(many.out == one.out) << "--threads " << threads;
            EXPECT_EQ(many.err, one.err);
        }
    }
}

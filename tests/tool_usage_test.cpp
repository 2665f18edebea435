// varnholt's exit statuses and messages: 2 for a wrong command line, 1 for a
// file or data that lets the command down (the message names the file and,
// for data, the line), 0 with --help.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "tool_run.h"
#include "varnholt_version.h"

namespace {

using testing_support::data_path;
using testing_support::temp_path;
using testing_support::write_temp_file;

// Each row describes one run of the program. expand turns its args into real paths,
// tool_run::varnholt runs them, and GiveTheStatusAndMessage compares the exit status and looks for
// message inside standard error. The message is a fragment, so a row can pin the whole wording or
// just the option that must be named. It may hold placeholders too, but only those listed in the
// loop of that test are replaced there.
struct ErrorCase {
    const char *name;
    std::vector<std::string> args;  // "@GRID", "@TEST", "@NAME" are replaced below
    int status;
    const char *message;  // expected on standard error
};

// An argument is replaced only when it equals a placeholder as a whole; anything else, such as
// "--units", passes through unchanged. A case with a placeholder in its message calls this twice,
// once for the argument and once for the expected text, so every branch must give the same path
// each time. Fixed file names and contents ensure that, and writing the file again does no harm.
std::string expand(const std::string &arg)
{
    if (arg == "@GRID")
        return data_path("tools/grid-deg.calib");
    if (arg == "@TEST")
        return data_path("tools/test-deg.calib");
    // Nothing here creates this file, and the cases that expect "cannot open" depend on that.
    if (arg == "@MISSING")
        return temp_path("no-such-file.calib");
    if (arg == "@BADCOUNT")
        return write_temp_file("bad-count.calib", "\n  twelve\n1 2 3 4 5 6 7 8 9 10 11 12\n");
    // This is a well-formed integer, so it reaches the "invalid entry count" message and not the
    // one for a word that is no number.
    if (arg == "@NEGATIVE")
        return write_temp_file("negative.calib", "-3\n");
    if (arg == "@EMPTYSET")
        return write_temp_file("no-entry.calib", "2\n1 2 3 4 5 6\n7 8 9 ten\n");
    if (arg == "@ZERO")
        return write_temp_file("zero.calib", "0\n");
    // The parent directory is absent, so the output file cannot be created.
    if (arg == "@NODIR")
        return temp_path("no-such-dir/out.txt");
    if (arg == "@GARBAGE")
        return data_path("bad/garbage.bin");
    return arg;
}

// GoogleTest finds this overload through the namespace of ErrorCase, so it has to stay beside the
// type. Failure output then shows the case name and not a dump of the object.
void PrintTo(const ErrorCase &c, std::ostream *os)
{
    *os << c.name;
}

class ToolErrors : public ::testing::TestWithParam<ErrorCase> {};

// The checks are all EXPECT, so one run reports a wrong status, message and output together.
TEST_P(ToolErrors, GiveTheStatusAndMessage)
{
    const ErrorCase &c = GetParam();
    std::vector<std::string> args;
    std::string expected = c.message;
    for (const std::string &arg : c.args)
        args.push_back(expand(arg));
    // In a message the placeholder sits inside a longer text, so it is searched for, unlike in
    // expand. "varnholt: @ZERO:1: the file" has its five characters "@ZERO" replaced by the path,
    // and ":1:" stays behind it. Only the first occurrence of each is replaced. A new placeholder
    // used in a message must be added both here and in expand, otherwise it stays literal and the
    // search fails.
    for (const char *place : {"@MISSING", "@BADCOUNT", "@NEGATIVE", "@EMPTYSET", "@ZERO", "@NODIR", "@GARBAGE"}) {
        const size_t at = expected.find(place);
        if (at != std::string::npos)
            expected.replace(at, std::string(place).size(), expand(place));
    }
    const tool_run::Result r = tool_run::varnholt(args, std::string("error-") + c.name);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(expected), std::string::npos)
        << "expected '" << expected << "' in:\n"
        << r.err;
    // Standard output must stay empty on failure, so that a reader of it never takes an error text
    // or a partial result for data.
    EXPECT_EQ(r.out, "");
    // Every message names the program, the parser's own ones too.
    EXPECT_EQ(r.err.rfind("varnholt: ", 0), 0u) << r.err;
}

// The lambda at the end makes the case name part of the test name, so names must be unique and
// hold only letters, digits and underscores. The rows also guard the boundary between the
// statuses: a missing option value or a bad range is 2 even when the files are good, while an
// unreadable file is 1 although the command line is right. The /dev/zero row needs the size limit
// to end at all, since that input has no end.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolErrors,
    ::testing::Values(
        // Usage errors: status 2.
        ErrorCase{"no_command", {}, 2, "varnholt: a command is required (expected generate, info, correct, report, compare, plot, snap, build, export, import, pair, register)"},
        ErrorCase{"unknown_command", {"calibrate"}, 2, "varnholt: unknown command 'calibrate' (expected generate, info, correct, report, compare, plot, snap, build, export, import, pair, register)"},
        ErrorCase{"unknown_model_kind", {"report", "grid", "@GRID"}, 2, "varnholt: unknown command 'grid' (expected itp, fit, sct)"},
        ErrorCase{"report_without_kind", {"report"}, 2, "varnholt: 'report' needs a command word (expected itp, fit, sct)"},
        ErrorCase{"report_without_test", {"report", "fit", "@GRID", "--order", "2", "--units", "degrees"}, 2, "TEST is required"},
        ErrorCase{"report_itp_without_weights", {"report", "itp", "@GRID", "@TEST", "--units", "degrees"}, 2, "--weights is required"},
        ErrorCase{"weights_out_of_range", {"report", "itp", "@GRID", "@TEST", "--weights", "4", "--units", "degrees"}, 2, "--weights"},
        ErrorCase{"order_out_of_range", {"report", "fit", "@GRID", "@TEST", "--order", "8", "--units", "degrees"}, 2, "--order"},
        ErrorCase{"order_negative", {"report", "fit", "@GRID", "@TEST", "--order", "-1", "--units", "degrees"}, 2, "varnholt: --order: Value -1 not in range 0 to 7"},
        ErrorCase{"correct_weights_zero", {"correct", "itp", "@GRID", "--weights", "0", "--units", "degrees"}, 2, "varnholt: --weights: Value 0 not in range 1 to 3"},
        ErrorCase{"unknown_option", {"report", "fit", "@GRID", "@TEST", "--order", "3", "--units", "degrees", "--bogus"}, 2, "varnholt: The following argument was not expected: --bogus"},
        ErrorCase{"order_not_a_number", {"correct", "fit", "@GRID", "--order", "two", "--units", "degrees"}, 2, "--order"},
        ErrorCase{"units_missing", {"info", "@GRID"}, 2, "varnholt: --units is required"},
        ErrorCase{"units_unknown", {"info", "@GRID", "--units", "grads"}, 2, "varnholt: --units: grads not in {degrees,radians}"},
        ErrorCase{"format_unknown", {"info", "@GRID", "--units", "degrees", "--format", "xml"}, 2, "varnholt: --format: xml not in {text,json,csv}"},
        ErrorCase{"format_by_number", {"info", "@GRID", "--units", "degrees", "--format", "1"}, 2, "varnholt: --format: 1 not in {text,json,csv}"},
        ErrorCase{"weights_given_to_fit", {"correct", "fit", "@GRID", "--order", "2", "--weights", "2", "--units", "degrees"}, 2, "--weights"},
        ErrorCase{"compare_one_file", {"compare", "@GRID", "--units", "degrees"}, 2, "needs a test set TEST, or --folds K"},
        ErrorCase{"compare_seed_without_folds", {"compare", "@GRID", "@TEST", "--units", "degrees", "--seed", "3"}, 2, "--seed requires --folds"},
        ErrorCase{"compare_one_fold", {"compare", "@GRID", "--units", "degrees", "--folds", "1"}, 2, "--folds"},
        ErrorCase{"generate_random_and_path", {"generate", "--random", "3", "--path", "3"}, 2, "excludes"},
        ErrorCase{"generate_shuffle_random", {"generate", "--random", "3", "--shuffle"}, 2, "excludes"},
        ErrorCase{"generate_bad_counts", {"generate", "--counts", "2,0,2"}, 2, "--counts"},
        ErrorCase{"generate_two_spacings", {"generate", "--spacing", "1,2"}, 2, "--spacing takes one value or three"},
        ErrorCase{"generate_stream_of_grid", {"generate", "--format", "stream"}, 2, "--format stream needs --random N or --path N"},
        // An option before its command words, or given to a command without it.
        ErrorCase{"option_before_command", {"--units", "degrees", "info", "@GRID"}, 2, "varnholt: --units is an option of a command: give it after the command"},
        ErrorCase{"option_before_model_kind", {"correct", "--order", "3", "fit", "@GRID", "--units", "degrees"}, 2, "varnholt: --order is an option of 'correct fit': give it after the last command word"},
        ErrorCase{"option_of_another_command", {"info", "@GRID", "--order", "3", "--units", "degrees"}, 2, "varnholt: 'info' takes no --order ('correct fit', 'report fit', 'plot fit' and 'build' do)"},
        // Failures: status 1, the file (and line) named.
        ErrorCase{"calibration_missing", {"info", "@MISSING", "--units", "degrees"}, 1, "varnholt: @MISSING: cannot open: "},
        ErrorCase{"test_missing", {"report", "fit", "@GRID", "@MISSING", "--order", "2", "--units", "degrees"}, 1, "varnholt: @MISSING: cannot open: "},
        ErrorCase{"count_not_a_number", {"compare", "@BADCOUNT", "@TEST", "--units", "degrees"}, 1, "varnholt: @BADCOUNT:2: expected the entry count, found 'twelve'"},
        ErrorCase{"count_negative", {"info", "@NEGATIVE", "--units", "radians"}, 1, "varnholt: @NEGATIVE:1: invalid entry count -3"},
        ErrorCase{"count_zero", {"info", "@ZERO", "--units", "radians"}, 1, "varnholt: @ZERO:1: the file declares no entries"},
        ErrorCase{"calibration_endless", {"info", "/dev/zero", "--units", "radians"}, 1, "varnholt: /dev/zero: larger than 256 MiB, more than a calibration file holds"},
        ErrorCase{"test_not_a_calibration_file", {"report", "fit", "@GRID", "@GARBAGE", "--order", "3", "--units", "degrees"}, 1, "varnholt: @GARBAGE:1: expected the entry count, found "},
        ErrorCase{"no_complete_entry", {"report", "fit", "@EMPTYSET", "@TEST", "--order", "2", "--units", "degrees"}, 1, "varnholt: @EMPTYSET:3: entry 1 has 9 of 12 numbers, then found 'ten'; the file holds no complete entry"},
        ErrorCase{"grid_model_without_cells", {"correct", "itp", "@TEST", "--weights", "2", "--units", "degrees"}, 1, "no complete grid cell"},
        ErrorCase{"input_missing", {"correct", "fit", "@GRID", "--order", "2", "--units", "degrees", "--input", "@MISSING"}, 1, "varnholt: @MISSING: cannot open: "},
        ErrorCase{"output_not_creatable", {"report", "fit", "@GRID", "@TEST", "--order", "2", "--units", "degrees", "--output", "@NODIR"}, 1, "varnholt: @NODIR: cannot create: "},
        ErrorCase{"generate_output_not_creatable", {"generate", "--output", "@NODIR"}, 1, "varnholt: @NODIR: cannot create: "}),
    [](const auto &info) { return std::string(info.param.name); });

// --help of the program and of every command prints its usage and succeeds.
class ToolHelp : public ::testing::TestWithParam<std::vector<std::string>> {};

// The parameter holds the command words, and an empty vector stands for the program itself. For
// {"report", "fit"} the expected text is "Usage: varnholt report fit".
TEST_P(ToolHelp, PrintsUsageAndSucceeds)
{
    std::vector<std::string> args = GetParam();
    std::string usage = "Usage: varnholt";
    for (const std::string &word : args)
        usage += " " + word;
    // The option is added after usage is built, because the usage line is matched without it, and
    // is taken off again before the examples are checked.
    args.push_back("--help");
    std::string tag = "help";
    for (const std::string &word : args)
        tag += "-" + word;
    const tool_run::Result r = tool_run::varnholt(args, tag);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(usage), std::string::npos) << r.out;
    // A command shows examples of its own and none of another command.
    args.pop_back();
    // The program's own help has no command word, and args[0] below would read past the end of an
    // empty vector.
    if (args.empty())
        return;
    // The line break and two spaces select indented example lines and leave out the "Usage:
    // varnholt" line.
    std::string example = "\n  varnholt";
    for (const std::string &word : args)
        example += " " + word;
    // The trailing space demands that something follows the command words, so a bare command is
    // not enough as an example.
    EXPECT_NE(r.out.find(example + " "), std::string::npos) << r.out;
    // Only the first word counts here: the help of "report fit" may also show a "report itp"
    // example, but not one of "correct".
    const std::string own = "\n  varnholt " + args[0] + " ";
    // This visits each example line in turn; starting at at + 1 steps past the match just checked.
    // The loop would pass with no examples, which the check before it rules out.
    for (size_t at = r.out.find("\n  varnholt "); at != std::string::npos;
         at = r.out.find("\n  varnholt ", at + 1))
        EXPECT_EQ(r.out.compare(at, own.size(), own), 0) << r.out.substr(at, 60);
}

// Without a name generator the cases are numbered by position, 0 being the program without a
// command, so a row inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Commands, ToolHelp,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"generate"},
                                           std::vector<std::string>{"info"},
                                           std::vector<std::string>{"correct"},
                                           std::vector<std::string>{"correct", "itp"},
                                           std::vector<std::string>{"correct", "fit"},
                                           std::vector<std::string>{"report"},
                                           std::vector<std::string>{"report", "itp"},
                                           std::vector<std::string>{"report", "fit"},
                                           std::vector<std::string>{"report", "sct"},
                                           std::vector<std::string>{"plot"},
                                           std::vector<std::string>{"plot", "compare"},
                                           std::vector<std::string>{"snap"},
                                           std::vector<std::string>{"compare"}));

// An option's choices are shown as the words to type, never as the
// parser's mapping of them onto internal values.
TEST(ToolHelp, ShowsTheWordsOfEachChoice)
{
    // The "=text" in the format rows is the default shown to the user. The units row has none, in
    // line with the units_missing case, where leaving the option out is an error.
    const struct {
        std::vector<std::string> command;
        const char *choices;
    } cases[] = {
        {{"info"}, "--format FORMAT:{text,json,csv}=text"},
        {{"correct", "fit"}, "--format FORMAT:{text,json,csv}=text"},
        {{"compare"}, "--format FORMAT:{text,json,csv}=text"},
        {{"info"}, "--units UNITS:{degrees,radians}"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.command;
        args.push_back("--help");
        const tool_run::Result r = tool_run::varnholt(args, "help-choices-" + c.command.back());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(tool_run::has(r.out, c.choices)) << r.out;
        // The whole help text is searched, so an arrow in a description or an example would fail
        // this as well.
        EXPECT_FALSE(tool_run::has(r.out, "->")) << r.out;
    }
}

// Both programs print the one version of the project and succeed.
TEST(ToolVersion, IsTheProjectVersion)
{
    for (const char *program : {"varnholt", "filter-host"}) {
        const tool_run::Result r = tool_run::run(program, {"--version"}, std::string("version-") + program);
        EXPECT_EQ(r.status, 0) << program << ": " << r.err;
        // The comparison is exact, so nothing else may be printed. The macro must expand to a
        // string literal, because it is joined to its neighbours by literal concatenation.
        EXPECT_EQ(r.out, std::string(program) + " " VARNHOLT_VERSION_STRING "\n");
    }
}

// The units are accepted in either case.
TEST(ToolUnits, AcceptEitherCase)
{
    for (const char *units : {"degrees", "DEGREES", "Degrees"}) {
        const tool_run::Result r = tool_run::varnholt(
            {"info", data_path("tools/grid-deg.calib"), "--units", units},
            std::string("units-") + units);
        EXPECT_EQ(r.status, 0) << units << ": " << r.err;
        // The output names the unit in lower case however it was typed, so "DEGREES" must also
        // give "degrees" here.
        EXPECT_NE(r.out.find("angles read as degrees"), std::string::npos) << r.out;
    }
}

}  // namespace

// varnholt plot: the page the tool writes is the plot library's page of the
// same data, byte for byte, and its command line behaves like the other
// commands' (status 2 for usage, 1 for a failure naming the file).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "plot.h"
#include "read_data.h"
#include "svg_check.h"
#include "test_support.h"
#include "tool_run.h"
#include "varnholt.h"

namespace {

using testing_support::data_path;
using testing_support::read_text;
using testing_support::temp_path;
using testing_support::write_temp_file;

// Runs the built program's plot command and checks the SVG page it writes against other sources:
// the plot library called in process on the same files, the inside flags of 'correct sct', and the
// table of 'compare'. Each parameterised suite takes a case struct whose name becomes both the
// gtest suffix and part of a temporary file name, so names must be unique within a suite and use
// only letters, digits and underscores. The page tests assert exit status 0 before they read and
// parse the file, then look elements up by id and class. The error cases hold placeholders that
// expand turns into real paths while the test runs.
struct PlotCase {
    const char *name;
    const char *kind;  // "itp" or "fit"
    int number;        // weights type or order
};

// gtest finds this overload by argument-dependent lookup and uses it in failure messages; without
// it the struct would be printed as raw bytes.
void PrintTo(const PlotCase &c, std::ostream *os)
{
    *os << c.name;
}

class ToolPlot : public ::testing::TestWithParam<PlotCase> {};

TEST_P(ToolPlot, WritesTheLibrarysPage)
{
    const PlotCase &c = GetParam();
    const std::string calib = data_path("tools/grid-deg.calib");
    const std::string test = data_path("tools/test-deg.calib");
    const std::string out = temp_path(std::string("plot-") + c.name + ".svg");
    // Any kind other than "itp" is treated as a polynomial model, so number goes out as --weights
    // for "itp" and as --order for the rest.
    const bool grid = std::string(c.kind) == "itp";
    // The units and the length unit given here must stay equal to ANGLES_DEGREES and
    // request.length_unit below, or the two pages are no longer made from the same request.
    const tool_run::Result r = tool_run::varnholt(
        {"plot", c.kind, calib, test, grid ? "--weights" : "--order", std::to_string(c.number), "--units",
         "DEGREES", "--output", out, "--length-unit", "mm"},
        std::string("plot-") + c.name);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(tool_run::only_warnings(r.err)) << r.err;

    // Both objects must outlive the plot_render call, which receives the addresses of their data
    // members.
    const testing_support::ReadData calibration(calib, ANGLES_DEGREES), tests(test, ANGLES_DEGREES);
    // Without entries the library page would say nothing about the tool, so a failed read stops
    // the test here instead of showing up as a page mismatch.
    ASSERT_GT(calibration.entries, 0);
    ASSERT_GT(tests.entries, 0);
    PlotRequest request;
    // The number is passed on exactly as it stands on the command line, for weights types as well
    // as orders.
    request.model = grid ? PlotModelChoice{VARNHOLT_MODEL_ITP, c.number} : PlotModelChoice{VARNHOLT_MODEL_FIT, c.number};
    // The names must be the same path strings the tool was given, because the page shows the file
    // name and the comparison is byte for byte.
    request.calibration_name = calib;
    request.test_name = test;
    request.length_unit = "mm";
    std::string page, error;
    ASSERT_EQ(plot_render(&calibration.data, &tests.data, request, &page, &error), 1) << error;
    const std::string written = read_text(out);
    EXPECT_EQ(written, page);

    svg_check::Parser parser(written);
    auto root = parser.parse();
    ASSERT_TRUE(root) << parser.error_text();
    // These counts are the same for all four models, so they must not vary with the weights type
    // or the order.
    EXPECT_EQ(root->count_class({"panel"}), 6);
    EXPECT_EQ(root->find_id("panel-position")->count_class({"pose", "after"}), 20);
}

INSTANTIATE_TEST_SUITE_P(Models, ToolPlot,
                         ::testing::Values(PlotCase{"itp_linear", "itp", 1}, PlotCase{"itp_logarithmic", "itp", 3},
                                           PlotCase{"fit_order_0", "fit", 0}, PlotCase{"fit_order_3", "fit", 3}),
                         [](const auto &info) { return std::string(info.param.name); });

// The SCT page marks the poses outside the hull of the model's points, not
// those outside the (here degenerate) grid cells: on scattered points the
// marks and the counts are those of 'varnholt correct sct --inside'.
TEST(ToolPlotScattered, MarksPosesOutsideTheHull)
{
    const std::string calib = temp_path("plot-sct-points.calib");
    const std::string test = temp_path("plot-sct-test.calib");
    // The fixed seeds select one particular pair of sets. Whoever changes the sizes, seeds or
    // margin must keep some poses on each side of the hull, which the assertions on outside
    // demand.
    ASSERT_EQ(tool_run::varnholt({"generate", "--random", "200", "--seed", "3", "--output", calib}, "plot-sct-gen1").status, 0);
    ASSERT_EQ(tool_run::varnholt({"generate", "--random", "60", "--margin", "5", "--seed", "4", "--output", test},
                                 "plot-sct-gen2")
                  .status,
              0);
    // Turns the generated test set into the pose list that 'correct' reads, so that both commands
    // judge the same poses.
    std::istringstream entries(read_text(test));
    std::string line, poses;
    // The first line is not an entry and is dropped; every later line must have twelve fields.
    std::getline(entries, line);
    while (std::getline(entries, line)) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string word; words >> word;)
            fields.push_back(word);
        // Stops before the loop below would index past the end of a short line.
        ASSERT_EQ(fields.size(), 12u) << line;
        // Keeps the last six fields, with a space between them and a newline after the last: an
        // entry "1 2 3 4 5 6 7 8 9 10 11 12" becomes "7 8 9 10 11 12".
        for (int k = 6; k < 12; ++k)
            poses += fields[k] + (k < 11 ? " " : "\n");
    }
    const tool_run::Result flags = tool_run::varnholt(
        {"correct", "sct", calib, "--units", "degrees", "--inside", "--input", write_temp_file("plot-sct-poses.txt", poses)},
        "plot-sct-inside");
    ASSERT_EQ(flags.status, 0) << flags.err;
    int outside = 0;
    std::istringstream rows(flags.out);
    // Counts the rows whose last column is 0. The leading space in " 0" keeps a row ending in "10"
    // from counting. The size test has to come first, since for a one-character line size() - 2
    // wraps round and compare would throw.
    while (std::getline(rows, line))
        outside += line.size() > 2 && line.compare(line.size() - 2, 2, " 0") == 0;
    // With none or all of the 60 poses outside, a page that marked nothing or everything could
    // still pass, so both extremes are ruled out.
    ASSERT_GT(outside, 0);
    ASSERT_LT(outside, 60);

    const std::string out = temp_path("plot-sct.svg");
    const tool_run::Result r =
        tool_run::varnholt({"plot", "sct", calib, test, "--units", "degrees", "--output", out}, "plot-sct");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string page = read_text(out);
    EXPECT_NE(page.find(std::to_string(outside) + " outside the hull"), std::string::npos);
    EXPECT_EQ(page.find("outside the grid"), std::string::npos);
    svg_check::Parser parser(page);
    auto root = parser.parse();
    ASSERT_TRUE(root) << parser.error_text();
    // Two views of the map.
    EXPECT_EQ(root->find_id("panel-residual-position")->count_class({"pose", "outside"}), 2 * outside);
}

// A placeholder in args must be the whole argument, while in message it may stand inside the text.
// The message is searched for as a substring of standard error, so a case may give just the part
// that matters, such as an option name.
struct ErrorCase {
    const char *name;
    std::vector<std::string> args;  // "@GRID", "@TEST", "@OUT", ... are replaced below
    int status;
    const char *message;  // expected on standard error
};

void PrintTo(const ErrorCase &c, std::ostream *os)
{
    *os << c.name;
}

// gtest builds the case table before any test runs, so the table holds placeholders and the paths
// are made, and the file for "@EMPTYSET" written, only inside the test. A string that matches no
// placeholder is returned unchanged, which also means a mistyped one reaches the program
// literally.
std::string expand(const std::string &arg)
{
    if (arg == "@GRID")
        return data_path("tools/grid-deg.calib");
    if (arg == "@TEST")
        return data_path("tools/test-deg.calib");
    if (arg == "@OUT")
        return temp_path("plot-error.svg");
    if (arg == "@MISSING")
        return temp_path("no-such-file.calib");
    if (arg == "@EMPTYSET")
        return write_temp_file("plot-no-entry.calib", "2\n1 2 3 4 5 6\n7 8 9 ten\n");
    // The parent directory is the part that does not exist, so the output file cannot be created.
    if (arg == "@NODIR")
        return temp_path("no-such-dir/plot.svg");
    return arg;
}

class ToolPlotErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ToolPlotErrors, GiveTheStatusAndMessage)
{
    const ErrorCase &c = GetParam();
    std::vector<std::string> args;
    for (const std::string &arg : c.args)
        args.push_back(expand(arg));
    std::string expected = c.message;
    // Puts the real path into the expected message: "varnholt: @EMPTYSET:3: " becomes the path of
    // the written file followed by ":3: ". Only the first occurrence of each placeholder is
    // replaced, and a new placeholder used in a message has to be added to this list as well as to
    // expand.
    for (const char *place : {"@MISSING", "@EMPTYSET", "@NODIR"}) {
        const size_t at = expected.find(place);
        if (at != std::string::npos)
            expected.replace(at, std::string(place).size(), expand(place));
    }
    const tool_run::Result r = tool_run::varnholt(args, std::string("plot-error-") + c.name);
    // A non-fatal check, so a wrong status does not hide what the message and standard output
    // looked like.
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(expected), std::string::npos) << "expected '" << expected << "' in:\n"
                                                       << r.err;
    EXPECT_EQ(r.out, "");
}

// The grid_model_without_cells case passes the test set as the calibration too: both files can be
// read, and the failure comes from the set having no complete grid cell.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolPlotErrors,
    ::testing::Values(
        // Usage errors: status 2.
        ErrorCase{"without_kind", {"plot"}, 2, "varnholt: 'plot' needs a command word (expected itp, fit, sct, compare)"},
        ErrorCase{"unknown_kind", {"plot", "grid", "@GRID"}, 2, "varnholt: unknown command 'grid' (expected itp, fit, sct, compare)"},
        ErrorCase{"without_test", {"plot", "fit", "@GRID", "--order", "2", "--units", "degrees", "--output", "@OUT"}, 2, "TEST is required"},
        ErrorCase{"without_output", {"plot", "fit", "@GRID", "@TEST", "--order", "2", "--units", "degrees"}, 2, "--output is required"},
        ErrorCase{"without_units", {"plot", "fit", "@GRID", "@TEST", "--order", "2", "--output", "@OUT"}, 2, "--units is required"},
        ErrorCase{"units_unknown", {"plot", "fit", "@GRID", "@TEST", "--order", "2", "--units", "grads", "--output", "@OUT"}, 2, "grads"},
        ErrorCase{"itp_without_weights", {"plot", "itp", "@GRID", "@TEST", "--units", "degrees", "--output", "@OUT"}, 2, "--weights is required"},
        ErrorCase{"weights_out_of_range", {"plot", "itp", "@GRID", "@TEST", "--weights", "0", "--units", "degrees", "--output", "@OUT"}, 2, "--weights"},
        ErrorCase{"order_out_of_range", {"plot", "fit", "@GRID", "@TEST", "--order", "8", "--units", "degrees", "--output", "@OUT"}, 2, "--order"},
        ErrorCase{"weights_given_to_fit", {"plot", "fit", "@GRID", "@TEST", "--order", "2", "--weights", "2", "--units", "degrees", "--output", "@OUT"}, 2, "--weights"},
        // Failures: status 1, the file named.
        ErrorCase{"calibration_missing", {"plot", "fit", "@MISSING", "@TEST", "--order", "2", "--units", "degrees", "--output", "@OUT"}, 1, "varnholt: @MISSING: cannot open: "},
        ErrorCase{"test_without_entry", {"plot", "fit", "@GRID", "@EMPTYSET", "--order", "2", "--units", "degrees", "--output", "@OUT"}, 1, "varnholt: @EMPTYSET:3: "},
        ErrorCase{"grid_model_without_cells", {"plot", "itp", "@TEST", "@TEST", "--weights", "2", "--units", "degrees", "--output", "@OUT"}, 1, "no complete grid cell"},
        ErrorCase{"output_not_creatable", {"plot", "fit", "@GRID", "@TEST", "--order", "2", "--units", "degrees", "--output", "@NODIR"}, 1, "varnholt: @NODIR: cannot create: "}),
    [](const auto &info) { return std::string(info.param.name); });

// Both paths are relative to the test data directory; the test passes them through data_path.
struct CompareCase {
    const char *name;
    const char *calibration, *test;
};

void PrintTo(const CompareCase &c, std::ostream *os)
{
    *os << c.name;
}

class ToolPlotCompare : public ::testing::TestWithParam<CompareCase> {};

// The comparison page lists the configurations of 'varnholt compare' in its
// order, with its figures, and marks the same best; a configuration that
// compare lists without figures is listed so too.
TEST_P(ToolPlotCompare, ShowsCompareConfigurationsAndBest)
{
    const std::string calib = data_path(GetParam().calibration);
    const std::string test = data_path(GetParam().test);
    const std::string out = temp_path(std::string("plot-compare-") + GetParam().name + ".svg");
    const tool_run::Result r = tool_run::varnholt(
        {"plot", "compare", calib, test, "--units", "degrees", "--output", out, "--length-unit", "mm"}, "plot-compare");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // The table is made without --length-unit although the page was given "mm". The figures are
    // still compared as text, so the unit may label the page but must not rescale its numbers.
    const tool_run::Result table = tool_run::varnholt({"compare", calib, test, "--units", "degrees"}, "plot-compare-table");
    ASSERT_EQ(table.status, 0) << table.err;

    const std::string page = read_text(out);
    svg_check::Parser parser(page);
    auto root = parser.parse();
    ASSERT_TRUE(root) << parser.error_text();
    const svg_check::Element *panel = root->find_id("panel-position");
    ASSERT_TRUE(panel);
    const auto rows = panel->with_class("row");
    // Eleven rows are required for both data sets, so a configuration without figures still takes
    // a row. Adding a configuration to the page means changing this number.
    ASSERT_EQ(rows.size(), 11u);
    std::istringstream lines(table.out);
    std::vector<std::string> table_lines;
    for (std::string line; std::getline(lines, line);) table_lines.push_back(line);
    // The table's columns: position mean and max, the report's angle mean
    // and max, rotation mean and max.
    const auto rotation_rows = root->find_id("panel-rotation")->with_class("row");
    // The loop below uses one index for both panels, so their row counts have to agree first.
    ASSERT_EQ(rotation_rows.size(), rows.size());
    int best_rows = 0;
    for (size_t k = 0; k < rows.size(); ++k) {
        const auto *row = rows[k];
        const std::string name = row->with_class("name")[0]->text;
        bool found = false;
        for (const std::string &line : table_lines) {
            // Matches only at the start of the line. The added space keeps a name from taking the
            // line of a longer one: "a 1" does not match "a 10 ...".
            if (line.rfind(name + " ", 0) != 0) continue;
            // Reading starts after the name, so words inside the name do not shift the columns.
            std::istringstream in(line.substr(name.size()));
            std::vector<std::string> figures(6);
            for (std::string &f : figures) in >> f;
            // A row without figures needs "-" in the table's first column, and its own text must
            // occur in the same table line. It then leaves the loop, as the figure checks below do
            // not apply to it.
            if (!row->with_class("missing").empty()) {
                EXPECT_EQ(figures[0], "-") << name;
                EXPECT_NE(line.find(row->with_class("missing")[0]->text), std::string::npos) << name;
                found = true;
                break;
            }
            // Figures are compared as strings, so the rounding and number of digits must agree
            // too. Columns 2 and 3, the report's angle, are read only to reach the rotation
            // columns.
            EXPECT_EQ(figures[0], row->with_class("mean")[0]->text) << name;
            EXPECT_EQ(figures[1], row->with_class("max")[0]->text) << name;
            EXPECT_EQ(figures[4], rotation_rows[k]->with_class("mean")[0]->text) << name;
            EXPECT_EQ(figures[5], rotation_rows[k]->with_class("max")[0]->text) << name;
            // Comparing the two truth values catches a mark that is absent as well as one too
            // many.
            EXPECT_EQ(line.find("<- best") != std::string::npos, row->has_class("best")) << name;
            found = true;
            break;
        }
        EXPECT_TRUE(found) << name << " not in\n"
                           << table.out;
        best_rows += row->has_class("best");
    }
    // When the table marks a best configuration, exactly one row may carry the class; when it
    // marks none, no row may.
    EXPECT_EQ(best_rows, table.out.find("<- best") != std::string::npos ? 1 : 0);
    EXPECT_EQ(root->find_id("panel-rotation")->count_class({"row", "best"}), best_rows);
}

// The second case swaps the two files. The test set has no complete grid cell, so as a calibration
// it brings in configurations without figures.
INSTANTIATE_TEST_SUITE_P(Sets, ToolPlotCompare,
                         ::testing::Values(CompareCase{"grid", "tools/grid-deg.calib", "tools/test-deg.calib"},
                                           CompareCase{"no_grid_cell", "tools/test-deg.calib", "tools/grid-deg.calib"}),
                         [](const auto &info) { return std::string(info.param.name); });

// A file name that is not UTF-8 still gives a well-formed page.
TEST(ToolPlotHelp, FileNameThatIsNotUtf8GivesAWellFormedPage)
{
#if defined(_WIN32)
    GTEST_SKIP() << "file names are UTF-16 on Windows";
#else
    // The literal is split because a hex escape takes in every hex digit that follows: "\xdfe"
    // would be read as one oversized character. The bytes f6 and df do not form valid UTF-8 here.
    const std::string calib = write_temp_file("plot-gr\xf6\xdf"
                                              "e.calib",
                                              read_text(data_path("tools/grid-deg.calib")));
    const std::string out = temp_path("plot-not-utf8.svg");
    const tool_run::Result r = tool_run::varnholt(
        {"plot", "fit", calib, data_path("tools/test-deg.calib"), "--order", "2", "--units", "degrees", "--output", out},
        "plot-not-utf8");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string page = read_text(out);
    svg_check::Parser parser(page);
    EXPECT_TRUE(parser.parse()) << parser.error_text();
    // ef bf bd is U+FFFD, the replacement character. Two invalid bytes must give two of them, with
    // the rest of the name kept.
    EXPECT_NE(page.find("plot-gr\xef\xbf\xbd\xef\xbf\xbd"
                        "e.calib"),
              std::string::npos);
    // xmllint is optional, and the checks above have already run by now; gtest still reports a
    // failure among them when the test is skipped here.
    if (tool_run::shell("xmllint --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint not installed";
    EXPECT_EQ(tool_run::shell("xmllint --noout --nonet " + tool_run::quote(out)), 0);
#endif
}

TEST(ToolPlotHelp, NamesThePanelsAndSucceeds)
{
    for (const char *kind : {"itp", "fit"}) {
        const tool_run::Result r = tool_run::varnholt({"plot", kind, "--help"}, std::string("plot-help-") + kind);
        // Help must succeed and go to standard output even though the files and options a plot
        // requires are absent.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(std::string("Usage: varnholt plot ") + kind), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("cumulative distributions"), std::string::npos) << r.out;
    }
}

// A failed plot leaves no file behind.
TEST(ToolPlotHelp, FailureWritesNoFile)
{
    const std::string out = temp_path("plot-failed.svg");
    // The arguments are complete and both files readable, so the run gets past the usage checks
    // and fails on the calibration itself; status 1 rather than 2 confirms that.
    const tool_run::Result r = tool_run::varnholt(
        {"plot", "itp", data_path("tools/test-deg.calib"), data_path("tools/test-deg.calib"), "--weights", "1",
         "--units", "degrees", "--output", out},
        "plot-failed");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(std::filesystem::exists(out)) << "left " << out;
}

}  // namespace

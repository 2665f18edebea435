// varnholt report: the tool's output is the library's accuracy report, byte
// for byte, on standard output or in the --output file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "itp/weighting_code.h"
#include "read_data.h"
#include "test_support.h"
#include "tool_run.h"
#include "varnholt.h"

namespace {

using testing_support::data_path;
using testing_support::read_text;
using testing_support::temp_path;

// Runs the program's report command and compares its whole output as text with a report that
// itp_statistics or fit_statistics writes in process, or with stored expected reports. One case
// struct drives both sides: library_report picks the library function from it and report_args
// builds the matching command line, so a change of units or model number in one must be made in
// the other. The name becomes the gtest suffix and part of the temporary file names, and must be
// unique.
struct ReportCase {
    const char *name;
    const char *kind;  // "itp" or "fit"
    int number;        // weights type or order
};

void PrintTo(const ReportCase &c, std::ostream *os)
{
    *os << c.name;
}

// The report written by calling the library directly.
std::string library_report(const ReportCase &c, const std::string &calib, const std::string &test)
{
    const testing_support::ReadData calibration(calib, ANGLES_DEGREES), tests(test, ANGLES_DEGREES);
    // EXPECT is used because gtest's ASSERT macros return without a value and do not compile in a
    // function that returns a string.
    EXPECT_GT(calibration.entries, 0);
    EXPECT_GT(tests.entries, 0);
    // Both parameterised tests get the same path for a given case; opening with "w" empties the
    // file, so each call starts afresh.
    const std::string path = temp_path(std::string("library-") + c.name + ".txt");
    std::FILE *stream = std::fopen(path.c_str(), "w");
    // itp_statistics takes a weighting code, so the command line's weights number is converted
    // first, whereas a polynomial order is passed on as it is.
    const int written = std::string(c.kind) == "itp"
                            ? itp_statistics(&calibration.data, &tests.data, varnholt::itp_weighting_code(c.number), stream)
                            : fit_statistics(&calibration.data, &tests.data, c.number, stream);
    // The stream has to be closed before the file is read back, or text still in its buffer would
    // be missing from the result.
    std::fclose(stream);
    EXPECT_EQ(written, 1);
    return read_text(path);
}

// For the case {"fit_order2", "fit", 2} this gives: report fit CALIB TEST --order 2 --units
// degrees. It returns a fresh vector, to which a caller can append further options.
std::vector<std::string> report_args(const ReportCase &c, const std::string &calib,
                                     const std::string &test)
{
    return {"report",
            c.kind,
            calib,
            test,
            std::string(c.kind) == "itp" ? "--weights" : "--order",
            std::to_string(c.number),
            "--units",
            "degrees"};
}

class ToolReport : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ToolReport, IsTheLibraryReportByteForByte)
{
    const ReportCase &c = GetParam();
    const std::string calib = data_path("tools/grid-deg.calib");
    const std::string test = data_path("tools/test-deg.calib");
    const std::string expected = library_report(c, calib, test);
    // Two empty reports would compare equal, so an empty library report stops the test.
    ASSERT_FALSE(expected.empty());

    const tool_run::Result r =
        tool_run::varnholt(report_args(c, calib, test), std::string("report-") + c.name);
    EXPECT_EQ(r.status, 0) << r.err;
    // Polynomial models warn of the test poses outside the calibration box.
    EXPECT_TRUE(tool_run::only_warnings(r.err)) << r.err;
    EXPECT_EQ(r.out, expected);
}

TEST_P(ToolReport, OutputFileHoldsTheSameReport)
{
    const ReportCase &c = GetParam();
    const std::string calib = data_path("tools/grid-deg.calib");
    const std::string test = data_path("tools/test-deg.calib");
    const std::string file = temp_path(std::string("report-file-") + c.name + ".txt");
    std::vector<std::string> args = report_args(c, calib, test);
    // Apart from this option the command line is the one used for standard output, so the report
    // text must not depend on where it goes.
    args.insert(args.end(), {"--output", file});

    const tool_run::Result r = tool_run::varnholt(args, std::string("report-file-") + c.name);
    EXPECT_EQ(r.status, 0) << r.err;
    // With --output the report must not also appear on standard output.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_text(file), library_report(c, calib, test));
}

INSTANTIATE_TEST_SUITE_P(Configurations, ToolReport,
                         ::testing::Values(ReportCase{"itp_linear", "itp", 1},
                                           ReportCase{"itp_quadratic", "itp", 2},
                                           ReportCase{"itp_logarithmic", "itp", 3},
                                           ReportCase{"fit_order0", "fit", 0},
                                           ReportCase{"fit_order2", "fit", 2},
                                           ReportCase{"fit_order7", "fit", 7}),
                         [](const auto &info) { return std::string(info.param.name); });

// The independently computed reports of the reference case, through the tool.
TEST(ToolReportReference, MatchesTheExpectedReports)
{
    const std::string calib = data_path("reference/grid-deg.calib");
    const std::string test = data_path("reference/grid-deg.test");
    // The expected text comes from stored files, so a change that alters the library and the tool
    // alike, which the tests above cannot notice, fails here.
    const tool_run::Result itp = tool_run::varnholt(
        {"report", "itp", calib, test, "--weights", "2", "--units", "degrees"}, "reference-itp");
    EXPECT_EQ(itp.status, 0) << itp.err;
    EXPECT_EQ(itp.out, read_text(data_path("reference/expected/report-itp-1002.txt")));
    // The units are in capitals here and in lower case above; both spellings have to be accepted.
    const tool_run::Result fit = tool_run::varnholt(
        {"report", "fit", calib, test, "--order", "3", "--units", "DEGREES"}, "reference-fit");
    EXPECT_EQ(fit.status, 0) << fit.err;
    EXPECT_EQ(fit.out, read_text(data_path("reference/expected/report-fit-3.txt")));
}

// A failed run leaves no half-written report behind.
TEST(ToolReportFailure, LeavesNoOutputFile)
{
    const std::string file = temp_path("report-failed.txt");
    // The test set stands in as the calibration: it can be read but has no complete grid cell, so
    // the run fails after its arguments were accepted.
    const tool_run::Result r = tool_run::varnholt(
        {"report", "itp", data_path("tools/test-deg.calib"), data_path("tools/test-deg.calib"),
         "--weights", "1", "--units", "degrees", "--output", file},
        "report-failed");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no complete grid cell"), std::string::npos) << r.err;
    // Opening for reading creates nothing, so a null stream shows that there is no file to open.
    std::FILE *left = std::fopen(file.c_str(), "r");
    EXPECT_EQ(left, nullptr);
    // Reached with a stream only when the check above has failed; the handle is still closed then.
    if (left)
        std::fclose(left);
}

}  // namespace

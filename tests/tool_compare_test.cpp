// varnholt compare: all nine configurations, the uncorrected errors first,
// and figures that are the accuracy report's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <cmath>
#include <cstdio>
#include <map>

#include "orient/quaternion.h"
#include "test_support.h"
#include "tool_run.h"

namespace {

using testing_support::data_path;

// The figures stay as text, so a comparison with the report checks the printed digits themselves,
// rounding and number of decimals included, not numeric closeness.
struct TableRow {
    std::string name;
    std::string mean_position, max_position, mean_angle, max_angle;
    bool best;
};

// The whole word must be consumed: strtod leaves end at the first character it cannot use, so
// "0.123" passes, while "1.2x" and "cell" stop early and fail.
bool is_number(const std::string &word)
{
    char *end = nullptr;
    std::strtod(word.c_str(), &end);
    // For an empty word end already points at the terminator, so the second test alone would
    // accept it.
    return !word.empty() && *end == '\0';
}

// The rows of the table with figures: configuration name (up to column 28), four figures.
std::vector<TableRow> table_rows(const std::string &out)
{
    std::vector<TableRow> rows;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // The length test comes first: it makes line[0] and the split at column 28 valid, and
        // guarantees at least one character after the name column. The column heading and indented
        // lines are not rows.
        if (line.size() < 29 || line.rfind("configuration", 0) == 0 || line[0] == ' ')
            continue;
        std::string name = line.substr(0, 28);
        // Strips the padding of the name column: for "SCT" the last non-space is at index 2, so
        // everything from index 3 goes. The line does not start with a space, so such a character
        // is always found.
        name.erase(name.find_last_not_of(' ') + 1);
        std::istringstream figures(line.substr(28));
        TableRow row{name, "", "", "", "", false};
        // With fewer than four words left, the remaining fields stay empty. Together with
        // is_number below, this drops a row that carries words or too few figures instead of
        // storing it half filled.
        figures >> row.mean_position >> row.max_position >> row.mean_angle >> row.max_angle;
        row.best = line.find("<- best") != std::string::npos;
        if (is_number(row.mean_position) && is_number(row.max_position) &&
            is_number(row.mean_angle) && is_number(row.max_angle))
            rows.push_back(row);
    }
    return rows;
}

// "Mean = M ..." and "... Max Value = X" of the block with the given title.
void block_figures(const std::string &report, const std::string &title, std::string &mean,
                   std::string &max)
{
    // The figures come back through references because ASSERT_NE needs a function that returns
    // void. When the title is missing it leaves only this helper: the caller goes on with mean and
    // max as they were, and the test is already marked as failed.
    const size_t at = report.find(title);
    ASSERT_NE(at, std::string::npos) << title;
    // Reading starts after the title, so its words do not count among those skipped before the
    // mean. The text is not cut at the end of the block; the first "Max" after the mean is the one
    // used.
    std::istringstream block(report.substr(at + title.size()));
    std::string word;
    block >> word >> word >> mean;  // Mean = M
    while (block >> word && word != "Max") {
    }
    block >> word >> word >> max;  // Value = X
}

// One compare run is checked against a separate report run for each model, figure by figure as
// printed text. A change of rounding or precision in just one of the two commands therefore fails
// here.
TEST(ToolCompare, ListsEveryConfigurationWithTheReportsFigures)
{
    const std::string calib = data_path("tools/grid-deg.calib");
    const std::string test = data_path("tools/test-deg.calib");
    const tool_run::Result r =
        tool_run::varnholt({"compare", calib, test, "--units", "degrees"}, "compare");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<TableRow> rows = table_rows(r.out);
    const std::vector<std::string> names{
        "uncorrected", "ITP weights 1 (linear)", "ITP weights 2 (quadratic)",
        "ITP weights 3 (logarithmic)", "FIT order 2", "FIT order 3", "FIT order 4",
        "FIT order 5", "FIT order 6", "FIT order 7", "SCT"};
    // The loops below index rows and names with the same i, so a different count has to end the
    // test here.
    ASSERT_EQ(rows.size(), names.size()) << r.out;
    // Each flag adds 0 or 1, so the sum counts the marked rows. Exactly one must be marked, and
    // not the uncorrected one, which is no model to choose.
    int marked = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].name, names[i]);
        marked += rows[i].best;
    }
    EXPECT_EQ(marked, 1) << r.out;
    EXPECT_FALSE(rows[0].best);

    for (size_t i = 1; i < rows.size(); ++i) {
        const bool itp = i <= 3, sct = rows[i].name == "SCT";
        // Turns the row index into the model's option. Rows 1 to 3 are the ITP weights themselves;
        // row 4 is FIT order 2 and row 9 is order 7, hence i - 2. The SCT row has no such number,
        // and its words are replaced below. A new row in the table shifts this arithmetic.
        const std::string number = itp ? std::to_string(i) : std::to_string(i - 2);
        std::vector<std::string> words = {"report", itp ? "itp" : "fit", calib, test, itp ? "--weights" : "--order",
                                          number, "--units", "degrees"};
        if (sct) words = {"report", "sct", calib, test, "--units", "degrees"};
#if !defined(VARNHOLT_HAS_SCT)
        if (sct) continue;  // not in this build: listed without figures
#endif
        const tool_run::Result report = tool_run::varnholt(words, "compare-report-" + std::to_string(i));
        ASSERT_EQ(report.status, 0) << report.err;
        std::string mean, max;
        block_figures(report.out, "Error in distances between corrected and true points\n", mean, max);
        EXPECT_EQ(rows[i].mean_position, mean) << rows[i].name;
        EXPECT_EQ(rows[i].max_position, max) << rows[i].name;
        block_figures(report.out, "Error in angles between corrected and true vectors\n", mean, max);
        EXPECT_EQ(rows[i].mean_angle, mean) << rows[i].name;
        EXPECT_EQ(rows[i].max_angle, max) << rows[i].name;
        // The errors between measured and true poses come before any correction, so the report of
        // the first model is enough to check the uncorrected row.
        if (i == 1) {
            block_figures(report.out, "Error in distances between measured and true points\n", mean, max);
            EXPECT_EQ(rows[0].mean_position, mean);
            EXPECT_EQ(rows[0].max_position, max);
            block_figures(report.out, "Error in angles between measured and true vectors\n", mean, max);
            EXPECT_EQ(rows[0].mean_angle, mean);
            EXPECT_EQ(rows[0].max_angle, max);
        }
    }
}

// Without a grid cell the grid rows say so; the polynomial rows still come.
TEST(ToolCompare, MarksGridRowsOfASetWithoutCells)
{
    // The same file serves as calibration and test set. The missing cells are reported on the
    // error stream and in the table, yet the run still ends with status 0.
    const std::string test = data_path("tools/test-deg.calib");
    const tool_run::Result r =
        tool_run::varnholt({"compare", test, test, "--units", "degrees"}, "compare-no-grid");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("no complete grid cell"), std::string::npos) << r.err;
    size_t marked = 0;
    // Counts the occurrences: each search starts one character after the previous match, and npos
    // ends the loop. The expected three are the three ITP weightings.
    for (size_t at = r.out.find("no grid cell"); at != std::string::npos;
         at = r.out.find("no grid cell", at + 1))
        ++marked;
    EXPECT_EQ(marked, 3u) << r.out;
    // The full table has eleven rows; without the three grid rows, eight still carry figures.
    EXPECT_EQ(table_rows(r.out).size(), 8u) << r.out;
}

// A turn about (1, 1, 1) leaves the report's reference vector where it was;
// the rotation error sees it. One test pose turned 20 degrees about that
// axis, one about x: uncorrected, the report's angle averages 16.3 / 2 and
// the rotation error 20.
TEST(ToolCompare, RotationErrorSeesTurnsTheReportsAngleMisses)
{
    // A quaternion holds half the angle of its turn, so a turn of 20 degrees takes the sine and
    // cosine of 10 degrees.
    const double half = 10.0 * 3.14159265358979323846 / 180.0;
    // The axis (1, 1, 1) has length sqrt(3) and must be scaled to a unit vector: each component is
    // 0.17365 / 1.73205 = 0.10026. Without that the quaternion would not have unit length.
    const double s = std::sin(half) / std::sqrt(3.0);
    const varnholt::EulerAngles diagonal = varnholt::quat_to_euler(
        Quaternion{(float)std::cos(half), (float)s, (float)s, (float)s});
    const varnholt::EulerAngles about_x = varnholt::quat_to_euler(
        Quaternion{(float)std::cos(half), (float)std::sin(half), 0.0f, 0.0f});
    char text[512];
    // Two entries of twelve numbers: position and angles, then position and angles again. Both
    // positions are (0, 0, 20) and the first angles are zero, so the turn is the only difference.
    // Nine significant digits are enough to restore a float exactly.
    std::snprintf(text, sizeof text,
                  "2\n0 0 20 0 0 0 0 0 20 %.9g %.9g %.9g\n0 0 20 0 0 0 0 0 20 %.9g %.9g %.9g\n",
                  diagonal.az, diagonal.el, diagonal.rl, about_x.az, about_x.el, about_x.rl);
    const std::string test = testing_support::write_temp_file("turned-rad.calib", text);
    const tool_run::Result r = tool_run::varnholt(
        {"compare", data_path("tools/grid-rad.calib"), test, "--units", "radians", "--format", "csv"},
        "compare-turned");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = tool_run::csv_rows(r.out);
    // Stops here if the row is missing, since at() would throw instead of giving a readable
    // failure.
    ASSERT_TRUE(rows.count("uncorrected")) << r.out;
    const auto &u = rows.at("uncorrected");
    // Both poses are turned by 20 degrees, whatever the axis, so mean and maximum agree.
    EXPECT_NEAR(std::stod(u.at("test_rotation_deg_mean")), 20.0, 1e-3);
    EXPECT_NEAR(std::stod(u.at("test_rotation_deg_max")), 20.0, 1e-3);
    // The turn about x moves (1, 1, 1) by acos((1 + 2 cos 20°) / 3) = acos(0.9598), about 16.3
    // degrees. The turn about the diagonal moves it by 0, so the mean is half of that.
    EXPECT_NEAR(std::stod(u.at("test_orientation_deg_max")), 16.3, 0.05);
    EXPECT_NEAR(std::stod(u.at("test_orientation_deg_mean")), 16.3 / 2, 0.05);
}

// Runs compare without a test set and returns the cross-validated position mean of each
// configuration by name. The means stay as text: two runs are equal only if every digit is, and an
// empty string means no figure. A failed run is recorded with EXPECT_EQ, as ASSERT_EQ cannot be
// used in a function that returns a value.
std::map<std::string, std::string> cv_position_means(const std::vector<std::string> &extra,
                                                     const std::string &tag)
{
    std::vector<std::string> args{"compare", data_path("tools/grid-deg.calib"), "--units",
                                  "degrees", "--format", "csv"};
    args.insert(args.end(), extra.begin(), extra.end());
    const tool_run::Result r = tool_run::varnholt(args, tag);
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> means;
    for (const auto &[name, fields] : tool_run::csv_rows(r.out))
        means[name] = fields.at("cv_position_mean");
    return means;
}

// The folds depend on the seed alone; with one entry per fold (leave one
// out) every seed gives the same training sets, so the same figures.
TEST(ToolCompare, CrossValidationIsSeededAndHoldsEachEntryOutOnce)
{
    const auto a = cv_position_means({"--folds", "4", "--seed", "7"}, "cv-a");
    const auto b = cv_position_means({"--folds", "4", "--seed", "7"}, "cv-b");
    const auto c = cv_position_means({"--folds", "4", "--seed", "8"}, "cv-c");
    EXPECT_EQ(a, b);
    // Holds only while seeds 7 and 8 deal the entries into different folds. A change in how the
    // seed is used has to keep that true for this pair.
    EXPECT_NE(a.at("FIT order 2"), c.at("FIT order 2"));
    EXPECT_EQ(a.at("uncorrected"), c.at("uncorrected"));  // no model, no folds
    EXPECT_EQ(a.at("ITP weights 1 (linear)"), "");        // grid models only on a test set

    // The calibration set has 36 entries, so 36 folds hold out one entry each and train on the
    // other 35. The seed can only change the order of the folds, and the printed means must not
    // depend on that order.
    const auto one = cv_position_means({"--folds", "36", "--seed", "1"}, "cv-loo-1");
    const auto two = cv_position_means({"--folds", "36", "--seed", "2"}, "cv-loo-2");
    EXPECT_EQ(one, two);
    // Without a figure on both sides the comparison above would pass on empty strings.
    EXPECT_FALSE(one.at("FIT order 2").empty());
}

// The wording is fixed for both ways of choosing, on a test set and by cross-validation, and a
// fold count the data cannot fill must be refused.
TEST(ToolCompare, SaysWhatTheChoiceIsMadeOn)
{
    const std::string calib = data_path("tools/grid-deg.calib");
    const std::string test = data_path("tools/test-deg.calib");
    const tool_run::Result plain =
        tool_run::varnholt({"compare", calib, test, "--units", "degrees"}, "choice-test");
    EXPECT_NE(plain.out.find("chosen on the test set, the same poses these figures measure"),
              std::string::npos)
        << plain.out;
    const tool_run::Result folds = tool_run::varnholt(
        {"compare", calib, "--units", "degrees", "--folds", "3"}, "choice-folds");
    ASSERT_EQ(folds.status, 0) << folds.err;
    EXPECT_NE(folds.out.find("chosen on the calibration data alone, by 3-fold cross-validation; "
                             "grid models need complete cells, so they take part only through "
                             "the test set"),
              std::string::npos)
        << folds.out;
    // The cross-validated table marks its row with "<- chosen", not with the "<- best" that
    // table_rows looks for.
    EXPECT_NE(folds.out.find("<- chosen"), std::string::npos) << folds.out;

    // With 37 folds over 36 entries at least one fold would be empty. The run must end with status
    // 2 and name both numbers.
    const tool_run::Result too_many = tool_run::varnholt(
        {"compare", calib, "--units", "degrees", "--folds", "37"}, "choice-too-many");
    EXPECT_EQ(too_many.status, 2);
    EXPECT_NE(too_many.err.find("--folds 37 is more than the 36 entries"), std::string::npos)
        << too_many.err;
}

}  // namespace

// Positions in metres: the uncorrected mean is below 0.1, so each tenfold
// smaller mean gives the position columns one more decimal and the corrected
// rows keep their digits instead of all reading 0.000 or 0.001.
TEST(ToolCompare, PositionsInMetresKeepTheirDigits)
{
    // Writes a copy of a calibration file with its positions divided by 1000 and returns the path
    // of the copy. The checks inside are EXPECT, not ASSERT, because the lambda returns a value;
    // if the count cannot be read it stays 0 and no entry is copied.
    const auto in_metres = [](const std::string &path, const std::string &name) {
        std::FILE *in = std::fopen(path.c_str(), "r");
        EXPECT_NE(in, nullptr) << path;
        std::string text;
        int count = 0;
        EXPECT_EQ(std::fscanf(in, "%d", &count), 1);
        text += std::to_string(count) + "\n";
        for (int i = 0; i < count; ++i) {
            for (int k = 0; k < 12; ++k) {
                double v = 0;
                EXPECT_EQ(std::fscanf(in, "%lf", &v), 1);
                // Of the twelve numbers of an entry, 0 to 2 and 6 to 8 are positions. The angles
                // at 3 to 5 and 9 to 11 are copied unscaled, so "--units degrees" still fits the
                // new file.
                const bool position = k < 3 || (k >= 6 && k < 9);
                char number[64];
                std::snprintf(number, sizeof number, "%.9g ", position ? v / 1000 : v);
                text += number;
            }
            text += "\n";
        }
        std::fclose(in);
        return testing_support::write_temp_file(name, text);
    };
    const std::string calib = in_metres(data_path("tools/grid-deg.calib"), "metres.calib");
    const std::string test = in_metres(data_path("tools/test-deg.calib"), "metres.test");
    const tool_run::Result r =
        tool_run::varnholt({"compare", calib, test, "--units", "degrees"}, "compare-metres");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<TableRow> rows = table_rows(r.out);
    ASSERT_GE(rows.size(), 2u) << r.out;
    // Six decimals for an uncorrected mean between 0.0001 and 0.001.
    EXPECT_EQ(rows[0].mean_position.size(), 8u) << r.out;
    // A mean of 0.0005 would read 0.000500: two characters for "0." and six decimals make the
    // eight checked above, and the first three decimals are zero because the mean is below 0.001.
    EXPECT_EQ(rows[0].mean_position.substr(0, 5), "0.000") << r.out;
    EXPECT_NE(r.out.find("best: "), std::string::npos) << r.out;
}

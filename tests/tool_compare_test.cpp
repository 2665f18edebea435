// varnholt compare: all nine configurations, the uncorrected errors first,
// and figures that are the accuracy report's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "tool_run.h"

namespace {

using testing_support::data_path;

struct TableRow {
    std::string name;
    std::string mean_position, max_position, mean_angle, max_angle;
    bool best;
};

bool is_number(const std::string &word)
{
    char *end = nullptr;
    std::strtod(word.c_str(), &end);
    return !word.empty() && *end == '\0';
}

// The rows of the table with figures: configuration name (up to column 28), four figures.
std::vector<TableRow> table_rows(const std::string &out)
{
    std::vector<TableRow> rows;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() < 29 || line.rfind("configuration", 0) == 0 || line[0] == ' ')
            continue;
        std::string name = line.substr(0, 28);
        name.erase(name.find_last_not_of(' ') + 1);
        std::istringstream figures(line.substr(28));
        TableRow row{name, "", "", "", "", false};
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
    const size_t at = report.find(title);
    ASSERT_NE(at, std::string::npos) << title;
    std::istringstream block(report.substr(at + title.size()));
    std::string word;
    block >> word >> word >> mean;  // Mean = M
    while (block >> word && word != "Max") {
    }
    block >> word >> word >> max;  // Value = X
}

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
        "FIT order 5", "FIT order 6", "FIT order 7"};
    ASSERT_EQ(rows.size(), names.size()) << r.out;
    int marked = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].name, names[i]);
        marked += rows[i].best;
    }
    EXPECT_EQ(marked, 1) << r.out;
    EXPECT_FALSE(rows[0].best);

    for (size_t i = 1; i < rows.size(); ++i) {
        const bool itp = i <= 3;
        const std::string number = itp ? std::to_string(i) : std::to_string(i - 2);
        const tool_run::Result report = tool_run::varnholt(
            {"report", itp ? "itp" : "fit", calib, test, itp ? "--weights" : "--order", number,
             "--units", "degrees"},
            "compare-report-" + std::to_string(i));
        ASSERT_EQ(report.status, 0) << report.err;
        std::string mean, max;
        block_figures(report.out, "Error in distances between corrected and true points\n", mean, max);
        EXPECT_EQ(rows[i].mean_position, mean) << rows[i].name;
        EXPECT_EQ(rows[i].max_position, max) << rows[i].name;
        block_figures(report.out, "Error in angles between corrected and true vectors\n", mean, max);
        EXPECT_EQ(rows[i].mean_angle, mean) << rows[i].name;
        EXPECT_EQ(rows[i].max_angle, max) << rows[i].name;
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
    const std::string test = data_path("tools/test-deg.calib");
    const tool_run::Result r =
        tool_run::varnholt({"compare", test, test, "--units", "degrees"}, "compare-no-grid");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("no complete grid cell"), std::string::npos) << r.err;
    size_t marked = 0;
    for (size_t at = r.out.find("no grid cell"); at != std::string::npos;
         at = r.out.find("no grid cell", at + 1))
        ++marked;
    EXPECT_EQ(marked, 3u) << r.out;
    EXPECT_EQ(table_rows(r.out).size(), 7u) << r.out;
}

}  // namespace

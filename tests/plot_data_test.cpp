// The numbers behind the plot: the per-pose errors agree with the accuracy
// report of the reference case, the grid cells are the model's, a perfect
// model shows no corrected error, and the distribution figures follow the
// stated percentile rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "itp/itp.h"
#include "model_handle.h"
#include "owned_model.h"
#include "plot_data.h"
#include "read_data.h"
#include "rotation_error.h"
#include "stats/stats.h"
#include "test_support.h"

using namespace varnholt;

using testing_support::data_path;
using testing_support::read_lines;

namespace {

std::string format(const char *f, double v)
{
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}

// The reference case.
struct Sets {
    testing_support::ReadData calib_set = testing_support::reference_calibration();
    testing_support::ReadData test_set = testing_support::reference_test_set();
    CalibData &calib = calib_set.data, &test = test_set.data;
    Sets()
    {
        EXPECT_EQ(calib_set.entries, 58);
        EXPECT_EQ(test_set.entries, 60);
    }
};

struct ReportCase {
    const char *name;
    int kind;  // VARNHOLT_MODEL_...
    int parameter;
    const char *report;
};

void PrintTo(const ReportCase &c, std::ostream *os) { *os << c.name; }

class PlotAgreesWithReport : public ::testing::TestWithParam<ReportCase> {};

// The figures of the plot are the report's: the distance and angle blocks
// (13 to 16) and the last four columns of every pose line.
TEST_P(PlotAgreesWithReport, DistanceAndAngleFigures)
{
    const ReportCase &c = GetParam();
    Sets sets;
    PlotErrors e;
    std::string error;
    ASSERT_EQ(plot_compute_errors(&sets.calib, &sets.test, {c.kind, c.parameter}, &e, &error), 1) << error;
    ASSERT_EQ(e.count, 60);

    const auto lines = read_lines(data_path(std::string("reference/expected/") + c.report));
    ASSERT_EQ(lines.size(), 66u + 60u);
    const std::vector<float> *blocks[4] = {&e.dist_measured, &e.dist_corrected, &e.angle_measured,
                                           &e.angle_corrected};
    for (int b = 0; b < 4; ++b) {
        const size_t at = 48 + 4 * b;  // title line of block 13 + b
        const std::vector<float> &v = *blocks[b];
        const int n = static_cast<int>(v.size());
        EXPECT_EQ(lines[at + 1], "Mean = " + format("%2.3f", plot_summary(v).mean) + "   StDev = " +
                                     format("%2.3f", stats_stdev(v.data(), n)))
            << lines[at];
        EXPECT_EQ(lines[at + 2], "Min Value = " + format("%2.3f", stats_min(v.data(), n)) +
                                     "   Max Value = " + format("%2.3f", stats_max(v.data(), n)))
            << lines[at];
    }
    for (int i = 0; i < 60; ++i) {
        std::string tail = format("%+2.2f", e.dist_measured[i]) + "  " + format("%+2.2f", e.dist_corrected[i]) +
                           "  " + format("%+2.2f", e.angle_measured[i]) + "  " +
                           format("%+2.2f", e.angle_corrected[i]);
        const std::string &line = lines[66 + i];
        ASSERT_GE(line.size(), tail.size());
        EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << "pose " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, PlotAgreesWithReport,
                         ::testing::Values(ReportCase{"itp_quadratic", VARNHOLT_MODEL_ITP, 2,
                                                      "report-itp-1002.txt"},
                                           ReportCase{"fit_order_3", VARNHOLT_MODEL_FIT, 3, "report-fit-3.txt"}),
                         [](const auto &info) { return std::string(info.param.name); });

// The inside flags are itp_evaluate's, for a FIT plot as well: the first 60
// lines of the expected ITP corrections are the test set's poses.
TEST(PlotErrorsTest, InsideFlagsAreTheGridModels)
{
    const auto expected = testing_support::read_rows(data_path("reference/expected/correct-itp-1001.txt"));
    ASSERT_GE(expected.size(), 60u);
    for (int kind : {VARNHOLT_MODEL_ITP, VARNHOLT_MODEL_FIT}) {
        Sets sets;
        PlotErrors e;
        std::string error;
        ASSERT_EQ(plot_compute_errors(&sets.calib, &sets.test,
                                      {kind, kind == VARNHOLT_MODEL_ITP ? 1 : 2}, &e, &error),
                  1);
        int outside = 0;
        for (int i = 0; i < 60; ++i) {
            EXPECT_EQ(e.inside[i], static_cast<int>(expected[i][6])) << "pose " << i;
            outside += expected[i][6] == 0;
        }
        EXPECT_EQ(e.outside_count, outside);
        EXPECT_GT(outside, 0);
        EXPECT_EQ(e.grid_cells, 18);
    }
}

// The orientation panels show the rotation error of the tools' common
// measure, for the measured and the corrected poses.
TEST(PlotErrorsTest, RotationErrorIsTheToolsMeasure)
{
    Sets sets;
    for (const PlotModelChoice choice : {PlotModelChoice{VARNHOLT_MODEL_ITP, 2}, PlotModelChoice{VARNHOLT_MODEL_FIT, 3}}) {
        PlotErrors e;
        std::string error;
        ASSERT_EQ(plot_compute_errors(&sets.calib, &sets.test, choice, &e, &error), 1);
        testing_support::OwnedItpModel owned_grid;
        testing_support::OwnedFitModel owned_fit;
        ItpModel &grid = owned_grid.m;
        FitModel &fit = owned_fit.m;
        ASSERT_EQ(itp_initialize(&sets.calib, &grid), 1);
        ASSERT_EQ(fit_initialize(&sets.calib, 3, &fit), 1);
        const CalibData &t = sets.test;
        for (int i = 0; i < e.count; ++i) {
            float c[6];
            if (choice.kind == VARNHOLT_MODEL_ITP)
                itp_evaluate(&grid, 1000 + choice.parameter, t.Xm[i], t.Ym[i], t.Zm[i], t.AZm[i], t.ELm[i], t.RLm[i], &c[0], &c[1],
                             &c[2], &c[3], &c[4], &c[5]);
            else
                fit_evaluate(&fit, t.Xm[i], t.Ym[i], t.Zm[i], t.AZm[i], t.ELm[i], t.RLm[i], &c[0], &c[1], &c[2], &c[3],
                             &c[4], &c[5]);
            // The plot evaluates through the prepared index: the plain
            // evaluation's results, to the bit.
            EXPECT_EQ(e.dist_corrected[i], position_distance(t.Xt[i], t.Yt[i], t.Zt[i], c[0], c[1], c[2])) << "pose " << i;
            EXPECT_EQ(e.rotation_measured[i],
                      static_cast<float>(tool::rotation_error_degrees(t.AZt[i], t.ELt[i], t.RLt[i], t.AZm[i], t.ELm[i], t.RLm[i])));
            EXPECT_EQ(e.rotation_corrected[i],
                      static_cast<float>(tool::rotation_error_degrees(t.AZt[i], t.ELt[i], t.RLt[i], c[3], c[4], c[5])))
                << "pose " << i;
        }
    }
}

// Uncorrected: the measured poses' own errors, with the grid's inside flags.
TEST(PlotErrorsTest, UncorrectedKeepsTheMeasuredErrors)
{
    Sets sets;
    PlotErrors none, itp;
    std::string error;
    ASSERT_EQ(plot_compute_errors(&sets.calib, &sets.test, {kPlotUncorrected, 0}, &none, &error), 1);
    ASSERT_EQ(plot_compute_errors(&sets.calib, &sets.test, {VARNHOLT_MODEL_ITP, 1}, &itp, &error), 1);
    EXPECT_EQ(none.dist_corrected, none.dist_measured);
    EXPECT_EQ(none.rotation_corrected, none.rotation_measured);
    EXPECT_EQ(none.dist_measured, itp.dist_measured);
    EXPECT_EQ(none.inside, itp.inside);
}

TEST(PlotErrorsTest, RangeIsTheDistanceOfTheTruePositionFromTheOrigin)
{
    Sets sets;
    PlotErrors e;
    std::string error;
    ASSERT_EQ(plot_compute_errors(&sets.calib, &sets.test, {VARNHOLT_MODEL_FIT, 1}, &e, &error), 1);
    for (int i = 0; i < e.count; ++i) {
        const double x = sets.test.Xt[i], y = sets.test.Yt[i], z = sets.test.Zt[i];
        EXPECT_NEAR(e.range[i], std::sqrt(x * x + y * y + z * z), 1e-4);
    }
}

// Test set = calibration set with measured = true: nothing to correct, and
// the plot must show exactly that.
TEST(PlotErrorsTest, PerfectModelShowsZeroCorrectedError)
{
    Sets sets;
    CalibData &c = sets.calib;
    for (int i = 0; i < c.count; ++i) {
        c.Xm[i] = c.Xt[i], c.Ym[i] = c.Yt[i], c.Zm[i] = c.Zt[i];
        c.AZm[i] = c.AZt[i], c.ELm[i] = c.ELt[i], c.RLm[i] = c.RLt[i];
    }
    const PlotModelChoice choices[] = {{VARNHOLT_MODEL_ITP, 1},
                                       {VARNHOLT_MODEL_ITP, 3},
                                       {VARNHOLT_MODEL_FIT, 2}};
    for (const PlotModelChoice &choice : choices) {
        PlotErrors e;
        std::string error;
        ASSERT_EQ(plot_compute_errors(&c, &c, choice, &e, &error), 1) << error;
        for (int i = 0; i < e.count; ++i) {
            EXPECT_EQ(e.dist_measured[i], 0.0f);
            EXPECT_EQ(e.dist_corrected[i], 0.0f) << "pose " << i;
            EXPECT_LT(e.angle_corrected[i], 0.01f) << "pose " << i;
            // Every calibration point lies in a cell or on its boundary,
            // except the three that are no cell's corner.
        }
        EXPECT_EQ(plot_summary(e.dist_corrected).mean, 0.0f);
        EXPECT_EQ(plot_summary(e.dist_corrected).p95, 0.0f);
        EXPECT_LT(plot_summary(e.angle_corrected).mean, 0.0005f);  // "0.000" as written
    }
}

TEST(PlotErrorsTest, RefusesWhatCannotBePlotted)
{
    Sets sets;
    PlotErrors e;
    std::string error;
    CalibData empty{};
    EXPECT_EQ(plot_compute_errors(&sets.calib, &empty, {VARNHOLT_MODEL_ITP, 1}, &e, &error), 0);
    EXPECT_EQ(error, "the test set holds no pose");
    EXPECT_EQ(plot_compute_errors(&empty, &sets.test, {VARNHOLT_MODEL_FIT, 2}, &e, &error), 0);
    EXPECT_EQ(error, "the calibration set holds no entry");

    // One layer of points (all true Z equal) forms no cell: a grid model
    // cannot correct, a polynomial can, and no pose then counts as outside.
    CalibData &flat = sets.calib;
    for (int i = 0; i < flat.count; ++i) flat.Zt[i] = 0.0f;
    EXPECT_EQ(plot_compute_errors(&flat, &sets.test, {VARNHOLT_MODEL_ITP, 1}, &e, &error), 0);
    EXPECT_NE(error.find("no grid cell"), std::string::npos) << error;
    ASSERT_EQ(plot_compute_errors(&flat, &sets.test, {VARNHOLT_MODEL_FIT, 1}, &e, &error), 1);
    EXPECT_EQ(e.grid_cells, 0);
    EXPECT_EQ(e.outside_count, 0);
}

// Each configuration's model is built once: the grid model serves the page of
// its own weights, a model asked for again is the one built before, and the
// figures do not depend on which models were built first.
TEST(PlotModelsTest, BuildsEachModelOnce)
{
    Sets sets;
    PlotModels models;
    std::string error;
    ASSERT_EQ(models.build(&sets.calib, &error, -1, 2), 1) << error;
    const tool::ModelHandle *grid = models.model({VARNHOLT_MODEL_ITP, 2}, &error);
    ASSERT_NE(grid, nullptr) << error;
    EXPECT_EQ(varnholt_model_itp(grid->get()), &models.grid());
    const tool::ModelHandle *fit = models.model({VARNHOLT_MODEL_FIT, 3}, &error);
    ASSERT_NE(fit, nullptr) << error;
    EXPECT_EQ(models.model({VARNHOLT_MODEL_FIT, 3}, &error), fit);
    EXPECT_NE(models.model({VARNHOLT_MODEL_ITP, 1}, &error), grid);
    EXPECT_EQ(models.model({VARNHOLT_MODEL_ITP, 2}, &error), grid);

    for (const PlotModelChoice choice : {PlotModelChoice{VARNHOLT_MODEL_ITP, 2}, PlotModelChoice{VARNHOLT_MODEL_FIT, 3},
                                         PlotModelChoice{VARNHOLT_MODEL_SCT, 1}}) {
        PlotErrors shared, alone;
        ASSERT_EQ(models.errors(&sets.test, choice, &shared, &error), 1) << error;
        ASSERT_EQ(plot_compute_errors(&sets.calib, &sets.test, choice, &alone, &error), 1) << error;
        EXPECT_EQ(shared.dist_corrected, alone.dist_corrected) << choice.kind;
        EXPECT_EQ(shared.inside, alone.inside) << choice.kind;
        EXPECT_EQ(shared.region, choice.kind == VARNHOLT_MODEL_SCT ? "the hull" : "the grid");
    }
}

TEST(PlotGridTest, CellsAreTheModelsCellsInOrder)
{
    Sets sets;
    testing_support::OwnedItpModel held;
    ItpModel &model = held.m;
    ASSERT_EQ(itp_initialize(&sets.calib, &model), 1);
    const PlotGrid g = plot_grid_cells(&sets.calib, model);
    ASSERT_EQ(static_cast<int>(g.cells.size()), model.cell_count);
    for (int c = 0; c < model.cell_count; ++c) {
        ASSERT_EQ(g.cells[c].size(), 8u);
        for (int k = 0; k < 8; ++k) {
            const int j = g.cells[c][k];
            EXPECT_EQ(model.cells[c].mx[k], sets.calib.Xm[j]);
            EXPECT_EQ(model.cells[c].my[k], sets.calib.Ym[j]);
            EXPECT_EQ(model.cells[c].mz[k], sets.calib.Zm[j]);
        }
    }
    // The 5 x 4 x 3 grid lost two points; these leave three corners of no cell.
    EXPECT_EQ(g.unused_points, 3);
    int unused = 0;
    for (int v : g.in_cell) unused += v == 0;
    EXPECT_EQ(unused, 3);
    // The corners are the points at the grid steps of GridCell's numbering.
    const float *t[3] = {sets.calib.Xt, sets.calib.Yt, sets.calib.Zt};
    const int steps[8][3] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}};
    for (const auto &cell : g.cells)
        for (int k = 0; k < 8; ++k)
            for (int axis = 0; axis < 3; ++axis)
                EXPECT_NEAR(t[axis][cell[k]] - t[axis][cell[0]], steps[k][axis] * g.spacing[axis], 1e-3);
    for (double s : g.spacing) EXPECT_GT(s, 0);
}

struct PercentileCase {
    const char *name;
    std::vector<float> values;
    double p;
    float want;
};

void PrintTo(const PercentileCase &c, std::ostream *os) { *os << c.name; }

class Percentile : public ::testing::TestWithParam<PercentileCase> {};

// Nearest rank: the value at rank ceil(p/100 * n) of the sorted values.
TEST_P(Percentile, NearestRank)
{
    const PercentileCase &c = GetParam();
    EXPECT_EQ(plot_percentile(c.values, c.p), c.want);
}

std::vector<float> one_to(int n)
{
    std::vector<float> v;
    for (int i = n; i >= 1; --i) v.push_back(static_cast<float>(i));  // unsorted on purpose
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Rule, Percentile,
    ::testing::Values(PercentileCase{"median_of_four_is_the_second", {4, 1, 3, 2}, 50, 2},
                      PercentileCase{"p95_of_four_is_the_largest", {4, 1, 3, 2}, 95, 4},
                      PercentileCase{"p95_of_twenty_is_rank_19", one_to(20), 95, 19},
                      PercentileCase{"p95_of_hundred_is_rank_95", one_to(100), 95, 95},
                      PercentileCase{"p95_of_101_is_rank_96", one_to(101), 95, 96},
                      PercentileCase{"single_value", {7}, 95, 7},
                      PercentileCase{"zero_percent_is_the_smallest", {5, 3, 9}, 0, 3},
                      PercentileCase{"hundred_percent_is_the_largest", {5, 3, 9}, 100, 9},
                      PercentileCase{"not_a_number_left_out", {NAN, 1, 2, NAN}, 95, 2},
                      PercentileCase{"nothing_finite", {NAN, INFINITY}, 95, 0},
                      PercentileCase{"empty", {}, 95, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CumulativeDistribution, StepsRiseByOneOverNAtEachSortedValue)
{
    const auto steps = plot_cdf_steps({3, 1, 2, 2});
    const std::vector<std::pair<double, double>> want = {{1, 0}, {1, 0.25}, {2, 0.25}, {2, 0.5}, {2, 0.5}, {2, 0.75}, {3, 0.75}, {3, 1.0}};
    EXPECT_EQ(steps, want);
    EXPECT_TRUE(plot_cdf_steps({}).empty());
    EXPECT_EQ(plot_cdf_steps({NAN, 5}).size(), 2u);
}

TEST(CumulativeDistribution, SummaryMeanIsTheReportsMean)
{
    const std::vector<float> v = {0.1f, 0.2f, 0.7f, 1e-3f, 2.5f};
    const PlotSummary s = plot_summary(v);
    EXPECT_EQ(s.mean, stats_mean(v.data(), 5));
    EXPECT_EQ(s.p95, 2.5f);
}

}  // namespace

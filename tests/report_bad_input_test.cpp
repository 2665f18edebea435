// Accuracy reports on bad test sets: every case has one documented outcome,
// never a crash.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "read_data.h"
#include "test_support.h"
#include "varnholt.h"

using testing_support::data_path;
using testing_support::temp_path;

namespace {

using Record = testing_support::ReadData;

// The report of one statistics call, written to a temporary file.
std::string report(int (*statistics)(const CalibData *, const CalibData *, int, FILE *), const CalibData &calib,
                   const CalibData &test, int code, int *result, const std::string &name)
{
    const std::string path = temp_path(name);
    FILE *f = std::fopen(path.c_str(), "w");
    EXPECT_NE(f, nullptr);
    *result = statistics(&calib, &test, code, f);
    std::fclose(f);
    return path;
}

}  // namespace

// Outcome: a test set of one pose gives a full report (result 1) in which
// mean, minimum and maximum are that pose's error and every standard
// deviation is not-a-number: the sample deviation divides by count - 1 = 0.
TEST(ReportBadData, OnePoseTestSetHasNanDeviations)
{
    Record ref = testing_support::reference_calibration();
    Record one;
    ASSERT_EQ(one.read(data_path("bad/one-pose.test"), ANGLES_DEGREES), 1);
    for (bool itp : {true, false}) {
        int result = -1;
        const std::string path = itp ? report(itp_statistics, ref.data, one.data, ITP_WEIGHTS_QUADRATIC, &result, "one-itp.txt")
                                     : report(fit_statistics, ref.data, one.data, 3, &result, "one-fit.txt");
        EXPECT_EQ(result, 1);
        int blocks = 0;
        for (const std::string &line : testing_support::read_lines(path)) {
            float mean, min, max;
            char deviation[16];
            if (std::sscanf(line.c_str(), "Mean = %f StDev = %15s", &mean, deviation) == 2) {
                ++blocks;
                EXPECT_TRUE(std::isnan(std::strtof(deviation, nullptr))) << line;
            } else if (std::sscanf(line.c_str(), "Min Value = %f Max Value = %f", &min, &max) == 2) {
                EXPECT_EQ(min, max) << line;
            }
        }
        EXPECT_EQ(blocks, 16);
    }
}

// Outcome: with a calibration grid of no complete cell the grid report is
// written all the same (result 1) and every corrected figure equals the
// measured one, since no pose is corrected.
TEST(ReportBadData, GridWithoutCellReportsPosesUncorrected)
{
    Record layer, test;
    ASSERT_EQ(layer.read(data_path("bad/layer.calib"), ANGLES_DEGREES), 9);
    ASSERT_EQ(test.read(data_path("reference/grid-deg.test"), ANGLES_DEGREES), 60);
    int result = -1;
    const auto lines = testing_support::read_lines(report(itp_statistics, layer.data, test.data, ITP_WEIGHTS_LINEAR, &result, "layer.txt"));
    EXPECT_EQ(result, 1);
    // Blocks alternate measured, corrected: three lines each plus a blank.
    int pairs = 0;
    for (std::size_t i = 0; i + 6 < lines.size(); ++i) {
        if (lines[i].find("measured") == std::string::npos || lines[i + 4].find("corrected") == std::string::npos) continue;
        EXPECT_EQ(lines[i + 1], lines[i + 5]) << lines[i];
        EXPECT_EQ(lines[i + 2], lines[i + 6]) << lines[i];
        ++pairs;
    }
    EXPECT_EQ(pairs, 8);
}

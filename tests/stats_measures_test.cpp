// The statistics of a value list and the per-pose error measures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "stats/stats.h"

using namespace varnholt;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

}  // namespace

TEST(StatsBlock, OneToFour)
{
    const float v[] = {1.0f, 2.0f, 3.0f, 4.0f};
    const ErrorStats s = stats_block(v, 4);
    EXPECT_EQ(s.mean, 2.5f);
    EXPECT_EQ(s.stdev, static_cast<float>(std::sqrt(5.0 / 3.0)));  // divisor count - 1
    EXPECT_EQ(s.min, 1.0f);
    EXPECT_EQ(s.max, 4.0f);
}

TEST(StatsBlock, SingleValueHasNoDeviation)
{
    const float v[] = {5.0f};
    const ErrorStats s = stats_block(v, 1);
    EXPECT_EQ(s.mean, 5.0f);
    EXPECT_TRUE(std::isnan(s.stdev));
    EXPECT_EQ(s.min, 5.0f);
    EXPECT_EQ(s.max, 5.0f);
}

TEST(StatsMean, SumsInDoubleAndRoundsOnce)
{
    // In float, 16777216 + 1 + 1 stays 16777216; in double the sum is exact.
    const float v[] = {16777216.0f, 1.0f, 1.0f};
    EXPECT_EQ(stats_mean(v, 3), static_cast<float>(16777218.0 / 3.0));
    EXPECT_NE(stats_mean(v, 3), 16777216.0f / 3.0f);
}

TEST(StatsStdev, UsesTheUnroundedMean)
{
    // The mean 0.1 (double) is not a float; deviations about the float mean
    // would come out different in the last bits.
    const float v[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f};
    double sum = 0.0;
    for (float x : v) sum += x;
    const double mean = sum / 7.0;
    double squares = 0.0;
    for (float x : v) squares += (x - mean) * (x - mean);
    EXPECT_EQ(stats_stdev(v, 7), static_cast<float>(std::sqrt(squares / 6.0)));
}

TEST(StatsMean, NotANumberSpreads)
{
    const float v[] = {1.0f, kNaN, 3.0f};
    EXPECT_TRUE(std::isnan(stats_mean(v, 3)));
    EXPECT_TRUE(std::isnan(stats_stdev(v, 3)));
}

// The extremes with a not-a-number element in each place.
struct ExtremeCase {
    const char *name;
    std::vector<float> values;
    float min;  // not-a-number stands for "is not a number"
    float max;
};

void PrintTo(const ExtremeCase &c, std::ostream *os) { *os << c.name; }

class StatsExtremes : public testing::TestWithParam<ExtremeCase> {};

TEST_P(StatsExtremes, MinAndMax)
{
    const ExtremeCase &c = GetParam();
    const int n = static_cast<int>(c.values.size());
    const float low = stats_min(c.values.data(), n), high = stats_max(c.values.data(), n);
    if (std::isnan(c.min))
        EXPECT_TRUE(std::isnan(low)) << low;
    else
        EXPECT_EQ(low, c.min);
    if (std::isnan(c.max))
        EXPECT_TRUE(std::isnan(high)) << high;
    else
        EXPECT_EQ(high, c.max);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StatsExtremes,
    testing::Values(
        ExtremeCase{"Ordered", {3.0f, 1.0f, 4.0f, 1.5f}, 1.0f, 4.0f},
        // Taken by the minimum and replaced again by the next element.
        ExtremeCase{"NanInTheMiddle", {3.0f, kNaN, 4.0f, 5.0f}, 4.0f, 5.0f},
        ExtremeCase{"NanLast", {3.0f, 1.0f, kNaN}, kNaN, 3.0f},
        // The maximum keeps a first not-a-number; the minimum drops it.
        ExtremeCase{"NanFirst", {kNaN, 2.0f, 1.0f}, 1.0f, kNaN},
        ExtremeCase{"AllNan", {kNaN, kNaN}, kNaN, kNaN}),
    [](const testing::TestParamInfo<ExtremeCase> &info) { return std::string(info.param.name); });

TEST(StatsExtremes, LaterOfEqualElementsWins)
{
    // +0 and -0 compare equal; the sign shows which one was kept.
    const float v[] = {0.0f, -0.0f};
    EXPECT_TRUE(std::signbit(stats_min(v, 2)));
    EXPECT_TRUE(std::signbit(stats_max(v, 2)));
    const float w[] = {-0.0f, 0.0f};
    EXPECT_FALSE(std::signbit(stats_min(w, 2)));
    EXPECT_FALSE(std::signbit(stats_max(w, 2)));
}

TEST(ErrorMeasures, CoordinateErrorIsNeverNegative)
{
    EXPECT_EQ(stats_coordinate_error(1.0f, 1.5f), 0.5f);
    EXPECT_EQ(stats_coordinate_error(1.5f, 1.0f), 0.5f);
    // The difference is formed in double and rounded once.
    EXPECT_EQ(stats_coordinate_error(1.0f, 1e-8f), static_cast<float>(1.0 - static_cast<double>(1e-8f)));
}

TEST(ErrorMeasures, AngleMagnitudeIgnoresTheTruth)
{
    EXPECT_EQ(stats_angle_magnitude(-0.2f), 0.2f);
    EXPECT_EQ(stats_angle_magnitude(0.2f), 0.2f);
}

TEST(ErrorMeasures, PositionDistance)
{
    EXPECT_EQ(position_distance(0.0f, 0.0f, 0.0f, 3.0f, 4.0f, 0.0f), 5.0f);
    EXPECT_EQ(position_distance(1.0f, 2.0f, 3.0f, 1.0f, 2.0f, 3.0f), 0.0f);
    // Squares beyond the float range stay finite in double.
    const double x = 3e20f, y = 4e20f;
    EXPECT_EQ(position_distance(0.0f, 0.0f, 0.0f, 3e20f, 4e20f, 0.0f),
              static_cast<float>(std::sqrt(x * x + y * y)));
}

TEST(ErrorMeasures, QuarterTurnIsSeventyDegrees)
{
    const float half_pi = static_cast<float>(M_PI / 2.0);
    for (int axis = 0; axis < 3; ++axis) {
        float a[3] = {0.0f, 0.0f, 0.0f};
        a[axis] = half_pi;
        const float deg = orientation_angle(0.0f, 0.0f, 0.0f, a[0], a[1], a[2]);
        EXPECT_NEAR(deg, 70.529f, 0.0005f) << "axis " << axis;
        // Degrees with the float 3.1416, below the exact conversion.
        EXPECT_LT(deg, static_cast<float>(std::acos(1.0 / 3.0) * 180.0 / M_PI));
    }
}

TEST(ErrorMeasures, EqualOrientationsGiveZeroUpToRounding)
{
    // The cosine of a vector with itself rounds to just past 1 for (1, 1, 1)
    // and to just below for others: never not-a-number, at most a few
    // hundredths of a degree.
    EXPECT_EQ(orientation_angle(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f), 0.0f);
    const float deg = orientation_angle(0.3f, -0.4f, 1.1f, 0.3f, -0.4f, 1.1f);
    EXPECT_FALSE(std::isnan(deg));
    EXPECT_GE(deg, 0.0f);
    EXPECT_LT(deg, 0.05f);
}

TEST(ErrorMeasures, OrientationAngleSeesOnlyTheReferenceDirection)
{
    // A turn about (1, 1, 1) itself leaves the reference vector in place: the
    // orientation (az, el, rl) of such a turn differs from the identity but
    // measures (almost) 0.
    // A third of a full turn about (1, 1, 1) cycles the axes x -> y -> z,
    // which is el = 0, az = pi/2, rl = pi/2.
    const float half_pi = static_cast<float>(M_PI / 2.0);
    const float deg = orientation_angle(0.0f, 0.0f, 0.0f, half_pi, 0.0f, half_pi);
    EXPECT_LT(deg, 0.05f);
    EXPECT_GT(orientation_angle(0.0f, 0.0f, 0.0f, half_pi, 0.0f, 0.0f), 70.0f);
}

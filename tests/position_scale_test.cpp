// The builds' absolute tolerances meet the data at a power-of-two scale: the
// scale's exponent, and the example files in smaller length units (copies
// scaled by powers of two, exact in float, and a copy in metres) built into
// the same models as the originals.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "data/position_scale.h"
#include "owned_data.h"
#include "owned_model.h"
#include "read_data.h"
#include "same_bits.h"
#include "tool_run.h"
#include "varnholt.h"

#if defined(VARNHOLT_HAS_SCT)
#include "sct/sct.h"
#endif

using testing_support::OwnedData;
using testing_support::ReadData;
using testing_support::same_bits;

namespace {

// A copy of a data set with every position multiplied by factor, rounded to
// float (exact for a power of two).
OwnedData scaled_copy(const CalibData &d, double factor)
{
    OwnedData out;
    for (int i = 0; i < d.count; ++i) {
        auto s = [&](const float *column) { return static_cast<float>(column[i] * factor); };
        out.add({s(d.Xt), s(d.Yt), s(d.Zt), d.AZt[i], d.ELt[i], d.RLt[i], s(d.Xm), s(d.Ym), s(d.Zm), d.AZm[i],
                 d.ELm[i], d.RLm[i]});
    }
    return out;
}

const ReadData &example_grid()
{
    static const ReadData grid(tool_run::example("grid.calib"), ANGLES_DEGREES);
    return grid;
}

const ReadData &example_test_set()
{
    static const ReadData test(tool_run::example("test.calib"), ANGLES_DEGREES);
    return test;
}

// The test poses (x y z az el rl) whose measured position lies within the
// box of the grid's true positions widened by the box's size on each side:
// beyond that the nearest-cell search's absolute start distance decides.
std::vector<std::array<float, 6>> poses_near(const CalibData &grid, const CalibData &test)
{
    float lo[3], hi[3];
    const float *t[3] = {grid.Xt, grid.Yt, grid.Zt};
    for (int a = 0; a < 3; ++a) {
        lo[a] = hi[a] = t[a][0];
        for (int i = 1; i < grid.count; ++i) {
            lo[a] = std::min(lo[a], t[a][i]);
            hi[a] = std::max(hi[a], t[a][i]);
        }
    }
    std::vector<std::array<float, 6>> out;
    const float *m[3] = {test.Xm, test.Ym, test.Zm};
    for (int i = 0; i < test.count; ++i) {
        bool near = true;
        for (int a = 0; a < 3; ++a) {
            const float size = hi[a] - lo[a];
            near = near && m[a][i] >= lo[a] - size && m[a][i] <= hi[a] + size;
        }
        if (near) out.push_back({test.Xm[i], test.Ym[i], test.Zm[i], test.AZm[i], test.ELm[i], test.RLm[i]});
    }
    return out;
}

std::array<float, 6> scaled_pose(const std::array<float, 6> &p, double factor)
{
    return {static_cast<float>(p[0] * factor), static_cast<float>(p[1] * factor), static_cast<float>(p[2] * factor),
            p[3], p[4], p[5]};
}

// Whether a component of a fit has a coefficient that is not zero.
bool solved(const FitModel &m, int component)
{
    const double *c[6] = {m.Xcoef, m.Ycoef, m.Zcoef, m.AZcoef, m.ELcoef, m.RLcoef};
    for (int t = 0; t < m.terms; ++t) {
        if (c[component][t] != 0.0) return true;
    }
    return false;
}

}  // namespace

TEST(PositionScale, ExponentIsTheLeastThatReachesEight)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char *name;
        std::vector<float> values;  // put in every position column of one entry each
        int exponent;
    };
    const Case cases[] = {
        {"eight", {8.0f, 0.5f}, 0},
        {"large", {-30.0f, 70.0f}, 0},
        {"just_below_eight", {7.9999995f}, 1},
        {"four", {-4.0f}, 1},
        {"just_below_four", {3.9999998f}, 2},
        {"metres", {0.3f, -0.1f}, 5},  // 0.3 * 32 = 9.6
        {"one", {1.0f}, 3},
        {"zero", {0.0f, -0.0f}, 0},
        {"none_finite", {inf, nan, -inf}, 0},
        {"infinity_left_out", {inf, 0.5f}, 4},
        {"tiny", {1e-30f}, 64},  // capped: 1e-30 * 2^64 stays below 8
        {"denormal", {1e-40f}, 64},
        {"just_capped", {std::ldexp(8.0f, -64)}, 64},
    };
    for (const Case &c : cases) {
        // Each value in turn as a true and as a measured coordinate.
        for (int column = 0; column < 6; ++column) {
            OwnedData d(static_cast<int>(c.values.size()));
            for (std::size_t i = 0; i < c.values.size(); ++i) {
                (column < 3 ? d.true_position(column) : d.measured_position(column - 3))[i] = c.values[i];
            }
            EXPECT_EQ(varnholt::position_scale_exponent(d.get()), c.exponent) << c.name << " column " << column;
        }
    }
    OwnedData empty;
    EXPECT_EQ(varnholt::position_scale_exponent(empty.get()), 0);
}

TEST(PositionScale, ViewScalesPositionsExactlyAndLeavesTheRest)
{
    OwnedData d;
    d.add({1e-40f, -0.25f, 0.0f, 0.5f, 0.25f, -0.125f, 0.1f, -0.0f, std::numeric_limits<float>::quiet_NaN(),
           1.0f, 2.0f, 3.0f});
    const varnholt::ScaledPositions view(d.get());
    ASSERT_EQ(view.exponent(), 5);
    const CalibData &s = *view.get();
    EXPECT_EQ(s.count, 1);
    EXPECT_EQ(s.Xt[0], 1e-40f * 32);  // a denormal scales exactly too
    EXPECT_EQ(s.Yt[0], -8.0f);
    EXPECT_TRUE(std::signbit(s.Ym[0]));
    EXPECT_TRUE(std::isnan(s.Zm[0]));
    EXPECT_EQ(s.Xm[0], 0.1f * 32);
    EXPECT_EQ(s.AZt, d.get()->AZt);  // angles are the data set's own
    EXPECT_EQ(s.RLm, d.get()->RLm);
    EXPECT_EQ(d.Yt[0], -0.25f);  // the data set is left alone

    OwnedData large;
    large.add_point(10.0f, 0.0f, 0.0f);
    const varnholt::ScaledPositions same(large.get());
    EXPECT_EQ(same.exponent(), 0);
    EXPECT_EQ(same.get()->Xt, large.get()->Xt);  // no copy
}

// The example files with every position multiplied by 2^-7 and 2^-10
// (exactly) build the same models: the same cells, kept points and solved
// components; the grid and scattered-data corrections are the original's
// times the factor, to the bit; the fit's differ by its solve's rounding.
class ScaledCopy : public testing::TestWithParam<int> {};

TEST_P(ScaledCopy, BuildsTheSameModels)
{
    const double factor = std::ldexp(1.0, GetParam());
    const CalibData &grid = example_grid().data;
    OwnedData copy = scaled_copy(grid, factor);
    const std::vector<std::array<float, 6>> poses = poses_near(grid, example_test_set().data);
    ASSERT_GT(poses.size(), 250u);

    testing_support::OwnedItpModel a, b;
    ASSERT_EQ(itp_initialize(&grid, &a.m), 1);
    ASSERT_EQ(itp_initialize(copy.get(), &b.m), 1);
    ASSERT_EQ(a.m.cell_count, 216);
    ASSERT_EQ(b.m.cell_count, a.m.cell_count);
    for (int c = 0; c < a.m.cell_count; ++c) {
        const GridCell &x = a.m.cells[c], &y = b.m.cells[c];
        EXPECT_TRUE(same_bits(x.q, y.q, 8)) << "cell " << c;
        for (int k = 0; k < 8; ++k) EXPECT_EQ(static_cast<float>(x.mx[k] * factor), y.mx[k]) << c << " " << k;
    }
    ItpIndex *index = itp_prepare(&b.m);
    ASSERT_NE(index, nullptr);
    for (const auto &p : poses) {
        const auto q = scaled_pose(p, factor);
        for (int weighting : {int{ITP_WEIGHTS_LINEAR}, int{ITP_WEIGHTS_QUADRATIC}, int{ITP_WEIGHTS_LOGARITHMIC}}) {
            float r[6], s[6], t[6];
            const int in_a = itp_evaluate(&a.m, weighting, p[0], p[1], p[2], p[3], p[4], p[5], &r[0], &r[1], &r[2],
                                          &r[3], &r[4], &r[5]);
            const int in_b = itp_evaluate(&b.m, weighting, q[0], q[1], q[2], q[3], q[4], q[5], &s[0], &s[1], &s[2],
                                          &s[3], &s[4], &s[5]);
            itp_evaluate_prepared(index, weighting, q[0], q[1], q[2], q[3], q[4], q[5], &t[0], &t[1], &t[2], &t[3],
                                  &t[4], &t[5]);
            EXPECT_EQ(in_a, in_b);
            for (int k = 0; k < 3; ++k) r[k] = static_cast<float>(r[k] * factor);
            EXPECT_TRUE(same_bits(r, s, 6)) << weighting << " at " << p[0] << " " << p[1] << " " << p[2];
            EXPECT_TRUE(same_bits(s, t, 6));
        }
    }
    itp_release(index);

#if defined(VARNHOLT_HAS_SCT)
    SctModel *sa = sct_initialize(&grid), *sb = sct_initialize(copy.get());
    ASSERT_NE(sa, nullptr);
    ASSERT_NE(sb, nullptr);
    EXPECT_EQ(sa->points.source, sb->points.source);
    EXPECT_EQ(sa->tetrahedra, sb->tetrahedra);
    for (const auto &p : poses) {
        const auto q = scaled_pose(p, factor);
        float r[6], s[6];
        const int in_a = sct_evaluate(sa, p[0], p[1], p[2], p[3], p[4], p[5], &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
        const int in_b = sct_evaluate(sb, q[0], q[1], q[2], q[3], q[4], q[5], &s[0], &s[1], &s[2], &s[3], &s[4], &s[5]);
        EXPECT_EQ(in_a, in_b);
        for (int k = 0; k < 3; ++k) r[k] = static_cast<float>(r[k] * factor);
        EXPECT_TRUE(same_bits(r, s, 6)) << "SCT at " << p[0] << " " << p[1] << " " << p[2];
    }
    sct_release(sa);
    sct_release(sb);
#endif

    // The solve of the copy pivots on other rows; its rounding shows most at
    // order 6, the highest the grid's 7 planes per axis support and the
    // worst conditioned. Order 7's systems are singular but for rounding, so
    // its coefficients are rounding, at any scale.
    for (int order = 0; order <= 7; ++order) {
        testing_support::OwnedFitModel fa, fb;
        ASSERT_EQ(fit_initialize(&grid, order, &fa.m), 1);
        ASSERT_EQ(fit_initialize(copy.get(), order, &fb.m), 1);
        for (int c = 0; c < 6; ++c) EXPECT_EQ(solved(fa.m, c), solved(fb.m, c)) << "order " << order << " " << c;
        if (order == 7) continue;
        const double relative = order < 6 ? 1e-5 : 1e-4;
        for (const auto &p : poses) {
            const auto q = scaled_pose(p, factor);
            float r[6], s[6];
            fit_evaluate(&fa.m, p[0], p[1], p[2], p[3], p[4], p[5], &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
            fit_evaluate(&fb.m, q[0], q[1], q[2], q[3], q[4], q[5], &s[0], &s[1], &s[2], &s[3], &s[4], &s[5]);
            for (int k = 0; k < 3; ++k) {
                // Positions below one unit count as one.
                EXPECT_NEAR(s[k] / factor, r[k], relative * std::max(1.0f, std::fabs(r[k])))
                    << "order " << order << " " << k;
            }
            for (int k = 3; k < 6; ++k) EXPECT_NEAR(s[k], r[k], relative) << "order " << order << " " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PowersOfTwo, ScaledCopy, testing::Values(-7, -10),
                         [](const auto &info) { return "exponent_minus_" + std::to_string(-info.param); });

// The grid in metres (every position divided by 100, rounded): every fit
// order that corrects the original corrects the copy, as much.
TEST(MetreCopy, EveryOrderThatCorrectsTheOriginalCorrectsIt)
{
    const CalibData &grid = example_grid().data;
    const CalibData &test = example_test_set().data;
    OwnedData metres = scaled_copy(grid, 0.01);
    OwnedData test_metres = scaled_copy(test, 0.01);
    auto mean_error = [](const CalibData &t, const FitModel *m, double unit) {
        double sum = 0;
        for (int i = 0; i < t.count; ++i) {
            float r[6] = {t.Xm[i], t.Ym[i], t.Zm[i], t.AZm[i], t.ELm[i], t.RLm[i]};
            if (m) fit_evaluate(m, r[0], r[1], r[2], r[3], r[4], r[5], &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
            const double dx = r[0] - t.Xt[i], dy = r[1] - t.Yt[i], dz = r[2] - t.Zt[i];
            sum += std::sqrt(dx * dx + dy * dy + dz * dz) / unit;
        }
        return sum / t.count;
    };
    const double before = mean_error(test, nullptr, 1.0);
    for (int order = 0; order <= 7; ++order) {
        testing_support::OwnedFitModel fa, fb;
        ASSERT_EQ(fit_initialize(&grid, order, &fa.m), 1);
        ASSERT_EQ(fit_initialize(metres.get(), order, &fb.m), 1);
        for (int c = 0; c < 6; ++c) EXPECT_EQ(solved(fa.m, c), solved(fb.m, c)) << "order " << order << " " << c;
        const double original = mean_error(test, &fa.m, 1.0), copy = mean_error(*test_metres.get(), &fb.m, 0.01);
        if (original < before) {
            EXPECT_NEAR(copy, original, 1e-3 * original) << "order " << order;
        }
    }
}

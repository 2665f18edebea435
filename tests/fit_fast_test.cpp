// The polynomial fit with shared working storage and powers computed once,
// against the plain build and evaluation, bit for bit.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fit/fit.h"
#include "owned_data.h"
#include "owned_model.h"
#include "reference/reference.h"
#include "same_bits.h"
#include "varnholt.h"

using namespace varnholt;

using testing_support::OwnedData;
using testing_support::same_bits;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Measured positions at random; the truth a smooth distortion of them plus
// noise, the angles small corrections.
OwnedData distorted(int n, float extent, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    OwnedData d(n);
    for (int i = 0; i < n; ++i) {
        const float x = extent * u(rng), y = extent * u(rng), z = extent * u(rng);
        d.Xm[i] = x;
        d.Ym[i] = y;
        d.Zm[i] = z;
        d.Xt[i] = x + 0.01f * x * y / extent + 0.1f * u(rng);
        d.Yt[i] = y - 0.02f * z + 0.1f * u(rng);
        d.Zt[i] = z + 0.001f * x * x / extent;
        for (int a = 0; a < 3; ++a) {
            d.measured_angle(a)[i] = 3.0f * u(rng);
            d.true_angle(a)[i] = d.measured_angle(a)[i] + 0.05f * u(rng) + 0.001f * x / extent;
        }
    }
    return d;
}

using Model = testing_support::OwnedFitModel;

void expect_same_model(const FitModel &a, const FitModel &b, int full)
{
    ASSERT_EQ(a.terms, b.terms);
    EXPECT_TRUE(same_bits(a.Xexp, b.Xexp, full));
    EXPECT_TRUE(same_bits(a.Yexp, b.Yexp, full));
    EXPECT_TRUE(same_bits(a.Zexp, b.Zexp, full));
    const double *ca[6] = {a.Xcoef, a.Ycoef, a.Zcoef, a.AZcoef, a.ELcoef, a.RLcoef};
    const double *cb[6] = {b.Xcoef, b.Ycoef, b.Zcoef, b.AZcoef, b.ELcoef, b.RLcoef};
    for (int c = 0; c < 6; ++c) EXPECT_TRUE(same_bits(ca[c], cb[c], full)) << "component " << c;
}

void expect_same_evaluations(const FitModel &m, float extent, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<std::array<float, 6>> poses;
    for (int i = 0; i < 400; ++i) {
        poses.push_back({1.2f * extent * u(rng), 1.2f * extent * u(rng), 1.2f * extent * u(rng), 3.0f * u(rng),
                         1.5f * u(rng), 3.0f * u(rng)});
    }
    for (float odd : {0.0f, -0.0f, 1.0f, -1.0f, 1e-30f, 1e20f, -3e38f, kInf, -kInf, kNaN}) {
        poses.push_back({odd, 2.0f, -3.0f, 0.1f, 0.2f, 0.3f});
        poses.push_back({-2.0f, odd, odd, 0.1f, 1.5707963f, odd});
    }
    for (const auto &p : poses) {
        float a[6], b[6];
        fit_evaluate(&m, p[0], p[1], p[2], p[3], p[4], p[5], &a[0], &a[1], &a[2], &a[3], &a[4], &a[5]);
        fit_evaluate_reference(&m, p[0], p[1], p[2], p[3], p[4], p[5], &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
        ASSERT_TRUE(same_bits(a, b, 6)) << p[0] << " " << p[1] << " " << p[2];
    }
}

class FitFast : public ::testing::TestWithParam<int> {};

TEST_P(FitFast, SharedBuildGivesTheSameModel)
{
    const int order = GetParam();
    for (int points : {300, fit_term_count(order) + 1, fit_term_count(order) / 2 + 1, 0}) {
        OwnedData d = distorted(points, 50.0f, static_cast<unsigned>(order * 31 + points));
        Model a, b;
        ASSERT_EQ(fit_initialize(d.get(), order, &a.m), 1);
        ASSERT_EQ(fit_initialize_reference(d.get(), order, &b.m), 1);
        expect_same_model(a.m, b.m, fit_term_count(order));
    }
}

TEST_P(FitFast, PowersOnceGiveTheSameCorrections)
{
    const int order = GetParam();
    OwnedData d = distorted(300, 50.0f, static_cast<unsigned>(order));
    Model m;
    ASSERT_EQ(fit_initialize(d.get(), order, &m.m), 1);
    expect_same_evaluations(m.m, 50.0f, static_cast<unsigned>(order) + 100);
}

INSTANTIATE_TEST_SUITE_P(Orders, FitFast, ::testing::Range(0, 8),
                         [](const auto &info) { return "order_" + std::to_string(info.param); });

// Data that takes the build's other branches: angles that are not numbers
// before the first that is (the alignment's origin), turns across the half
// turn, positions in metres (the tolerance scale), a target that is not
// finite.
TEST(FitFastBuild, OnePassGivesTheSameModelOnAwkwardData)
{
    struct Case {
        const char *name;
        void (*change)(OwnedData &);
    };
    const Case cases[] = {
        {"leading angles not numbers",
         [](OwnedData &d) {
             for (int i = 0; i < 5; ++i) d.AZt[i] = d.ELm[i] = kNaN;
             d.RLt[0] = kNaN;
         }},
        {"turns across the half turn",
         [](OwnedData &d) {
             for (int i = 0; i < d.size(); ++i) {
                 d.AZm[i] = (i % 2 ? 3.1f : -3.1f);
                 d.AZt[i] = -d.AZm[i];
             }
         }},
        {"positions in metres",
         [](OwnedData &d) {
             for (auto *c : {&d.Xt, &d.Yt, &d.Zt, &d.Xm, &d.Ym, &d.Zm})
                 for (float &v : *c) v *= 0.001f;
         }},
        {"a target not finite", [](OwnedData &d) { d.Xt[7] = kInf; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int order : {1, 4, 7}) {
            OwnedData d = distorted(400, 50.0f, static_cast<unsigned>(order) + 7);
            c.change(d);
            Model a, b;
            ASSERT_EQ(fit_initialize(d.get(), order, &a.m), 1);
            ASSERT_EQ(fit_initialize_reference(d.get(), order, &b.m), 1);
            expect_same_model(a.m, b.m, fit_term_count(order));
        }
    }
}

TEST(FitFastBuild, SingularDataStaysUncorrectedInBoth)
{
    // Every point at one position: only the constant term is determined.
    OwnedData d(40);
    for (int i = 0; i < 40; ++i) {
        d.Xm[i] = d.Ym[i] = d.Zm[i] = 2.0f;
        d.Xt[i] = 2.5f + 0.01f * static_cast<float>(i);
    }
    Model a, b;
    ASSERT_EQ(fit_initialize(d.get(), 3, &a.m), 1);
    ASSERT_EQ(fit_initialize_reference(d.get(), 3, &b.m), 1);
    expect_same_model(a.m, b.m, 20);
}

// fit_evaluate takes x for pow(x, 1) and x * x for pow(x, 2) when x is not a
// NaN. That holds for every float with the power functions of both builds
// (checked exhaustively); here a spread of a million floats, the special
// values among them, keeps it checked wherever the tests run.
TEST(FitFastEvaluate, PowerFunctionGivesFirstAndSecondPowersExactly)
{
    volatile double one = 1.0, two = 2.0;  // not folded by the compiler
    std::vector<float> values = {0.0f, -0.0f, kInf, -kInf, 1e-45f, -1e-45f, 1.17549435e-38f,
                                 std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
    for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFull; bits += 4093) {
        float f;
        const std::uint32_t b = static_cast<std::uint32_t>(bits);
        std::memcpy(&f, &b, sizeof f);
        if (!std::isnan(f)) values.push_back(f);
    }
    for (float f : values) {
        const double x = f, square = x * x;
        const double p1 = std::pow(x, static_cast<double>(one)), p2 = std::pow(x, static_cast<double>(two));
        ASSERT_TRUE(same_bits(&p1, &x, 1)) << f;
        ASSERT_TRUE(same_bits(&p2, &square, 1)) << f;
    }
}

TEST(FitFastEvaluate, UnusualExponentsOfAHandMadeModel)
{
    // Exponents that no build makes: negative, repeated, beyond any table.
    std::vector<int> xe = {0, 1, -1, 3, 70, 3, -2, 0, 64, 63};
    std::vector<int> ye = {5, 0, 2, -3, 1, 5, 0, 100, 2, 1};
    std::vector<int> ze = {0, 2, 2, 1, -1, 0, 65, 4, 0, 63};
    const int n = static_cast<int>(xe.size());
    std::vector<double> coef[6];
    for (int c = 0; c < 6; ++c) {
        for (int t = 0; t < n; ++t) coef[c].push_back(1e-3 * (t + 1) * (c % 2 ? -1 : 1));
    }
    FitModel m{n, xe.data(), ye.data(), ze.data(), coef[0].data(), coef[1].data(), coef[2].data(),
               coef[3].data(), coef[4].data(), coef[5].data()};
    expect_same_evaluations(m, 1.5f, 3);
}

}  // namespace

// The polynomial model on bad data: every case has one documented outcome,
// never a crash, and leaves nothing allocated that the caller cannot release.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "owned_model.h"
#include "read_data.h"
#include "same_bits.h"
#include "test_support.h"
#include "varnholt.h"

using testing_support::data_path;

namespace {

using Record = testing_support::ReadData;
using testing_support::same_bits;

struct Fit : testing_support::OwnedFitModel {
    const double *coef(int c) const
    {
        const double *all[6] = {m.Xcoef, m.Ycoef, m.Zcoef, m.AZcoef, m.ELcoef, m.RLcoef};
        return all[c];
    }
    std::vector<float> evaluate(float x, float y, float z, float az, float el, float rl) const
    {
        std::vector<float> r(6);
        fit_evaluate(&m, x, y, z, az, el, rl, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
        return r;
    }
};

}  // namespace

// Outcome: a not-a-number true angle makes that point's whole correction
// turn not a number, so it enters the three angle systems and no position
// system; the solver lets it through with not-a-number coefficients, so the
// angle components are left uncorrected (zero), and the position components
// are those of the clean model, bit for bit.
TEST(FitBadData, NanTrueAngleStaysInTheAngleComponents)
{
    Record clean = testing_support::reference_calibration(), dirty = testing_support::reference_calibration();
    dirty.data.AZt[5] = NAN;
    Fit a, b;
    ASSERT_EQ(fit_initialize(&clean.data, 3, &a.m), 1);
    ASSERT_EQ(fit_initialize(&dirty.data, 3, &b.m), 1);
    for (int c : {0, 1, 2}) {
        EXPECT_TRUE(same_bits(a.coef(c), b.coef(c), a.m.terms)) << "component " << c;
    }
    for (int c : {3, 4, 5}) {
        for (int t = 0; t < b.m.terms; ++t) EXPECT_EQ(b.coef(c)[t], 0.0) << c << " " << t;
    }
    auto ra = a.evaluate(10, 30, 10, 0.1f, 0.2f, 0.3f), rb = b.evaluate(10, 30, 10, 0.1f, 0.2f, 0.3f);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(same_bits(ra[k], rb[k])) << k;
    for (float v : rb) EXPECT_FALSE(std::isnan(v));
}

// Outcome: a not-a-number measured position fills every row of every normal
// matrix with not-a-number, which the rank test never counts as non-zero:
// every component is rejected and the model corrects nothing.
TEST(FitBadData, NanMeasuredPositionRejectsEveryComponent)
{
    Record ref = testing_support::reference_calibration();
    ref.data.Xm[7] = NAN;
    Fit f;
    ASSERT_EQ(fit_initialize(&ref.data, 2, &f.m), 1);
    for (int c = 0; c < 6; ++c) {
        for (int t = 0; t < f.m.terms; ++t) EXPECT_EQ(f.coef(c)[t], 0.0) << c << " " << t;
    }
    auto r = f.evaluate(10, 30, 10, 0.1f, 0.2f, 0.3f);
    EXPECT_EQ(r[0], 10.0f);
    EXPECT_EQ(r[1], 30.0f);
    EXPECT_EQ(r[2], 10.0f);
    EXPECT_NEAR(r[3], 0.1f, 1e-6);
    EXPECT_NEAR(r[4], 0.2f, 1e-6);
    EXPECT_NEAR(r[5], 0.3f, 1e-6);
}

// Outcome: a pose far outside the calibrated volume is corrected by the
// polynomials extrapolated there: finite values, no not-a-number, for every
// order the plug-in accepts.
TEST(FitBadData, PoseFarOutsideGivesFiniteCorrection)
{
    Record ref = testing_support::reference_calibration();
    for (int order = 2; order <= 7; ++order) {
        Fit f;
        ASSERT_EQ(fit_initialize(&ref.data, order, &f.m), 1);
        for (float far : {-2000.0f, 5000.0f}) {
            auto r = f.evaluate(far, far, -far, 3.0f, 1.5f, -3.0f);
            for (float v : r) EXPECT_TRUE(std::isfinite(v)) << "order " << order << " at " << far;
        }
    }
}

// Found by the pipeline fuzz target. Outcome: a model of order 7 over nine
// points, extrapolated a thousand grid extents away, overflows its float
// corrections: the positions come out infinite and the angles, composed from
// infinite corrections, not-a-number. That is the fixed arithmetic at work,
// not a fault; within the calibrated volume the same model corrects to
// numbers.
TEST(FitBadData, OverflowFarOutsideIsInfiniteNotACrash)
{
    Record r;
    ASSERT_EQ(r.read(data_path("bad/fit-overflow.calib"), ANGLES_RADIANS), 9);
    Fit f;
    ASSERT_EQ(fit_initialize(&r.data, 7, &f.m), 1);
    EXPECT_EQ(f.m.terms, 9);
    auto far = f.evaluate(161367.188f, -177304.688f, 191250.0f, -0.0245436933f, -0.0245436933f, -0.0245436933f);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isinf(far[k])) << k;
    for (int k = 3; k < 6; ++k) EXPECT_TRUE(std::isnan(far[k])) << k;
    auto inside = f.evaluate(100.0f, 60.0f, 0.0f, 0.1f, 0.2f, 0.3f);
    for (float v : inside) EXPECT_TRUE(std::isfinite(v));
}

// Found by the pipeline fuzz target. Outcome: eighteen finite points on a
// 3 x 2 x 3 lattice of measured positions and order 7 (terms cut to 18,
// among them Z^3 to Z^7 over three Z values: a singular system). The normal
// entries reach 1e30, so rounding residue passes the absolute rank tolerance
// and back substitution divides by an exact zero: the solved coefficients of
// every component are not finite, so every component is left uncorrected
// (all coefficients zero) and a pose keeps its measured position. The build
// still succeeds. (Realistic grids of 2 to 7 points per axis give finite
// coefficients at every order.)
TEST(FitBadData, DegenerateLatticeLeavesTheComponentsUncorrected)
{
    Record r;
    ASSERT_EQ(r.read(data_path("bad/fit-singular-nan.calib"), ANGLES_RADIANS), 18);
    Fit f;
    ASSERT_EQ(fit_initialize(&r.data, 7, &f.m), 1);
    EXPECT_EQ(f.m.terms, 18);
    for (int c = 0; c < 6; ++c) {
        for (int t = 0; t < f.m.terms; ++t) EXPECT_EQ(f.coef(c)[t], 0.0) << "component " << c << " term " << t;
    }
    for (float v : f.evaluate(0, 32, 64, 0, 0, 0)) EXPECT_FALSE(std::isnan(v));
    const auto pose = f.evaluate(0, 32, 64, 0.25f, 0, 0);
    EXPECT_EQ(pose[0], 0.0f);
    EXPECT_EQ(pose[1], 32.0f);
    EXPECT_EQ(pose[2], 64.0f);
}

// The polynomial model: term order, the solver, the build and the correction.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "fit/fit.h"
#include "owned_data.h"
#include "owned_model.h"
#include "read_data.h"
#include "test_support.h"
#include "varnholt.h"

using namespace varnholt;

using testing_support::data_path;
using testing_support::g9;
using testing_support::OwnedData;

namespace {

using Model = testing_support::OwnedFitModel;

// Solves a small system given by rows; returns the code and the solution.
int solve(std::vector<std::vector<double>> rows, std::vector<double> &solution)
{
    // fit_solve takes an array of row pointers, so each row's storage is handed over by address.
    // The rows are a by-value copy, so nothing the solver does to them reaches the caller.
    std::vector<double *> a;
    for (auto &r : rows) a.push_back(r.data());
    // Each row is augmented: its last entry is the right-hand side, so {1, 1, 3} means a + b = 3
    // with two unknowns. The list must hold at least one row.
    int unknowns = static_cast<int>(rows[0].size()) - 1;
    return fit_solve(a.data(), static_cast<int>(rows.size()), unknowns, solution.data());
}

}  // namespace

TEST(FitTerms, CountTable)
{
    // The count is (n+1)(n+2)(n+3)/6, the number of non-negative exponent triples whose sum is at
    // most n. Order 2 gives 3 * 4 * 5 / 6 = 10.
    const int expected[] = {1, 4, 10, 20, 35, 56, 84, 120};
    for (int order = 0; order <= 7; ++order) EXPECT_EQ(fit_term_count(order), expected[order]);
    EXPECT_EQ(fit_term_count(-1), 0);
    EXPECT_EQ(fit_term_count(INT_MIN), 0);
    // The largest order here whose count still fits an int. The product 2001 * 2002 * 2003 is
    // about 8.0e9 before the division by 6, so it must not be formed in 32 bits.
    EXPECT_EQ(fit_term_count(2000), 1337337001);
    EXPECT_EQ(fit_term_count(INT_MAX), INT_MAX);  // saturates, never wraps
}

TEST(FitTerms, OrderTwoInLexicographicOrder)
{
    int x[10], y[10], z[10];
    fit_term_exponents(2, x, y, z);
    // The X exponent varies slowest and Z fastest. The other tests pick coefficients by these
    // positions, for instance 1 for Z, 3 for Y, 8 for XY and 9 for X^2.
    const int ex[10][3] = {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 1, 0}, {0, 1, 1}, {0, 2, 0}, {1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {2, 0, 0}};
    for (int t = 0; t < 10; ++t) {
        EXPECT_EQ(x[t], ex[t][0]) << t;
        EXPECT_EQ(y[t], ex[t][1]) << t;
        EXPECT_EQ(z[t], ex[t][2]) << t;
    }
}

TEST(FitTerms, OrderSevenCoversEveryTripleOnce)
{
    std::vector<int> x(120), y(120), z(120);
    fit_term_exponents(7, x.data(), y.data(), z.data());
    for (int t = 1; t < 120; ++t) {
        EXPECT_LE(x[t] + y[t] + z[t], 7);
        // Strictly increasing triples cannot repeat. There are exactly 120 non-negative triples
        // with a sum of at most 7, so 120 distinct ones within that bound leave none out.
        bool increasing = std::tie(x[t - 1], y[t - 1], z[t - 1]) < std::tie(x[t], y[t], z[t]);
        EXPECT_TRUE(increasing) << t;
    }
}

TEST(FitSolve, PivotsOnTheLargerRow)
{
    std::vector<double> s(2, -9.0);
    // The first row has a zero in the first column, so elimination has to bring up the second row
    // before dividing. Then b = 2 from the first equation and a = 3 - 2 = 1.
    EXPECT_EQ(solve({{0, 1, 2}, {1, 1, 3}}, s), kFitSolved);
    EXPECT_EQ(s[0], 1.0);
    EXPECT_EQ(s[1], 2.0);
}

struct RejectCase {
    const char *name;
    std::vector<std::vector<double>> rows;
    int result;
};

// GoogleTest finds this overload by argument lookup and prints the case's name in a failure
// message in place of the struct's contents.
void PrintTo(const RejectCase &c, std::ostream *os) { *os << c.name; }

class FitSolveRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(FitSolveRejects, LeavesSolutionUntouched)
{
    // -9 is a marker that no system here has as a solution, so finding it afterwards shows that a
    // rejected solve wrote nothing, not even a partial result.
    std::vector<double> s(2, -9.0);
    EXPECT_EQ(solve(GetParam().rows, s), GetParam().result);
    EXPECT_EQ(s[0], -9.0);
    EXPECT_EQ(s[1], -9.0);
}

// Subtracting one row from the other decides the code. The inconsistent pair leaves 0 = 1, the
// dependent pair 0 = 0. The two tolerance cases leave a second pivot of +5e-7 or -5e-7, which
// counts as zero in either sign because its size is below about 1e-6.
INSTANTIATE_TEST_SUITE_P(
    Systems, FitSolveRejects,
    ::testing::Values(RejectCase{"inconsistent", {{1, 1, 2}, {1, 1, 3}}, kFitInconsistent},
                      RejectCase{"dependent", {{1, 1, 2}, {2, 2, 4}}, kFitUnderdetermined},
                      RejectCase{"below_tolerance_up", {{1, 1, 2}, {1, 1 + 5e-7, 2}}, kFitUnderdetermined},
                      RejectCase{"below_tolerance_down", {{1, 1, 2}, {1, 1 - 5e-7, 2}}, kFitUnderdetermined},
                      RejectCase{"zero_pivot_nan", {{0, 0, 0}, {0, 0, 0}}, kFitUnderdetermined}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FitSolve, ToleranceIsTheFloatOfOneMillionth)
{
    // The exact comparison pins the constant to the float nearest 1e-6, widened to double, which
    // lies slightly below the double 1e-6. Changing it to the double literal would move the limit
    // at which a pivot counts as zero.
    EXPECT_EQ(kFitRankTolerance, 9.999999974752427e-07);
}

TEST(FitBuild, RecoversAnExactQuadraticDistortion)
{
    // true - measured is an exact polynomial of order 2 in the measured
    // position, on a 4x4x4 grid (64 points in general position).
    OwnedData d(64);
    int i = 0;
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b)
            for (int c = 0; c < 4; ++c, ++i) {
                // Small whole coordinates and power-of-two factors keep every position value exact
                // in float, so the position targets carry no rounding and the fit can be held to
                // 1e-9.
                float x = a * 1.0f, y = b * 1.0f, z = c * 1.0f;
                d.Xm[i] = x;
                d.Ym[i] = y;
                d.Zm[i] = z;
                d.Xt[i] = x + 0.5f + 0.25f * z;  // X: 0.5 + 0.25 Z
                d.Yt[i] = y - 0.125f * x * y;    // Y: -0.125 XY
                d.Zt[i] = z + 0.0625f * x * x;   // Z: 0.0625 X^2
                d.AZt[i] = d.AZm[i] = 0.0f;      // AZ: none
                d.ELt[i] = 0.0f;
                d.ELm[i] = 0.0f;
                // With all measured angles zero, the turn from measured to true is the true
                // orientation itself, here a pure roll, so the roll target is exactly linear in Y.
                d.RLt[i] = 0.03125f * y;  // RL: 0.03125 Y
                d.RLm[i] = 0.0f;
            }
    Model m;
    ASSERT_EQ(fit_initialize(d.get(), 2, &m.m), 1);
    ASSERT_EQ(m.m.terms, 10);
    const double tol = 1e-9;
    for (int t = 0; t < 10; ++t) {
        // The indices follow the lexicographic term order: 0 is the constant, 1 is Z, 3 is Y, 8 is
        // XY and 9 is X^2. Every other coefficient must come out as zero.
        double x_expect = t == 0 ? 0.5 : t == 1 ? 0.25
                                                : 0.0;
        double y_expect = t == 8 ? -0.125 : 0.0;
        double z_expect = t == 9 ? 0.0625 : 0.0;
        double rl_expect = t == 3 ? 0.03125 : 0.0;
        EXPECT_NEAR(m.m.Xcoef[t], x_expect, tol) << t;
        EXPECT_NEAR(m.m.Ycoef[t], y_expect, tol) << t;
        EXPECT_NEAR(m.m.Zcoef[t], z_expect, tol) << t;
        // The angle targets are the float angles of a turn, to a float's
        // rounding.
        EXPECT_NEAR(m.m.AZcoef[t], 0.0, 1e-8) << t;
        EXPECT_NEAR(m.m.RLcoef[t], rl_expect, 1e-8) << t;
    }
}

TEST(FitBuild, IdenticalPosesGiveZeroCoefficients)
{
    OwnedData d(30);
    for (int i = 0; i < 30; ++i) {
        d.Xt[i] = d.Xm[i] = static_cast<float>(i % 5);
        d.Yt[i] = d.Ym[i] = static_cast<float>((i / 5) % 3);
        d.Zt[i] = d.Zm[i] = static_cast<float>(i % 7);
    }
    Model m;
    ASSERT_EQ(fit_initialize(d.get(), 1, &m.m), 1);
    // Exact equality is right here: every target is zero, and a zero right-hand side stays zero
    // through elimination and back substitution.
    for (int t = 0; t < m.m.terms; ++t) EXPECT_EQ(m.m.Xcoef[t], 0.0);
}

TEST(FitBuild, FewerPointsThanTermsKeepsTheFirstTerms)
{
    OwnedData d(4);
    const float pts[4][3] = {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 1, 0}};
    for (int i = 0; i < 4; ++i) {
        d.Xm[i] = pts[i][0];
        d.Ym[i] = pts[i][1];
        d.Zm[i] = pts[i][2];
        // The X corrections at the four points are 1, 2, 3 and 4. With the terms 1, Z, Z^2 and Y
        // the only exact fit is 1 + Z + 3Y, with nothing left for Z^2.
        d.Xt[i] = pts[i][0] + 1.0f + i;
        d.Yt[i] = pts[i][1];
        d.Zt[i] = pts[i][2];
    }
    Model m;
    ASSERT_EQ(fit_initialize(d.get(), 2, &m.m), 1);
    EXPECT_EQ(m.m.terms, 4);  // 1, Z, Z^2, Y
    // The fit passes through the four points.
    for (int i = 0; i < 4; ++i) {
        float r[6];
        fit_evaluate(&m.m, pts[i][0], pts[i][1], pts[i][2], 0, 0, 0, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
        EXPECT_NEAR(r[0], d.Xt[i], 1e-5);
    }
    // Coefficients past terms stay zero.
    for (int t = 4; t < 10; ++t) EXPECT_EQ(m.m.Xcoef[t], 0.0);
}

TEST(FitBuild, EmptyDataSetAndNegativeOrderGiveZeroTerms)
{
    OwnedData d(0);
    Model m;
    ASSERT_EQ(fit_initialize(d.get(), 2, &m.m), 1);
    EXPECT_EQ(m.m.terms, 0);
    float r[6];
    // With no terms every correction is zero. The position passes through unchanged, but the
    // angles still go through the composition, which wraps the azimuth of 4.0 to 4 - 2 pi, about
    // -2.283.
    fit_evaluate(&m.m, 1, 2, 3, 4.0f, 0, 0, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
    EXPECT_EQ(r[0], 1.0f);
    EXPECT_EQ(r[2], 3.0f);
    EXPECT_NEAR(r[3], 4.0 - 2 * M_PI, 1e-6);

    Model n;
    OwnedData e(5);
    // A negative order has a term count of zero, so the build succeeds with an empty model
    // although there are points to fit.
    ASSERT_EQ(fit_initialize(e.get(), -3, &n.m), 1);
    EXPECT_EQ(n.m.terms, 0);
}

// The angle targets composed with the measured angles by the polynomial
// correction's rotation matrices (not by quaternions) give back the true
// orientation, at any measured orientation: they are the turn from measured
// to true, not differences of angles.
TEST(FitTargets, AnglesAreTheTurnFromMeasuredToTrue)
{
    struct Case {
        float measured[3], truth[3];
    };
    const Case cases[] = {
        {{0.0f, 0.0f, 0.0f}, {0.3f, 0.2f, 0.1f}},
        {{3.124f, 0.0f, 0.0f}, {-3.1f, 0.2f, -0.4f}},   // azimuth across the seam
        {{1.0f, 1.2f, -2.0f}, {1.02f, 1.18f, -1.97f}},  // steep elevation
        {{-2.5f, -0.7f, 3.0f}, {2.9f, -0.6f, -3.1f}},
        {{1.5708f, 0.0f, 0.0f}, {1.5708f, 0.1f, 0.0f}},  // elevation at azimuth 90 degrees
    };
    for (const Case &c : cases) {
        OwnedData d(1);
        d.Xt[0] = 1.5f;
        d.Xm[0] = 0.25f;
        // Values this large show that the position target is a plain difference, with no scaling
        // or limit applied to it.
        d.Zt[0] = -1e30f;
        d.Zm[0] = 1e30f;
        for (int a = 0; a < 3; ++a) {
            d.measured_angle(a)[0] = c.measured[a];
            d.true_angle(a)[0] = c.truth[a];
        }
        double column[6];
        double *targets[6] = {&column[0], &column[1], &column[2], &column[3], &column[4], &column[5]};
        // Each pointer is one component's column with an entry per point: X, Y, Z, then azimuth,
        // elevation and roll.
        fit_targets(d.get(), 1, targets);
        EXPECT_EQ(column[0], 1.25);
        EXPECT_EQ(column[1], 0.0);
        // The float nearest 1e30 is not the double 1e30. The ratio corrects for that, so the
        // expected value is twice the float actually stored.
        EXPECT_EQ(column[2], -2e30 * (static_cast<double>(1e30f) / 1e30));
        float az = static_cast<float>(column[3]), el = static_cast<float>(column[4]), rl = static_cast<float>(column[5]);
        // The three pointers go in holding the correction and come back holding the corrected
        // orientation, so az, el and rl no longer hold the targets after this call.
        fit_compose_orientation(c.measured[0], c.measured[1], c.measured[2], &az, &el, &rl);
        double got[3][3], want[3][3];
        fit_rotation_matrix(az, el, rl, got);
        fit_rotation_matrix(c.truth[0], c.truth[1], c.truth[2], want);
        // Matrices are compared because different angle triples can describe one orientation, for
        // example azimuths 2 pi apart.
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[r][k], want[r][k], 2e-6) << c.truth[0] << " " << r << k;
    }
}

// Each angle target is taken within pi of the first point's that is a
// number, so that one turn near a half turn is not fitted as the mean of
// +pi and -pi.
TEST(FitTargets, AnglesAlignWithTheFirstPointThatIsANumber)
{
    const double pi = M_PI;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Measured orientation zero: the turn is the true orientation.
    const float azimuth[] = {nan, 3.1f, -3.1f, 0.5f, -0.2f, -3.1f};
    // Point 1 is the origin at 3.1. Point 2 at -3.1 is 6.2 away, so it becomes about 3.183. Point
    // 3 at 0.5 is only 2.6 away and stays. Point 4 at -0.2 is 3.3 away and moves up to about
    // 6.083. Entry 0 is a placeholder, since that target is not a number.
    const double expected[] = {0, 3.1, -3.1 + 2 * pi, 0.5, -0.2 + 2 * pi, -3.1 + 2 * pi};
    const int n = 6;
    OwnedData d(n);
    for (int r = 0; r < n; ++r) d.AZt[r] = azimuth[r];
    d.RLt[5] = 3.0f;  // roll aligned with point 1's 0: stays
    std::vector<double> column(6 * n);
    double *targets[6];
    // The six columns lie end to end in one vector, so component c of point r is at c * n + r.
    for (int c = 0; c < 6; ++c) targets[c] = &column[static_cast<std::size_t>(c * n)];
    fit_targets(d.get(), n, targets);
    // One azimuth that is not a number spoils the whole turn, so elevation and roll are lost for
    // that point too.
    for (int c = 3; c < 6; ++c) EXPECT_TRUE(std::isnan(targets[c][0])) << c;
    for (int r = 1; r < n; ++r) EXPECT_NEAR(targets[3][r], expected[r], 1e-6) << r;
    EXPECT_NEAR(targets[5][5], 3.0, 1e-6);

    // Order 0 fits the mean of the aligned turns, near pi, not near 0.
    OwnedData pair(2);
    pair.AZt[0] = 3.1f;
    pair.AZt[1] = -3.1f;
    Model m;
    ASSERT_EQ(fit_initialize(pair.get(), 0, &m.m), 1);
    // The second turn is aligned to 2 pi - 3.1, so the mean is (3.1 + 2 pi - 3.1) / 2 = pi.
    // Unaligned, the two would cancel to 0.
    EXPECT_NEAR(m.m.AZcoef[0], pi, 1e-6);
}

TEST(FitBuild, RejectedComponentStaysZero)
{
    // Every point at one measured position: only the constant term is
    // determined, so an order-1 system is singular for every component.
    OwnedData d(6);
    for (int i = 0; i < 6; ++i) d.Xt[i] = 1.0f;
    Model m;
    ASSERT_EQ(fit_initialize(d.get(), 1, &m.m), 1);
    // A constant of 1 would fit these targets perfectly, yet a singular system rejects the
    // component as a whole and keeps no partial solution. Six points exceed the four terms, so the
    // terms are not cut.
    for (int t = 0; t < 4; ++t) EXPECT_EQ(m.m.Xcoef[t], 0.0);
}

TEST(FitBuild, UnallocatableOrderFailsCleanly)
{
    OwnedData d(3);
    for (int order : {2000, INT_MAX}) {
        FitModel m;
        // A junk address shows that a failed build sets the pointers to null itself. If it stayed,
        // deletefitmodel would try to release it.
        m.Xcoef = reinterpret_cast<double *>(0x10);
        EXPECT_EQ(fit_initialize(d.get(), order, &m), 0) << order;
        // On failure terms keeps the full count for the order, not the three points' worth, so a
        // caller must go by the return value or the null pointers.
        EXPECT_EQ(m.terms, fit_term_count(order));
        const void *p[9] = {m.Xexp, m.Yexp, m.Zexp, m.Xcoef, m.Ycoef, m.Zcoef, m.AZcoef, m.ELcoef, m.RLcoef};
        for (const void *a : p) EXPECT_EQ(a, nullptr);
        deletefitmodel(&m);  // safe after a failed build
    }
}

TEST(FitBuild, NullArgumentsTouchNothing)
{
    OwnedData d(4);
    FitModel m;
    // These markers show that a null data set is refused before the model is written at all,
    // unlike a failed allocation, which sets every pointer to null.
    m.terms = -5;
    m.Xcoef = reinterpret_cast<double *>(0x10);
    m.Zexp = reinterpret_cast<int *>(0x20);
    EXPECT_EQ(fit_initialize(nullptr, 2, &m), 0);
    EXPECT_EQ(m.terms, -5);
    EXPECT_EQ(m.Xcoef, reinterpret_cast<double *>(0x10));
    EXPECT_EQ(m.Zexp, reinterpret_cast<int *>(0x20));
    EXPECT_EQ(fit_initialize(d.get(), 2, nullptr), 0);
}

TEST(FitBuild, ReleaseTwice)
{
    OwnedData d(12);
    Model m;
    ASSERT_EQ(fit_initialize(d.get(), 2, &m.m), 1);
    deletefitmodel(&m.m);
    // Releasing sets the pointers to null, which is what makes the second call below harmless.
    EXPECT_EQ(m.m.Xcoef, nullptr);
    EXPECT_EQ(m.m.Zexp, nullptr);
    deletefitmodel(&m.m);
}

struct ComposeCase {
    const char *name;
    float measured[3];
    float correction[3];
    double expected[3];
    double tol;
};

void PrintTo(const ComposeCase &c, std::ostream *os) { *os << c.name; }

class FitCompose : public ::testing::TestWithParam<ComposeCase> {};

TEST_P(FitCompose, Examples)
{
    const ComposeCase &c = GetParam();
    // The correction is copied first because fit_compose_orientation overwrites its arguments,
    // while the test parameter is const and shared.
    float a = c.correction[0], e = c.correction[1], r = c.correction[2];
    fit_compose_orientation(c.measured[0], c.measured[1], c.measured[2], &a, &e, &r);
    EXPECT_NEAR(a, c.expected[0], c.tol);
    EXPECT_NEAR(e, c.expected[1], c.tol);
    EXPECT_NEAR(r, c.expected[2], c.tol);
}

// The correction turns about the fixed axes, after the measured orientation. At azimuth 90 degrees
// the body points along Y, so a turn of 0.1 about Y appears as roll. In roll_after_elevation the
// new elevation is asin(sin 0.2 * cos 0.1) = 0.19899. In azimuth_wraps 3.5 passes pi and becomes
// about -2.783.
INSTANTIATE_TEST_SUITE_P(
    Angles, FitCompose,
    ::testing::Values(
        ComposeCase{"azimuth_adds", {0.3f, 0.2f, 0.1f}, {0.1f, 0, 0}, {0.4, 0.2, 0.1}, 1e-6},
        ComposeCase{"elevation_shows_as_roll", {static_cast<float>(M_PI / 2), 0, 0}, {0, 0.1f, 0}, {M_PI / 2, 0, 0.1}, 1e-6},
        ComposeCase{"roll_after_elevation", {0, 0.2f, 0}, {0, 0, 0.1f}, {0.02023, 0.19899, 0.10202}, 1e-5},
        ComposeCase{"zero_measured", {0, 0, 0}, {0.5f, -0.25f, 1.0f}, {0.5, -0.25, 1.0}, 1e-6},
        ComposeCase{"azimuth_wraps", {3.0f, 0, 0}, {0.5f, 0, 0}, {3.5 - 2 * M_PI, 0, 0}, 1e-6}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FitCompose, NeverNotANumberNearThePole)
{
    // The two magnitudes are the floats on either side of pi/2. There the sine of the elevation is
    // about 1, and an arcsine of a value rounded past 1 would not be a number.
    for (float el : {1.5707963f, 1.5707964f, -1.5707963f, -1.5707964f}) {
        float a = 0.0f, e = 1e-7f, r = 0.0f;
        fit_compose_orientation(0.7f, el, -0.3f, &a, &e, &r);
        EXPECT_FALSE(std::isnan(e)) << el;
    }
}

TEST(FitEvaluate, ConstantTermAloneShiftsThePosition)
{
    OwnedData d(1);
    d.Xt[0] = 2.5f;  // Xt - Xm = 2.5
    Model m;
    ASSERT_EQ(fit_initialize(d.get(), 3, &m.m), 1);
    // Order 3 has 20 terms, but a single point cuts them to the constant, which then equals that
    // point's own difference and applies at every position.
    ASSERT_EQ(m.m.terms, 1);
    float r[6];
    fit_evaluate(&m.m, 10, -4, 7, 0, 0, 0, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
    EXPECT_EQ(r[0], 12.5f);
    EXPECT_EQ(r[1], -4.0f);
}

// The reference case: bit-identical corrections of the reference poses.
class FitReference : public ::testing::TestWithParam<int> {};

TEST_P(FitReference, MatchesExpectedCorrections)
{
    const int order = GetParam();
    const testing_support::ReadData calib = testing_support::reference_calibration();
    // Checked before the fit so that a record read short fails here and not as a list of differing
    // corrections.
    ASSERT_EQ(calib.entries, 58);
    Model m;
    ASSERT_EQ(fit_initialize(&calib.data, order, &m.m), 1);

    auto poses = testing_support::reference_poses();
    auto expected = testing_support::read_lines(data_path("reference/expected/correct-fit-" + std::to_string(order) + ".txt"));
    ASSERT_EQ(poses.size(), expected.size());
    for (std::size_t i = 0; i < poses.size(); ++i) {
        const auto &p = poses[i];
        float r[6];
        fit_evaluate(&m.m, p[0], p[1], p[2], p[3], p[4], p[5], &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
        std::string line = g9(r[0]);
        for (int k = 1; k < 6; ++k) line += " " + g9(r[k]);
        // The text is compared exactly, with no tolerance, so even a reordering of floating-point
        // operations that changes a printed digit fails the test.
        EXPECT_EQ(line, expected[i]) << "pose " << i;
    }
}

// Order 0 fits only the constant term. Order 2 has 10 terms, well under the 58 points. Order 7 has
// 120, so it exercises the case where the point count cuts the terms. Each order needs its own
// file of expected corrections.
INSTANTIATE_TEST_SUITE_P(Orders, FitReference, ::testing::Values(0, 2, 7));

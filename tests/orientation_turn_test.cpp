// The models correct a turn of the sensor frame whatever the orientation the
// sensor is held at: the polynomial fit composes a fitted turn with the
// measured orientation, and the grid blend does not split corrections near
// a half turn (a sensor mounted reversed).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "orient/quaternion.h"
#include "owned_data.h"
#include "owned_model.h"
#include "read_data.h"
#include "rotation_error.h"
#include "tool_run.h"
#include "varnholt.h"

using testing_support::OwnedData;
using testing_support::ReadData;
using varnholt::EulerAngles;

namespace {

constexpr double kDegree = M_PI / 180.0;

float rad(double degrees) { return static_cast<float>(degrees * kDegree); }

// The angles of the orientation `held` turned in the sensor frame by `turn`:
// quat_to_euler(q(held) * q(turn)).
EulerAngles turned(EulerAngles held, EulerAngles turn)
{
    return varnholt::quat_to_euler(varnholt::quat_multiply(varnholt::quat_from_euler(held), varnholt::quat_from_euler(turn)));
}

// A 4 x 4 x 4 grid of step 10, every point held at `held` and measured turned
// by turn(x, y, z); positions exact.
template <typename Turn>
OwnedData turned_grid(EulerAngles held, Turn turn)
{
    OwnedData d;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) {
                const float x = 10.0f * i, y = 10.0f * j, z = 10.0f * k;
                const EulerAngles m = turned(held, turn(x, y, z));
                d.add({x, y, z, held.az, held.el, held.rl, x, y, z, m.az, m.el, m.rl});
            }
    return d;
}

// Mean and largest rotation error (degrees) of a fit at the grid's points
// and at the centres of its cells, each measured as the grid measures there.
template <typename Turn>
void fit_errors(int order, EulerAngles held, Turn turn, double *mean_before, double *mean_after, double *worst_after)
{
    OwnedData d = turned_grid(held, turn);
    testing_support::OwnedFitModel m;
    ASSERT_EQ(fit_initialize(d.get(), order, &m.m), 1);
    double before = 0, after = 0, worst = 0;
    int n = 0;
    for (int twice = 0; twice <= 6; ++twice)
        for (int twice_y = 0; twice_y <= 6; ++twice_y)
            for (int twice_z = 0; twice_z <= 6; ++twice_z) {
                const float x = 5.0f * twice, y = 5.0f * twice_y, z = 5.0f * twice_z;
                const EulerAngles a = turned(held, turn(x, y, z));
                float r[6];
                fit_evaluate(&m.m, x, y, z, a.az, a.el, a.rl, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
                before += tool::rotation_error_degrees(held.az, held.el, held.rl, a.az, a.el, a.rl);
                const double e = tool::rotation_error_degrees(held.az, held.el, held.rl, r[3], r[4], r[5]);
                after += e;
                worst = std::max(worst, e);
                ++n;
            }
    *mean_before = before / n;
    *mean_after = after / n;
    *worst_after = worst;
}

struct Holding {
    const char *name;
    EulerAngles held;
};

const Holding kHoldings[] = {
    {"azimuth_0", {0.0f, 0.0f, 0.0f}},
    {"azimuth_90", {rad(90), 0.0f, 0.0f}},
    {"azimuth_180", {rad(180), 0.0f, 0.0f}},
};

// The example data (angles in degrees) with every measured orientation
// turned in the sensor frame by `degrees` about x, as a sensor mounted with
// that offset reports it.
void mount(CalibData &d, double degrees)
{
    for (int i = 0; i < d.count; ++i) {
        const EulerAngles m = turned({d.AZm[i], d.ELm[i], d.RLm[i]}, {rad(degrees), 0.0f, 0.0f});
        d.AZm[i] = m.az;
        d.ELm[i] = m.el;
        d.RLm[i] = m.rl;
    }
}

// Mean rotation error (degrees) of ITP with the weighting over the test
// poses that lie in a cell.
double itp_inside_error(const CalibData &grid, const CalibData &test, int weighting)
{
    testing_support::OwnedItpModel m;
    EXPECT_EQ(itp_initialize(&grid, &m.m), 1);
    double sum = 0;
    int n = 0;
    for (int i = 0; i < test.count; ++i) {
        float r[6];
        if (itp_evaluate(&m.m, weighting, test.Xm[i], test.Ym[i], test.Zm[i], test.AZm[i], test.ELm[i], test.RLm[i],
                         &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]) != 1) {
            continue;
        }
        sum += tool::rotation_error_degrees(test.AZt[i], test.ELt[i], test.RLt[i], r[3], r[4], r[5]);
        ++n;
    }
    EXPECT_GT(n, 200);
    return sum / n;
}

}  // namespace

// A constant turn of the sensor frame (1, 0.5 and 0.3 degrees about x, y and
// z), whatever the azimuth the sensor is held at: order 0 takes it out to a
// float's rounding.
TEST(FitTurn, ConstantTurnAtEveryHoldingIsRemovedByOrderZero)
{
    const EulerAngles turn = {rad(1.0), rad(0.5), rad(0.3)};
    for (const Holding &h : kHoldings) {
        double before, after, worst;
        fit_errors(
            0, h.held, [&](float, float, float) { return turn; }, &before, &after, &worst);
        EXPECT_GT(before, 1.0) << h.name;
        EXPECT_LT(worst, 1e-4) << h.name;
    }
}

// A turn that changes smoothly with the position (up to about two degrees):
// order 3 takes out all but a small part of it at every holding.
TEST(FitTurn, SmoothTurnAtEveryHoldingIsRemovedByOrderThree)
{
    auto turn = [](float x, float y, float z) {
        const double u = x / 30.0, v = y / 30.0, w = z / 30.0;
        return EulerAngles{rad(1.0 + 0.5 * u - 0.3 * v * w + 0.2 * u * u * u),
                           rad(-0.5 + 0.4 * v + 0.25 * u * w), rad(0.3 - 0.6 * w * w + 0.1 * u * v)};
    };
    for (const Holding &h : kHoldings) {
        double before, after, worst;
        fit_errors(3, h.held, turn, &before, &after, &worst);
        EXPECT_GT(before, 0.8) << h.name;
        EXPECT_LT(after, 0.01 * before) << h.name;
        EXPECT_LT(worst, 0.05 * before) << h.name;
    }
}

// The example grid and test set with a 179-degree mounting offset: inside
// the grid, ITP corrects the orientation about as well as without it (the
// corrections lie near a half turn, on both sides of w = 0).
TEST(ItpTurn, MountingOffsetNearAHalfTurnCorrectsAsWellAsWithout)
{
    ReadData grid(tool_run::example("grid.calib"), ANGLES_DEGREES), test(tool_run::example("test.calib"), ANGLES_DEGREES);
    ReadData turned_grid_data(tool_run::example("grid.calib"), ANGLES_DEGREES),
        turned_test(tool_run::example("test.calib"), ANGLES_DEGREES);
    mount(turned_grid_data.data, 179.0);
    mount(turned_test.data, 179.0);
    for (int weighting : {int{ITP_WEIGHTS_LINEAR}, int{ITP_WEIGHTS_QUADRATIC}, int{ITP_WEIGHTS_LOGARITHMIC}}) {
        const double plain = itp_inside_error(grid.data, test.data, weighting);
        const double offset = itp_inside_error(turned_grid_data.data, turned_test.data, weighting);
        EXPECT_LT(offset, 1.5 * plain) << "weighting " << weighting << ": " << offset << " against " << plain;
    }
}

// Calibration data whose azimuths lie around 180 degrees and rolls around
// -180 degrees, written as a tracker writes them (angles in (-180, 180]), so
// that true and measured values of one pose may sit on opposite sides of the
// seam. Both models must correct such data as well as the same data written
// without the wrap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "owned_model.h"
#include "read_data.h"
#include "rotation_error.h"
#include "same_bits.h"
#include "test_support.h"
#include "varnholt.h"

using testing_support::data_path;

namespace {

using testing_support::ReadData;

// A file of tests/data/seam, angles in degrees.
ReadData seam_data(const std::string &name)
{
    const std::string path = data_path("seam/" + name);
    ReadData d(path, ANGLES_DEGREES);
    EXPECT_GT(d.entries, 0) << path;
    return d;
}

// A model configuration: a weighting code (ITP) or an order (FIT).
struct Config {
    bool itp;
    int code_or_order;
};

std::string name(const Config &c)
{
    return (c.itp ? "ITP weighting " : "FIT order ") + std::to_string(c.code_or_order);
}

const Config kConfigs[] = {
    {true, ITP_WEIGHTS_LINEAR},
    {true, ITP_WEIGHTS_QUADRATIC},
    {true, ITP_WEIGHTS_LOGARITHMIC},
    {false, 0},
    {false, 1},
    {false, 2},
    {false, 3}};

// The six corrected values of every test pose, pose after pose.
std::vector<float> corrected(const CalibData &calibration, const CalibData &test, const Config &c)
{
    std::vector<float> out(6 * static_cast<std::size_t>(test.count));
    testing_support::OwnedItpModel itp_model;
    testing_support::OwnedFitModel fit_model;
    ItpModel &itp = itp_model.m;
    FitModel &fit = fit_model.m;
    if (c.itp) {
        EXPECT_EQ(itp_initialize(&calibration, &itp), 1);
        EXPECT_GT(itp.cell_count, 0);
    } else {
        EXPECT_EQ(fit_initialize(&calibration, c.code_or_order, &fit), 1);
    }
    for (int i = 0; i < test.count; ++i) {
        float *r = &out[6 * static_cast<std::size_t>(i)];
        if (c.itp) {
            itp_evaluate(&itp, c.code_or_order, test.Xm[i], test.Ym[i], test.Zm[i], test.AZm[i], test.ELm[i],
                         test.RLm[i], &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
        } else {
            fit_evaluate(&fit, test.Xm[i], test.Ym[i], test.Zm[i], test.AZm[i], test.ELm[i], test.RLm[i], &r[0],
                         &r[1], &r[2], &r[3], &r[4], &r[5]);
        }
    }
    if (c.itp) {
        // The prepared path sees the same seam.
        ItpIndex *index = itp_prepare(&itp);
        EXPECT_NE(index, nullptr);
        for (int i = 0; index && i < test.count; ++i) {
            float r[6];
            itp_evaluate_prepared(index, c.code_or_order, test.Xm[i], test.Ym[i], test.Zm[i], test.AZm[i],
                                  test.ELm[i], test.RLm[i], &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
            EXPECT_TRUE(testing_support::same_bits(r, &out[6 * static_cast<std::size_t>(i)], 6)) << "pose " << i;
        }
        itp_release(index);
    }
    return out;
}

double orientation_error(const CalibData &test, int i, float az, float el, float rl)
{
    return tool::rotation_error_degrees(test.AZt[i], test.ELt[i], test.RLt[i], az, el, rl);
}

}  // namespace

TEST(AngleSeam, FixtureStraddlesTheSeam)
{
    const ReadData grid = seam_data("grid-deg.calib"), test = seam_data("test-deg.calib");
    int az_sides = 0, rl_sides = 0;
    for (const ReadData *set : {&grid, &test}) {
        for (int i = 0; i < set->data.count; ++i) {
            az_sides += (set->data.AZt[i] > 0) != (set->data.AZm[i] > 0);
            rl_sides += (set->data.RLt[i] > 0) != (set->data.RLm[i] > 0);
        }
    }
    EXPECT_GE(az_sides, 10);
    EXPECT_GE(rl_sides, 10);
}

TEST(AngleSeam, CorrectionLowersTheOrientationError)
{
    const ReadData grid = seam_data("grid-deg.calib"), test = seam_data("test-deg.calib");
    const CalibData &t = test.data;
    double before = 0.0;
    for (int i = 0; i < t.count; ++i) before += orientation_error(t, i, t.AZm[i], t.ELm[i], t.RLm[i]);
    before /= t.count;
    ASSERT_GT(before, 0.4);
    for (const Config &c : kConfigs) {
        const std::vector<float> r = corrected(grid.data, t, c);
        double after = 0.0, worst = 0.0;
        for (int i = 0; i < t.count; ++i) {
            const double e = orientation_error(t, i, r[6 * i + 3], r[6 * i + 4], r[6 * i + 5]);
            after += e;
            worst = std::max(worst, e);
        }
        after /= t.count;
        EXPECT_LT(worst, before) << name(c);
        if (c.itp) {
            // A corner on the far side of the seam that cancelled instead of
            // adding would leave tenths of a degree at some pose.
            EXPECT_LT(worst, 0.1 * before) << name(c);
        } else {
            // The polynomial fits the turn from measured to true, aligned
            // across the seam, and composes it as that turn: order 0 leaves
            // only the turn's change over the grid.
            EXPECT_LT(after, 0.1 * before) << name(c);
        }
    }
}

TEST(AngleSeam, UnwrappedFileGivesTheSameCorrections)
{
    const ReadData wrapped = seam_data("grid-deg.calib"), unwrapped = seam_data("grid-unwrapped-deg.calib"), test = seam_data("test-deg.calib");
    const CalibData &t = test.data;
    // One turn written in degrees falls short of 2 pi by this much under
    // the reader's degree constant, once for the azimuth and once for the
    // roll; beyond that the two agree to float precision.
    const double turn_shortfall = 2 * std::numbers::pi - 360.0 * static_cast<double>(0.01745328f);
    const double tolerance_degrees = (2 * turn_shortfall + 1e-6) * 180.0 / std::numbers::pi;
    for (const Config &c : kConfigs) {
        const std::vector<float> a = corrected(wrapped.data, t, c), b = corrected(unwrapped.data, t, c);
        for (int i = 0; i < t.count; ++i) {
            const float *p = &a[6 * static_cast<std::size_t>(i)], *q = &b[6 * static_cast<std::size_t>(i)];
            EXPECT_LT(tool::rotation_error_degrees(p[3], p[4], p[5], q[3], q[4], q[5]), tolerance_degrees)
                << name(c) << " pose " << i;
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], q[k], 1e-5) << name(c) << " pose " << i;
        }
    }
}

// The grid model on bad data and bad poses: every case has one documented
// outcome, never a crash, and leaves nothing allocated that the caller cannot
// release.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "owned_model.h"
#include "read_data.h"
#include "same_bits.h"
#include "test_support.h"
#include "varnholt.h"

using testing_support::data_path;

namespace {

using Record = testing_support::ReadData;
using Itp = testing_support::OwnedItpModel;
using testing_support::same_bits;

const int kWeightings[] = {ITP_WEIGHTS_LINEAR, ITP_WEIGHTS_QUADRATIC, ITP_WEIGHTS_LOGARITHMIC};

}  // namespace

// Outcome: one layer of grid points builds a model of no cell (result 1);
// evaluation then reports "not inside" and gives the measured position back,
// and the measured angles up to the rounding of their quaternion round trip.
TEST(ItpBadData, GridWithoutCompleteCellGivesMeasuredPoseBack)
{
    Record layer;
    ASSERT_EQ(layer.read(data_path("bad/layer.calib"), ANGLES_DEGREES), 9);
    Itp itp;
    ASSERT_EQ(itp_initialize(&layer.data, &itp.m), 1);
    EXPECT_EQ(itp.m.cell_count, 0);
    for (int w : kWeightings) {
        float r[6];
        EXPECT_EQ(itp_evaluate(&itp.m, w, 5, 5, 5, 0.1f, 0.2f, 0.3f, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]), 0);
        const float expect[6] = {5, 5, 5, 0.1f, 0.2f, 0.3f};
        for (int k = 0; k < 3; ++k) EXPECT_EQ(r[k], expect[k]) << "weighting " << w << " value " << k;
        for (int k = 3; k < 6; ++k) EXPECT_NEAR(r[k], expect[k], 1e-6) << "weighting " << w << " value " << k;
    }
}

// Outcome: a pose far outside the grid is corrected from the nearest cell,
// where no corner lies within the cell radius: result 0, the position comes
// back unchanged and the orientation unchanged up to rounding.
TEST(ItpBadData, PoseFarOutsideComesBackUncorrected)
{
    Record ref = testing_support::reference_calibration();
    Itp itp;
    ASSERT_EQ(itp_initialize(&ref.data, &itp.m), 1);
    ASSERT_GT(itp.m.cell_count, 0);
    for (int w : kWeightings) {
        for (float far : {-10000.0f, 25000.0f}) {
            float r[6];
            EXPECT_EQ(itp_evaluate(&itp.m, w, far, -far, far, 0.1f, 0.2f, 0.3f, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]), 0);
            EXPECT_EQ(r[0], far);
            EXPECT_EQ(r[1], -far);
            EXPECT_EQ(r[2], far);
            EXPECT_NEAR(r[3], 0.1f, 1e-6);
            EXPECT_NEAR(r[4], 0.2f, 1e-6);
            EXPECT_NEAR(r[5], 0.3f, 1e-6);
        }
    }
}

// Outcome: a not-a-number coordinate of the measured pose lies in no cell and
// near no corner: result 0, the coordinate passes through as not-a-number and
// the rest of the pose comes back unchanged.
TEST(ItpBadData, NanPoseCoordinatePassesThrough)
{
    Record ref = testing_support::reference_calibration();
    Itp itp;
    ASSERT_EQ(itp_initialize(&ref.data, &itp.m), 1);
    float r[6];
    EXPECT_EQ(itp_evaluate(&itp.m, ITP_WEIGHTS_LINEAR, NAN, 30, 10, 0.1f, 0.2f, 0.3f, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]), 0);
    EXPECT_TRUE(std::isnan(r[0]));
    EXPECT_EQ(r[1], 30.0f);
    EXPECT_EQ(r[2], 10.0f);
    EXPECT_NEAR(r[3], 0.1f, 1e-6);
}

// Outcome: a calibration point whose true position is not-a-number matches no
// corner, so exactly the cells that need it are lost (as for a missing point)
// and every correction from the remaining cells is a number.
TEST(ItpBadData, NanTruePositionLosesOnlyItsCells)
{
    Record clean = testing_support::reference_calibration(), dirty = testing_support::reference_calibration(), moved = testing_support::reference_calibration();
    dirty.data.Xt[3] = NAN;
    moved.data.Xt[3] = 1.0e6f;  // the same point moved out of the grid
    Itp a, b, c;
    ASSERT_EQ(itp_initialize(&clean.data, &a.m), 1);
    ASSERT_EQ(itp_initialize(&dirty.data, &b.m), 1);
    ASSERT_EQ(itp_initialize(&moved.data, &c.m), 1);
    EXPECT_LT(b.m.cell_count, a.m.cell_count);
    EXPECT_EQ(b.m.cell_count, c.m.cell_count);
    EXPECT_TRUE(same_bits(b.m.cells, c.m.cells, b.m.cell_count));
    for (const auto &pose : testing_support::reference_poses()) {
        for (int w : kWeightings) {
            float r[6];
            itp_evaluate(&b.m, w, pose[0], pose[1], pose[2], pose[3], pose[4], pose[5], &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
            for (float v : r) EXPECT_FALSE(std::isnan(v));
        }
    }
}

// The grid model on the reference case: every corrected pose bit-identical
// to the independently computed expectation, with its inside flag.
#include <gtest/gtest.h>

#include "owned_model.h"
#include "read_data.h"
#include "test_support.h"
#include "varnholt.h"

using testing_support::data_path;
using testing_support::g9;

// The parameter is the weighting code, which also picks the file of expected lines.
class ItpReference : public ::testing::TestWithParam<int> {};

TEST_P(ItpReference, MatchesExpectedCorrections)
{
    const int weighting = GetParam();
    // Declared outside the block so that it outlives calib, which is destroyed at the closing
    // brace: the poses are evaluated after the calibration data has gone.
    testing_support::OwnedItpModel model;
    {
        const testing_support::ReadData calib = testing_support::reference_calibration();
        // Pins the size of the reference set, so a set read short fails here and not as a list of
        // wrong poses.
        ASSERT_EQ(calib.entries, 58);
        ASSERT_EQ(itp_initialize(&calib.data, &model.m), 1);
    }

    auto poses = testing_support::reference_poses();
    auto expected = testing_support::read_lines(
        data_path("reference/expected/correct-itp-" + std::to_string(weighting) + ".txt"));
    // Must stop the test, since the loop indexes expected by pose number.
    ASSERT_EQ(poses.size(), expected.size());
    for (std::size_t i = 0; i < poses.size(); ++i) {
        const auto &p = poses[i];
        float r[6];
        int inside = itp_evaluate(&model.m, weighting, p[0], p[1], p[2], p[3], p[4], p[5], &r[0], &r[1], &r[2],
                                  &r[3], &r[4], &r[5]);
        // Poses are compared as text: six values, then the inside flag, parted by single spaces.
        std::string line = g9(r[0]);
        for (int k = 1; k < 6; ++k) line += " " + g9(r[k]);
        line += " " + std::to_string(inside);
        EXPECT_EQ(line, expected[i]) << "pose " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Weightings, ItpReference,
                         ::testing::Values(ITP_WEIGHTS_LINEAR, ITP_WEIGHTS_QUADRATIC, ITP_WEIGHTS_LOGARITHMIC));

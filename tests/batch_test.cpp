// The batch calls against the single-pose calls, bit for bit: every pose of a
// batch gives what the single call gives on it, with separate arrays and in
// place, with and without inside flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "owned_data.h"
#include "owned_model.h"
#include "same_bits.h"
#include "varnholt.h"

using testing_support::OwnedData;
using testing_support::same_bits;

namespace {

// Checks that the batch calls of the grid model and of the polynomial model return the same bits
// as one call per pose. A seeded generator makes the reference table and the pose list, so every
// run sees the same input. Each comparison first fills an array with the single-call results, then
// runs the batch into a separate array and once more over a copy of the input. For the grid model
// the inside flags and the returned count are compared as well.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A 6 x 5 x 4 grid of step 10 in shuffled order, measured positions and
// angles disturbed at random.
OwnedData distorted_grid()
{
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    OwnedData d(6 * 5 * 4);
    int e = 0;
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 5; ++j) {
            for (int k = 0; k < 4; ++k, ++e) {
                const float t[3] = {10.0f * i, 10.0f * j, 10.0f * k};
                // Measured positions stray at most 2.5 from the true ones, so with a step of 10
                // neighbouring nodes stay at least 5 apart and keep their order along each axis.
                // True angles are built from the measured ones and differ by at most 0.1.
                for (int a = 0; a < 3; ++a) {
                    d.true_position(a)[e] = t[a];
                    d.measured_position(a)[e] = t[a] + 2.5f * u(rng);
                    d.measured_angle(a)[e] = 2.0f * u(rng);
                    d.true_angle(a)[e] = d.measured_angle(a)[e] + 0.1f * u(rng);
                }
            }
        }
    }
    // Fisher-Yates shuffle: e is 120 here, so s runs from 119 down to 1 and o falls in 0..s. One o
    // serves all columns, which keeps the values of an entry together.
    for (int s = e - 1; s > 0; --s) {
        const int o = static_cast<int>(rng() % static_cast<unsigned>(s + 1));
        for (std::vector<float> *column : d.columns()) std::swap((*column)[s], (*column)[o]);
    }
    return d;
}

// Poses inside, around and far from the grid, and odd values.
std::vector<float> poses()
{
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> p;
    for (int i = 0; i < 600; ++i) {
        // x spans -15 to 65 while the true nodes span 0 to 50; y and z overshoot the grid in the
        // same way, so some poses fall outside.
        const float pose[6] = {25.0f + 40.0f * u(rng), 20.0f + 35.0f * u(rng), 15.0f + 30.0f * u(rng),
                               3.0f * u(rng), 1.5f * u(rng), 3.0f * u(rng)};
        p.insert(p.end(), pose, pose + 6);
    }
    // Each odd value gives two poses, one with it as x and one with it as two of the angles: 600 +
    // 7 * 2 = 614 poses in all.
    for (float odd : {0.0f, -0.0f, 1e30f, -3e38f, kInf, -kInf, kNaN}) {
        const float a[6] = {odd, 10.0f, 10.0f, 0.1f, 0.2f, 0.3f};
        const float b[6] = {12.0f, 13.0f, 14.0f, odd, odd, 0.5f};
        p.insert(p.end(), a, a + 6);
        p.insert(p.end(), b, b + 6);
    }
    return p;
}

class ItpBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(itp_initialize(data_.get(), &model_), 1);
        ASSERT_GT(model_.cell_count, 0);
        index_ = itp_prepare(&model_);
        ASSERT_NE(index_, nullptr);
    }
    // Undoes SetUp in reverse: the index was prepared from model_, so it goes first.
    void TearDown() override
    {
        itp_release(index_);
        deleteitpmodel(&model_);
    }
    OwnedData data_ = distorted_grid();
    ItpModel model_{};
    ItpIndex *index_ = nullptr;
};

TEST_F(ItpBatch, EachPoseAsTheSingleCallGivesIt)
{
    const std::vector<float> in = poses();
    const std::size_t n = in.size() / 6;
    for (int weighting : {int{ITP_WEIGHTS_LINEAR}, int{ITP_WEIGHTS_QUADRATIC}, int{ITP_WEIGHTS_LOGARITHMIC}, 7}) {
        // The -1 fill makes a pose or flag that the batch skips differ from the single-call
        // result.
        std::vector<float> single(in.size()), batch(in.size(), -1.0f), in_place = in;
        std::vector<int> flags(n, -1), single_flags(n);
        std::size_t inside = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const float *p = &in[6 * i];
            float *r = &single[6 * i];
            single_flags[i] = itp_evaluate_prepared(index_, weighting, p[0], p[1], p[2], p[3], p[4], p[5], &r[0],
                                                    &r[1], &r[2], &r[3], &r[4], &r[5]);
            // Summing the flags gives the expected count only if the single call returns 0 or 1.
            inside += static_cast<std::size_t>(single_flags[i]);
        }
        // Both kinds of pose must occur, or the comparison would miss one of the two outcomes.
        ASSERT_GT(inside, 0u);
        ASSERT_LT(inside, n);
        EXPECT_EQ(itp_evaluate_batch(index_, weighting, n, in.data(), batch.data(), flags.data()), inside);
        EXPECT_TRUE(same_bits(batch.data(), single.data(), in.size())) << weighting;
        EXPECT_EQ(flags, single_flags);
        // The count must stay the same when no flag array is passed.
        EXPECT_EQ(itp_evaluate_batch(index_, weighting, n, in_place.data(), in_place.data(), nullptr), inside);
        EXPECT_TRUE(same_bits(in_place.data(), single.data(), in.size())) << weighting << " in place";
    }
}

TEST_F(ItpBatch, NoPosesTouchNothing)
{
    float out[6] = {1, 2, 3, 4, 5, 6};
    int flag = 9;
    const float in[6] = {0, 0, 0, 0, 0, 0};
    EXPECT_EQ(itp_evaluate_batch(index_, ITP_WEIGHTS_LINEAR, 0, in, out, &flag), 0u);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(flag, 9);
}

TEST(ItpBatchModel, ModelWithoutCellsGivesTheMeasuredPoses)
{
    OwnedData d(4);
    // Four entries at x = 0, 10, 20 and 30; the assertion below confirms that they form no cell.
    for (int e = 0; e < 4; ++e) d.Xt[e] = d.Xm[e] = 10.0f * e;
    testing_support::OwnedItpModel held;
    ItpModel &model = held.m;
    ASSERT_EQ(itp_initialize(d.get(), &model), 1);
    ASSERT_EQ(model.cell_count, 0);
    ItpIndex *index = itp_prepare(&model);
    ASSERT_NE(index, nullptr);
    const std::vector<float> in = poses();
    const std::size_t n = in.size() / 6;
    std::vector<float> out(in.size()), single(in.size());
    std::vector<int> flags(n, -1);
    EXPECT_EQ(itp_evaluate_batch(index, ITP_WEIGHTS_QUADRATIC, n, in.data(), out.data(), flags.data()), 0u);
    for (std::size_t i = 0; i < n; ++i) {
        const float *p = &in[6 * i];
        float *r = &single[6 * i];
        // The reference here comes from the call on the model itself, not from the prepared index.
        itp_evaluate(&model, ITP_WEIGHTS_QUADRATIC, p[0], p[1], p[2], p[3], p[4], p[5], &r[0], &r[1], &r[2], &r[3],
                     &r[4], &r[5]);
        EXPECT_EQ(flags[i], 0);
    }
    EXPECT_TRUE(same_bits(out.data(), single.data(), in.size()));
    itp_release(index);
}

void expect_fit_batch_matches(const FitModel &model)
{
    const std::vector<float> in = poses();
    const std::size_t n = in.size() / 6;
    std::vector<float> single(in.size()), batch(in.size()), in_place = in;
    for (std::size_t i = 0; i < n; ++i) {
        const float *p = &in[6 * i];
        float *r = &single[6 * i];
        fit_evaluate(&model, p[0], p[1], p[2], p[3], p[4], p[5], &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
    }
    // Poses are taken two at a time: from the first and from the second
    // pose, each odd value meets another neighbour and an odd count leaves
    // one pose alone at the end.
    for (std::size_t skip : {0, 1}) {
        // With 614 poses, skip 0 pairs (0,1), (2,3) and so on; skip 1 leaves 613, pairs (1,2),
        // (3,4) and ends with pose 613 alone.
        const std::size_t m = n - skip, at = 6 * skip;
        // Both arrays are reset because the previous round left results in them: stale matches in
        // batch would hide a skipped pose, and in_place would feed corrected poses back in.
        std::fill(batch.begin(), batch.end(), 0.0f);
        in_place = in;
        fit_evaluate_batch(&model, m, in.data() + at, batch.data() + at);
        EXPECT_TRUE(same_bits(batch.data() + at, single.data() + at, 6 * m)) << "from pose " << skip;
        fit_evaluate_batch(&model, m, in_place.data() + at, in_place.data() + at);
        EXPECT_TRUE(same_bits(in_place.data() + at, single.data() + at, 6 * m)) << "in place from pose " << skip;
    }
}

class FitBatch : public ::testing::TestWithParam<int> {};

TEST_P(FitBatch, EachPoseAsTheSingleCallGivesIt)
{
    OwnedData d = distorted_grid();
    testing_support::OwnedFitModel model;
    ASSERT_EQ(fit_initialize(d.get(), GetParam(), &model.m), 1);
    expect_fit_batch_matches(model.m);
}

INSTANTIATE_TEST_SUITE_P(Orders, FitBatch, ::testing::Values(0, 1, 3, 7),
                         [](const auto &info) { return "order_" + std::to_string(info.param); });

TEST(FitBatchModel, ExponentsBeyondThePowerTable)
{
    // A hand-made model whose exponents the power table does not hold.
    int xe[3] = {0, 70, 1}, ye[3] = {0, 0, -1}, ze[3] = {0, 2, 0};
    double xc[3] = {1.0, 1e-80, 0.5}, yc[3] = {0.1, 0.2, 0.3}, zc[3] = {0, 0, 1};
    double ac[3] = {0.01, 0, 0}, ec[3] = {0, 0.02, 0}, rc[3] = {0, 0, 0.03};
    // The model points into the local arrays above, so they must outlive it.
    const FitModel model{3, xe, ye, ze, xc, yc, zc, ac, ec, rc};
    expect_fit_batch_matches(model);
}

TEST(FitBatchModel, NoPosesTouchNothing)
{
    // A zeroed model has no terms and null arrays; with a count of 0 the output must still stay as
    // it was.
    const FitModel model{};
    float out[6] = {1, 2, 3, 4, 5, 6};
    const float in[6] = {0, 0, 0, 0, 0, 0};
    fit_evaluate_batch(&model, 0, in, out);
    EXPECT_EQ(out[0], 1.0f);
}

}  // namespace

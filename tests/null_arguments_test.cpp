// NULL where a model or the poses belong: each entry point that corrects
// poses does what its comment in the header says, never a crash.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "owned_model.h"
#include "read_data.h"
#include "same_bits.h"
#include "test_support.h"
#include "varnholt.h"

namespace {

using Record = testing_support::ReadData;
using Itp = testing_support::OwnedItpModel;
using testing_support::data_path;
using testing_support::same_bits;

}  // namespace

// A missing model corrects as the empty model of its kind (no cell, no term,
// no tetrahedron), bit for bit; missing poses or results write nothing.
TEST(NullArguments, AreRefusedAsTheHeaderSays)
{
    Record layer;  // one layer of points: no cell, no tetrahedron
    ASSERT_EQ(layer.read(data_path("bad/layer.calib"), ANGLES_DEGREES), 9);
    Itp empty_grid;
    ASSERT_EQ(itp_initialize(&layer.data, &empty_grid.m), 1);
    ASSERT_EQ(empty_grid.m.cell_count, 0);
    const FitModel empty_fit{};
    const float poses[12] = {5, 5, 5, 0.1f, 0.2f, 0.3f, -3, 40, 7, 3.1f, -1.5f, -3.0f};
    for (int i = 0; i < 2; ++i) {
        const float *p = poses + 6 * i;
        float want[6], got[6];
        const int flag = itp_evaluate(&empty_grid.m, ITP_WEIGHTS_LINEAR, p[0], p[1], p[2], p[3], p[4], p[5], &want[0],
                                      &want[1], &want[2], &want[3], &want[4], &want[5]);
        EXPECT_EQ(itp_evaluate(nullptr, ITP_WEIGHTS_LINEAR, p[0], p[1], p[2], p[3], p[4], p[5], &got[0], &got[1],
                               &got[2], &got[3], &got[4], &got[5]),
                  flag);
        EXPECT_TRUE(same_bits(want, got, 6)) << "itp pose " << i;
        fit_evaluate(&empty_fit, p[0], p[1], p[2], p[3], p[4], p[5], &want[0], &want[1], &want[2], &want[3], &want[4],
                     &want[5]);
        fit_evaluate(nullptr, p[0], p[1], p[2], p[3], p[4], p[5], &got[0], &got[1], &got[2], &got[3], &got[4], &got[5]);
        EXPECT_TRUE(same_bits(want, got, 6)) << "fit pose " << i;
    }

    // The batches: a missing model as above, pose by pose; missing poses or
    // results leave everything untouched.
    float want[12], got[12];
    int want_in[2], got_in[2] = {7, 7};
    for (int i = 0; i < 2; ++i) {
        const float *p = poses + 6 * i;
        float *w = want + 6 * i;
        want_in[i] = itp_evaluate(nullptr, ITP_WEIGHTS_QUADRATIC, p[0], p[1], p[2], p[3], p[4], p[5], &w[0], &w[1],
                                  &w[2], &w[3], &w[4], &w[5]);
    }
    EXPECT_EQ(itp_evaluate_batch(nullptr, ITP_WEIGHTS_QUADRATIC, 2, poses, got, got_in), 0u);
    EXPECT_TRUE(same_bits(want, got, 12));
    EXPECT_TRUE(same_bits(want_in, got_in, 2));
    fit_evaluate_batch(&empty_fit, 2, poses, want);
    fit_evaluate_batch(nullptr, 2, poses, got);
    EXPECT_TRUE(same_bits(want, got, 12));

    SctModel *flat = sct_initialize(&layer.data);
    if (flat) {
        ASSERT_EQ(sct_describe(flat, nullptr, nullptr, nullptr), 0);
        int flat_in[2];
        sct_evaluate_batch(flat, 2, poses, want, flat_in);
        EXPECT_EQ(sct_evaluate_batch(nullptr, 2, poses, got, got_in), 0u);
        EXPECT_TRUE(same_bits(want, got, 12));
        EXPECT_TRUE(same_bits(flat_in, got_in, 2));
        sct_release(flat);
    }

    float untouched[12];
    for (float &v : untouched) v = 42.0f;
    float results[12];
    std::memcpy(results, untouched, sizeof results);
    ItpIndex *index = itp_prepare(&empty_grid.m);
    EXPECT_EQ(itp_evaluate_batch(index, ITP_WEIGHTS_LINEAR, 2, nullptr, results, nullptr), 0u);
    EXPECT_EQ(itp_evaluate_batch(index, ITP_WEIGHTS_LINEAR, 2, poses, nullptr, nullptr), 0u);
    itp_release(index);
    fit_evaluate_batch(&empty_fit, 2, nullptr, results);
    fit_evaluate_batch(&empty_fit, 2, poses, nullptr);
    EXPECT_EQ(sct_evaluate_batch(nullptr, 2, nullptr, results, nullptr), 0u);
    EXPECT_EQ(sct_evaluate_batch(nullptr, 2, poses, nullptr, nullptr), 0u);
    EXPECT_TRUE(same_bits(untouched, results, 12));

    // On threads too, whose blocks past the first would not see the array
    // missing.
    const size_t many = 20000;
    const std::vector<float> many_untouched(6 * many, 42.0f);
    std::vector<float> many_results = many_untouched;
    ItpIndex *many_index = itp_prepare(&empty_grid.m);
    EXPECT_EQ(itp_evaluate_batch_threads(many_index, ITP_WEIGHTS_LINEAR, many, nullptr, many_results.data(), nullptr, 4),
              0u);
    itp_release(many_index);
    fit_evaluate_batch_threads(&empty_fit, many, nullptr, many_results.data(), 4);
    EXPECT_EQ(sct_evaluate_batch_threads(nullptr, many, nullptr, many_results.data(), nullptr, 4), 0u);
    EXPECT_TRUE(many_results == many_untouched);
}

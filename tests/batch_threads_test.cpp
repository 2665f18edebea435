// The batch calls on several threads against the one-thread batch calls, bit
// for bit, for every model kind: results, inside flags and counts, with
// separate arrays and in place, whatever the thread count; and the split of
// the poses into blocks, each pose corrected exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "itp/itp_index.h"
#include "owned_data.h"
#include "owned_model.h"
#include "parallel/pose_blocks.h"
#include "parallel/pose_order.h"
#include "parallel/pose_regions.h"
#include "same_bits.h"
#include "varnholt.h"

using testing_support::OwnedData;
using testing_support::same_bits;

namespace {

// An 8 x 7 x 6 grid (or another size) of step 10, measured poses disturbed
// at random.
OwnedData disturbed_grid(int nx = 8, int ny = 7, int nz = 6)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    OwnedData d;
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j)
            for (int k = 0; k < nz; ++k) {
                const float t[3] = {10.0f * i, 10.0f * j, 10.0f * k};
                testing_support::Entry e{};
                e.Xt = t[0], e.Yt = t[1], e.Zt = t[2];
                e.Xm = t[0] + 2 * u(rng), e.Ym = t[1] + 2 * u(rng), e.Zm = t[2] + 2 * u(rng);
                e.AZm = 2 * u(rng), e.ELm = u(rng), e.RLm = 2 * u(rng);
                e.AZt = e.AZm + 0.1f * u(rng), e.ELt = e.ELm + 0.1f * u(rng), e.RLt = e.RLm + 0.1f * u(rng);
                d.add(e);
            }
    return d;
}

// Enough poses for many threads, in and around the grid (of the given
// scale), a few odd ones.
std::vector<float> many_poses(float scale = 1)
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> p;
    for (int i = 0; i < 70001; ++i) {
        const float pose[6] = {scale * (35 + 45 * u(rng)), scale * (30 + 40 * u(rng)), scale * (25 + 35 * u(rng)),
                               3 * u(rng), 1.5f * u(rng), 3 * u(rng)};
        p.insert(p.end(), pose, pose + 6);
    }
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -0.0f};
    for (std::size_t i = 0; i < 3; ++i) p[6 * (30000 + i)] = odd[i];
    return p;
}

// The thread counts asked for: all, one, a few, more than the poses allow.
const int kThreads[] = {0, 1, 2, 3, 7, 1000};

// correct(threads, in, out, flags) runs the threaded call; threads < 0 the
// one-thread batch call. Returns the count (0 where the call gives none).
template <typename Correct>
void expect_threads_change_nothing(Correct correct, bool flagged, float scale = 1)
{
    const std::vector<float> in = many_poses(scale);
    const std::size_t n = in.size() / 6;
    std::vector<float> one(in.size());
    std::vector<int> one_flags(n, -1);
    const std::size_t count = correct(-1, in.data(), one.data(), flagged ? one_flags.data() : nullptr);
    if (flagged) {
        ASSERT_GT(count, 0u);
        ASSERT_LT(count, n);
    }
    for (int threads : kThreads) {
        SCOPED_TRACE(threads);
        std::vector<float> out(in.size(), -1.0f), in_place = in;
        std::vector<int> flags(n, -1);
        EXPECT_EQ(correct(threads, in.data(), out.data(), flagged ? flags.data() : nullptr), count);
        EXPECT_TRUE(same_bits(out.data(), one.data(), in.size()));
        if (flagged) {
            EXPECT_EQ(flags, one_flags);
        }
        EXPECT_EQ(correct(threads, in_place.data(), in_place.data(), nullptr), count);
        EXPECT_TRUE(same_bits(in_place.data(), one.data(), in.size())) << "in place";
    }
}

TEST(BatchThreads, GridModelGivesTheOneThreadResults)
{
    OwnedData d = disturbed_grid();
    testing_support::OwnedItpModel model;
    ASSERT_EQ(itp_initialize(d.get(), &model.m), 1);
    ItpIndex *index = itp_prepare(&model.m);
    ASSERT_NE(index, nullptr);
    for (int weighting : {int{ITP_WEIGHTS_LINEAR}, int{ITP_WEIGHTS_LOGARITHMIC}}) {
        expect_threads_change_nothing(
            [&](int threads, const float *in, float *out, int *flags) {
                const std::size_t n = 70001;
                return threads < 0 ? itp_evaluate_batch(index, weighting, n, in, out, flags)
                                   : itp_evaluate_batch_threads(index, weighting, n, in, out, flags, threads);
            },
            true);
    }
    itp_release(index);
}

// A grid of enough cells for the batch to be taken by region: one order,
// its blocks on the threads.
TEST(BatchThreads, GridModelTakenByRegionGivesTheOneThreadResults)
{
    OwnedData d = disturbed_grid(17, 17, 18);
    testing_support::OwnedItpModel model;
    ASSERT_EQ(itp_initialize(d.get(), &model.m), 1);
    ASSERT_GE(model.m.cell_count, 4096);
    ItpIndex *index = itp_prepare(&model.m);
    ASSERT_NE(index, nullptr);
    EXPECT_GT(varnholt::itp_batch_regions(*index, 70001, many_poses(2.2f).data()), 1u);
    expect_threads_change_nothing(
        [&](int threads, const float *in, float *out, int *flags) {
            const std::size_t n = 70001;
            return threads < 0 ? itp_evaluate_batch(index, ITP_WEIGHTS_QUADRATIC, n, in, out, flags)
                               : itp_evaluate_batch_threads(index, ITP_WEIGHTS_QUADRATIC, n, in, out, flags, threads);
        },
        true, 2.2f);
    itp_release(index);
}

TEST(BatchThreads, PolynomialModelGivesTheOneThreadResults)
{
    OwnedData d = disturbed_grid();
    testing_support::OwnedFitModel model;
    ASSERT_EQ(fit_initialize(d.get(), 4, &model.m), 1);
    expect_threads_change_nothing(
        [&](int threads, const float *in, float *out, int *) -> std::size_t {
            if (threads < 0)
                fit_evaluate_batch(&model.m, 70001, in, out);
            else
                fit_evaluate_batch_threads(&model.m, 70001, in, out, threads);
            return 0;
        },
        false);
}

#if defined(VARNHOLT_HAS_SCT)
TEST(BatchThreads, ScatteredModelGivesTheOneThreadResults)
{
    OwnedData d = disturbed_grid();
    SctModel *model = sct_initialize(d.get());
    ASSERT_NE(model, nullptr);
    expect_threads_change_nothing(
        [&](int threads, const float *in, float *out, int *flags) {
            return threads < 0 ? sct_evaluate_batch(model, 70001, in, out, flags)
                               : sct_evaluate_batch_threads(model, 70001, in, out, flags, threads);
        },
        true);
    sct_release(model);
}
#endif

// The model handle's batch call, every kind.
TEST(BatchThreads, ModelHandleGivesTheOneThreadResults)
{
    OwnedData d = disturbed_grid();
    const VarnholtModelSpec specs[] = {
        {VARNHOLT_MODEL_ITP, 2, {}, 0, {}}, {VARNHOLT_MODEL_FIT, 3, {}, 0, {}}, {VARNHOLT_MODEL_SCT, 1, {}, 0, {}}};
    for (const VarnholtModelSpec &spec : specs) {
        SCOPED_TRACE(spec.kind);
        VarnholtModel *model = varnholt_model_build(d.get(), &spec);
        ASSERT_NE(model, nullptr) << varnholt_last_error();
        expect_threads_change_nothing(
            [&](int threads, const float *in, float *out, int *flags) {
                return threads < 0 ? varnholt_model_evaluate_batch(model, 70001, in, out, flags)
                                   : varnholt_model_evaluate_batch_threads(model, 70001, in, out, flags, threads);
            },
            spec.kind != VARNHOLT_MODEL_FIT);
        varnholt_model_release(model);
    }
}

TEST(BatchThreads, NoPosesTouchNothing)
{
    OwnedData d = disturbed_grid();
    testing_support::OwnedFitModel model;
    ASSERT_EQ(fit_initialize(d.get(), 2, &model.m), 1);
    float out[6] = {1, 2, 3, 4, 5, 6};
    const float in[6] = {0, 0, 0, 0, 0, 0};
    fit_evaluate_batch_threads(&model.m, 0, in, out, 0);
    EXPECT_EQ(out[0], 1.0f);
}

// Every pose in exactly one block, for counts around the block sizes; a
// thread per kPosesPerThread poses at most.
TEST(PoseBlocks, CoverEveryPoseOnce)
{
    const std::size_t per = varnholt::kPosesPerThread;
    struct Case {
        std::size_t n;
        int requested;
        unsigned used;
    };
    const Case cases[] = {
        {1, 0, 1},
        {per - 1, 8, 1},
        {per, 8, 1},
        {2 * per - 1, 8, 1},
        {2 * per, 8, 2},
        {10 * per + 3, 3, 3},
        {10 * per, 1, 1},
        {7 * per + 6, 7, 7},
        {100 * per, 64, 64},
        {100 * per + 63, 64, 64},
        {5 * per, -2, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        const unsigned used = varnholt::batch_threads(c.requested, c.n);
        EXPECT_EQ(used, c.used);
        std::vector<std::atomic<int>> seen(c.n);
        std::atomic<int> blocks{0};
        varnholt::run_in_blocks(c.n, used, [&](std::size_t begin, std::size_t end) {
            ++blocks;
            for (std::size_t i = begin; i < end; ++i) ++seen[i];
        });
        // As many blocks as hold kPosesPerBlock poses each, one a thread at
        // least; a single one on one thread.
        const std::size_t expected =
            used <= 1 ? (c.n > 0 ? 1 : 0) : std::max<std::size_t>(used, c.n / varnholt::kPosesPerBlock);
        EXPECT_EQ(blocks, static_cast<int>(expected));
        std::size_t wrong = 0;
        for (std::atomic<int> &s : seen) wrong += s != 1;
        EXPECT_EQ(wrong, 0u);
    }
    EXPECT_GE(varnholt::batch_threads(0, 1000 * per), 1u);
}

// The order by key is stable and the same whatever the threads: keys
// spread wide, one key, and keys that run down.
TEST(PoseOrder, StableAndTheSameOnEveryThreadCount)
{
    std::mt19937 rng(2);
    const std::size_t n = 50003;
    std::vector<std::uint32_t> wide(n), down(n);
    for (std::size_t i = 0; i < n; ++i) {
        wide[i] = static_cast<std::uint32_t>(rng() % 997);
        down[i] = static_cast<std::uint32_t>((n - 1 - i) / 5);
    }
    const struct {
        const std::vector<std::uint32_t> *keys;
        std::uint32_t count;
    } cases[] = {{&wide, 997}, {&down, static_cast<std::uint32_t>(n / 5 + 1)}, {nullptr, 1}};
    for (const auto &c : cases) {
        auto key = [&](std::size_t i) { return c.keys ? (*c.keys)[i] : 0u; };
        std::vector<std::uint32_t> expected(n);
        for (std::size_t i = 0; i < n; ++i) expected[i] = static_cast<std::uint32_t>(i);
        std::stable_sort(expected.begin(), expected.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
        for (unsigned threads : {1u, 2u, 3u, 8u}) {
            SCOPED_TRACE(threads);
            std::vector<std::uint32_t> order;
            ASSERT_TRUE(varnholt::order_by_key(n, c.count, threads, key, order));
            EXPECT_EQ(order, expected);
        }
    }
    std::vector<std::uint32_t> none;
    EXPECT_TRUE(varnholt::order_by_key(
        0, 4, 3, [](std::size_t) { return 0u; }, none));
    EXPECT_TRUE(none.empty());
}

// The blocks by region: every pose through the kind's batch exactly once,
// its results and flag back in its own place, with separate arrays and in
// place, for positions spread out, all at one place, on a plane, far apart
// and not numbers.
TEST(PoseRegions, EveryPoseOnceAndBackInItsPlace)
{
    std::mt19937 rng(6);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::size_t n = 40000;
    const std::function<std::array<float, 3>(std::size_t)> places[] = {
        [&](std::size_t) { return std::array<float, 3>{100 * u(rng), 50 * u(rng), 20 * u(rng)}; },
        [&](std::size_t) { return std::array<float, 3>{3, 4, 5}; },
        [&](std::size_t) { return std::array<float, 3>{100 * u(rng), 100 * u(rng), 7}; },
        [&](std::size_t i) { return std::array<float, 3>{i % 2 ? 3e38f : -3e38f, 1e-45f * (i % 3), 0}; },
        [&](std::size_t i) { return std::array<float, 3>{i % 3 ? nan : 1.0f, i % 5 ? 2.0f : inf, 0}; },
    };
    for (const auto &place : places) {
        std::vector<float> poses;
        for (std::size_t i = 0; i < n; ++i) {
            const std::array<float, 3> p = place(i);
            for (float v : {p[0], p[1], p[2], static_cast<float>(i), 0.0f, 0.0f}) poses.push_back(v);
        }
        std::vector<std::atomic<int>> seen(n);
        // The fake batch: out = in with its angles marked, flag from the pose.
        const varnholt::BlockBatch batch = [&](std::size_t m, const float *in, float *out, int *flags) {
            std::size_t count = 0;
            for (std::size_t k = 0; k < m; ++k) {
                const auto j = static_cast<std::size_t>(in[6 * k + 3]);
                ++seen[j];
                for (int c = 0; c < 6; ++c) out[6 * k + c] = in[6 * k + c];
                out[6 * k + 4] = in[6 * k + 3] + 0.5f;
                if (flags) flags[k] = static_cast<int>(j % 2);
                count += j % 2;
            }
            return count;
        };
        for (unsigned threads : {1u, 2u, 7u}) {
            for (bool in_place : {false, true}) {
                SCOPED_TRACE(threads);
                for (std::atomic<int> &s : seen) s = 0;
                std::vector<float> out = in_place ? poses : std::vector<float>(poses.size(), -1.0f);
                std::vector<int> flags(n, -1);
                const std::size_t count = varnholt::run_in_regions(n, threads, in_place ? out.data() : poses.data(),
                                                                   out.data(), flags.data(), batch);
                EXPECT_EQ(count, n / 2);
                std::size_t wrong = 0;
                for (std::size_t i = 0; i < n; ++i) {
                    wrong += seen[i] != 1 || flags[i] != static_cast<int>(i % 2) ||
                             out[6 * i + 4] != static_cast<float>(i) + 0.5f ||
                             !same_bits(&out[6 * i], &poses[6 * i], 4);
                }
                EXPECT_EQ(wrong, 0u);
            }
        }
    }
}

}  // namespace

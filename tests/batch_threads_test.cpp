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
#include <mutex>
#include <random>
#include <vector>

#include "itp/itp_index.h"
#include "owned_data.h"
#include "owned_model.h"
#include "parallel/pose_blocks.h"
#include "parallel/pose_order.h"
#include "parallel/thread_team.h"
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

// Batches whose order is built from keys that collide or fall outside the
// model: positions spread wide, all at one place (one key), on a plane, far
// outside on two sides, and not numbers; angles that say which pose it is.
// Their sizes lie around the blocks' sizes: the fewest poses two threads
// take, one short of cutting the last blocks in quarters on seven threads,
// and a few past it.
class AdversarialBatches : public testing::Test {
protected:
    static std::vector<float> batch(int place, std::size_t n, float scale)
    {
        std::mt19937 rng(6 + place);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
        std::vector<float> poses;
        for (std::size_t i = 0; i < n; ++i) {
            std::array<float, 3> p{};
            switch (place) {
            case 0: p = {scale * 90 * u(rng) - 10, scale * 80 * u(rng) - 10, scale * 70 * u(rng) - 10}; break;
            case 1: p = {scale * 33, scale * 24, scale * 15}; break;
            case 2: p = {scale * 70 * u(rng), scale * 60 * u(rng), scale * 17}; break;
            case 3: p = {i % 2 ? 3e38f : -3e38f, 1e-45f * static_cast<float>(i % 3), 0}; break;
            default: p = {i % 3 ? nan : scale * 20, i % 5 ? scale * 20 : inf, scale * 20}; break;
            }
            const float angles[3] = {static_cast<float>(i % 1000) * 0.003f, 0.5f, -0.25f};
            poses.insert(poses.end(), p.begin(), p.end());
            poses.insert(poses.end(), angles, angles + 3);
        }
        return poses;
    }

    static constexpr int kPlaces = 5;
    static constexpr std::size_t kSizes[] = {2 * varnholt::kPosesPerBlock, 14 * varnholt::kPosesPerBlock - 1,
                                             14 * varnholt::kPosesPerBlock + 13};

    // correct(threads, n, in, out, flags) as in expect_threads_change_nothing.
    template <typename Correct>
    static void expect_one_thread_results(Correct correct, float scale)
    {
        for (int place = 0; place < kPlaces; ++place) {
            for (std::size_t n : kSizes) {
                SCOPED_TRACE(testing::Message() << "place " << place << ", " << n << " poses");
                const std::vector<float> in = batch(place, n, scale);
                std::vector<float> one(in.size());
                std::vector<int> one_flags(n, -1);
                const std::size_t count = correct(-1, n, in.data(), one.data(), one_flags.data());
                for (int threads : {2, 7}) {
                    SCOPED_TRACE(threads);
                    std::vector<float> out(in.size(), -1.0f), in_place = in;
                    std::vector<int> flags(n, -1);
                    EXPECT_EQ(correct(threads, n, in.data(), out.data(), flags.data()), count);
                    EXPECT_TRUE(same_bits(out.data(), one.data(), in.size()));
                    EXPECT_EQ(flags, one_flags);
                    EXPECT_EQ(correct(threads, n, in_place.data(), in_place.data(), nullptr), count);
                    EXPECT_TRUE(same_bits(in_place.data(), one.data(), in.size())) << "in place";
                }
            }
        }
    }
};

TEST_F(AdversarialBatches, GridModelTakenByRegion)
{
    OwnedData d = disturbed_grid(17, 17, 18);
    testing_support::OwnedItpModel model;
    ASSERT_EQ(itp_initialize(d.get(), &model.m), 1);
    ItpIndex *index = itp_prepare(&model.m);
    ASSERT_NE(index, nullptr);
    EXPECT_GT(varnholt::itp_batch_regions(*index, kSizes[0], batch(0, kSizes[0], 2.2f).data()), 1u);
    expect_one_thread_results(
        [&](int threads, std::size_t n, const float *in, float *out, int *flags) {
            return threads < 0 ? itp_evaluate_batch(index, ITP_WEIGHTS_LINEAR, n, in, out, flags)
                               : itp_evaluate_batch_threads(index, ITP_WEIGHTS_LINEAR, n, in, out, flags, threads);
        },
        2.2f);
    itp_release(index);
}

#if defined(VARNHOLT_HAS_SCT)
TEST_F(AdversarialBatches, ScatteredModel)
{
    OwnedData d = disturbed_grid();
    SctModel *model = sct_initialize(d.get());
    ASSERT_NE(model, nullptr);
    expect_one_thread_results(
        [&](int threads, std::size_t n, const float *in, float *out, int *flags) {
            return threads < 0 ? sct_evaluate_batch(model, n, in, out, flags)
                               : sct_evaluate_batch_threads(model, n, in, out, flags, threads);
        },
        1.0f);
    sct_release(model);
}
#endif

// A team's steps: each part of a step once, on whatever member, every
// member seeing all that the step before wrote; the single step once. Many
// rounds, so that a step that let a member run ahead would show.
TEST(ThreadTeam, StepsFollowEachOther)
{
    for (unsigned threads : {1u, 2u, 5u, 16u}) {
        SCOPED_TRACE(threads);
        const std::size_t parts = 997;
        std::vector<std::size_t> a(parts, 0), b(parts, 0);
        std::atomic<int> singles{0};
        std::size_t wrong = 0;
        varnholt::run_team(threads, [&](varnholt::Team &team) {
            for (std::size_t round = 1; round <= 40; ++round) {
                team.each(parts, [&](std::size_t k) { a[k] = round * parts + k; });
                team.each(parts, [&](std::size_t k) { b[k] = a[(k + 7 * round) % parts]; });
                team.single([&] {
                    ++singles;
                    for (std::size_t k = 0; k < parts; ++k) wrong += b[k] != round * parts + (k + 7 * round) % parts;
                });
            }
        });
        EXPECT_EQ(singles, 40);
        EXPECT_EQ(wrong, 0u);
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
        {14 * per - 1, 7, 7},
        {14 * per + 13, 7, 7},
        {100 * per, 64, 64},
        {100 * per + 63, 64, 64},
        {250 * per + 9, 8, 8},
        {5 * per, -2, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        const unsigned used = varnholt::batch_threads(c.requested, c.n);
        EXPECT_EQ(used, c.used);
        std::vector<std::atomic<int>> seen(c.n);
        std::mutex lock;
        std::vector<std::pair<std::size_t, std::size_t>> blocks;
        varnholt::run_in_blocks(c.n, used, [&](std::size_t begin, std::size_t end) {
            {
                const std::lock_guard<std::mutex> hold(lock);
                blocks.emplace_back(begin, end);
            }
            for (std::size_t i = begin; i < end; ++i) ++seen[i];
        });
        // As many whole blocks as hold kPosesPerBlock poses each, one a
        // thread at least, a single one on one thread; from twice as many
        // whole blocks as threads, the last `used` of them in quarters.
        const std::size_t whole =
            used <= 1 ? (c.n > 0 ? 1 : 0) : std::max<std::size_t>(used, c.n / varnholt::kPosesPerBlock);
        const std::size_t cut = used > 1 && whole >= 2 * used ? used : 0;
        EXPECT_EQ(blocks.size(), whole + 3 * cut);
        std::size_t wrong = 0;
        for (std::atomic<int> &s : seen) wrong += s != 1;
        EXPECT_EQ(wrong, 0u);
        // In place order: none empty, the whole blocks of equal size (to a
        // pose), the quarters a quarter of one.
        std::sort(blocks.begin(), blocks.end());
        const std::size_t size = c.n / std::max<std::size_t>(whole, 1);
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            const std::size_t length = blocks[b].second - blocks[b].first;
            EXPECT_GT(length, 0u);
            if (b + 4 * cut < blocks.size())
                EXPECT_TRUE(length == size || length == size + 1) << b;
            else
                EXPECT_LE(length, (size + 1) / 4 + 1) << b;
        }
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
            varnholt::PoseOrder order;
            ASSERT_TRUE(varnholt::order_by_key(n, c.count, threads, key, order));
            EXPECT_TRUE(std::equal(order.begin(), order.end(), expected.begin(), expected.end()));
        }
    }
    varnholt::PoseOrder none;
    EXPECT_TRUE(varnholt::order_by_key(
        0, 4, 3, [](std::size_t) { return 0u; }, none));
    EXPECT_TRUE(none.empty());
}

}  // namespace

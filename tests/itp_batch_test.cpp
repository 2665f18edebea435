// The grid model's batch calls taken by region of the index against the
// prepared call pose by pose, bit for bit: results, inside flags and counts,
// with separate arrays and in place, on one thread and several, for poses in
// random order with corners, shared faces, duplicates, positions outside the
// grid and coordinates that are not numbers; and the batches taken in their
// own order (streams, small batches) beside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "itp/itp.h"
#include "itp/itp_index.h"
#include "owned_data.h"
#include "owned_model.h"
#include "same_bits.h"
#include "varnholt.h"

using testing_support::OwnedData;
using testing_support::same_bits;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct ModelCase {
    const char *name;
    int n[3];
    float jitter;  // measured = true + this fraction of a step, at random
    bool widen;    // cells from one step to several wide: several levels
    int holes;     // points left out
};

void PrintTo(const ModelCase &c, std::ostream *os) { *os << c.name; }

// A grid of step 10 in shuffled point order, enough cells to be taken by
// region.
OwnedData grid(const ModelCase &c)
{
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<testing_support::Entry> entries;
    for (int i = 0; i < c.n[0]; ++i)
        for (int j = 0; j < c.n[1]; ++j)
            for (int k = 0; k < c.n[2]; ++k) {
                testing_support::Entry e{};
                e.Xt = 10.0f * i, e.Yt = 10.0f * j, e.Zt = 10.0f * k;
                e.Xm = e.Xt + 10 * c.jitter * u(rng), e.Ym = e.Yt + 10 * c.jitter * u(rng),
                e.Zm = e.Zt + 10 * c.jitter * u(rng);
                if (c.widen) {
                    e.Xm = e.Xm * e.Xm / 40;
                    e.Ym = e.Ym * (1 + e.Ym * e.Ym / 20000);
                }
                e.AZm = 3 * u(rng), e.ELm = 1.5f * u(rng), e.RLm = 3 * u(rng);
                e.AZt = e.AZm + 0.1f * u(rng), e.ELt = e.ELm + 0.1f * u(rng), e.RLt = e.RLm + 0.1f * u(rng);
                entries.push_back(e);
            }
    std::shuffle(entries.begin(), entries.end(), rng);
    entries.resize(entries.size() - static_cast<std::size_t>(c.holes));
    OwnedData d;
    for (const testing_support::Entry &e : entries) d.add(e);
    return d;
}

class ItpBatchByRegion : public ::testing::TestWithParam<ModelCase> {
protected:
    void SetUp() override
    {
        data_ = grid(GetParam());
        ASSERT_EQ(itp_initialize(data_.get(), &model_.m), 1);
        ASSERT_GE(model_.m.cell_count, 4096);
        index_ = itp_prepare(&model_.m);
        ASSERT_NE(index_, nullptr);
    }
    void TearDown() override { itp_release(index_); }

    // Poses where the order could show: corners (several cells' corner),
    // face centres (shared faces, ties), duplicates, random positions in
    // and around the grid, far away and not numbers; shuffled together.
    std::vector<float> random_order() const
    {
        const ItpModel &m = model_.m;
        std::mt19937 rng(4);
        std::uniform_real_distribution<float> u(0.0f, 1.0f), angle(-3.0f, 3.0f);
        float lo[3] = {kInf, kInf, kInf}, hi[3] = {-kInf, -kInf, -kInf};
        for (int i = 0; i < m.count; ++i) {
            const float c[3] = {m.mx[i], m.my[i], m.mz[i]};
            for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], c[a]), hi[a] = std::max(hi[a], c[a]);
        }
        std::vector<std::array<float, 3>> at;
        for (int i = 0; i < m.count; i += 3) at.push_back({m.mx[i], m.my[i], m.mz[i]});
        for (int c = 0; c < m.cell_count; c += 5) {
            float centre[3];
            varnholt::itp_face_centre(m.cells[c], c % 6, centre);
            at.push_back({centre[0], centre[1], centre[2]});
        }
        for (int i = 0; i < 12000; ++i) {
            std::array<float, 3> q;
            for (int a = 0; a < 3; ++a) {
                const float span = hi[a] - lo[a];
                q[a] = lo[a] - 0.1f * span + 1.2f * span * u(rng);
            }
            at.push_back(q);
        }
        for (int i = 0; i < 300; ++i) at.push_back(at[static_cast<std::size_t>(rng() % at.size())]);
        const float mid[3] = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
        for (float odd : {kNaN, kInf, -kInf, 1e30f, -3e38f}) {
            for (int a = 0; a < 3; ++a) {
                std::array<float, 3> q = {mid[0], mid[1], mid[2]};
                q[a] = odd;
                at.push_back(q);
                at.push_back(q);
            }
        }
        std::shuffle(at.begin(), at.end(), rng);
        std::vector<float> poses;
        for (const auto &p : at)
            for (float v : {p[0], p[1], p[2], angle(rng), angle(rng) / 2, angle(rng)}) poses.push_back(v);
        // A pose with angles that are not numbers.
        poses[6 * 7 + 3] = kNaN;
        return poses;
    }

    // A moving sensor through the grid: neighbouring poses a small part of
    // a step apart.
    std::vector<float> stream() const
    {
        std::vector<float> poses;
        const float extent[3] = {10.0f * (GetParam().n[0] - 1), 10.0f * (GetParam().n[1] - 1),
                                 10.0f * (GetParam().n[2] - 1)};
        for (int i = 0; i < 6000; ++i) {
            const double t = 2 * 3.14159265358979 * i / 6000;
            const double s[3] = {std::sin(3 * t), std::sin(5 * t + 0.5), std::sin(7 * t + 1)};
            for (int a = 0; a < 3; ++a) poses.push_back(static_cast<float>(extent[a] / 2 * (1 + 0.9 * s[a])));
            if (GetParam().widen) poses[poses.size() - 3] = poses[poses.size() - 3] * poses[poses.size() - 3] / 40;
            for (double w : {2.5 * std::sin(11 * t), 1.2 * std::sin(13 * t), 2.5 * std::cos(17 * t)})
                poses.push_back(static_cast<float>(w));
        }
        return poses;
    }

    // Every pose of a batch's results against itp_evaluate_prepared, and
    // with plain every 97th against the plain scan too.
    void expect_prepared(int weighting, const std::vector<float> &poses, const std::vector<float> &out,
                         const std::vector<int> &flags, std::size_t count, bool plain_too = true) const
    {
        const std::size_t n = poses.size() / 6;
        std::size_t inside = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const float *p = &poses[6 * i];
            float r[6], plain[6];
            const int flag = itp_evaluate_prepared(index_, weighting, p[0], p[1], p[2], p[3], p[4], p[5], &r[0],
                                                   &r[1], &r[2], &r[3], &r[4], &r[5]);
            ASSERT_EQ(flags[i], flag) << "pose " << i << " at " << p[0] << " " << p[1] << " " << p[2];
            ASSERT_TRUE(same_bits(r, &out[6 * i], 6)) << "pose " << i << " at " << p[0] << " " << p[1] << " " << p[2];
            if (plain_too && i % 97 == 0) {
                const int plain_flag = itp_evaluate(&model_.m, weighting, p[0], p[1], p[2], p[3], p[4], p[5],
                                                    &plain[0], &plain[1], &plain[2], &plain[3], &plain[4], &plain[5]);
                ASSERT_EQ(plain_flag, flag);
                ASSERT_TRUE(same_bits(r, plain, 6)) << "plain, pose " << i;
            }
            inside += static_cast<std::size_t>(flag);
        }
        EXPECT_EQ(count, inside);
    }

    // The one-thread and threaded calls, separate arrays and in place.
    void expect_every_call(const std::vector<float> &poses) const
    {
        const std::size_t n = poses.size() / 6;
        for (int weighting : {int{ITP_WEIGHTS_LINEAR}, int{ITP_WEIGHTS_LOGARITHMIC}, 0}) {
            SCOPED_TRACE(weighting);
            for (int threads : {-1, 1, 2, 3, 8}) {
                SCOPED_TRACE(threads);
                std::vector<float> out(poses.size(), -1.0f), in_place = poses;
                std::vector<int> flags(n, -1), in_place_flags(n, -1);
                auto batch = [&](const float *in, float *o, int *f) {
                    return threads < 0 ? itp_evaluate_batch(index_, weighting, n, in, o, f)
                                       : itp_evaluate_batch_threads(index_, weighting, n, in, o, f, threads);
                };
                const std::size_t count = batch(poses.data(), out.data(), flags.data());
                expect_prepared(weighting, poses, out, flags, count, threads < 0);
                EXPECT_EQ(batch(in_place.data(), in_place.data(), in_place_flags.data()), count);
                EXPECT_TRUE(same_bits(in_place.data(), out.data(), poses.size())) << "in place";
                EXPECT_EQ(in_place_flags, flags);
            }
        }
    }

    OwnedData data_;
    testing_support::OwnedItpModel model_;
    ItpIndex *index_ = nullptr;
};

TEST_P(ItpBatchByRegion, RandomOrderGivesThePreparedResults)
{
    const std::vector<float> poses = random_order();
    ASSERT_GT(varnholt::itp_batch_regions(*index_, poses.size() / 6, poses.data()), 1u);
    expect_every_call(poses);
}

TEST_P(ItpBatchByRegion, StreamIsTakenInItsOrderAndGivesThePreparedResults)
{
    const std::vector<float> poses = stream();
    EXPECT_EQ(varnholt::itp_batch_regions(*index_, poses.size() / 6, poses.data()), 0u);
    expect_every_call(poses);
}

// The smallest batch taken by region and the largest taken in its order,
// and a batch of one region's poses.
TEST_P(ItpBatchByRegion, BatchesAtTheBoundsGiveThePreparedResults)
{
    const std::vector<float> poses = random_order();
    for (std::size_t n : {std::size_t{255}, std::size_t{256}, std::size_t{4097}}) {
        SCOPED_TRACE(n);
        const std::vector<float> part(poses.begin(), poses.begin() + static_cast<std::ptrdiff_t>(6 * n));
        EXPECT_EQ(varnholt::itp_batch_regions(*index_, n, part.data()) > 0, n >= 256);
        std::vector<float> out(part.size());
        std::vector<int> flags(n);
        const std::size_t count = itp_evaluate_batch(index_, ITP_WEIGHTS_QUADRATIC, n, part.data(), out.data(),
                                                     flags.data());
        expect_prepared(ITP_WEIGHTS_QUADRATIC, part, out, flags, count);
    }
    std::vector<float> same;
    for (int i = 0; i < 600; ++i) same.insert(same.end(), poses.begin() + 6 * 40, poses.begin() + 6 * 41);
    same[6 * 599 + 3] = 0.5f;  // one pose that differs in its angles only
    std::vector<float> out(same.size());
    std::vector<int> flags(600);
    const std::size_t count =
        itp_evaluate_batch_threads(index_, ITP_WEIGHTS_LINEAR, 600, same.data(), out.data(), flags.data(), 0);
    expect_prepared(ITP_WEIGHTS_LINEAR, same, out, flags, count);
}

// The model handle in both orientation frames: the same bits as one pose at
// a time, whatever the threads.
TEST_P(ItpBatchByRegion, HandleInEitherFrameGivesItsOwnResults)
{
    const std::vector<float> poses = random_order();
    const std::size_t n = poses.size() / 6;
    for (int frame : {int{VARNHOLT_FRAME_SENSOR}, int{VARNHOLT_FRAME_WORLD}}) {
        SCOPED_TRACE(frame);
        VarnholtModelSpec spec{};
        spec.kind = VARNHOLT_MODEL_ITP;
        spec.parameter = 1;
        spec.reserved[VARNHOLT_SPEC_ORIENTATION_FRAME] = frame;
        testing_support::OwnedHandle handle(varnholt_model_build(data_.get(), &spec));
        ASSERT_TRUE(handle) << varnholt_last_error();
        for (int threads : {1, 4}) {
            std::vector<float> out(poses.size()), in_place = poses;
            std::vector<int> flags(n, -1);
            const std::size_t count =
                varnholt_model_evaluate_batch_threads(handle.get(), n, poses.data(), out.data(), flags.data(), threads);
            EXPECT_EQ(varnholt_model_evaluate_batch_weights(handle.get(), 1, n, in_place.data(), in_place.data(),
                                                            nullptr, threads),
                      count);
            EXPECT_TRUE(same_bits(in_place.data(), out.data(), poses.size())) << "in place";
            std::size_t inside = 0;
            for (std::size_t i = 0; i < n; ++i) {
                float r[6];
                const int flag = varnholt_model_evaluate(handle.get(), &poses[6 * i], r);
                ASSERT_EQ(flags[i], flag) << "pose " << i;
                ASSERT_TRUE(same_bits(r, &out[6 * i], 6)) << "pose " << i;
                inside += static_cast<std::size_t>(flag);
            }
            EXPECT_EQ(count, inside);
        }
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Grids, ItpBatchByRegion,
    ::testing::Values(
        ModelCase{"distorted", {18, 18, 17}, 0.3f, false, 0},
        ModelCase{"overlapping_cells", {18, 18, 17}, 0.6f, false, 0},
        ModelCase{"sizes_differ_holed", {20, 18, 16}, 0.1f, true, 40}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

}  // namespace

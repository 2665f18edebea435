// Concurrent use: a built model is only read by evaluation, so eight threads
// evaluating one model at once must give, bit for bit, what a single thread
// gives; plug-in handles that live at the same time must not influence each
// other. Run under ThreadSanitizer in CI, where any data race is fatal.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "owned_model.h"
#include "read_data.h"
#include "same_bits.h"
#include "sindrel_plugin.h"
#include "test_support.h"
#include "varnholt.h"

using testing_support::data_path;

namespace {

constexpr int kThreads = 8;
constexpr int kPoses = 4000;

struct Pose {
    float v[6];
};
using Result = std::array<float, 6>;

// Poses over the reference grid and a margin around it, some far outside.
std::vector<Pose> make_poses()
{
    std::mt19937 rng(20261222);
    std::uniform_real_distribution<float> x(-70, 70), y(-10, 90), z(-20, 60), a(-3.1f, 3.1f), e(-1.5f, 1.5f);
    std::vector<Pose> poses(kPoses);
    for (int i = 0; i < kPoses; ++i) {
        poses[i] = {{x(rng), y(rng), z(rng), a(rng), e(rng), a(rng)}};
        if (i % 97 == 0) poses[i].v[0] *= 40.0f;
    }
    return poses;
}

using Evaluate = std::function<Result(const Pose &)>;

// Every thread evaluates every pose, each starting at a different place so
// that different poses are in flight at the same moment; all threads are
// released together. Returns the number of evaluations compared.
long compare_threads_with_serial(const std::vector<Pose> &poses, const Evaluate &evaluate)
{
    std::vector<Result> serial(poses.size());
    for (std::size_t i = 0; i < poses.size(); ++i) serial[i] = evaluate(poses[i]);

    std::vector<std::vector<Result>> threaded(kThreads, std::vector<Result>(poses.size()));
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            const std::size_t n = poses.size();
            for (std::size_t k = 0; k < n; ++k) {
                const std::size_t i = (k + t * n / kThreads) % n;
                threaded[t][i] = evaluate(poses[i]);
            }
        });
    }
    for (auto &th : threads) th.join();

    long compared = 0;
    std::printf("%d threads x %zu poses compared bit for bit with the serial results\n", kThreads, poses.size());
    for (int t = 0; t < kThreads; ++t) {
        for (std::size_t i = 0; i < poses.size(); ++i, ++compared) {
            if (!testing_support::same_bits(serial[i], threaded[t][i])) {
                ADD_FAILURE() << "thread " << t << " pose " << i << " differs from the serial result";
                return compared;
            }
        }
    }
    return compared;
}

}  // namespace

class FitConcurrency : public ::testing::TestWithParam<int> {};

TEST_P(FitConcurrency, EightThreadsMatchSerialBitForBit)
{
    const testing_support::ReadData calib = testing_support::reference_calibration();
    ASSERT_EQ(calib.entries, 58);
    testing_support::OwnedFitModel held;
    const FitModel &model = held.m;
    ASSERT_EQ(fit_initialize(&calib.data, GetParam(), &held.m), 1);
    const auto poses = make_poses();
    long compared = compare_threads_with_serial(poses, [&](const Pose &p) {
        Result r;
        fit_evaluate(&model, p.v[0], p.v[1], p.v[2], p.v[3], p.v[4], p.v[5], &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
        return r;
    });
    EXPECT_EQ(compared, long{kThreads} * kPoses);
}

INSTANTIATE_TEST_SUITE_P(Orders, FitConcurrency, ::testing::Values(2, 7),
                         [](const auto &info) { return "order" + std::to_string(info.param); });

class ItpConcurrency : public ::testing::TestWithParam<int> {};

TEST_P(ItpConcurrency, EightThreadsMatchSerialBitForBit)
{
    const testing_support::ReadData calib = testing_support::reference_calibration();
    ASSERT_EQ(calib.entries, 58);
    testing_support::OwnedItpModel held;
    const ItpModel &model = held.m;
    ASSERT_EQ(itp_initialize(&calib.data, &held.m), 1);
    ASSERT_GT(model.cell_count, 0);
    const int weighting = GetParam();
    const auto poses = make_poses();
    long compared = compare_threads_with_serial(poses, [&](const Pose &p) {
        Result r;
        const int inside = itp_evaluate(&model, weighting, p.v[0], p.v[1], p.v[2], p.v[3], p.v[4], p.v[5],
                                        &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
        // The inside flag is part of the result: fold it into the angle's sign
        // bit so that a differing flag differs in bits too.
        if (!inside) r[3] = -r[3];
        return r;
    });
    EXPECT_EQ(compared, long{kThreads} * kPoses);
}

// The search index over a model is only read by evaluation too.
TEST_P(ItpConcurrency, IndexedEightThreadsMatchSerialBitForBit)
{
    const testing_support::ReadData calib = testing_support::reference_calibration();
    ASSERT_EQ(calib.entries, 58);
    testing_support::OwnedItpModel held;
    const ItpModel &model = held.m;
    ASSERT_EQ(itp_initialize(&calib.data, &held.m), 1);
    ItpIndex *index = itp_prepare(&model);
    ASSERT_NE(index, nullptr);
    const int weighting = GetParam();
    const auto poses = make_poses();
    long compared = compare_threads_with_serial(poses, [&](const Pose &p) {
        Result r;
        const int inside = itp_evaluate_prepared(index, weighting, p.v[0], p.v[1], p.v[2], p.v[3], p.v[4], p.v[5],
                                                 &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
        if (!inside) r[3] = -r[3];
        return r;
    });
    EXPECT_EQ(compared, long{kThreads} * kPoses);
    itp_release(index);
}

INSTANTIATE_TEST_SUITE_P(Weightings, ItpConcurrency,
                         ::testing::Values(ITP_WEIGHTS_LINEAR, ITP_WEIGHTS_QUADRATIC, ITP_WEIGHTS_LOGARITHMIC),
                         [](const auto &info) { return "code" + std::to_string(info.param); });

// The scattered-data model: the geometry library's walk runs on every call.
TEST(SctConcurrency, EightThreadsMatchSerialBitForBit)
{
    const testing_support::ReadData calib = testing_support::reference_calibration();
    ASSERT_EQ(calib.entries, 58);
    SctModel *model = sct_initialize(&calib.data);
    if (!model) GTEST_SKIP() << "no scattered-data model in this build";
    ASSERT_EQ(sct_describe(model, nullptr, nullptr, nullptr), 1);
    // The calibration points themselves too: there the location takes the
    // path of a point on a vertex.
    auto poses = make_poses();
    for (int i = 0; i < calib.data.count; ++i)
        poses.push_back({{calib.data.Xm[i], calib.data.Ym[i], calib.data.Zm[i], 0.1f, 0.2f, 0.3f}});
    long compared = compare_threads_with_serial(poses, [&](const Pose &p) {
        Result r;
        const int inside = sct_evaluate(model, p.v[0], p.v[1], p.v[2], p.v[3], p.v[4], p.v[5], &r[0], &r[1], &r[2],
                                        &r[3], &r[4], &r[5]);
        if (!inside) r[3] = -r[3];
        return r;
    });
    EXPECT_EQ(compared, long{kThreads} * static_cast<long>(poses.size()));
    sct_release(model);
}

// ---- Plug-in handles ---------------------------------------------------------

namespace {

// The handle tests load the plug-in as a host does. The Windows plug-in is
// exercised through LoadLibrary by filter-host's tests; here they skip.
#ifdef _WIN32
constexpr bool kLoadsPlugin = false;
#else
constexpr bool kLoadsPlugin = true;
#endif

// Sensor records in degrees: the host's record has fields beyond the six.
struct Record {
    SensorRecord pose;
    float host[2];
};

std::vector<Record> make_records(int n)
{
    std::vector<Record> records;
    for (const Pose &p : make_poses()) {
        if (static_cast<int>(records.size()) == n) break;
        Record r{};
        r.pose = {p.v[0], p.v[1], p.v[2], p.v[3] * 57.0f, p.v[4] * 57.0f, p.v[5] * 57.0f};
        r.host[0] = 1.5f;
        r.host[1] = -2.5f;
        records.push_back(r);
    }
    return records;
}

using Words = std::vector<std::string>;

const std::vector<Words> &filter_configurations()
{
    static const std::string calib = data_path("reference/grid-deg.calib");
    static const std::vector<Words> configs = {
        {"FIT", "2", calib, "DEGREES"},
        {"ITP", "1", calib, "DEGREES"},
        {"FIT", "7", calib, "RADIANS"},
        {"ITP", "3", calib, "DEGREES"},
        {"FIT", "4", calib, "DEGREES"},
        {"ITP", "2", calib, "RADIANS"},
        {"FIT", "3", calib, "DEGREES"},
        {"ITP", "2", calib, "DEGREES"}};
    return configs;
}

// The records as one filter, alone, corrects them.
std::vector<Record> corrected_alone(const SindrelPlugin &p, const Words &words, std::vector<Record> records)
{
    CalibFilter *h = p.attach(words);
    EXPECT_NE(h, nullptr);
    if (!h) return records;
    for (Record &r : records) p.evaluate(h, &r.pose);
    p.exit(h);
    return records;
}

bool same(const std::vector<Record> &a, const std::vector<Record> &b)
{
    return a.size() == b.size() && testing_support::same_bits(a.data(), b.data(), a.size());
}

}  // namespace

// Eight handles attached at once, fed in turn record by record and detached
// in another order than attached, correct exactly as each does alone.
TEST(PluginHandles, InterleavedHandlesStayIndependent)
{
    if (!kLoadsPlugin) GTEST_SKIP() << "the plug-in is loaded by filter-host's tests here";
    const SindrelPlugin p(testing_support::plugin_path());
    ASSERT_TRUE(p.ready()) << p.load_failure();
    const auto records = make_records(500);
    const auto &configs = filter_configurations();
    std::vector<std::vector<Record>> alone, together;
    for (const Words &w : configs) alone.push_back(corrected_alone(p, w, records));

    std::vector<CalibFilter *> handles;
    for (const Words &w : configs) handles.push_back(p.attach(w));
    for (CalibFilter *h : handles) ASSERT_NE(h, nullptr);
    together.assign(configs.size(), records);
    for (std::size_t i = 0; i < records.size(); ++i) {
        for (std::size_t h = 0; h < handles.size(); ++h) p.evaluate(handles[h], &together[h][i].pose);
    }
    for (std::size_t h = 0; h < handles.size(); h += 2) p.exit(handles[h]);
    for (std::size_t h = 1; h < handles.size(); h += 2) p.exit(handles[h]);

    for (std::size_t h = 0; h < configs.size(); ++h) {
        EXPECT_TRUE(same(alone[h], together[h])) << configs[h][0] << " " << configs[h][1] << " " << configs[h][3];
        EXPECT_FALSE(same(alone[h], records)) << "the filter corrected nothing";
    }
}

// Eight handles, each driven by a thread of its own at the same time, and one
// shared handle driven by eight threads: the same corrections as serially.
TEST(PluginHandles, ThreadsOnHandlesMatchSerial)
{
    if (!kLoadsPlugin) GTEST_SKIP() << "the plug-in is loaded by filter-host's tests here";
    const SindrelPlugin p(testing_support::plugin_path());
    ASSERT_TRUE(p.ready()) << p.load_failure();
    const auto records = make_records(1000);
    const auto &configs = filter_configurations();
    std::vector<std::vector<Record>> alone;
    for (const Words &w : configs) alone.push_back(corrected_alone(p, w, records));

    std::vector<CalibFilter *> handles;
    for (const Words &w : configs) handles.push_back(p.attach(w));
    for (CalibFilter *h : handles) ASSERT_NE(h, nullptr);
    std::vector<std::vector<Record>> own(kThreads, records), shared(kThreads, records);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (Record &r : own[t]) p.evaluate(handles[t % handles.size()], &r.pose);
            for (Record &r : shared[t]) p.evaluate(handles[0], &r.pose);
        });
    }
    for (auto &th : threads) th.join();
    for (CalibFilter *h : handles) p.exit(h);

    for (int t = 0; t < kThreads; ++t) {
        EXPECT_TRUE(same(own[t], alone[t % configs.size()])) << "own handle, thread " << t;
        EXPECT_TRUE(same(shared[t], alone[0])) << "shared handle, thread " << t;
    }
}

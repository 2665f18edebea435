// Concurrent use: a built model is only read by evaluation, so eight threads
// evaluating one model at once must give, bit for bit, what a single thread
// gives; plug-in handles that live at the same time must not influence each
// other. Run under ThreadSanitizer in CI, where any data race is fatal.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstring>
#include <functional>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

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

struct Calibration {
    CalibData data{};
    Calibration()
    {
        EXPECT_EQ(readcalibfile(data_path("reference/grid-deg.calib").c_str(), &data, ANGLES_DEGREES), 58);
    }
    ~Calibration() { deletecalibdata(&data); }
};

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
    for (int t = 0; t < kThreads; ++t) {
        for (std::size_t i = 0; i < poses.size(); ++i, ++compared) {
            if (std::memcmp(serial[i].data(), threaded[t][i].data(), sizeof(Result)) != 0) {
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
    Calibration calib;
    FitModel model{};
    ASSERT_EQ(fit_initialize(&calib.data, GetParam(), &model), 1);
    const auto poses = make_poses();
    long compared = compare_threads_with_serial(poses, [&](const Pose &p) {
        Result r;
        fit_evaluate(&model, p.v[0], p.v[1], p.v[2], p.v[3], p.v[4], p.v[5], &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
        return r;
    });
    EXPECT_EQ(compared, long{kThreads} * kPoses);
    deletefitmodel(&model);
}

INSTANTIATE_TEST_SUITE_P(Orders, FitConcurrency, ::testing::Values(2, 7),
                         [](const auto &info) { return "order" + std::to_string(info.param); });

// The polynomial model: the shared build and the tabled evaluation beside
// the plain versions, one pose and a batch at a time.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_data.h"
#include "bench_subjects.h"
#include "reference/reference.h"
#include "varnholt.h"

using namespace varnholt;

namespace {

// The fit targets are stated for order 7, so it has to stay in this list.
const int kOrders[] = {2, 4, 7};
constexpr int kFitPoints = 10;  // the fit uses the 10^3 grid
// Also the divisor that turns the time of one batch iteration into a time per pose.
constexpr std::size_t kPoseCount = 4096;

// Fits the model for an order on first use and keeps it for the rest of the process, so that
// evaluation benchmarks and the summary share one model. References stay valid as other orders are
// added, because std::map does not move its elements.
FitModel &fit_model(int order)
{
    static std::map<int, FitModel> models;
    auto found = models.find(order);
    if (found != models.end()) return found->second;
    FitModel &m = models[order];
    fit_initialize(&bench_grid(kFitPoints).data, order, &m);
    return m;
}

const std::vector<Pose> &fit_poses()
{
    static const std::vector<Pose> poses = bench_poses(kFitPoints, true, kPoseCount);
    return poses;
}

using FitEval = void (*)(const FitModel *, float, float, float, float, float, float, float *, float *, float *,
                         float *, float *, float *);

// Times a complete build and release of the model. The data set is fetched before the loop, so
// generating the grid is not part of the figure, and both variants pay for the same deletefitmodel
// call.
void bm_fit_initialize(benchmark::State &state, int order, bool fast)
{
    const CalibData &data = bench_grid(kFitPoints).data;
    for (auto _ : state) {
        // A fresh zeroed model each time, so no iteration starts from the results of the one
        // before.
        FitModel model{};
        const int ok = fast ? fit_initialize(&data, order, &model) : fit_initialize_reference(&data, order, &model);
        benchmark::DoNotOptimize(ok);
        deletefitmodel(&model);
    }
}

void bm_fit_evaluate(benchmark::State &state, int order, FitEval eval)
{
    const FitModel &m = fit_model(order);
    const std::vector<Pose> &poses = fit_poses();
    std::size_t i = 0;
    for (auto _ : state) {
        // Goes through the poses in turn and wraps round, so iteration 4096 takes pose 0 again.
        const Pose &p = poses[i++ % poses.size()];
        float r[6];
        eval(&m, p[0], p[1], p[2], p[3], p[4], p[5], &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
        // Keeps the compiler from dropping an evaluation whose result is not used.
        benchmark::DoNotOptimize(r);
    }
}

// One batch call over all kPoseCount poses an iteration.
void bm_fit_batch(benchmark::State &state, int order)
{
    const FitModel &m = fit_model(order);
    const std::vector<Pose> &poses = fit_poses();
    std::vector<float> out(6 * poses.size());
    for (auto _ : state) {
        // The poses are arrays of six floats lying one after another in the vector, so the address
        // of the first serves as one flat input; out holds six floats per pose in the same order.
        fit_evaluate_batch(&m, poses.size(), poses[0].data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
}

}  // namespace

void register_fit_benchmarks()
{
    // The names built here are the keys print_fit_summary looks up; a name changed in one place
    // alone shows as "-" in the table.
    for (int order : kOrders) {
        const std::string o = std::to_string(order);
        benchmark::RegisterBenchmark(("fit_initialize/fast/" + o).c_str(), bm_fit_initialize, order, true)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("fit_initialize/reference/" + o).c_str(), bm_fit_initialize, order, false)
            ->Unit(benchmark::kMillisecond);
    }
    for (int order : kOrders) {
        const std::string o = std::to_string(order);
        // FitEval gives the fast and the reference function one type, so a single benchmark body
        // serves both.
        benchmark::RegisterBenchmark(("fit_evaluate/fast/" + o).c_str(), bm_fit_evaluate, order, FitEval{fit_evaluate});
        benchmark::RegisterBenchmark(("fit_evaluate/reference/" + o).c_str(), bm_fit_evaluate, order,
                                     FitEval{fit_evaluate_reference});
        benchmark::RegisterBenchmark(("fit_evaluate_batch/" + o).c_str(), bm_fit_batch, order)
            ->Unit(benchmark::kMicrosecond);
    }
}

void print_fit_summary(const SummaryReporter &rep)
{
    std::printf("\nfit (10^3 grid, 1000 points)     %12s %12s %8s %12s\n", "fast", "reference", "ratio", "batch/pose");
    for (int order : kOrders) {
        const std::string o = std::to_string(order);
        const double fi = rep.seconds("fit_initialize/fast/" + o), ri = rep.seconds("fit_initialize/reference/" + o);
        const double fe = rep.seconds("fit_evaluate/fast/" + o), re = rep.seconds("fit_evaluate/reference/" + o);
        double b = rep.seconds("fit_evaluate_batch/" + o);
        // The run's time is for a whole call: 4.096 ms becomes 1 us per pose. The test leaves a
        // missing time at -1, so it still prints as "-".
        if (b > 0) b /= static_cast<double>(kPoseCount);
        std::printf("  fit_initialize order %d        %12s %12s %8s\n", order, duration(fi).c_str(),
                    duration(ri).c_str(), ratio(ri, fi).c_str());
        std::printf("  fit_evaluate   order %d        %12s %12s %8s %12s\n", order, duration(fe).c_str(),
                    duration(re).c_str(), ratio(re, fe).c_str(), duration(b).c_str());
    }
    // The batch call beside single calls over the same poses into the same
    // array, each the fastest of five rounds.
    std::printf("\nfit_evaluate_batch beside fit_evaluate on the same %zu poses, per pose (fastest of 5)\n", kPoseCount);
    // batch_ok collects the verdict over all orders, and batch_seen withholds it when no order was
    // measured.
    bool batch_ok = true, batch_seen = false;
    for (int order : kOrders) {
        // An order whose batch benchmark was filtered out is not measured here either.
        if (rep.seconds("fit_evaluate_batch/" + std::to_string(order)) < 0) continue;
        const FitModel &m = fit_model(order);
        const std::vector<Pose> &poses = fit_poses();
        std::vector<float> out(6 * poses.size());
        const double count = static_cast<double>(poses.size());
        // Measured again here, not taken from the table, so that both ways cover the same poses in
        // the same order and write to the same array. Dividing the best round by the pose count
        // gives the time per pose.
        const double single = fastest_of(
                                  [&] {
                                      for (std::size_t i = 0; i < poses.size(); ++i) {
                                          const Pose &p = poses[i];
                                          float *r = &out[6 * i];
                                          fit_evaluate(&m, p[0], p[1], p[2], p[3], p[4], p[5], &r[0], &r[1], &r[2],
                                                       &r[3], &r[4], &r[5]);
                                      }
                                      benchmark::DoNotOptimize(out.data());
                                  },
                                  5) /
                              count;
        const double batch = fastest_of(
                                 [&] {
                                     fit_evaluate_batch(&m, poses.size(), poses[0].data(), out.data());
                                     benchmark::DoNotOptimize(out.data());
                                 },
                                 5) /
                             count;
        batch_seen = true;
        // With a single call at 100 ns the batch may take up to 105 ns per pose; one order above
        // its limit fails the target for all.
        batch_ok = batch_ok && batch <= 1.05 * single;
        std::printf("  order %d   single %12s   batch %12s\n", order, duration(single).c_str(), duration(batch).c_str());
    }
    const double fe7 = rep.seconds("fit_evaluate/fast/7"), re7 = rep.seconds("fit_evaluate/reference/7");
    std::printf("\nfit targets\n");
    // Targets whose runs are missing are left out, not reported as unmet.
    if (fe7 > 0 && re7 > 0)
        std::printf("  fit_evaluate order 7 >= 5x the reference:   %6.1fx  %s\n", re7 / fe7, verdict(re7 / fe7 >= 5));
    if (fe7 > 0)
        std::printf("  fit_evaluate order 7 <= 0.6 us:             %s  %s\n", duration(fe7).c_str(),
                    verdict(fe7 <= 0.6e-6));
    if (batch_seen)
        std::printf("  fit batch per pose <= the single call:      %s  %s\n", "(5% allowance)", verdict(batch_ok));
}

// The grid model: the indexed build beside the plain scans, the index, and
// the three ways to correct a pose (prepared index, plain itp_evaluate, the
// reference scan of every cell) one pose and a batch at a time.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_data.h"
#include "bench_subjects.h"
#include "itp/itp_index.h"
#include "reference/reference.h"
#include "varnholt.h"

using namespace varnholt;

namespace {

// The targets read sizes 30 and 100 from these runs.
const int kInitFast[] = {10, 20, 30, 50, 100};
// Each size here has to appear in kInitFast too, because registration looks for matches while
// going through that list.
const int kInitReference[] = {10, 20, 30};
// Sizes 10 and 50 are needed for the targets on the prepared form.
const int kEvalSizes[] = {10, 20, 30, 40, 50};
const int kReferenceEvalSizes[] = {10, 20};
constexpr std::size_t kPoseCount = 4096;

// What the evaluation benchmarks share for one grid size: the model, the index prepared from it,
// and both sets of poses. Instances stay in the map in prepared_grid until the process ends; a
// copy would share the index pointer with the original.
struct PreparedGrid {
    ItpModel model{};
    ItpIndex *index = nullptr;
    std::vector<Pose> inside, outside;
};

// Builds everything for a size on first use, which for a large grid takes a while, so callers
// fetch it before their timed loops. The entry is created in the map first and filled in place, so
// the model keeps the address given to itp_prepare.
PreparedGrid &prepared_grid(int n)
{
    static std::map<int, PreparedGrid> grids;
    auto found = grids.find(n);
    if (found != grids.end()) return found->second;
    PreparedGrid &g = grids[n];
    itp_initialize(&bench_grid(n).data, &g.model);
    // Needs the finished model, so it comes after itp_initialize.
    g.index = itp_prepare(&g.model);
    g.inside = bench_poses(n, true, kPoseCount);
    g.outside = bench_poses(n, false, kPoseCount);
    return g;
}

using ItpEval = int (*)(const PreparedGrid &, const Pose &, float out[6]);

// This and the next two functions give the three ways of evaluating one signature, so that
// bm_itp_evaluate and mean_per_pose can take any of them as an argument. All use linear weighting,
// which keeps their times comparable.
int eval_prepared(const PreparedGrid &g, const Pose &p, float r[6])
{
    return itp_evaluate_prepared(g.index, ITP_WEIGHTS_LINEAR, p[0], p[1], p[2], p[3], p[4], p[5], &r[0], &r[1],
                                 &r[2], &r[3], &r[4], &r[5]);
}

int eval_plain(const PreparedGrid &g, const Pose &p, float r[6])
{
    return itp_evaluate(&g.model, ITP_WEIGHTS_LINEAR, p[0], p[1], p[2], p[3], p[4], p[5], &r[0], &r[1], &r[2],
                        &r[3], &r[4], &r[5]);
}

// Takes the model and not the index, like eval_plain, so the ratio of those two compares searches
// that start from the same data.
int eval_reference(const PreparedGrid &g, const Pose &p, float r[6])
{
    return itp_evaluate_reference(&g.model, ITP_WEIGHTS_LINEAR, p[0], p[1], p[2], p[3], p[4], p[5], &r[0], &r[1],
                                  &r[2], &r[3], &r[4], &r[5]);
}

// Times building and deleting a model, with the grid generated before the loop. The fast and the
// reference build differ in a single call, so the rest of the iteration costs both the same.
void bm_itp_initialize(benchmark::State &state, int n, bool fast)
{
    const CalibData &data = bench_grid(n).data;
    for (auto _ : state) {
        ItpModel model{};
        const int ok = fast ? itp_initialize(&data, &model) : itp_initialize_reference(&data, &model);
        benchmark::DoNotOptimize(ok);
        // Read before the model is deleted; each iteration stores the count again, so the last one
        // is reported.
        state.counters["cells"] = model.cell_count;
        deleteitpmodel(&model);
    }
}

// The shuffled grid with its true positions turned 10 degrees about the
// axis (1, 2, 3) through the origin: the build then searches the corners in
// the lattice's own frame as well.
const BenchData &turned_grid(int n)
{
    // Kept per size like the plain grids, so the turning is done once and stays outside the
    // timing.
    static std::map<int, std::unique_ptr<BenchData>> grids;
    auto &g = grids[n];
    if (g) return *g;
    // The copy has its own vectors, so the turning leaves the cached plain grid as it was. Its
    // column pointers still refer to that grid until point_at_columns runs at the end.
    g = std::make_unique<BenchData>(bench_grid(n));
    // The axis scaled to length one: 1 + 4 + 9 = 14, hence the square root of 14.
    const double k[3] = {1 / std::sqrt(14.0), 2 / std::sqrt(14.0), 3 / std::sqrt(14.0)};
    const double c = std::cos(10 * 3.14159265358979323846 / 180), s = std::sin(10 * 3.14159265358979323846 / 180);
    double r[3][3];
    for (int a = 0; a < 3; ++a) {
        // The symmetric part of the rotation matrix about k: the cosine on the diagonal plus (1 -
        // c) times the product of the axis components.
        for (int b = 0; b < 3; ++b) r[a][b] = (a == b ? c : 0) + (1 - c) * k[a] * k[b];
    }
    // These six lines add the antisymmetric part, the sine times the cross product with k. The
    // signs set the direction of the turn: r[0][1] comes to about -0.137 and r[1][0] to about
    // 0.141.
    r[0][1] -= s * k[2];
    r[1][0] += s * k[2];
    r[0][2] += s * k[1];
    r[2][0] -= s * k[1];
    r[1][2] -= s * k[0];
    r[2][1] += s * k[0];
    std::vector<float> *t[3] = {&g->v[0], &g->v[1], &g->v[2]};
    for (std::size_t i = 0; i < t[0]->size(); ++i) {
        // All three coordinates are read before any is written, since each new one depends on all
        // the old ones.
        const double p[3] = {(*t[0])[i], (*t[1])[i], (*t[2])[i]};
        for (int a = 0; a < 3; ++a) (*t[a])[i] = static_cast<float>(r[a][0] * p[0] + r[a][1] * p[1] + r[a][2] * p[2]);
    }
    // Without this the benchmark would build from the unturned grid.
    point_at_columns(*g);
    return *g;
}

void bm_itp_initialize_turned(benchmark::State &state, int n)
{
    // Fetched before the loop, so making and turning the grid is not timed.
    const CalibData &data = turned_grid(n).data;
    for (auto _ : state) {
        ItpModel model{};
        const int ok = itp_initialize(&data, &model);
        benchmark::DoNotOptimize(ok);
        state.counters["cells"] = model.cell_count;
        deleteitpmodel(&model);
    }
}

// Times making and releasing an index of its own on each iteration; the shared g.index is left
// untouched for the evaluation benchmarks.
void bm_itp_prepare(benchmark::State &state, int n)
{
    PreparedGrid &g = prepared_grid(n);
    for (auto _ : state) {
        ItpIndex *index = itp_prepare(&g.model);
        benchmark::DoNotOptimize(index);
        itp_release(index);
    }
}

void bm_itp_evaluate(benchmark::State &state, int n, bool inside, ItpEval eval)
{
    // The first call for a size builds the model and the index, so it has to stay ahead of the
    // timed loop.
    const PreparedGrid &g = prepared_grid(n);
    const std::vector<Pose> &poses = inside ? g.inside : g.outside;
    std::size_t i = 0;
    long in_cells = 0;
    for (auto _ : state) {
        float r[6];
        // Adds up the evaluators' return values, counted as 1 for a pose in a cell and 0 for one
        // outside.
        in_cells += eval(g, poses[i++ % poses.size()], r);
        benchmark::DoNotOptimize(r);
    }
    // The share of evaluations that fell in a cell: 3900 of 4000 gives 0.975, which the summary
    // prints as a percentage.
    state.counters["inside"] = static_cast<double>(in_cells) / static_cast<double>(state.iterations());
}

// One batch call over all kPoseCount poses an iteration.
void bm_itp_batch(benchmark::State &state, int n, bool inside)
{
    const PreparedGrid &g = prepared_grid(n);
    const std::vector<Pose> &poses = inside ? g.inside : g.outside;
    // Both output arrays are allocated once before the loop, so the figure holds no allocation by
    // the benchmark itself.
    std::vector<float> out(6 * poses.size());
    std::vector<int> flags(poses.size());
    for (auto _ : state) {
        const std::size_t in_cells =
            itp_evaluate_batch(g.index, ITP_WEIGHTS_LINEAR, poses.size(), poses[0].data(), out.data(), flags.data());
        benchmark::DoNotOptimize(in_cells);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["poses"] = static_cast<double>(poses.size());
}

// The mean over different poses, each once in turn, of the time one takes.
double mean_per_pose(const PreparedGrid &g, const std::vector<Pose> &poses, ItpEval eval, std::size_t count)
{
    float r[6];
    // The leading :: picks the template from bench_summary.h; without it the name would find this
    // function, which hides the template inside this namespace.
    return ::mean_per_pose(poses.size(), count, [&](std::size_t i) {
        eval(g, poses[i], r);
        benchmark::DoNotOptimize(r);
    });
}

// Registration and summary both build their names through this, for example "inside/50", so the
// lookups match.
std::string tail_of(bool inside, int n)
{
    return std::string(inside ? "inside/" : "outside/") + std::to_string(n);
}

}  // namespace

void register_grid_benchmarks()
{
    for (int n : kInitFast) {
        benchmark::RegisterBenchmark(("itp_initialize/fast/" + std::to_string(n)).c_str(), bm_itp_initialize, n, true)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("itp_initialize/turned/" + std::to_string(n)).c_str(), bm_itp_initialize_turned,
                                     n)
            ->Unit(benchmark::kMillisecond);
        // Registers the slow reference build just for the sizes in both lists, next to the fast
        // run of the same size.
        for (int r : kInitReference) {
            if (r == n)
                benchmark::RegisterBenchmark(("itp_initialize/reference/" + std::to_string(n)).c_str(),
                                             bm_itp_initialize, n, false)
                    ->Unit(benchmark::kMillisecond);
        }
    }
    // The summary looks this name up as it stands, so size and name change together.
    benchmark::RegisterBenchmark("itp_prepare/50", bm_itp_prepare, 50)->Unit(benchmark::kMillisecond);
    for (bool inside : {true, false}) {
        for (int n : kEvalSizes) {
            const std::string tail = tail_of(inside, n);
            benchmark::RegisterBenchmark(("itp_evaluate/prepared/" + tail).c_str(), bm_itp_evaluate, n, inside,
                                         eval_prepared);
            benchmark::RegisterBenchmark(("itp_evaluate/plain/" + tail).c_str(), bm_itp_evaluate, n, inside,
                                         eval_plain)
                ->Unit(benchmark::kMicrosecond);
            // The batch always uses the prepared index, so its fair counterpart is the prepared
            // single call, not the plain one.
            benchmark::RegisterBenchmark(("itp_evaluate_batch/" + tail).c_str(), bm_itp_batch, n, inside)
                ->Unit(benchmark::kMicrosecond);
        }
        // The reference evaluation has its own shorter list of sizes; its runs are compared with
        // the plain ones of the same tail.
        for (int n : kReferenceEvalSizes) {
            benchmark::RegisterBenchmark(("itp_evaluate/reference/" + tail_of(inside, n)).c_str(), bm_itp_evaluate, n,
                                         inside, eval_reference)
                ->Unit(benchmark::kMicrosecond);
        }
    }
}

// Prints the registered runs' figures first, then takes fresh measurements of its own, and judges
// the targets last from values gathered on the way. The sections therefore have to keep their
// order.
void print_grid_summary(const SummaryReporter &rep)
{
    std::printf("\nitp_initialize, shuffled grid   %12s %12s %8s\n", "fast", "reference", "ratio");
    for (int n : kInitFast) {
        const double f = rep.seconds("itp_initialize/fast/" + std::to_string(n));
        const double r = rep.seconds("itp_initialize/reference/" + std::to_string(n));
        // Sizes without a reference run show "-" for its time and the ratio.
        std::printf("  %3d^3 (%7d points)         %12s %12s %8s\n", n, n * n * n, duration(f).c_str(),
                    duration(r).c_str(), ratio(r, f).c_str());
    }
    std::printf("\nitp_initialize, the grid turned 10 degrees %8s %12s %8s %10s\n", "along", "turned", "ratio",
                "cells");
    for (int n : kInitFast) {
        const double f = rep.seconds("itp_initialize/fast/" + std::to_string(n));
        const double t = rep.seconds("itp_initialize/turned/" + std::to_string(n));
        // Here the ratio is turned over along, so it tells how many times longer the turned grid
        // takes, not a gain.
        std::printf("  %3d^3 (%7d points)         %12s %12s %8s %10.0f\n", n, n * n * n, duration(f).c_str(),
                    duration(t).c_str(), ratio(t, f).c_str(),
                    rep.counter("itp_initialize/turned/" + std::to_string(n), "cells"));
    }

    std::printf("\nitp evaluation per pose (linear weighting). prepared, plain, batch: mean over poses taken in\n"
                "turn (batch: one itp_evaluate_batch call over %zu poses, per pose); mean/pose: prepared\n"
                "form, mean over 2000 different poses each once in turn, fastest of 3 passes\n",
                kPoseCount);
    std::printf("  %-16s %12s %12s %12s %8s %14s %8s\n", "", "prepared", "batch", "plain", "ratio", "mean/pose",
                "inside");
    // Index 0 is inside and 1 outside, as with kind below; -1 marks a mean that was not measured.
    double mean10[2] = {-1, -1}, mean50[2] = {-1, -1};
    for (int kind = 0; kind < 2; ++kind) {
        const bool inside = kind == 0;
        for (int n : kEvalSizes) {
            const std::string tail = tail_of(inside, n);
            const double f = rep.seconds("itp_evaluate/prepared/" + tail);
            const double p = rep.seconds("itp_evaluate/plain/" + tail);
            double b = rep.seconds("itp_evaluate_batch/" + tail);
            // One iteration handled kPoseCount poses; a missing time stays negative and prints as
            // "-".
            if (b > 0) b /= static_cast<double>(kPoseCount);
            // Skipping here, ahead of prepared_grid, also saves building a grid whose benchmark
            // was filtered out.
            if (f < 0) continue;
            const PreparedGrid &g = prepared_grid(n);
            // Uses the first 2000 of the 4096 poses, each once per pass, unlike the table's
            // figure, which cycles through all of them for as long as the benchmark runs.
            const double mean = mean_per_pose(g, inside ? g.inside : g.outside, eval_prepared, 2000);
            if (n == 10) mean10[kind] = mean;
            if (n == 50) mean50[kind] = mean;
            std::printf("  %-7s %3d^3    %12s %12s %12s %8s %14s %7.0f%%\n", inside ? "inside" : "outside", n,
                        duration(f).c_str(), duration(b).c_str(), duration(p).c_str(), ratio(p, f).c_str(),
                        duration(mean).c_str(), 100.0 * rep.counter("itp_evaluate/prepared/" + tail, "inside"));
        }
    }
    const double prepare50 = rep.seconds("itp_prepare/50");
    // Builds the 50^3 grid now if nothing before it did, so a filtered run may pause here.
    const PreparedGrid &g50 = prepared_grid(50);
    std::printf("  itp_prepare on 50^3: %s; index %.1f MB beside a model of %.1f MB\n", duration(prepare50).c_str(),
                static_cast<double>(itp_index_bytes(*g50.index)) / 1e6,
                static_cast<double>(itp_model_bytes(g50.model)) / 1e6);

    // The batch call beside single calls over the same poses into the same
    // array, each the fastest of five rounds, so that both meet the same
    // caches and the same neighbours on the machine.
    std::printf("\nitp_evaluate_batch beside itp_evaluate_prepared on the same %zu poses, per pose (fastest of 5)\n",
                kPoseCount);
    // One verdict covers both sizes and both kinds; batch_seen keeps it from being printed when
    // nothing was measured.
    bool batch_ok = true, batch_seen = false;
    for (int kind = 0; kind < 2; ++kind) {
        // The smallest and the largest of kEvalSizes, so the comparison covers both a light and a
        // heavy load on the caches.
        for (int n : {10, 50}) {
            if (rep.seconds("itp_evaluate_batch/" + tail_of(kind == 0, n)) < 0) continue;
            const PreparedGrid &g = prepared_grid(n);
            const std::vector<Pose> &poses = kind == 0 ? g.inside : g.outside;
            std::vector<float> out(6 * poses.size());
            const double count = static_cast<double>(poses.size());
            const double single = fastest_of(
                                      [&] {
                                          // Pose i writes its six results at 6 * i, the place the
                                          // batch call uses for it.
                                          for (std::size_t i = 0; i < poses.size(); ++i) eval_prepared(g, poses[i], &out[6 * i]);
                                          benchmark::DoNotOptimize(out.data());
                                      },
                                      5) /
                                  count;
            const double batch = fastest_of(
                                     [&] {
                                         // No flags are asked for here, unlike in bm_itp_batch, so
                                         // both sides write the six results of a pose and nothing
                                         // else to the caller's arrays.
                                         itp_evaluate_batch(g.index, ITP_WEIGHTS_LINEAR, poses.size(), poses[0].data(),
                                                            out.data(), nullptr);
                                         benchmark::DoNotOptimize(out.data());
                                     },
                                     5) /
                                 count;
            batch_seen = true;
            // Allows 5 percent for noise: at 200 ns for a single call the batch passes up to 210
            // ns.
            batch_ok = batch_ok && batch <= 1.05 * single;
            std::printf("  %-7s %3d^3    single %12s   batch %12s\n", kind == 0 ? "inside" : "outside", n,
                        duration(single).c_str(), duration(batch).c_str());
        }
    }

    std::printf("\nplain itp_evaluate (no index) beside the reference scan of every cell\n");
    std::printf("  %-16s %12s %12s %8s\n", "", "plain", "reference", "ratio");
    // Kept for the targets below; -1 means that one of the two runs is missing.
    double plain_ratio10[2] = {-1, -1};
    for (int kind = 0; kind < 2; ++kind) {
        for (int n : kReferenceEvalSizes) {
            const std::string tail = tail_of(kind == 0, n);
            const double p = rep.seconds("itp_evaluate/plain/" + tail);
            const double r = rep.seconds("itp_evaluate/reference/" + tail);
            // Both times are needed for a ratio, so a row with one of them missing is left out.
            if (p < 0 || r < 0) continue;
            if (n == 10) plain_ratio10[kind] = r / p;
            std::printf("  %-7s %3d^3    %12s %12s %8s\n", kind == 0 ? "inside" : "outside", n, duration(p).c_str(),
                        duration(r).c_str(), ratio(r, p).c_str());
        }
    }

    const double f30 = rep.seconds("itp_initialize/fast/30"), r30 = rep.seconds("itp_initialize/reference/30");
    const double f100 = rep.seconds("itp_initialize/fast/100");
    std::printf("\ngrid targets\n");
    // The tests for a positive time skip a target whose run is missing and keep the divisor above
    // zero.
    if (f30 > 0 && r30 > 0)
        std::printf("  itp_initialize 30^3 >= 100x the reference:  %6.1fx  %s\n", r30 / f30, verdict(r30 / f30 >= 100));
    if (f100 > 0)
        std::printf("  itp_initialize 100^3 < 5 s:                 %s  %s\n", duration(f100).c_str(), verdict(f100 < 5));
    for (int kind = 0; kind < 2; ++kind) {
        const char *what = kind == 0 ? "inside " : "outside";
        // Needs both sizes, as the second line divides one by the other: 0.30 us at 50^3 over 0.20
        // us at 10^3 gives 1.50, which meets the limit of 2.
        if (mean10[kind] >= 0 && mean50[kind] >= 0) {
            std::printf("  prepared mean %s <= 0.35 us (50^3):      %s  %s\n", what, duration(mean50[kind]).c_str(),
                        verdict(mean50[kind] <= 0.35e-6));
            std::printf("  prepared %s 50^3 / 10^3 <= 2:           %6.2f  %s\n", what, mean50[kind] / mean10[kind],
                        verdict(mean50[kind] / mean10[kind] <= 2));
        }
        // Judged for inside and outside separately, so one can be met while the other is not.
        if (plain_ratio10[kind] > 0)
            std::printf("  plain %s 10^3 >= 8x the reference:      %6.1fx  %s\n", what, plain_ratio10[kind],
                        verdict(plain_ratio10[kind] >= 8));
    }
    if (batch_seen)
        std::printf("  itp batch per pose <= the single call:      %s  %s\n", "(5% allowance)", verdict(batch_ok));
}

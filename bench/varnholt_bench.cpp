// varnholt-bench: the fast paths of the library beside the plain reference
// versions they must equal, and records per second through the plug-in.
// After Google Benchmark's table it prints a summary with the ratios and the
// per-pose medians that the performance targets are stated in.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#if defined(VARNHOLT_BENCH_PLUGIN)
#include "sindrel_plugin.h"
#endif

#include "bench_data.h"
#include "fit/fit.h"
#include "itp/itp.h"
#include "itp/itp_index.h"
#include "orient/degrees.h"
#include "reference/reference.h"
#include "sct_bench.h"
#include "varnholt.h"

using namespace varnholt;

namespace {

using Clock = std::chrono::steady_clock;

// Points along one axis, so 100 means a grid of 10^6 points. The reference sizes below must also
// appear in this list, because register_benchmarks registers a reference run while it walks this
// one. At 50 and 100 there is no reference run and the summary prints "-" for it.
const int kInitFast[] = {10, 20, 30, 50, 100};
const int kInitReference[] = {10, 20, 30};
// print_summary compares 10 with 50, so dropping either size removes the target lines for the
// prepared medians.
const int kEvalSizes[] = {10, 20, 30, 40, 50};
// Order 7 feeds the fit_evaluate target; without it that line is not printed.
const int kOrders[] = {2, 4, 7};
constexpr int kFitPoints = 10;  // the fit uses the 10^3 grid
// Poses taken in rotation by the evaluation loops. It stays above the 2000 that print_summary asks
// median_per_pose for.
constexpr std::size_t kPoseCount = 4096;

// ---- Models shared by the evaluation benchmarks ---------------------------

struct PreparedGrid {
    ItpModel model{};
    ItpIndex *index = nullptr;
    std::vector<Pose> inside, outside;
};

// Builds the grid of n points per axis on the first call and hands back the same one afterwards.
// Benchmarks call it before their timing loop, so the build is not counted. The map takes no lock,
// which suits callers on one thread.
PreparedGrid &prepared_grid(int n)
{
    static std::map<int, PreparedGrid> grids;
    auto found = grids.find(n);
    if (found != grids.end()) return found->second;
    // The entry is filled in place: itp_prepare gets the address of the model inside the map, and
    // a std::map does not move its entries when later sizes are added, so the address and the
    // returned reference stay valid.
    PreparedGrid &g = grids[n];
    itp_initialize(&bench_grid(n).data, &g.model);
    g.index = itp_prepare(&g.model);
    g.inside = bench_poses(n, true, kPoseCount);
    g.outside = bench_poses(n, false, kPoseCount);
    return g;
}

// The same build-once scheme as prepared_grid, keyed by polynomial order. All orders are fitted to
// the one 10^3 grid, so differences between them come from the order and not from the data.
FitModel &fit_model(int order)
{
    static std::map<int, FitModel> models;
    auto found = models.find(order);
    if (found != models.end()) return found->second;
    FitModel &m = models[order];
    fit_initialize(&bench_grid(kFitPoints).data, order, &m);
    return m;
}

using ItpEval = int (*)(const PreparedGrid &, const Pose &, float out[6]);

// The three eval functions share one signature so that bm_itp_evaluate and median_per_pose can run
// them alike. The return value matters: bm_itp_evaluate sums it to get the share of poses inside.
int eval_prepared(const PreparedGrid &g, const Pose &p, float r[6])
{
    return itp_evaluate_prepared(g.index, ITP_WEIGHTS_LINEAR, p[0], p[1], p[2], p[3], p[4], p[5], &r[0], &r[1],
                                 &r[2], &r[3], &r[4], &r[5]);
}

// Works from the model alone, without the prepared index; the gap to eval_prepared is what the
// index saves per pose.
int eval_plain(const PreparedGrid &g, const Pose &p, float r[6])
{
    return itp_evaluate(&g.model, ITP_WEIGHTS_LINEAR, p[0], p[1], p[2], p[3], p[4], p[5], &r[0], &r[1], &r[2],
                        &r[3], &r[4], &r[5]);
}

int eval_reference(const PreparedGrid &g, const Pose &p, float r[6])
{
    return varnholt::itp_evaluate_reference(&g.model, ITP_WEIGHTS_LINEAR, p[0], p[1], p[2], p[3], p[4], p[5], &r[0],
                                            &r[1], &r[2], &r[3], &r[4], &r[5]);
}

using FitEval = void (*)(const FitModel *, float, float, float, float, float, float, float *, float *, float *,
                         float *, float *, float *);

// ---- Benchmarks -------------------------------------------------------------

void bm_itp_initialize(benchmark::State &state, int n, bool fast)
{
    // Fetched before the loop, so that making the grid's data stays out of the time.
    const CalibData &data = bench_grid(n).data;
    for (auto _ : state) {
        // A fresh, zeroed model per iteration. Its release at the end of the loop body is timed
        // too, for the fast and the reference version alike.
        ItpModel model{};
        const int ok = fast ? itp_initialize(&data, &model) : itp_initialize_reference(&data, &model);
        benchmark::DoNotOptimize(ok);
        // Has to be read before deleteitpmodel releases the model. Each iteration overwrites it
        // with the count from the same data.
        state.counters["cells"] = model.cell_count;
        deleteitpmodel(&model);
    }
}

void bm_itp_prepare(benchmark::State &state, int n)
{
    PreparedGrid &g = prepared_grid(n);
    for (auto _ : state) {
        // A separate index from the shared g.index, so it can be released here without disturbing
        // the evaluation benchmarks. The time covers building and releasing.
        ItpIndex *index = itp_prepare(&g.model);
        benchmark::DoNotOptimize(index);
        itp_release(index);
    }
}

void bm_itp_evaluate(benchmark::State &state, int n, bool inside, ItpEval eval)
{
    const PreparedGrid &g = prepared_grid(n);
    const std::vector<Pose> &poses = inside ? g.inside : g.outside;
    // Walks the poses in turn and wraps round: with 4096 poses, iteration 4096 is back at pose 0.
    // The reported time is thus a mean over varied poses, not the cost of one repeated pose.
    std::size_t i = 0;
    long in_cells = 0;
    for (auto _ : state) {
        float r[6];
        in_cells += eval(g, poses[i++ % poses.size()], r);
        benchmark::DoNotOptimize(r);
    }
    // The mean of the return values, which the summary multiplies by 100: 5000 calls that each
    // return 1 give 5000 / 5000 = 1, shown as 100%.
    state.counters["inside"] = static_cast<double>(in_cells) / static_cast<double>(state.iterations());
}

void bm_fit_initialize(benchmark::State &state, int order, bool fast)
{
    const CalibData &data = bench_grid(kFitPoints).data;
    for (auto _ : state) {
        FitModel model{};
        // Both versions get the same data and order, and the release below is timed for both, so
        // the ratio in the summary compares like with like.
        const int ok = fast ? fit_initialize(&data, order, &model) : fit_initialize_reference(&data, order, &model);
        benchmark::DoNotOptimize(ok);
        deletefitmodel(&model);
    }
}

void bm_fit_evaluate(benchmark::State &state, int order, FitEval eval)
{
    const FitModel &m = fit_model(order);
    // Poses inside the same 10^3 grid that fit_model fitted, so the polynomial is evaluated within
    // the range of its data. This also builds that grid's interpolation model, before the timing
    // starts.
    const std::vector<Pose> &poses = prepared_grid(kFitPoints).inside;
    std::size_t i = 0;
    for (auto _ : state) {
        const Pose &p = poses[i++ % poses.size()];
        float r[6];
        eval(&m, p[0], p[1], p[2], p[3], p[4], p[5], &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
        benchmark::DoNotOptimize(r);
    }
}

#if defined(VARNHOLT_BENCH_PLUGIN)
// The plug-in, loaded the way a host loads it; null when it cannot be.
const SindrelPlugin *plugin()
{
    // Loaded on the first call and kept until the program ends. A failed load is remembered as
    // well: later calls return null without trying again.
    static const SindrelPlugin p(VARNHOLT_LIB_DIR "/libsindrel.so");
    return p.ready() ? &p : nullptr;
}

// The names "grid-20.calib" and "20^3" in the summary are written out by hand and must follow this
// value.
constexpr int kPluginGrid = 20;
constexpr std::size_t kHostRecords = 200000;

// The folder of the benchmark's files: made on first use (mkdtemp) and
// removed with them when the program ends.
class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp replaces the six X characters in the string itself, so the pattern has to be a
        // writable copy, and path_ is taken from it only after the call has succeeded.
        std::string pattern = (std::filesystem::temp_directory_path() / "varnholt-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::fprintf(stderr, "varnholt-bench: cannot create a folder in %s\n",
                         std::filesystem::temp_directory_path().c_str());
            std::exit(1);
        }
        path_ = pattern;
    }
    ~TempFolder()
    {
        // The error_code form reports failure without throwing a filesystem error out of the
        // destructor, which would end the program. A folder that cannot be removed is left behind.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // Each object removes its folder when destroyed, so a copy would delete the files while the
    // other object still names them.
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

const std::string &temp_dir()
{
    // A static local, so the folder appears when a benchmark first needs a file, and its
    // destructor runs at normal program exit, after the runs that read the files.
    static const TempFolder folder;
    return folder.path();
}

const std::string &calibration_file()
{
    // An empty path means the file has not been written yet. Later callers get the same file, so
    // the in-process and the filter-host benchmarks use the same calibration.
    static std::string path;
    if (path.empty()) {
        path = temp_dir() + "/grid-20.calib";
        write_calibration_file(bench_grid(kPluginGrid), path);
    }
    return path;
}

// Host records: the inside poses of the plug-in's grid, angles in degrees.
const std::string &records_file(std::size_t count)
{
    // One file per record count. Count 0 gives an empty file, which bm_filter_host uses to measure
    // start-up alone.
    static std::map<std::size_t, std::string> paths;
    std::string &path = paths[count];
    if (path.empty()) {
        path = temp_dir() + "/records-" + std::to_string(count) + ".txt";
        std::FILE *f = std::fopen(path.c_str(), "w");
        // At least one pose is requested even for count 0; the loop below still writes none in
        // that case.
        const std::vector<Pose> poses = bench_poses(kPluginGrid, true, std::max<std::size_t>(count, 1));
        for (std::size_t i = 0; f && i < count; ++i) {
            const Pose &p = poses[i];
            std::fprintf(f, "%.9g %.9g %.9g %.9g %.9g %.9g\n", p[0], p[1], p[2], radians_to_degrees(p[3]), radians_to_degrees(p[4]),
                         radians_to_degrees(p[5]));
        }
        if (f) std::fclose(f);
    }
    return path;
}

// Runs f with the standard output sent to /dev/null, so that the plug-in's
// messages stay out of the table.
template <typename F>
auto quietly(F f)
{
    // Flushes text already buffered while descriptor 1 still points at the real output; otherwise
    // it would be lost to /dev/null with f's messages.
    std::fflush(stdout);
    const int saved = dup(1);
    std::FILE *null = std::fopen("/dev/null", "w");
    if (null) dup2(fileno(null), 1);
    // The result is stored across the restore, so f must return a value; a caller with nothing to
    // return gives back a dummy 0.
    auto result = f();
    // Pushes f's buffered text into /dev/null before the descriptor is switched back. Without this
    // it would surface later in the middle of the table.
    std::fflush(stdout);
    if (saved >= 0) {
        dup2(saved, 1);
        close(saved);
    }
    if (null) std::fclose(null);
    return result;
}

void bm_plugin(benchmark::State &state, std::string procedure, std::string number)
{
    const SindrelPlugin *p = plugin();
    if (!p) {
        state.SkipWithError("build/lib/libsindrel.so not loadable");
        return;
    }
    CalibFilter *filter = quietly([&] { return p->attach({procedure, number, calibration_file(), "RADIANS"}); });
    if (!filter) {
        state.SkipWithError("no filter attached");
        return;
    }
    const std::vector<Pose> poses = bench_poses(kPluginGrid, true, kPoseCount);
    std::size_t i = 0;
    for (auto _ : state) {
        const Pose &q = poses[i++ % poses.size()];
        // A new record per iteration, because evaluate receives its address and a result left in
        // it must not become the next input. The three conversions to degrees fall inside the
        // timed loop.
        SensorRecord r{q[0], q[1], q[2], radians_to_degrees(q[3]), radians_to_degrees(q[4]), radians_to_degrees(q[5])};
        p->evaluate(filter, &r);
        benchmark::DoNotOptimize(r);
    }
    // Detaching happens after the loop and so is not timed.
    quietly([&] {
        p->exit(filter);
        return 0;
    });
    // kIsRate makes the library divide by the measured time: 2,000,000 iterations in 0.5 s are
    // reported as 4,000,000 records/s.
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}

double run_host(const std::string &procedure, const std::string &number, std::size_t records)
{
    // The input files are written while this string is built, before the clock starts. The host's
    // records go to /dev/null through --output, and its own messages through the shell's
    // redirection.
    const std::string command = std::string(VARNHOLT_BIN_DIR "/filter-host --input ") + records_file(records) +
                                " --output /dev/null " VARNHOLT_LIB_DIR "/libsindrel.so " + procedure + " " +
                                number + " " + calibration_file() + " RADIANS >/dev/null";
    const auto start = Clock::now();
    const int status = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Any non-zero status, whether from the shell or the host, becomes -1, which callers test as
    // negative.
    return status == 0 ? seconds : -1.0;
}

// One run of filter-host over kHostRecords records; the time of a run without
// records (load, attach with its model build, detach) is taken off, so the
// rate is that of the streaming alone.
void bm_filter_host(benchmark::State &state, std::string procedure, std::string number)
{
    if (access(VARNHOLT_BIN_DIR "/filter-host", X_OK) != 0) {
        state.SkipWithError("build/bin/filter-host not found");
        return;
    }
    for (auto _ : state) {
        // The shell's start is part of both runs too, so it drops out of the difference along with
        // the loading.
        const double empty = run_host(procedure, number, 0);
        const double full = run_host(procedure, number, kHostRecords);
        if (empty < 0 || full < 0) {
            state.SkipWithError("filter-host failed");
            return;
        }
        // The time comes from here because the benchmark is registered with UseManualTime. With
        // 0.05 s empty and 0.25 s full, the iteration counts as 0.2 s and the rate is 200000 / 0.2
        // = 1,000,000 records/s. The counter is a plain value, already divided.
        state.SetIterationTime(full - empty);
        state.counters["records/s"] = static_cast<double>(kHostRecords) / (full - empty);
        state.counters["startup_s"] = empty;
    }
}
#endif

// ---- Summary ------------------------------------------------------------------

// Keeps the seconds per iteration and the counters of every run, and prints
// the usual table as it goes.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so that a saved run reads as plain text.
    SummaryReporter() : ConsoleReporter(isatty(1) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            // Skipped and failed runs are not stored, so seconds() and counter() answer -1 for
            // them just as for runs that a filter left out. The check also keeps the division
            // below from meeting zero iterations.
            if (r.error_occurred || r.iterations == 0) continue;
            // The name as registered, without the suffixes the library adds for fixed iterations
            // or manual time, so print_summary can look runs up by their registered names. A later
            // run of the same name replaces the earlier one.
            const std::string name = r.run_name.function_name;
            // The accumulated time is in seconds for the whole run, whatever display unit the
            // benchmark was registered with.
            seconds_[name] = r.real_accumulated_time / static_cast<double>(r.iterations);
            for (const auto &c : r.counters) counters_[name + "#" + c.first] = c.second.value;
        }
    }
    // Seconds per iteration, or a negative value when the run is missing.
    double seconds(const std::string &name) const
    {
        auto it = seconds_.find(name);
        return it == seconds_.end() ? -1.0 : it->second;
    }
    // Counters are keyed as run name, "#", counter name. As with seconds(), a negative value means
    // missing.
    double counter(const std::string &name, const std::string &counter) const
    {
        auto it = counters_.find(name + "#" + counter);
        return it == counters_.end() ? -1.0 : it->second;
    }

private:
    std::map<std::string, double> seconds_;
    std::map<std::string, double> counters_;
};

// Picks the unit by size: 0.0025 gives "2.500 ms" and 4.5e-8 gives "45.0 ns". The "-" for negative
// values is how a missing run shows in the tables.
std::string duration(double s)
{
    char text[32];
    if (s < 0) return "-";
    if (s >= 1.0) std::snprintf(text, sizeof text, "%.3f s", s);
    else if (s >= 1e-3) std::snprintf(text, sizeof text, "%.3f ms", s * 1e3);
    else if (s >= 1e-6) std::snprintf(text, sizeof text, "%.3f us", s * 1e6);
    else std::snprintf(text, sizeof text, "%.1f ns", s * 1e9);
    return text;
}

// How many times longer slow takes: 2.0 against 0.05 gives "40.0x". A missing figure on either
// side, or a zero divisor, gives "-".
std::string ratio(double slow, double fast)
{
    char text[32];
    if (slow < 0 || fast <= 0) return "-";
    std::snprintf(text, sizeof text, "%.1fx", slow / fast);
    return text;
}

// The median over poses of the time one pose takes: each pose evaluated
// `repeat` times in a row, in three rounds, the fastest round counting (a
// round that another process interrupted says nothing about the pose).
double median_per_pose(const PreparedGrid &g, const std::vector<Pose> &poses, ItpEval eval, std::size_t count)
{
    // Sixteen evaluations per clock reading spread the cost of reading the clock, which would
    // otherwise weigh heavily on a call that takes well under a microsecond.
    constexpr int repeat = 16, rounds = 3;
    std::vector<double> t;
    for (std::size_t i = 0; i < count && i < poses.size(); ++i) {
        double fastest = 0;
        for (int round = 0; round < rounds; ++round) {
            float r[6];
            const auto start = Clock::now();
            for (int k = 0; k < repeat; ++k) {
                eval(g, poses[i], r);
                benchmark::DoNotOptimize(r);
            }
            const double s = std::chrono::duration<double>(Clock::now() - start).count() / repeat;
            // The first round sets the value; taking the minimum against the initial 0 would leave
            // it at 0.
            fastest = round == 0 ? s : std::min(fastest, s);
        }
        t.push_back(fastest);
    }
    // Puts just the middle element in its place, which is cheaper than a full sort. For 2000 times
    // that is index 1000, the upper of the two middle values. There must be at least one pose and
    // a count above 0.
    std::nth_element(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(t.size() / 2), t.end());
    return t[t.size() / 2];
}

// Finds its figures by name, so the strings here must match those in register_benchmarks exactly;
// a mismatch looks the same as a run that was filtered out. Besides reading stored figures it
// takes the per-pose medians itself, so it does real work after the benchmarks have ended.
void print_summary(const SummaryReporter &rep)
{
    std::printf("\n==== Summary: fast path beside the reference ====\n\n");
    std::printf("itp_initialize, shuffled grid   %12s %12s %8s\n", "fast", "reference", "ratio");
    for (int n : kInitFast) {
        const double f = rep.seconds("itp_initialize/fast/" + std::to_string(n));
        const double r = rep.seconds("itp_initialize/reference/" + std::to_string(n));
        std::printf("  %3d^3 (%7d points)         %12s %12s %8s\n", n, n * n * n, duration(f).c_str(),
                    duration(r).c_str(), ratio(r, f).c_str());
    }

    std::printf("\nitp evaluation per pose (linear weighting). prepared, plain: mean over poses taken in turn;\n"
                "median/pose: prepared form, median over 2000 poses of each pose's own time (16 evaluations\n"
                "in a row, fastest of 3 rounds)\n");
    std::printf("  %-16s %12s %12s %8s %14s %8s\n", "", "prepared", "plain", "ratio", "median/pose", "inside");
    // Index 0 is inside and 1 outside; -1 marks a size that was not measured and suppresses its
    // target lines.
    double median10[2] = {-1, -1}, median50[2] = {-1, -1};
    for (int kind = 0; kind < 2; ++kind) {
        const bool inside = kind == 0;
        for (int n : kEvalSizes) {
            const std::string tail = std::string(inside ? "inside/" : "outside/") + std::to_string(n);
            const double f = rep.seconds("itp_evaluate/prepared/" + tail);
            const double p = rep.seconds("itp_evaluate/plain/" + tail);
            // Leaves out sizes whose prepared run is missing, and so avoids building a grid and
            // timing medians for a row nobody asked for.
            if (f < 0) continue;
            const PreparedGrid &g = prepared_grid(n);
            const double median = median_per_pose(g, inside ? g.inside : g.outside, eval_prepared, 2000);
            if (n == 10) median10[kind] = median;
            if (n == 50) median50[kind] = median;
            std::printf("  %-7s %3d^3    %12s %12s %8s %14s %7.0f%%\n", inside ? "inside" : "outside", n,
                        duration(f).c_str(), duration(p).c_str(), ratio(p, f).c_str(), duration(median).c_str(),
                        100.0 * rep.counter("itp_evaluate/prepared/" + tail, "inside"));
        }
    }
    const double prepare50 = rep.seconds("itp_prepare/50");
    // Built here if no earlier benchmark needed it, so the memory figures are printed even when
    // the 50^3 runs were filtered out.
    const PreparedGrid &g50 = prepared_grid(50);
    std::printf("  itp_prepare on 50^3: %s; index %.1f MB beside a model of %.1f MB\n", duration(prepare50).c_str(),
                static_cast<double>(itp_index_bytes(*g50.index)) / 1e6,
                static_cast<double>(itp_model_bytes(g50.model)) / 1e6);

    std::printf("\nfit (10^3 grid, 1000 points)     %12s %12s %8s\n", "fast", "reference", "ratio");
    for (int order : kOrders) {
        const std::string o = std::to_string(order);
        const double fi = rep.seconds("fit_initialize/fast/" + o), ri = rep.seconds("fit_initialize/reference/" + o);
        const double fe = rep.seconds("fit_evaluate/fast/" + o), re = rep.seconds("fit_evaluate/reference/" + o);
        std::printf("  fit_initialize order %d        %12s %12s %8s\n", order, duration(fi).c_str(),
                    duration(ri).c_str(), ratio(ri, fi).c_str());
        std::printf("  fit_evaluate   order %d        %12s %12s %8s\n", order, duration(fe).c_str(),
                    duration(re).c_str(), ratio(re, fe).c_str());
    }

    std::printf("\nplug-in (20^3 grid file), records per second\n");
    for (const char *name : {"plugin/calib_evaluate/ITP_1", "plugin/calib_evaluate/FIT_4", "plugin/filter-host/ITP_1",
                             "plugin/filter-host/FIT_4"}) {
        const double rate = rep.counter(name, "records/s");
        // Also the outcome when the program was built without the plug-in benchmarks, since their
        // names were then not registered.
        if (rate < 0) std::printf("  %-30s %s\n", name, "not run");
        else std::printf("  %-30s %12.0f\n", name, rate);
    }

    // The targets, each from the figures above.
    auto verdict = [](bool ok) { return ok ? "met" : "NOT MET"; };
    // Unrounded seconds are fetched again, so that the verdicts do not depend on the rounded text
    // in the tables. A target whose figures are missing prints no line.
    const double f30 = rep.seconds("itp_initialize/fast/30"), r30 = rep.seconds("itp_initialize/reference/30");
    const double f100 = rep.seconds("itp_initialize/fast/100");
    const double fe7 = rep.seconds("fit_evaluate/fast/7"), re7 = rep.seconds("fit_evaluate/reference/7");
    std::printf("\ntargets\n");
    if (f30 > 0 && r30 > 0)
        std::printf("  itp_initialize 30^3 >= 100x the reference:  %6.1fx  %s\n", r30 / f30, verdict(r30 / f30 >= 100));
    if (f100 > 0)
        std::printf("  itp_initialize 100^3 < 5 s:                 %s  %s\n", duration(f100).c_str(), verdict(f100 < 5));
    for (int kind = 0; kind < 2; ++kind) {
        if (median10[kind] < 0 || median50[kind] < 0) continue;
        const char *what = kind == 0 ? "inside " : "outside";
        // The printed time is the 50^3 median, but the verdict needs both sizes below 1 us: 0.7 us
        // at 50^3 with 1.1 us at 10^3 is NOT MET.
        std::printf("  prepared median %s < 1 us (50^3):       %s  %s\n", what, duration(median50[kind]).c_str(),
                    verdict(median50[kind] < 1e-6 && median10[kind] < 1e-6));
        // Tests that the cost per pose hardly grows with the grid: 0.8 us against 0.5 us is 1.6
        // and met, though 50^3 has 125 times the points of 10^3.
        std::printf("  prepared %s 50^3 / 10^3 <= 2:           %6.2f  %s\n", what, median50[kind] / median10[kind],
                    verdict(median50[kind] / median10[kind] <= 2));
    }
    if (fe7 > 0 && re7 > 0)
        std::printf("  fit_evaluate order 7 >= 5x the reference:   %6.1fx  %s\n", re7 / fe7, verdict(re7 / fe7 >= 5));
}

void register_benchmarks()
{
    for (int n : kInitFast) {
        benchmark::RegisterBenchmark(("itp_initialize/fast/" + std::to_string(n)).c_str(), bm_itp_initialize, n, true)
            ->Unit(benchmark::kMillisecond);
        // Registers the reference directly after the fast run of the same size, so the two rows
        // stand together in the table.
        for (int r : kInitReference) {
            if (r == n)
                benchmark::RegisterBenchmark(("itp_initialize/reference/" + std::to_string(n)).c_str(),
                                             bm_itp_initialize, n, false)
                    ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RegisterBenchmark("itp_prepare/50", bm_itp_prepare, 50)->Unit(benchmark::kMillisecond);
    for (bool inside : {true, false}) {
        for (int n : kEvalSizes) {
            const std::string tail = std::string(inside ? "inside/" : "outside/") + std::to_string(n);
            // Without a Unit call this one is shown in the library's default, nanoseconds, while
            // the plain and reference forms use microseconds.
            benchmark::RegisterBenchmark(("itp_evaluate/prepared/" + tail).c_str(), bm_itp_evaluate, n, inside,
                                         eval_prepared);
            benchmark::RegisterBenchmark(("itp_evaluate/plain/" + tail).c_str(), bm_itp_evaluate, n, inside,
                                         eval_plain)
                ->Unit(benchmark::kMicrosecond);
            // The reference is run at 10 and 20 points per axis; the summary's evaluation table
            // does not use it.
            if (n <= 20)
                benchmark::RegisterBenchmark(("itp_evaluate/reference/" + tail).c_str(), bm_itp_evaluate, n, inside,
                                             eval_reference)
                    ->Unit(benchmark::kMicrosecond);
        }
    }
    for (int order : kOrders) {
        const std::string o = std::to_string(order);
        benchmark::RegisterBenchmark(("fit_initialize/fast/" + o).c_str(), bm_fit_initialize, order, true)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("fit_initialize/reference/" + o).c_str(), bm_fit_initialize, order, false)
            ->Unit(benchmark::kMillisecond);
    }
    for (int order : kOrders) {
        const std::string o = std::to_string(order);
        // The braces turn the function name into the FitEval pointer type and make the compiler
        // check that fit_evaluate has that signature; the reference below goes through the same
        // check.
        benchmark::RegisterBenchmark(("fit_evaluate/fast/" + o).c_str(), bm_fit_evaluate, order, FitEval{fit_evaluate});
        benchmark::RegisterBenchmark(("fit_evaluate/reference/" + o).c_str(), bm_fit_evaluate, order,
                                     FitEval{fit_evaluate_reference});
    }
#if defined(VARNHOLT_BENCH_PLUGIN)
    benchmark::RegisterBenchmark("plugin/calib_evaluate/ITP_1", bm_plugin, "ITP", "1");
    benchmark::RegisterBenchmark("plugin/calib_evaluate/FIT_4", bm_plugin, "FIT", "4");
    // One iteration is fixed because it already starts two whole processes; the library would
    // otherwise repeat it to fill its minimum time.
    benchmark::RegisterBenchmark("plugin/filter-host/ITP_1", bm_filter_host, "ITP", "1")
        ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("plugin/filter-host/FIT_4", bm_filter_host, "FIT", "4")
        ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
#endif
}

}  // namespace

int main(int argc, char **argv)
{
    // Initialize takes its own flags out of argv, so whatever is left is unknown and ends the
    // program with 1 before anything is measured.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Registration must come before RunSpecifiedBenchmarks, which runs what is registered at that
    // moment, and the summary must come after it, when the reporter has collected its figures.
    register_benchmarks();
    register_sct_benchmarks();
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_summary(reporter);
    print_sct_summary();
    benchmark::Shutdown();
    return 0;
}

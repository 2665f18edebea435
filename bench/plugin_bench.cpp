// The plug-in: records per second through calib_evaluate, loaded the way a
// host loads it, and through filter-host as a whole process.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_data.h"
#include "bench_subjects.h"
#include "orient/degrees.h"

#if defined(VARNHOLT_BENCH_PLUGIN)
#include "sindrel_plugin.h"

using namespace varnholt;

namespace {

// Measures the plug-in in two ways: calls made in this process through one shared library handle,
// and whole runs of filter-host started as a command. Both use the same calibration file, written
// on first use, and poses from inside its grid with the angles turned into degrees. The rates land
// in a records/s counter, which print_plugin_summary looks up by benchmark name. Without
// VARNHOLT_BENCH_PLUGIN nothing is registered, but the summary is still printed.
constexpr std::size_t kPoseCount = 4096;

// The plug-in, loaded the way a host loads it; null when it cannot be.
const SindrelPlugin *plugin()
{
    // Loaded on the first call and shared by later ones; a failed load is remembered too, not
    // tried again.
    static const SindrelPlugin p(VARNHOLT_LIB_DIR "/libsindrel.so");
    return p.ready() ? &p : nullptr;
}

constexpr int kPluginGrid = 20;
constexpr std::size_t kHostRecords = 200000;

const std::string &calibration_file()
{
    static std::string path;
    // An empty path means the file is still to be written, so the grid is built and saved once per
    // process.
    if (path.empty()) {
        path = bench_temp_dir() + "/grid-20.calib";
        write_calibration_file(bench_grid(kPluginGrid), path);
    }
    return path;
}

// Host records: the inside poses of the plug-in's grid, angles in degrees.
const std::string &records_file(std::size_t count)
{
    static std::map<std::size_t, std::string> paths;
    // A new count gets an empty string here, and a map keeps its references valid as other counts
    // are added, so the returned one stays good.
    std::string &path = paths[count];
    if (path.empty()) {
        path = bench_temp_dir() + "/records-" + std::to_string(count) + ".txt";
        std::FILE *f = std::fopen(path.c_str(), "w");
        // At least one pose is requested even for count 0; the loop then writes none, which leaves
        // the empty file that the startup run reads.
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
    // Text already buffered for the table must go out before descriptor 1 is switched, or it would
    // end up in /dev/null.
    std::fflush(stdout);
    const int saved = dup(1);
    std::FILE *null = std::fopen("/dev/null", "w");
    if (null) dup2(fileno(null), 1);
    auto result = f();
    // Flushed while descriptor 1 still points at /dev/null; after the restore, buffered messages
    // would reach the table.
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
    // Attaching happens before the timed loop, so its cost stays out of the rate.
    CalibFilter *filter = quietly([&] { return p->attach({procedure, number, calibration_file(), "RADIANS"}); });
    if (!filter) {
        state.SkipWithError("no filter attached");
        return;
    }
    const std::vector<Pose> poses = bench_poses(kPluginGrid, true, kPoseCount);
    std::size_t i = 0;
    for (auto _ : state) {
        // The index wraps round: with 4096 poses, iteration 4096 takes pose 0 again.
        const Pose &q = poses[i++ % poses.size()];
        // Built afresh for each call, as evaluate gets a pointer to it; the conversion to degrees
        // is therefore part of the measured time.
        SensorRecord r{q[0], q[1], q[2], radians_to_degrees(q[3]), radians_to_degrees(q[4]), radians_to_degrees(q[5])};
        p->evaluate(filter, &r);
        benchmark::DoNotOptimize(r);
    }
    // The lambda returns a dummy 0 because quietly stores its result, which cannot be void.
    quietly([&] {
        p->exit(filter);
        return 0;
    });
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}

double run_host(const std::string &procedure, const std::string &number, std::size_t records)
{
    // Both files are written, if need be, while this string is put together, before the clock
    // starts.
    const std::string command = std::string(VARNHOLT_BIN_DIR "/filter-host --input ") + records_file(records) +
                                " --output /dev/null " VARNHOLT_LIB_DIR "/libsindrel.so " + procedure + " " +
                                number + " " + calibration_file() + " RADIANS >/dev/null";
    return timed_system(command);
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
        const double empty = run_host(procedure, number, 0);
        const double full = run_host(procedure, number, kHostRecords);
        if (empty < 0 || full < 0) {
            state.SkipWithError("filter-host failed");
            return;
        }
        // For example, 0.2 s empty and 1.2 s full give 1.0 s, hence 200000 records/s.
        state.SetIterationTime(full - empty);
        state.counters["records/s"] = static_cast<double>(kHostRecords) / (full - empty);
        state.counters["startup_s"] = empty;
    }
}
}  // namespace

void register_plugin_benchmarks()
{
    benchmark::RegisterBenchmark("plugin/calib_evaluate/ITP_1", bm_plugin, "ITP", "1");
    benchmark::RegisterBenchmark("plugin/calib_evaluate/FIT_4", bm_plugin, "FIT", "4");
    // Manual time makes the benchmark report the difference set by bm_filter_host instead of the
    // wall time of both runs.
    benchmark::RegisterBenchmark("plugin/filter-host/ITP_1", bm_filter_host, "ITP", "1")
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("plugin/filter-host/FIT_4", bm_filter_host, "FIT", "4")
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

#else

void register_plugin_benchmarks() {}

#endif

void print_plugin_summary(const SummaryReporter &rep)
{
    std::printf("\nplug-in (20^3 grid file), records per second\n");
    // These names must match the registered ones exactly for their counters to be found.
    for (const char *name : {"plugin/calib_evaluate/ITP_1", "plugin/calib_evaluate/FIT_4", "plugin/filter-host/ITP_1",
                             "plugin/filter-host/FIT_4"}) {
        const double rate = rep.counter(name, "records/s");
        if (rate < 0)
            std::printf("  %-30s %s\n", name, "not run");
        else
            std::printf("  %-30s %12.0f\n", name, rate);
    }
}

// The calibration file reader: readcalibfile on the file of a 30^3 grid.
#include <cstdio>
#include <string>

#include "bench_data.h"
#include "bench_subjects.h"
#include "varnholt.h"

namespace {

// Times readcalibfile on a calibration file that is written once, before the timed loop, and then
// read again in each iteration. The summary turns the time per read and the entry count left in a
// counter into entries per second.
constexpr int kReaderGrid = 30;

const std::string &grid_file()
{
    static std::string path;
    if (path.empty()) {
        path = bench_temp_dir() + "/reader-grid-30.calib";
        write_calibration_file(bench_grid(kReaderGrid), path);
    }
    return path;
}

void bm_readcalibfile(benchmark::State &state)
{
    const std::string &path = grid_file();
    for (auto _ : state) {
        // Each pass starts from a zeroed struct and releases it at the end, so the measured time
        // includes freeing the data.
        CalibData data{};
        const int n = readcalibfile(path.c_str(), &data, ANGLES_RADIANS);
        benchmark::DoNotOptimize(n);
        deletecalibdata(&data);
        state.counters["entries"] = n;
    }
}

}  // namespace

void register_reader_benchmarks()
{
    benchmark::RegisterBenchmark("readcalibfile/30", bm_readcalibfile)->Unit(benchmark::kMillisecond);
}

void print_reader_summary(const SummaryReporter &rep)
{
    const double s = rep.seconds("readcalibfile/30");
    const double entries = rep.counter("readcalibfile/30", "entries");
    std::printf("\nreadcalibfile, 30^3 grid file: %s", duration(s).c_str());
    // The rate is left out unless both values are positive, which also avoids dividing by zero;
    // 27000 entries in 0.01 s would print 2700000.
    if (s > 0 && entries > 0) std::printf(" (%.0f entries per second)", entries / s);
    std::printf("\n");
}

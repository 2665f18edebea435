// The varnholt tool as a user runs it, whole processes on files made with
// its own generate command: correct with a grid model and with a
// scattered-data model against correct with a polynomial model of order 3
// on the same poses, and compare against the accuracy report of one grid
// model on the same files.
#include <cstdio>
#include <string>
#include <unistd.h>

#include "bench_data.h"
#include "bench_subjects.h"

namespace {

const std::string kTool = VARNHOLT_BIN_DIR "/varnholt";
const std::size_t kCorrectPoses[] = {2000, 100000};
constexpr std::size_t kComparePoses = 10000;
constexpr int kRounds = 3;  // each run the fastest of this many

// The files of one volume: a shuffled 30^3 calibration grid, a stream of
// measured poses and a test set, each made once.
std::string tool_file(const std::string &name, const std::string &generate)
{
    const std::string path = bench_temp_dir() + "/" + name;
    if (access(path.c_str(), R_OK) != 0)
        run_quietly(kTool + " generate --counts 30,30,30 " + generate + " --output " + path);
    return path;
}

std::string calibration() { return tool_file("tool-grid-30.calib", "--shuffle --seed 1"); }

std::string poses(std::size_t n)
{
    return tool_file("tool-poses-" + std::to_string(n) + ".txt",
                     "--random " + std::to_string(n) + " --format stream --seed 2");
}

std::string test_set(std::size_t n)
{
    return tool_file("tool-test-" + std::to_string(n) + ".calib", "--random " + std::to_string(n) + " --seed 3");
}

void bm_tool(benchmark::State &state, std::string command)
{
    if (access(kTool.c_str(), X_OK) != 0) {
        state.SkipWithError("build/bin/varnholt not found");
        return;
    }
    for (auto _ : state) {
        double best = -1.0;
        for (int r = 0; r < kRounds; ++r) {
            const double s = run_quietly(command);
            if (s < 0) {
                state.SkipWithError(("failed: " + command).c_str());
                return;
            }
            if (best < 0 || s < best) best = s;
        }
        state.SetIterationTime(best);
    }
}

void add(const std::string &name, const std::string &command)
{
    benchmark::RegisterBenchmark(name.c_str(), bm_tool, command)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

void register_tool_benchmarks()
{
    const std::string calib = calibration();
    for (std::size_t n : kCorrectPoses) {
        const std::string input = poses(n), tail = "/" + std::to_string(n);
        add("tool/correct_itp" + tail,
            kTool + " correct itp " + calib + " --units degrees --weights 1 --input " + input + " --output /dev/null");
        add("tool/correct_fit_3" + tail,
            kTool + " correct fit " + calib + " --units degrees --order 3 --input " + input + " --output /dev/null");
        add("tool/correct_sct" + tail,
            kTool + " correct sct " + calib + " --units degrees --input " + input + " --output /dev/null");
    }
    const std::string test = test_set(kComparePoses), tail = "/" + std::to_string(kComparePoses);
    add("tool/compare" + tail, kTool + " compare " + calib + " " + test + " --units degrees");
    add("tool/report_itp" + tail, kTool + " report itp " + calib + " " + test + " --units degrees --weights 1");
}

void print_tool_summary(const SummaryReporter &rep)
{
    std::printf("\nvarnholt tool, whole processes on a 30^3 grid file (fastest of %d runs)\n", kRounds);
    std::printf("  %-34s %12s %12s %8s\n", "", "run", "baseline", "ratio");
    bool correct_ok = true, correct_seen = false;
    for (std::size_t n : kCorrectPoses) {
        const std::string tail = "/" + std::to_string(n);
        const double itp = rep.seconds("tool/correct_itp" + tail), fit = rep.seconds("tool/correct_fit_3" + tail);
        std::printf("  correct itp, %6zu poses (fit 3)   %12s %12s %8s\n", n, duration(itp).c_str(),
                    duration(fit).c_str(), ratio(itp, fit).c_str());
        if (itp > 0 && fit > 0) {
            correct_seen = true;
            correct_ok = correct_ok && itp <= 3 * fit;
        }
    }
    // The scattered-data model is built from the same 30^3 file: its build
    // is most of the run at 2000 poses.
    bool sct_ok = true, sct_seen = false;
    for (std::size_t n : kCorrectPoses) {
        const std::string tail = "/" + std::to_string(n);
        const double sct = rep.seconds("tool/correct_sct" + tail), fit = rep.seconds("tool/correct_fit_3" + tail);
        std::printf("  correct sct, %6zu poses (fit 3)   %12s %12s %8s\n", n, duration(sct).c_str(),
                    duration(fit).c_str(), ratio(sct, fit).c_str());
        if (n == 2000 && sct > 0 && fit > 0) {
            sct_seen = true;
            sct_ok = sct <= 2 * fit;
        }
    }
    const std::string tail = "/" + std::to_string(kComparePoses);
    const double compare = rep.seconds("tool/compare" + tail), report = rep.seconds("tool/report_itp" + tail);
    std::printf("  compare, %zu test poses (report itp) %10s %12s %8s\n", kComparePoses, duration(compare).c_str(),
                duration(report).c_str(), ratio(compare, report).c_str());
    std::printf("\ntool targets\n");
    if (correct_seen)
        std::printf("  correct itp <= 3x correct fit --order 3:    %s\n", verdict(correct_ok));
    if (sct_seen)
        std::printf("  correct sct <= 2x correct fit --order 3 (2000 poses): %s\n", verdict(sct_ok));
    if (compare > 0 && report > 0)
        std::printf("  compare <= 20x report itp:                  %6.1fx  %s\n", compare / report,
                    verdict(compare <= 20 * report));
}

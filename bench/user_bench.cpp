// What a user feels, measured the way a user runs things: each model kind
// and size over many different poses, in random order and as a moving
// sensor's smooth stream (never one pose repeated), the mean per pose of the
// one-thread batch call; the batch calls' thread scaling; memory per point;
// and the tools as whole processes in records per second beside the C batch
// call on the same poses. Verdicts come from this run's own figures.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_data.h"
#include "bench_subjects.h"
#include "reference/reference.h"
#include "varnholt.h"

namespace {

const std::string kTool = VARNHOLT_BIN_DIR "/varnholt";
const std::string kHost = VARNHOLT_BIN_DIR "/filter-host";
const std::string kPlugin = VARNHOLT_LIB_DIR "/libsindrel.so";
constexpr std::size_t kPoses = 100000;         // per pose order
constexpr std::size_t kThreadPoses = 1000000;  // for the thread scaling
constexpr int kThreadRounds = 7;               // passes per thread count
constexpr std::size_t kToolPoses = 500000;     // records through the tools
constexpr float kStep = 10.0f;                 // the bench grids' step

// Poses all over a grid's volume (half a step inside its border), angles
// anywhere, in random order.
std::vector<float> random_poses(int n, std::size_t count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    const float extent = kStep * static_cast<float>(n - 1);
    std::vector<float> p(6 * count);
    for (std::size_t i = 0; i < count; ++i) {
        for (int a = 0; a < 3; ++a) p[6 * i + a] = kStep * 0.5f + (extent - kStep) * u(rng);
        p[6 * i + 3] = 3.0f * (2 * u(rng) - 1);
        p[6 * i + 4] = 1.5f * (2 * u(rng) - 1);
        p[6 * i + 5] = 3.0f * (2 * u(rng) - 1);
    }
    return p;
}

// A moving sensor: a smooth closed path through the whole volume (a
// Lissajous curve), sampled finely enough that neighbouring poses lie a
// small part of a step apart, turning slowly.
std::vector<float> stream_poses(int n, std::size_t count)
{
    const float extent = kStep * static_cast<float>(n - 1);
    const float centre = extent / 2, half = (extent - kStep) / 2;
    std::vector<float> p(6 * count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = 2 * M_PI * static_cast<double>(i) / static_cast<double>(count);
        p[6 * i + 0] = centre + half * static_cast<float>(std::sin(3 * t));
        p[6 * i + 1] = centre + half * static_cast<float>(std::sin(5 * t + 0.5));
        p[6 * i + 2] = centre + half * static_cast<float>(std::sin(7 * t + 1.0));
        p[6 * i + 3] = 2.5f * static_cast<float>(std::sin(11 * t));
        p[6 * i + 4] = 1.2f * static_cast<float>(std::sin(13 * t));
        p[6 * i + 5] = 2.5f * static_cast<float>(std::cos(17 * t));
    }
    return p;
}

// batch(threads, n, poses, corrected) corrects n poses.
using Batch = std::function<void(int, std::size_t, const float *, float *)>;

// Mean seconds per pose of one pass of the batch call over all poses, the
// fastest of three passes (a pass another process interrupted says nothing).
double per_pose(const Batch &batch, const std::vector<float> &poses, int threads = 1)
{
    std::vector<float> out(poses.size());
    const std::size_t n = poses.size() / 6;
    return fastest_of([&] { batch(threads, n, poses.data(), out.data()); }, 3) / static_cast<double>(n);
}

// This process's resident memory in bytes, peak (VmHWM) or present
// (VmRSS); -1 when unknown.
double status_bytes(const char *field)
{
    std::FILE *f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    const std::string format = std::string(field) + ": %lf kB";
    double kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, format.c_str(), &kb) == 1) break;
    std::fclose(f);
    return kb < 0 ? -1 : kb * 1024;
}

double peak_bytes() { return status_bytes("VmHWM"); }

// The rise of the peak resident memory over what f does after it calls
// mark(), in bytes, measured in a child process whose free memory is first
// handed back to the system and whose peak is set back to its present size
// (Linux's clear_refs), so that earlier peaks do not hide it; -1 when it
// cannot be measured.
double peak_rise(const std::function<void(const std::function<void()> &)> &f)
{
    int ends[2];
    if (pipe(ends) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        double before = -1;
        f([&] {
            // Freed memory handed back first, so that reusing it counts too.
            malloc_trim(0);
            std::FILE *reset = std::fopen("/proc/self/clear_refs", "w");
            const bool cleared = reset && std::fputs("5", reset) >= 0 && std::fclose(reset) == 0;
            before = cleared ? peak_bytes() : -1;
        });
        const double after = peak_bytes();
        const double rise = before >= 0 && after >= 0 ? after - before : -1;
        if (write(ends[1], &rise, sizeof rise) != sizeof rise) _exit(1);
        _exit(0);
    }
    close(ends[1]);
    double rise = -1;
    if (read(ends[0], &rise, sizeof rise) != sizeof rise) rise = -1;
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return rise;
}

// The resident memory that what f makes still holds once it is made, in
// bytes: measured in a child process, after handing free memory back to the
// system before and after f; -1 when it cannot be measured.
double held_rise(const std::function<void()> &f)
{
    int ends[2];
    if (pipe(ends) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        malloc_trim(0);
        const double before = status_bytes("VmRSS");
        f();
        malloc_trim(0);
        const double after = status_bytes("VmRSS");
        const double rise = before >= 0 && after >= 0 ? after - before : -1;
        if (write(ends[1], &rise, sizeof rise) != sizeof rise) _exit(1);
        _exit(0);
    }
    close(ends[1]);
    double rise = -1;
    if (read(ends[0], &rise, sizeof rise) != sizeof rise) rise = -1;
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return rise;
}

// What the library's model handle holds for a grid model of the data, per
// calibration point: the resident memory it keeps once built.
double handle_bytes_per_point(const BenchData &d)
{
    const double held = held_rise([&] {
        VarnholtModelSpec spec{};
        spec.kind = VARNHOLT_MODEL_ITP;
        spec.parameter = 1;
        // Kept to the end of the measuring process.
        if (!varnholt_model_build(&d.data, &spec)) _exit(1);
    });
    return held < 0 ? -1 : held / d.data.count;
}

struct Grid {
    ItpModel model{};
    ItpIndex *index = nullptr;
    explicit Grid(const BenchData &d)
    {
        itp_initialize(&d.data, &model);
        index = itp_prepare(&model);
    }
    ~Grid()
    {
        itp_release(index);
        deleteitpmodel(&model);
    }
    Batch batch() const
    {
        return [this](int threads, std::size_t n, const float *in, float *out) {
            itp_evaluate_batch_threads(index, ITP_WEIGHTS_LINEAR, n, in, out, nullptr, threads);
        };
    }
};

struct Poly {
    FitModel model{};
    Poly(const BenchData &d, int order) { fit_initialize(&d.data, order, &model); }
    ~Poly() { deletefitmodel(&model); }
    Batch batch() const
    {
        return [this](int threads, std::size_t n, const float *in, float *out) {
            fit_evaluate_batch_threads(&model, n, in, out, threads);
        };
    }
};

struct Scattered {
    SctModel *model;
    explicit Scattered(const BenchData &d) : model(sct_initialize(&d.data)) {}
    ~Scattered() { sct_release(model); }
    Batch batch() const
    {
        return [this](int threads, std::size_t n, const float *in, float *out) {
            sct_evaluate_batch_threads(model, n, in, out, nullptr, threads);
        };
    }
};

std::string per_pose_text(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f ns", s * 1e9);
    return text;
}

// A records file of the poses (radians, %.9g, which gives back each float).
std::string records_file(const std::vector<float> &poses, const std::string &name)
{
    const std::string path = bench_temp_dir() + "/" + name;
    std::FILE *f = std::fopen(path.c_str(), "w");
    if (!f) return "";
    for (std::size_t i = 0; i < poses.size(); i += 6)
        std::fprintf(f, "%.9g %.9g %.9g %.9g %.9g %.9g 0 sensor\n", poses[i], poses[i + 1], poses[i + 2],
                     poses[i + 3], poses[i + 4], poses[i + 5]);
    return std::fclose(f) == 0 ? path : "";
}

// The fastest of two runs of a command, in seconds (negative: it failed).
double tool_seconds(const std::string &command)
{
    double best = -1;
    for (int r = 0; r < 2; ++r) {
        const double s = run_quietly(command);
        if (s < 0) return -1;
        if (best < 0 || s < best) best = s;
    }
    return best;
}

}  // namespace

void print_user_summary()
{
    std::printf("\n==== What a user feels: many different poses, whole processes ====\n");
    std::printf("(machine: %u hardware threads; other work on it slows every figure)\n",
                std::thread::hardware_concurrency());

    // ---- Per model and size: random order against a moving sensor's stream.
    std::printf("\nmean per pose of the one-thread batch call over %zu poses (fastest of 3 passes)\n", kPoses);
    std::printf("  %-22s %10s %10s %8s %14s\n", "model, points", "random", "stream", "ratio", "bytes/point");
    bool itp_order_ok = true, itp_memory_ok = true;
    double itp50_random = -1, itp50_stream = -1, itp_bytes50 = -1;
    for (int n : {10, 30, 50}) {
        const BenchData &d = bench_grid(n);
        const std::vector<float> random = random_poses(n, kPoses, 7), stream = stream_poses(n, kPoses);
        const Grid grid(d);
        const double r = per_pose(grid.batch(), random), s = per_pose(grid.batch(), stream);
        const double bytes = handle_bytes_per_point(d);
        std::printf("  itp linear  %3d^3      %10s %10s %8.2f %14.0f\n", n, per_pose_text(r).c_str(),
                    per_pose_text(s).c_str(), r / s, bytes);
        if (n == 50) itp50_random = r, itp50_stream = s, itp_bytes50 = bytes;
        const Poly poly(d, 3);
        std::printf("  fit order 3 %3d^3      %10s %10s %8.2f %14s\n", n, per_pose_text(per_pose(poly.batch(), random)).c_str(),
                    per_pose_text(per_pose(poly.batch(), stream)).c_str(),
                    per_pose(poly.batch(), random) / per_pose(poly.batch(), stream), "-");
        const double sct_bytes =
            peak_rise([&](const std::function<void()> &mark) {
                mark();
                sct_release(sct_initialize(&d.data));
            }) /
            static_cast<double>(d.data.count);
        const Scattered sct(d);
        if (sct.model) {
            const double sr = per_pose(sct.batch(), random), ss = per_pose(sct.batch(), stream);
            std::printf("  sct         %3d^3      %10s %10s %8.2f %14.0f\n", n, per_pose_text(sr).c_str(),
                        per_pose_text(ss).c_str(), sr / ss, sct_bytes);
        }
    }
    itp_order_ok = itp50_random > 0 && itp50_random <= 2 * itp50_stream;
    itp_memory_ok = itp_bytes50 > 0 && itp_bytes50 <= 150;
    std::printf("  (bytes/point: itp the resident memory the model handle holds once built; sct the\n"
                "   build's peak memory rise, working storage included)\n");

    // ---- A tracker that reports one axis flat: measured Z squashed onto a
    // sliver, so that every cell is a billionth as thick as it is wide.
    {
        BenchData flat = bench_grid(30);
        point_at_columns(flat);
        for (float &z : flat.v[5]) z *= 1e-9f;
        std::vector<float> random = random_poses(30, kPoses, 7), stream = stream_poses(30, kPoses);
        for (std::vector<float> *poses : {&random, &stream}) {
            for (std::size_t i = 2; i < poses->size(); i += 6) (*poses)[i] *= 1e-9f;
        }
        const Grid grid(flat);
        std::printf("  itp linear  30^3, measured Z squashed to a billionth (a flat axis): %s random, %s stream\n",
                    per_pose_text(per_pose(grid.batch(), random)).c_str(),
                    per_pose_text(per_pose(grid.batch(), stream)).c_str());
    }

    // ---- The polynomial build's memory on a million points.
    const double fit_rise = peak_rise([](const std::function<void()> &mark) {
        const int n = 100;
        BenchData big;
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (auto &c : big.v) c.resize(static_cast<std::size_t>(n) * n * n);
        for (std::size_t i = 0; i < big.v[0].size(); ++i) {
            for (int a = 0; a < 3; ++a) {
                big.v[3 + a][i] = 500 * u(rng);
                big.v[a][i] = big.v[3 + a][i] + 0.5f * u(rng);
                big.v[9 + a][i] = u(rng);
                big.v[6 + a][i] = big.v[9 + a][i] + 0.01f * u(rng);
            }
        }
        big.data.count = n * n * n;
        point_at_columns(big);
        FitModel m{};
        mark();
        fit_initialize(&big.data, 7, &m);
        deletefitmodel(&m);
    });
    const double fit_build_mb = fit_rise / 1e6;
    std::printf("\nfit_initialize order 7 on 10^6 points: peak memory rise %.1f MB (the data set itself\n"
                "takes 48 MB)\n",
                fit_build_mb);

    // ---- Thread scaling of the batch calls: each count's fastest of
    // several passes, the counts taken in turn within a round, so that a
    // stretch in which other work holds the machine slows every count
    // alike rather than one.
    std::printf("\nbatch calls on threads, %zu random poses on a 30^3 grid's data: time and speed-up\n"
                "(each the fastest of %d passes, the thread counts taken in turn)\n",
                kThreadPoses, kThreadRounds);
    const unsigned all = std::thread::hardware_concurrency();
    std::printf("  %-14s", "threads");
    const int counts[] = {1, 2, 4, 8, 0};
    for (int t : counts) std::printf(" %12s", t == 0 ? ("all " + std::to_string(all)).c_str() : std::to_string(t).c_str());
    std::printf("\n");
    double eight[3] = {-1, -1, -1};
    {
        const BenchData &d = bench_grid(30);
        const std::vector<float> poses = random_poses(30, kThreadPoses, 11);
        const Grid grid(d);
        const Poly poly(d, 3);
        const Scattered sct(d);
        const Batch batches[3] = {grid.batch(), poly.batch(), sct.batch()};
        const char *names[3] = {"itp linear", "fit order 3", "sct"};
        for (int k = 0; k < 3; ++k) {
            if (k == 2 && !sct.model) continue;
            std::vector<float> out(poses.size());
            double best[std::size(counts)];
            for (double &b : best) b = -1;
            for (int round = 0; round < kThreadRounds; ++round) {
                for (std::size_t c = 0; c < std::size(counts); ++c) {
                    const double s = fastest_of([&] { batches[k](counts[c], kThreadPoses, poses.data(), out.data()); }, 1);
                    if (best[c] < 0 || s < best[c]) best[c] = s;
                }
            }
            const double one = best[0];
            std::printf("  %-14s", names[k]);
            for (std::size_t c = 0; c < std::size(counts); ++c) {
                if (counts[c] == 8) eight[k] = one / best[c];
                std::printf(" %7.1f ms %4.1fx", best[c] * 1e3, one / best[c]);
            }
            std::printf("\n");
        }
    }

    // ---- The tools, whole processes, against the C batch on the same poses.
    std::printf("\ntools on %zu records (30^3 grid file): records per second, net of the same run on an empty\n"
                "input (start-up and model build), the text on every hardware thread (the default) and on\n"
                "one (--text-threads 1), beside the one-thread C batch call on the same poses\n",
                kToolPoses);
    std::printf("  %-26s %12s %12s %12s %12s %8s\n", "", "whole run", "net", "net 1 text", "C batch", "C/net");
    const BenchData &d30 = bench_grid(30);
    const std::string calib = bench_temp_dir() + "/user-grid-30.calib";
    const std::vector<float> tool_poses = random_poses(30, kToolPoses, 13);
    const std::string records = records_file(tool_poses, "user-records.txt");
    const std::string empty = records_file({}, "user-empty.txt");
    bool tools_ok = true, host_ok = true, tools_seen = false;
    if (write_calibration_file(d30, calib) && !records.empty()) {
        const Grid grid(d30);
        const Poly poly(d30, 3);
        const Scattered sct(d30);
        struct ToolCase {
            const char *name;
            std::string command;  // without --input
            Batch batch;
            bool host;  // filter-host's verdict rather than varnholt correct's
        };
        const std::string host = kHost + " --output /dev/null ";
        const ToolCase cases[] = {
            {"varnholt correct itp", kTool + " correct itp " + calib + " --units radians --weights 1 --output /dev/null --input ",
             grid.batch(), false},
            {"varnholt correct fit 3", kTool + " correct fit " + calib + " --units radians --order 3 --output /dev/null --input ",
             poly.batch(), false},
            {"varnholt correct sct", kTool + " correct sct " + calib + " --units radians --output /dev/null --input ",
             sct.batch(), false},
            {"filter-host ITP 1", host + "--input @ " + kPlugin + " ITP 1 " + calib + " RADIANS", grid.batch(), true},
            {"filter-host FIT 3", host + "--input @ " + kPlugin + " FIT 3 " + calib + " RADIANS", poly.batch(), true},
            {"filter-host SCT", host + "--input @ " + kPlugin + " SCT 1 " + calib + " RADIANS", sct.batch(), true},
        };
        for (const ToolCase &c : cases) {
            auto with_input = [&](const std::string &input) {
                std::string command = c.command;
                const std::size_t at = command.find('@');
                return at == std::string::npos ? command + input : command.replace(at, 1, input);
            };
            const double whole = tool_seconds(with_input(records)), start = tool_seconds(with_input(empty));
            std::string one_thread = with_input(records);
            const std::size_t output = one_thread.find("--output /dev/null ");
            if (output != std::string::npos) one_thread.insert(output + 19, "--text-threads 1 ");
            const double whole_one = tool_seconds(one_thread);
            const double c_rate = 1.0 / per_pose(c.batch, tool_poses);
            if (whole < 0 || start < 0) {
                std::printf("  %-26s %12s\n", c.name, "failed");
                (c.host ? host_ok : tools_ok) = false;
                tools_seen = true;
                continue;
            }
            const double net = whole > start ? kToolPoses / (whole - start) : -1;
            const double net_one = whole_one > start ? kToolPoses / (whole_one - start) : -1;
            std::printf("  %-26s %10.0f/s %10.0f/s %10.0f/s %10.0f/s %8.2f\n", c.name, kToolPoses / whole, net, net_one,
                        c_rate, net > 0 ? c_rate / net : -1.0);
            bool &ok = c.host ? host_ok : tools_ok;
            ok = ok && net > 0 && c_rate / net <= 2;
            tools_seen = true;
        }
    }

    std::printf("\nwhat a user feels: targets\n");
    if (tools_seen) {
        std::printf("  varnholt correct (itp, fit 3, sct) within 2x of the C batch:  %s\n", verdict(tools_ok));
        std::printf("  filter-host (ITP 1, FIT 3, SCT) within 2x of the C batch:     %s\n", verdict(host_ok));
    }
    std::printf("  8 threads >= 6x one thread (itp %.1fx, fit %.1fx, sct %.1fx):    %s\n", eight[0], eight[1], eight[2],
                verdict(eight[0] >= 6 && eight[1] >= 6 && (eight[2] < 0 || eight[2] >= 6)));
    std::printf("  itp random order within 2x of a stream at 50^3 (%.2f):          %s\n",
                itp50_stream > 0 ? itp50_random / itp50_stream : -1.0, verdict(itp_order_ok));
    std::printf("  itp model + index <= 150 bytes per point at 50^3 (%.0f):        %s\n", itp_bytes50,
                verdict(itp_memory_ok));
    std::printf("  fit order 7 on 10^6 points under 64 MB (%.1f MB):               %s\n", fit_build_mb,
                verdict(fit_build_mb >= 0 && fit_build_mb < 64));
}

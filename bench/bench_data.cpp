/*
 * Builds reproducible inputs for the benchmarks, writes a grid out as text, and times shell
 * commands. Grids are made on the first request for a size and kept for the whole process, while
 * poses are drawn afresh on each call. Both come from generators seeded from their arguments, so
 * repeated runs of one build measure the same data. The column pointers in a BenchData refer into
 * its own vectors, so code that copies one has to call point_at_columns on the copy.
 */
#include "bench_data.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>

namespace {

// Shared by make_grid and bench_poses, so that the poses land inside or outside the grid as asked.
constexpr float kStep = 10.0f;

std::unique_ptr<BenchData> make_grid(int n)
{
    auto d = std::make_unique<BenchData>();
    std::vector<int> order(static_cast<std::size_t>(n) * n * n);
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::mt19937 rng(static_cast<unsigned>(n));
    std::shuffle(order.begin(), order.end(), rng);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    // n must be at least 2, because extent is a divisor below.
    const float extent = kStep * static_cast<float>(n - 1);
    for (auto &a : d->v) a.reserve(order.size());
    for (int p : order) {
        // The index splits into three base-n digits: with n = 10, p = 357 gives x = 30, y = 50, z
        // = 70.
        const float x = kStep * static_cast<float>(p / (n * n));
        const float y = kStep * static_cast<float>((p / n) % n);
        const float z = kStep * static_cast<float>(p % n);
        const float sx = std::sin(3.0f * x / extent), sy = std::sin(2.0f * y / extent);
        // The three zeros hold the places of the measured angles, which are overwritten below once
        // the true angles are stored.
        const float t[12] = {x, y, z,
                             x + 1.5f * sy + 0.1f * u(rng), y + 1.0f * sx + 0.1f * u(rng), z + 0.5f * sx * sy,
                             0.3f * u(rng), 0.2f * u(rng), 0.3f * u(rng), 0, 0, 0};
        for (int k = 0; k < 12; ++k) d->v[k].push_back(t[k]);
        // Each measured angle stays within 0.02 of its true angle in the same row.
        for (int k = 0; k < 3; ++k) d->v[9 + k].back() = d->v[6 + k].back() + 0.02f * u(rng);
    }
    d->data.count = static_cast<int>(order.size());
    // Done after the last push_back, since a vector that grows may move its data.
    point_at_columns(*d);
    return d;
}

}  // namespace

void point_at_columns(BenchData &d)
{
    // The order here has to match the column order of v.
    float **f[12] = {&d.data.Xt, &d.data.Yt, &d.data.Zt, &d.data.Xm, &d.data.Ym, &d.data.Zm,
                     &d.data.AZt, &d.data.ELt, &d.data.RLt, &d.data.AZm, &d.data.ELm, &d.data.RLm};
    for (int k = 0; k < 12; ++k) *f[k] = d.v[k].data();
}

const BenchData &bench_grid(int n)
{
    // The grids sit behind unique_ptr, so references handed out earlier stay valid when another
    // size is added.
    static std::map<int, std::unique_ptr<BenchData>> grids;
    auto &g = grids[n];
    if (!g) g = make_grid(n);
    return *g;
}

std::vector<Pose> bench_poses(int n, bool inside, std::size_t count)
{
    std::mt19937 rng(static_cast<unsigned>(1000 + n + (inside ? 1 : 0)));
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    const float extent = kStep * static_cast<float>(n - 1);
    std::vector<Pose> poses;
    while (poses.size() < count) {
        Pose p{};
        // For n = 10 the extent is 90, so each coordinate falls between 5 and 85.
        if (inside) {
            // Away from the distorted border, so that nearly every pose is in
            // a cell.
            for (int a = 0; a < 3; ++a) p[a] = kStep * 0.5f + (extent - kStep) * u(rng);
        } else {
            // Beside one face of the grid, one to three steps out.
            const int axis = static_cast<int>(rng() % 3);
            // All three coordinates start within the grid; the chosen axis is then moved out, for
            // n = 10 to -30..-10 or 100..120.
            for (int a = 0; a < 3; ++a) p[a] = extent * u(rng);
            const float out = kStep * (1.0f + 2.0f * u(rng));
            p[axis] = (rng() & 1) ? extent + out : -out;
        }
        // The first and third angles stay just short of half a turn either way, the second just
        // short of a quarter turn.
        p[3] = 3.0f * (2 * u(rng) - 1);
        p[4] = 1.5f * (2 * u(rng) - 1);
        p[5] = 3.0f * (2 * u(rng) - 1);
        poses.push_back(p);
    }
    return poses;
}

bool write_calibration_file(const BenchData &grid, const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    const auto &v = grid.v;
    std::fprintf(f, "%d\n", grid.data.count);
    // File order: true position and angles, then measured position and angles.
    const int columns[12] = {0, 1, 2, 6, 7, 8, 3, 4, 5, 9, 10, 11};
    for (int i = 0; i < grid.data.count; ++i) {
        // Nine significant digits are enough to read back the same float.
        for (int c = 0; c < 12; ++c) std::fprintf(f, "%.9g%c", v[columns[c]][static_cast<std::size_t>(i)], c == 11 ? '\n' : ' ');
    }
    // fclose writes out what is still buffered, so a full disk may show up here first.
    return std::fclose(f) == 0;
}

namespace {

struct TempDir {
    std::string path;
    bool made = false;  // only a folder made here is removed
    ~TempDir()
    {
        std::error_code ignored;
        // The error_code overload reports failure without throwing, which a destructor must not
        // do.
        if (made) std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

const std::string &bench_temp_dir()
{
    static TempDir dir;
    if (dir.path.empty()) {
        // mkdtemp replaces the X's in place, so this has to be a writable array.
        char pattern[] = "/tmp/varnholt-bench-XXXXXX";
        const char *made = mkdtemp(pattern);
        dir.made = made != nullptr;
        // If no folder could be made, files go straight into /tmp, and made stays false so that
        // the destructor leaves /tmp alone.
        dir.path = made ? made : "/tmp";
    }
    return dir.path;
}

double timed_system(const std::string &command)
{
    const auto start = std::chrono::steady_clock::now();
    // The time includes starting the shell, and any non-zero status counts as failure.
    const int status = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return status == 0 ? seconds : -1.0;
}

// The redirection is added at the end of the text, so in a list joined by ; or && it covers the
// last command alone.
double run_quietly(const std::string &command) { return timed_system(command + " >/dev/null 2>&1"); }

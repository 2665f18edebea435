// Benchmarks of the scattered-data model: the build on 10^4 and 10^5
// scattered points, one pose and a batch inside and outside the hull, and
// the fast location and face search beside the plain scans they must equal.
#include "sct_bench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_data.h"
#include "bench_summary.h"
#include "varnholt.h"

#if defined(VARNHOLT_HAS_SCT)
#include "orient/quaternion.h"
#include "reference/sct_reference.h"
#include "sct/sct.h"
#include "sct/sct_mesh.h"
#include "sct/sct_triangulation.h"
#if defined(VARNHOLT_BENCH_CGAL)
#include "cgal_delaunay.h"
#endif

using namespace varnholt;

namespace {

constexpr float kBox = 1000.0f;
constexpr std::size_t kPoses = 4096;
const int kBuildSizes[] = {10000, 100000};

// Points uniform in a box of side kBox, a smooth distortion of a few units,
// varied orientations with a small orientation error.
std::unique_ptr<BenchData> make_scattered(int n)
{
    auto d = std::make_unique<BenchData>();
    std::mt19937 rng(static_cast<unsigned>(n) + 77);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (auto &a : d->v) a.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const float x = kBox * u(rng), y = kBox * u(rng), z = kBox * u(rng);
        const float sx = std::sin(3.0f * x / kBox), sy = std::sin(2.0f * y / kBox);
        const float t[12] = {x, y, z, x + 3.0f * sy, y + 2.0f * sx, z + sx * sy,
                             3.0f * (2 * u(rng) - 1), 1.4f * (2 * u(rng) - 1), 3.0f * (2 * u(rng) - 1), 0, 0, 0};
        for (int k = 0; k < 12; ++k) d->v[k].push_back(t[k]);
        for (int k = 0; k < 3; ++k) d->v[9 + k].back() = d->v[6 + k].back() + 0.01f * sx + 0.002f * (2 * u(rng) - 1);
    }
    d->data.count = n;
    point_at_columns(*d);
    return d;
}

const BenchData &scattered(int n)
{
    static std::map<int, std::unique_ptr<BenchData>> sets;
    auto &s = sets[n];
    if (!s) s = make_scattered(n);
    return *s;
}

struct Built {
    SctModel *model = nullptr;
    std::vector<Pose> inside, outside;
};

// Inside: well within the box; outside: one to three tenths of the box out
// beside one face.
std::vector<Pose> poses(bool inside, std::size_t count)
{
    std::mt19937 rng(inside ? 5u : 6u);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<Pose> out;
    while (out.size() < count) {
        Pose p{};
        for (int a = 0; a < 3; ++a) p[a] = kBox * (inside ? 0.05f + 0.9f * u(rng) : u(rng));
        if (!inside) {
            const int axis = static_cast<int>(rng() % 3);
            const float away = kBox * (0.1f + 0.2f * u(rng));
            p[axis] = (rng() & 1) ? kBox + away : -away;
        }
        p[3] = 3.0f * (2 * u(rng) - 1);
        p[4] = 1.4f * (2 * u(rng) - 1);
        p[5] = 3.0f * (2 * u(rng) - 1);
        out.push_back(p);
    }
    return out;
}

const Built &built(int n)
{
    static std::map<int, Built> models;
    auto found = models.find(n);
    if (found != models.end()) return found->second;
    Built &b = models[n];
    b.model = sct_initialize(&scattered(n).data);
    b.inside = poses(true, kPoses);
    b.outside = poses(false, kPoses);
    return b;
}

void bm_build(benchmark::State &state, int n)
{
    const CalibData &data = scattered(n).data;
    for (auto _ : state) {
        SctModel *m = sct_initialize(&data);
        int tetrahedra = 0;
        sct_describe(m, nullptr, &tetrahedra, nullptr);
        state.counters["tetrahedra"] = tetrahedra;
        sct_release(m);
    }
}

void bm_evaluate(benchmark::State &state, int n, bool inside)
{
    const Built &b = built(n);
    const std::vector<Pose> &p = inside ? b.inside : b.outside;
    std::size_t i = 0;
    long in = 0;
    for (auto _ : state) {
        const Pose &q = p[i++ % p.size()];
        float r[6];
        in += sct_evaluate(b.model, q[0], q[1], q[2], q[3], q[4], q[5], &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
        benchmark::DoNotOptimize(r);
    }
    state.counters["inside"] = static_cast<double>(in) / static_cast<double>(state.iterations());
}

void bm_batch(benchmark::State &state, int n, bool inside)
{
    const Built &b = built(n);
    const std::vector<Pose> &p = inside ? b.inside : b.outside;
    std::vector<float> out(p.size() * 6);
    for (auto _ : state) {
        benchmark::DoNotOptimize(sct_evaluate_batch(b.model, p.size(), p[0].data(), out.data(), nullptr));
    }
    state.counters["per_pose"] = benchmark::Counter(static_cast<double>(state.iterations() * p.size()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The blend corners by the fast searches or the plain scans.
void bm_locate(benchmark::State &state, int n, bool inside, bool fast)
{
    const Built &b = built(n);
    const std::vector<Pose> &p = inside ? b.inside : b.outside;
    std::size_t i = 0;
    for (auto _ : state) {
        const Pose &q = p[i++ % p.size()];
        SctBlendCorners c;
        benchmark::DoNotOptimize(fast ? sct_blend_corners(*b.model, q[0], q[1], q[2], c)
                                      : sct_blend_corners_reference(*b.model, q[0], q[1], q[2], c));
    }
}

std::string us(double s)
{
    char text[32];
    if (s >= 1e-3)
        std::snprintf(text, sizeof text, "%.3f ms", s * 1e3);
    else
        std::snprintf(text, sizeof text, "%.3f us", s * 1e6);
    return text;
}

// The mean over different poses, each once in turn, of one pose's time.
double mean_per_pose(const Built &b, const std::vector<Pose> &p, std::size_t count)
{
    return ::mean_per_pose(p.size(), count, [&](std::size_t i) {
        const Pose &q = p[i];
        float r[6];
        sct_evaluate(b.model, q[0], q[1], q[2], q[3], q[4], q[5], &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
        benchmark::DoNotOptimize(r);
    });
}

// The floor of an evaluation: the mean per pose of the blend and its
// application alone (sct_apply), on the corners and weights of each pose
// found beforehand, over the poses in their order; beside it the batch call
// on the same poses. A pass of each in turn, fastest of 10 each: on a
// shared machine one pass's time varies several times over as other work
// loads the memory, and both must see the same load.
void floor_and_batch(const Built &b, const std::vector<Pose> &p, double &floor, double &batch)
{
    std::vector<SctBlendCorners> corners(p.size());
    for (std::size_t i = 0; i < p.size(); ++i) sct_blend_corners(*b.model, p[i][0], p[i][1], p[i][2], corners[i]);
    std::vector<float> out(6 * p.size());
    floor = batch = -1;
    for (int r = 0; r < 10; ++r) {
        const double f = fastest_of(
            [&] {
                for (std::size_t i = 0; i < p.size(); ++i) sct_apply(*b.model, corners[i], p[i].data(), &out[6 * i]);
                benchmark::DoNotOptimize(out.data());
            },
            1);
        const double c = fastest_of([&] { sct_evaluate_batch(b.model, p.size(), p[0].data(), out.data(), nullptr); }, 1);
        if (floor < 0 || f < floor) floor = f;
        if (batch < 0 || c < batch) batch = c;
    }
    floor /= static_cast<double>(p.size());
    batch /= static_cast<double>(p.size());
}

// The measured positions of a data set as the tetrahedralization takes them.
std::vector<double> positions(const CalibData &data)
{
    std::vector<double> xyz;
    for (int i = 0; i < data.count; ++i)
        for (float v : {data.Xm[i], data.Ym[i], data.Zm[i]}) xyz.push_back(v);
    return xyz;
}

std::vector<double> grid_positions(int n, float step)
{
    std::vector<double> xyz;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k)
                for (int v : {i, j, k}) xyz.push_back(static_cast<float>(v) * step);
    return xyz;
}

// A sensor moved along a path beside a reference instrument: n samples of a
// Lissajous curve (frequencies 3, 4, 5) through a box of 100 units, or of a
// helix (radius 40, 10 turns, 100 high), at parameter t = (i + shift) / n;
// the tracker's distortion a smooth field of offsets and small rotations.
// shift 0.5 gives the held-out samples between the calibration ones.
std::unique_ptr<BenchData> make_path(int n, bool helix, double shift)
{
    auto d = std::make_unique<BenchData>();
    for (auto &a : d->v) a.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double t = 2 * M_PI * (i + shift) / n;
        double p[3];
        if (helix) {
            p[0] = 50 + 40 * std::cos(10 * t);
            p[1] = 50 + 40 * std::sin(10 * t);
            p[2] = 100 * t / (2 * M_PI);
        } else {
            p[0] = 50 + 50 * std::sin(3 * t + 0.5);
            p[1] = 50 + 50 * std::sin(4 * t);
            p[2] = 50 + 50 * std::sin(5 * t + 1.0);
        }
        const double az = 2.5 * std::sin(2 * t), el = 1.2 * std::sin(3 * t + 0.3), rl = 2.5 * std::cos(t);
        const double sx = std::sin(p[0] / 30), sy = std::sin(p[1] / 25), sz = std::cos(p[2] / 40);
        // Xt Yt Zt Xm Ym Zm AZt ELt RLt AZm ELm RLm
        const float row[12] = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]),
                               static_cast<float>(p[0] + 0.8 * sy * sz), static_cast<float>(p[1] + 0.6 * sx),
                               static_cast<float>(p[2] + 0.5 * sx * sy), static_cast<float>(az),
                               static_cast<float>(el), static_cast<float>(rl), static_cast<float>(az + 0.02 * sx),
                               static_cast<float>(el + 0.015 * sy), static_cast<float>(rl + 0.01 * sz)};
        for (int k = 0; k < 12; ++k) d->v[k].push_back(row[k]);
    }
    d->data.count = n;
    point_at_columns(*d);
    return d;
}

// Mean position error and mean rotation angle (degrees) of corrected poses
// against the true ones of a held-out set. The angle of the turn between
// two orientations is taken from their relative quaternion in double,
// 2 atan2(|vector part|, |scalar part|): the arc cosine of a dot product of
// float quaternions cannot tell turns below about 0.02 degrees from the
// quaternions' own rounding.
struct PathErrors {
    double position = 0, rotation = 0;
};

double turn_degrees(const Quaternion &a, const Quaternion &b)
{
    const double aw = a.w, ax = a.x, ay = a.y, az = a.z, bw = b.w, bx = b.x, by = b.y, bz = b.z;
    const double rw = aw * bw + ax * bx + ay * by + az * bz;
    const double rx = aw * bx - ax * bw - ay * bz + az * by;
    const double ry = aw * by + ax * bz - ay * bw - az * bx;
    const double rz = aw * bz - ax * by + ay * bx - az * bw;
    return 2 * std::atan2(std::sqrt(rx * rx + ry * ry + rz * rz), std::fabs(rw)) * 180 / M_PI;
}

template <typename Correct>
PathErrors path_errors(const CalibData &test, Correct correct)
{
    PathErrors e;
    for (int i = 0; i < test.count; ++i) {
        const float in[6] = {test.Xm[i], test.Ym[i], test.Zm[i], test.AZm[i], test.ELm[i], test.RLm[i]};
        float c[6];
        correct(in, c);
        const double dx = c[0] - test.Xt[i], dy = c[1] - test.Yt[i], dz = c[2] - test.Zt[i];
        e.position += std::sqrt(dx * dx + dy * dy + dz * dz);
        e.rotation += turn_degrees(quat_from_euler({c[3], c[4], c[5]}),
                                   quat_from_euler({test.AZt[i], test.ELt[i], test.RLt[i]}));
    }
    e.position /= test.count;
    e.rotation /= test.count;
    return e;
}

// What a model holds for evaluation, in bytes: its stored cells, start tree,
// anchors, points, tetrahedra and hull faces with their search tree and lattice.
double model_bytes(const SctModel &m)
{
    const SctTriangulation &t = *m.triangulation;
    return static_cast<double>(t.cells.size()) * (sizeof(SctStoredCell) + sizeof(SctCellSlots) + sizeof(int)) +
           static_cast<double>(t.nodes.size()) * sizeof(SctStartNode) +
           static_cast<double>(t.anchors.size()) * (sizeof(SctTriangulation::Anchor) + sizeof(std::uint64_t)) +
           static_cast<double>(t.corner.size()) * (sizeof(SctCorner) + sizeof(int)) +
           static_cast<double>(m.tetrahedra.size()) * (sizeof(std::array<int, 4>) + 1 + sizeof(int)) +
           static_cast<double>(m.faces.size()) * (sizeof(std::array<int, 3>) + sizeof(int)) +
           static_cast<double>(m.hull.nodes.size()) * sizeof(SctHullNode) +
           static_cast<double>(m.hull.cells.entries.size()) * sizeof(SctHullEntry) +
           static_cast<double>(m.hull.cells.faces.size()) * sizeof(SctHullFace) +
           static_cast<double>(m.hull.cells.cover.size()) * (sizeof(float) + 2 * sizeof(int)) +
           static_cast<double>(m.points.size()) * (sizeof(int) * 2 + 10 * sizeof(float));
}

// One path run: its calibration samples, the held-out ones as poses, and
// the FIT order best on rotation over the held-out samples.
struct PathRun {
    std::unique_ptr<BenchData> calibration, held_out;
    std::vector<Pose> poses;
    PathErrors best_fit{INFINITY, INFINITY};
    int best_order = 0;
};

PathRun path_run(int n, bool helix)
{
    PathRun r;
    r.calibration = make_path(n, helix, 0);
    r.held_out = make_path(4000, helix, 0.37);
    const CalibData &h = r.held_out->data;
    for (int i = 0; i < h.count; ++i) r.poses.push_back({h.Xm[i], h.Ym[i], h.Zm[i], h.AZm[i], h.ELm[i], h.RLm[i]});
    for (int order = 2; order <= 7; ++order) {
        FitModel fit{};
        if (!fit_initialize(&r.calibration->data, order, &fit)) continue;
        const PathErrors e = path_errors(h, [&](const float in[6], float c[6]) {
            fit_evaluate(&fit, in[0], in[1], in[2], in[3], in[4], in[5], &c[0], &c[1], &c[2], &c[3], &c[4], &c[5]);
        });
        deletefitmodel(&fit);
        if (e.rotation < r.best_fit.rotation) {
            r.best_fit = e;
            r.best_order = order;
        }
    }
    return r;
}

// What one model of a path run gives: its build, size, time per held-out
// pose and errors.
struct PathModel {
    bool built = false;
    double build = 0, h = 0, mb = 0, per_pose = 0, per_pose_batch = 0, cells_per_point = 0;
    int points = 0, merged = 0, tetrahedra = 0;
    PathErrors errors;
};

// The model at resolution h (below 0: the default), built fastest of 3.
PathModel path_model(const PathRun &run, double h)
{
    PathModel r;
    SctModel *model = nullptr;
    r.build = fastest_of(
        [&] {
            sct_release(model);
            model = sct_initialize_resolution(&run.calibration->data, h);
        },
        3);
    if (!model) return r;
    r.built = true;
    int faces = 0;
    sct_describe(model, &r.points, &r.tetrahedra, &faces);
    sct_describe_thinning(model, &r.h, &r.merged);
    r.cells_per_point = static_cast<double>(r.tetrahedra + faces) / r.points;
    r.mb = model_bytes(*model) / 1e6;
    Built b;
    b.model = model;
    r.per_pose = mean_per_pose(b, run.poses, 2000);
    // The held-out samples in path order through one batch call: a moving
    // sensor's stream.
    std::vector<float> corrected(6 * run.poses.size());
    r.per_pose_batch = fastest_of(
                           [&] {
                               sct_evaluate_batch(model, run.poses.size(), run.poses[0].data(), corrected.data(),
                                                  nullptr);
                           },
                           5) /
                       static_cast<double>(run.poses.size());
    r.errors = path_errors(run.held_out->data, [&](const float in[6], float c[6]) {
        sct_evaluate(model, in[0], in[1], in[2], in[3], in[4], in[5], &c[0], &c[1], &c[2], &c[3], &c[4], &c[5]);
    });
    sct_release(model);
    return r;
}

void print_path_line(const char *name, const PathRun &run, const PathModel &m, bool &path_ok, bool &accuracy_ok)
{
    if (!m.built) {
        std::printf("  %-22s not built: %s\n", name, varnholt_last_error());
        path_ok = accuracy_ok = false;
        return;
    }
    path_ok = path_ok && m.build < 1.0 && m.per_pose < 2e-6 && m.per_pose_batch < 2e-6;
    accuracy_ok = accuracy_ok && m.errors.rotation < run.best_fit.rotation;
    std::printf("  %-22s %10s %7d of %6d  h %6.3f %9d %6.1f %8.1f MB %10s %10s   %.5f  %.5f deg   FIT %d: %.5f  %.5f deg\n",
                name, us(m.build).c_str(), m.points, m.points + m.merged, m.h, m.tetrahedra, m.cells_per_point, m.mb,
                us(m.per_pose).c_str(), us(m.per_pose_batch).c_str(), m.errors.position, m.errors.rotation,
                run.best_order, run.best_fit.position, run.best_fit.rotation);
}

// The side d of the default's resolutions (varnholt.h), 0 for a run it
// leaves unthinned.
double default_side(const PathRun &run)
{
    SctPoints kept;
    sct_keep_points(&run.calibration->data, kept);
    return sct_default_resolution(kept);
}

// The same run at the other resolutions h = d / 2^(k/2), k = 0 .. 4.
void print_resolution_lines(const char *name, const PathRun &run, double d, double by_default)
{
    for (int k = 0; k <= 4; ++k) {
        const double h = d / std::pow(2.0, k / 2.0);
        if (std::fabs(h - by_default) <= 1e-9 * d) continue;
        const PathModel m = path_model(run, h);
        char label[64];
        if (k == 0)
            std::snprintf(label, sizeof label, "%s, d", name);
        else
            std::snprintf(label, sizeof label, "%s, d/%.3g", name, std::pow(2.0, k / 2.0));
        if (!m.built) {
            std::printf("  %-22s %10s  h %6.3f  refused (the bound of 100 cells per point)\n", label, us(m.build).c_str(),
                        h);
            continue;
        }
        std::printf("  %-22s %10s %7d of %6d  h %6.3f %9d %6.1f %8.1f MB %10s %10s   %.5f  %.5f deg\n", label,
                    us(m.build).c_str(), m.points, m.points + m.merged, m.h, m.tetrahedra, m.cells_per_point, m.mb,
                    us(m.per_pose).c_str(), us(m.per_pose_batch).c_str(), m.errors.position, m.errors.rotation);
    }
}

// The tetrahedralization alone, the library's and CGAL's, on one set of
// points, fastest of 5 each, taken in turns so that both see the same load
// of the machine.
void print_tetrahedralization_line(const char *name, const std::vector<double> &xyz)
{
    std::size_t own_cells = 0;
    auto own_build = [&] {
        SctMesh mesh;
        mesh.xyz = xyz;
        sct_delaunay(mesh);
        own_cells = mesh.cells.size();
    };
#if defined(VARNHOLT_BENCH_CGAL)
    std::size_t cgal_cells = 0;
    double own = -1, cgal = -1;
    for (int r = 0; r < 5; ++r) {
        const double o = fastest_of(own_build, 1);
        const double c = fastest_of([&] { cgal_cells = testing_support::cgal_build(xyz); }, 1);
        if (own < 0 || o < own) own = o;
        if (cgal < 0 || c < cgal) cgal = c;
    }
    std::printf("  %-22s %12s %12s %8.2f   (%zu cells with the hull's, CGAL %zu finite)\n", name, us(own).c_str(),
                us(cgal).c_str(), own / cgal, own_cells, cgal_cells);
#else
    const double own = fastest_of(own_build, 5);
    std::printf("  %-22s %12s %12s %8s   (%zu cells with the hull's)\n", name, us(own).c_str(), "-", "-", own_cells);
#endif
}

}  // namespace

void register_sct_benchmarks()
{
    for (int n : kBuildSizes) {
        benchmark::RegisterBenchmark(("sct_initialize/" + std::to_string(n)).c_str(), bm_build, n)
            ->Unit(benchmark::kMillisecond);
        for (bool inside : {true, false}) {
            const std::string tail = std::string(inside ? "inside/" : "outside/") + std::to_string(n);
            benchmark::RegisterBenchmark(("sct_evaluate/single/" + tail).c_str(), bm_evaluate, n, inside);
            benchmark::RegisterBenchmark(("sct_evaluate/batch/" + tail).c_str(), bm_batch, n, inside)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    for (bool inside : {true, false}) {
        const std::string tail = std::string(inside ? "inside" : "outside") + "/10000";
        benchmark::RegisterBenchmark(("sct_locate/fast/" + tail).c_str(), bm_locate, 10000, inside, true);
        benchmark::RegisterBenchmark(("sct_locate/reference/" + tail).c_str(), bm_locate, 10000, inside, false)
            ->Unit(benchmark::kMicrosecond);
    }
}

void print_sct_summary()
{
    std::printf("\nsct (points uniform in a box, varied orientations)\n");
    std::printf("  %-8s %12s %12s %12s %12s %12s %12s\n", "points", "build", "tetrahedra", "single in",
                "single out", "batch in", "batch out");
    bool build_ok = true, eval_ok = true;
    double floor_ratio = -1, floor_seconds = -1, floor_batch = -1;
    for (int n : kBuildSizes) {
        const double build = fastest_of(
            [&] {
                SctModel *m = sct_initialize(&scattered(n).data);
                sct_release(m);
            },
            3);
        const Built &b = built(n);
        int tetrahedra = 0;
        sct_describe(b.model, nullptr, &tetrahedra, nullptr);
        const double in = mean_per_pose(b, b.inside, 2000), out = mean_per_pose(b, b.outside, 2000);
        std::vector<float> r(kPoses * 6);
        auto batch = [&](const std::vector<Pose> &p) {
            return fastest_of([&] { sct_evaluate_batch(b.model, p.size(), p[0].data(), r.data(), nullptr); }, 10) /
                   static_cast<double>(p.size());
        };
        const double bin = batch(b.inside), bout = batch(b.outside);
        std::printf("  %-8d %12s %12d %12s %12s %12s %12s\n", n, us(build).c_str(), tetrahedra, us(in).c_str(),
                    us(out).c_str(), us(bin).c_str(), us(bout).c_str());
        if (n == 100000) {
            build_ok = build < 1.0;
            floor_and_batch(b, b.inside, floor_seconds, floor_batch);
            floor_ratio = floor_batch / floor_seconds;
        }
        eval_ok = eval_ok && in < 1e-6 && out < 1e-6 && bin < 1e-6 && bout < 1e-6;
    }
    std::printf("  (single: mean over 2000 different poses, each once in turn, fastest of 3 passes;\n"
                "   batch: one call over %zu poses, per pose, fastest of 10)\n",
                kPoses);
    std::printf("  floor at 10^5 points, inside: %s a pose, the batch %s (%.2fx)\n"
                "  (the floor: the blend and its application alone, sct_apply on each pose's corners and\n"
                "   weights found beforehand, over the same poses in the same order; a pass of it and one\n"
                "   of the batch in turn, fastest of 10 each; what the evaluation adds to it is the\n"
                "   location and the weights)\n",
                us(floor_seconds).c_str(), us(floor_batch).c_str(), floor_ratio);
    std::printf("\nsct tetrahedralization against CGAL's Delaunay_triangulation_3 on the same points (fastest of 5, in turns)\n");
    std::printf("  %-22s %12s %12s %8s\n", "points", "own", "CGAL", "ratio");
    print_tetrahedralization_line("random 10^4", positions(scattered(10000).data));
    print_tetrahedralization_line("random 10^5", positions(scattered(100000).data));
    print_tetrahedralization_line("grid 30^3", grid_positions(30, 1.0f));
    print_tetrahedralization_line("grid 30^3 step 0.1", grid_positions(30, 0.1f));
    std::printf("\nsct on runs sampled along a path (default thinning; held-out samples between the calibration ones)\n");
    std::printf("  %-22s %10s %17s %8s %9s %6s %11s %10s %10s   %s\n", "run", "build", "kept points", "", "tetrahedra",
                "c/pt", "model", "single", "batch", "position, rotation error (SCT; the FIT order best on rotation)");
    bool path_ok = true, accuracy_ok = true;
    const PathRun lissajous = path_run(100000, false), helix = path_run(100000, true);
    const PathModel lissajous_default = path_model(lissajous, -1), helix_default = path_model(helix, -1);
    print_path_line("Lissajous 10^5", lissajous, lissajous_default, path_ok, accuracy_ok);
    print_path_line("helix 10^5", helix, helix_default, path_ok, accuracy_ok);
    std::printf("  the same runs at the other resolutions d / 2^(k/2) (d the side the default's are taken from):\n");
    // A run the default leaves unthinned has no other resolution to show.
    const double lissajous_d = default_side(lissajous), helix_d = default_side(helix);
    if (lissajous_d > 0) print_resolution_lines("Lissajous 10^5", lissajous, lissajous_d, lissajous_default.h);
    if (helix_d > 0) print_resolution_lines("helix 10^5", helix, helix_d, helix_default.h);
    std::printf("  (build: fastest of 3; c/pt: tetrahedra and hull faces per kept point, refused above 100;\n"
                "   model: what evaluation reads; single: sct_evaluate on each of 2000 held-out samples in\n"
                "   turn, in path order; batch: all 4000 in one call, in path order, fastest of 5; errors:\n"
                "   mean distance, mean turn)\n");
    std::printf("  sct build of 10^5 points < 1 s:                     %s\n", verdict(build_ok));
    std::printf("  sct evaluation < 1 us per pose (all above):         %s\n", verdict(eval_ok));
    std::printf("  sct batch within 4x of its floor at 10^5 (%.2fx):    %s\n", floor_ratio,
                verdict(floor_ratio > 0 && floor_ratio <= 4));
    std::printf("  sct on the paths built < 1 s, < 2 us per pose:      %s\n", verdict(path_ok));
    std::printf("  sct on the paths better on rotation than every FIT: %s\n", verdict(accuracy_ok));
}

#else

void register_sct_benchmarks() {}
void print_sct_summary() { std::printf("\nsct: not in this build\n"); }

#endif

// The indexed grid build and the prepared evaluation against the plain scans,
// bit for bit: spacing, corners, whole models, located cells and corrected
// poses on regular, shuffled, holed, distorted and degenerate grids.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "itp/point_hash.h"
#include "itp/itp.h"
#include "itp/itp_index.h"
#include "owned_data.h"
#include "owned_model.h"
#include "reference/reference.h"
#include "same_bits.h"
#include "varnholt.h"

using namespace varnholt;

using testing_support::OwnedData;
using testing_support::same_bits;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Grid {
    const char *name;
    int n[3] = {4, 4, 4};
    float step[3] = {10, 10, 10};
    float origin = 0;
    float true_jitter = 0;      // added to true positions, absolute
    float measured_jitter = 0;  // measured = true + this fraction of a step, at random
    bool shuffle = false;
    int holes = 0;
    int duplicates = 0;
    unsigned seed = 1;
};

OwnedData make_grid(const Grid &g)
{
    std::mt19937 rng(g.seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    OwnedData d;
    for (int i = 0; i < g.n[0]; ++i) {
        for (int j = 0; j < g.n[1]; ++j) {
            for (int k = 0; k < g.n[2]; ++k) {
                const float t[3] = {g.origin + i * g.step[0] + g.true_jitter * unit(rng),
                                    g.origin + j * g.step[1] + g.true_jitter * unit(rng),
                                    g.origin + k * g.step[2] + g.true_jitter * unit(rng)};
                d.add_point(t[0], t[1], t[2]);
                for (int a = 0; a < 3; ++a) d.measured_position(a).back() = t[a] + g.measured_jitter * g.step[a] * unit(rng);
                const float scale[6] = {3.0f, 1.5f, 3.0f, 3.0f, 1.5f, 3.0f};
                for (int a = 0; a < 6; ++a) (a < 3 ? d.true_angle(a) : d.measured_angle(a - 3)).back() = scale[a] * unit(rng);
            }
        }
    }
    for (int h = 0; h < g.duplicates && d.size() > 0; ++h) {
        const std::size_t src = rng() % static_cast<std::size_t>(d.size());
        for (std::vector<float> *a : d.columns()) a->push_back((*a)[src]);
        d.RLm.back() += 0.25f;  // same position, another correction
    }
    std::vector<std::size_t> order(static_cast<std::size_t>(d.size()));
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (g.shuffle) std::shuffle(order.begin(), order.end(), rng);
    order.resize(order.size() - std::min<std::size_t>(order.size(), static_cast<std::size_t>(g.holes)));
    OwnedData out;
    for (std::vector<float> *a : out.columns()) a->reserve(order.size());
    for (std::size_t i : order) {
        for (int k = 0; k < 12; ++k) out.columns()[k]->push_back((*d.columns()[k])[i]);
    }
    return out;
}

using Model = testing_support::OwnedItpModel;

void expect_same_model(const ItpModel &a, const ItpModel &b)
{
    ASSERT_EQ(a.count, b.count);
    ASSERT_EQ(a.cell_count, b.cell_count);
    EXPECT_TRUE(same_bits(a.mx, b.mx, a.count));
    EXPECT_TRUE(same_bits(a.my, b.my, a.count));
    EXPECT_TRUE(same_bits(a.mz, b.mz, a.count));
    EXPECT_TRUE(same_bits(a.q, b.q, a.count));
    EXPECT_TRUE(same_bits(a.dx, b.dx, a.count));
    EXPECT_TRUE(same_bits(a.dy, b.dy, a.count));
    EXPECT_TRUE(same_bits(a.dz, b.dz, a.count));
    for (int c = 0; c < a.cell_count; ++c) {
        ASSERT_TRUE(same_bits(&a.cells[c], &b.cells[c], 1)) << "cell " << c;
    }
}

// ---- Build --------------------------------------------------------------

OwnedData uneven(float last)
{
    OwnedData d;
    const float xs[3] = {0, 10, last};
    for (float x : xs)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) d.add_point(x, j * 10.0f, k * 10.0f);
    return d;
}

struct BuildCase {
    const char *name;
    OwnedData (*make)();
};

void PrintTo(const BuildCase &c, std::ostream *os) { *os << c.name; }

class ItpFastBuild : public ::testing::TestWithParam<BuildCase> {};

TEST_P(ItpFastBuild, SameModelAsThePlainScans)
{
    OwnedData d = GetParam().make();
    CalibData *data = d.get();

    float fast[3], plain[3];
    itp_grid_spacing_sorted(data, fast);
    itp_grid_spacing(data, plain);
    EXPECT_TRUE(same_bits(fast, plain, 3)) << fast[0] << " " << fast[1] << " " << fast[2] << " vs " << plain[0]
                                           << " " << plain[1] << " " << plain[2];

    Model a, b;
    ASSERT_EQ(itp_initialize(data, &a.m), 1);
    ASSERT_EQ(itp_initialize_reference(data, &b.m), 1);
    expect_same_model(a.m, b.m);
}

TEST_P(ItpFastBuild, CornerHashFindsTheLowestMatch)
{
    OwnedData d = GetParam().make();
    CalibData *data = d.get();
    float spacing[3];
    itp_grid_spacing(data, spacing);
    // Buckets a grid step wide (a dense table on a regular grid, as the build
    // uses them) and half a step wide (too many for a table: the hash).
    for (double part : {1.0, 0.5}) {
        const double widths[3] = {spacing[0] * part, spacing[1] * part, spacing[2] * part};
        ItpPointHash hash(data, widths);
        // Targets at and around every point, across the tolerance: the rounded
        // difference 0.01 itself does not match, the float below it does.
        std::mt19937 rng(7);
        const float offsets[] = {0.0f, 0.005f, 0.0099f, 0.00999999f, 0.01f, 0.0100001f, 0.012f, 0.02f, 0.5f};
        for (int j = 0; j < data->count; ++j) {
            for (int trial = 0; trial < 6; ++trial) {
                float t[3] = {data->Xt[j], data->Yt[j], data->Zt[j]};
                for (float &c : t) {
                    const float o = offsets[rng() % std::size(offsets)];
                    c = static_cast<float>(c + ((rng() & 1) ? o : -o));
                }
                ASSERT_EQ(hash.find(t), itp_find_corner(data, t)) << "point " << j << " trial " << trial;
            }
        }
        const float odd[][3] = {{kNaN, 0, 0}, {kInf, 0, 0}, {0, -kInf, 0}, {1e30f, 0, 0}, {5e9f, 5e9f, 5e9f}};
        for (const auto &t : odd) EXPECT_EQ(hash.find(t), itp_find_corner(data, t));
    }
}

// One case a line: the formatter would join the rows after a case whose
// lambda spans lines.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Grids, ItpFastBuild,
    ::testing::Values(
        BuildCase{"regular", [] { Grid g{"", {4, 5, 6}}; return make_grid(g); }},
        BuildCase{"shuffled", [] { Grid g{"", {7, 7, 7}}; g.shuffle = true; return make_grid(g); }},
        BuildCase{"holed", [] { Grid g{"", {6, 6, 6}}; g.shuffle = true; g.holes = 9; return make_grid(g); }},
        BuildCase{"duplicates", [] { Grid g{"", {5, 5, 5}}; g.shuffle = true; g.duplicates = 20; return make_grid(g); }},
        BuildCase{"axes_differ", [] { Grid g{"", {4, 6, 5}, {10, 2.5f, 0.5f}}; g.shuffle = true; return make_grid(g); }},
        BuildCase{"near_tolerance", [] { Grid g{"", {6, 6, 6}}; g.true_jitter = 0.012f; g.shuffle = true; return make_grid(g); }},
        BuildCase{"fine_step", [] { Grid g{"", {6, 6, 6}, {0.03f, 0.03f, 0.03f}}; g.true_jitter = 0.004f; return make_grid(g); }},
        BuildCase{"negative_origin", [] { Grid g{"", {5, 5, 5}, {7.5f, 7.5f, 7.5f}}; g.origin = -1000.25f; g.shuffle = true; return make_grid(g); }},
        BuildCase{"uneven_20_005", [] { return uneven(20.005f); }},
        BuildCase{"uneven_20_02", [] { return uneven(20.02f); }},
        BuildCase{"stray_difference", [] { Grid g{"", {4, 4, 4}}; OwnedData d = make_grid(g); d.add_point(10.004f, 0, 0); return d; }},
        BuildCase{"random_cloud", [] {
            std::mt19937 rng(3);
            std::uniform_real_distribution<float> u(-50, 50);
            OwnedData d;
            for (int i = 0; i < 400; ++i) d.add_point(u(rng), u(rng), u(rng));
            return d;
        }},
        BuildCase{"single_layer", [] { Grid g{"", {5, 5, 1}}; return make_grid(g); }},
        BuildCase{"non_finite", [] {
            Grid g{"", {4, 4, 4}};
            g.shuffle = true;
            OwnedData d = make_grid(g);
            d.add_point(kNaN, 0, 0);
            d.add_point(kInf, 10, 10);
            d.add_point(-kInf, kInf, 0);
            d.add_point(kInf, kInf, kInf);
            d.add_point(0, kNaN, 10);
            std::swap(d.Xt[3], d.Xt[d.size() - 1]);  // a NaN inside the grid's index range
            return d;
        }},
        BuildCase{"huge_coordinates", [] { Grid g{"", {4, 4, 4}, {4096, 4096, 4096}}; g.origin = 1e10f; return make_grid(g); }},
        BuildCase{"straddling_hash_bound", [] { Grid g{"", {3, 3, 3}, {2048, 2048, 2048}}; g.origin = 4294963200.0f; return make_grid(g); }},
        BuildCase{"beyond_bound_shuffled", [] { Grid g{"", {6, 6, 6}, {8192, 8192, 8192}}; g.origin = 8589934592.0f; g.shuffle = true; g.duplicates = 5; return make_grid(g); }},
        BuildCase{"crowded_bucket", [] { OwnedData d; for (int i = 0; i < 3000; ++i) d.add_point(100 + i * 1.5e-5f, 100 + (i % 7) * 0.004f, 100 + (i % 5) * 0.006f); return d; }},
        BuildCase{"crowded_bucket_reversed", [] { OwnedData d; for (int i = 200; i-- > 0;) d.add_point(i * 1.5e-5f, (i % 3) * 0.0049f, 100.0f); return d; }},
        BuildCase{"beyond_bound_on_x", [] { Grid g{"", {5, 4, 4}, {1024, 10, 10}}; g.shuffle = true; OwnedData d = make_grid(g); for (float &x : d.Xt) x = -x - 4294967296.0f; return d; }},
        BuildCase{"extreme_values", [] {
            OwnedData d;
            const float big = std::numeric_limits<float>::max();
            d.add_point(big, -big, 0);
            d.add_point(-big, big, 1e-45f);
            d.add_point(0, 0, -1e-45f);
            d.add_point(-0.0f, 0, 0);
            return d;
        }},
        BuildCase{"empty", [] { return OwnedData{}; }}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

// ---- Prepared evaluation --------------------------------------------------

struct EvalCase {
    const char *name;
    OwnedData (*make)();
};

void PrintTo(const EvalCase &c, std::ostream *os) { *os << c.name; }

// A distorted grid turned 20 degrees about (1, 1, 1), true and measured
// positions alike: its cells are found in the lattice's own frame and lie
// askew to every axis.
OwnedData turned_grid()
{
    Grid g{"", {6, 5, 7}};
    g.measured_jitter = 0.2f;
    g.shuffle = true;
    OwnedData d = make_grid(g);
    const double c = std::cos(20 * 3.14159265358979 / 180), s = std::sin(20 * 3.14159265358979 / 180);
    const double k = 1 / std::sqrt(3.0), t = (1 - c) * k * k;
    const double r[3][3] = {{c + t, t - s * k, t + s * k}, {t + s * k, c + t, t - s * k}, {t - s * k, t + s * k, c + t}};
    for (bool measured : {false, true}) {
        auto column = [&](int a) -> std::vector<float> & { return measured ? d.measured_position(a) : d.true_position(a); };
        for (int i = 0; i < d.size(); ++i) {
            const double v[3] = {column(0)[i], column(1)[i], column(2)[i]};
            for (int a = 0; a < 3; ++a) column(a)[i] = static_cast<float>(r[a][0] * v[0] + r[a][1] * v[1] + r[a][2] * v[2]);
        }
    }
    return d;
}

class ItpFastEvaluate : public ::testing::TestWithParam<EvalCase> {
protected:
    void SetUp() override
    {
        data_ = GetParam().make();
        ASSERT_EQ(itp_initialize(data_.get(), &model_.m), 1);
        index_ = itp_prepare(&model_.m);
        ASSERT_NE(index_, nullptr);
    }
    void TearDown() override { itp_release(index_); }

    // Poses at the places where the searches can go wrong.
    std::vector<std::array<float, 3>> positions() const
    {
        const ItpModel &m = model_.m;
        std::vector<std::array<float, 3>> p;
        float lo[3] = {kInf, kInf, kInf}, hi[3] = {-kInf, -kInf, -kInf};
        for (int i = 0; i < m.count; ++i) {
            const float c[3] = {m.mx[i], m.my[i], m.mz[i]};
            p.push_back({c[0], c[1], c[2]});  // on a corner
            for (int a = 0; a < 3; ++a) {
                if (std::isfinite(c[a])) {
                    lo[a] = std::min(lo[a], c[a]);
                    hi[a] = std::max(hi[a], c[a]);
                }
            }
        }
        for (int c = 0; c < m.cell_count; ++c) {
            const GridCell &cell = m.cells[c];
            for (int face = 0; face < 6; ++face) {  // face centres: shared faces, ties
                float centre[3];
                itp_face_centre(cell, face, centre);
                p.push_back({centre[0], centre[1], centre[2]});
            }
            for (int k = 1; k < 8; ++k) {  // edge and diagonal midpoints
                p.push_back({static_cast<float>((static_cast<double>(cell.mx[0]) + cell.mx[k]) / 2),
                             static_cast<float>((static_cast<double>(cell.my[0]) + cell.my[k]) / 2),
                             static_cast<float>((static_cast<double>(cell.mz[0]) + cell.mz[k]) / 2)});
            }
        }
        if (!(lo[0] <= hi[0])) {
            for (int a = 0; a < 3; ++a) lo[a] = hi[a] = 0;
        }
        std::mt19937 rng(11);
        for (int i = 0; i < 1500; ++i) {  // inside and around the grid
            std::array<float, 3> q;
            for (int a = 0; a < 3; ++a) {
                const double span = static_cast<double>(hi[a]) - lo[a];
                q[a] = static_cast<float>(lo[a] - 0.2 * span + 1.4 * span * (rng() / 4294967296.0));
            }
            p.push_back(q);
        }
        // A few floats off every corner: rounding makes the tetrahedron test
        // accept some points just outside the corners' bounding box.
        for (int i = 0; i < m.count; ++i) {
            for (int trial = 0; trial < 8; ++trial) {
                std::array<float, 3> q = {m.mx[i], m.my[i], m.mz[i]};
                for (float &c : q) {
                    const int steps = static_cast<int>(rng() % 7) - 3;
                    for (int s = 0; s < std::abs(steps); ++s) c = std::nextafter(c, steps < 0 ? -kInf : kInf);
                }
                p.push_back(q);
            }
        }
        const float mid[3] = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
        for (float far : {1.0f, 100.0f, 1000.0f, 3162.0f, 3163.0f, 5000.0f, 1e5f, 1e30f, 3e38f}) {
            for (int a = 0; a < 3; ++a) {
                std::array<float, 3> q = {mid[0], mid[1], mid[2]};
                q[a] = hi[a] + far;
                p.push_back(q);
                q[a] = lo[a] - far;
                p.push_back(q);
            }
            p.push_back({hi[0] + far, hi[1] + far, lo[2] - far});
        }
        for (float odd : {kNaN, kInf, -kInf}) {
            p.push_back({odd, mid[1], mid[2]});
            p.push_back({mid[0], mid[1], odd});
        }
        return p;
    }

    OwnedData data_;
    Model model_;
    ItpIndex *index_ = nullptr;
};

TEST_P(ItpFastEvaluate, LocatesTheSameCell)
{
    if (model_.m.cell_count == 0) GTEST_SKIP() << "no cell";
    int inside_count = 0, outside_count = 0;
    for (const auto &p : positions()) {
        int plain_inside = -1, fast_inside = -1;
        const int plain = locate_cell_reference(&model_.m, p[0], p[1], p[2], &plain_inside);
        const int fast = itp_index_locate(*index_, p[0], p[1], p[2], &fast_inside);
        ASSERT_EQ(fast, plain) << p[0] << " " << p[1] << " " << p[2];
        ASSERT_EQ(fast_inside, plain_inside) << p[0] << " " << p[1] << " " << p[2];
        int skipping_inside = -1;
        ASSERT_EQ(locate_cell(&model_.m, p[0], p[1], p[2], &skipping_inside), plain)
            << "plain search with cell rejection at " << p[0] << " " << p[1] << " " << p[2];
        ASSERT_EQ(skipping_inside, plain_inside);
        (plain_inside ? inside_count : outside_count)++;
    }
    EXPECT_GT(outside_count, 0);
}

TEST_P(ItpFastEvaluate, SameCorrectionsUnderEachWeighting)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> angle(-3.0f, 3.0f);
    for (int weighting : {int{ITP_WEIGHTS_LINEAR}, int{ITP_WEIGHTS_QUADRATIC}, int{ITP_WEIGHTS_LOGARITHMIC}, 0}) {
        for (const auto &p : positions()) {
            const float az = angle(rng), el = angle(rng) / 2, rl = angle(rng);
            float a[6], b[6];
            float c[6];
            const int ra = itp_evaluate_reference(&model_.m, weighting, p[0], p[1], p[2], az, el, rl,
                                                  &a[0], &a[1], &a[2], &a[3], &a[4], &a[5]);
            const int rc = itp_evaluate(&model_.m, weighting, p[0], p[1], p[2], az, el, rl,
                                        &c[0], &c[1], &c[2], &c[3], &c[4], &c[5]);
            ASSERT_EQ(ra, rc);
            ASSERT_TRUE(same_bits(a, c, 6)) << "plain, " << weighting << " at " << p[0] << " " << p[1] << " " << p[2];
            const int rb = itp_evaluate_prepared(index_, weighting, p[0], p[1], p[2], az, el, rl,
                                                 &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
            ASSERT_EQ(ra, rb);
            ASSERT_TRUE(same_bits(a, b, 6)) << weighting << " at " << p[0] << " " << p[1] << " " << p[2];
        }
    }
}

// The model handle holds the index alone and makes the record from it: the
// same bits as the prepared call, the same record as itp_initialize's, and
// the same again through a model file.
TEST_P(ItpFastEvaluate, HandleGivesTheSameBitsAndRecord)
{
    const std::vector<std::array<float, 3>> where = positions();
    std::vector<float> poses;
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> angle(-3.0f, 3.0f);
    for (const auto &p : where)
        for (float v : {p[0], p[1], p[2], angle(rng), angle(rng) / 2, angle(rng)}) poses.push_back(v);
    const std::size_t n = where.size();
    for (int weights : {1, 2, 3}) {
        VarnholtModelSpec spec{};
        spec.kind = VARNHOLT_MODEL_ITP;
        spec.parameter = weights;
        testing_support::OwnedHandle handle(varnholt_model_build(data_.get(), &spec));
        ASSERT_TRUE(handle) << varnholt_last_error();
        std::vector<unsigned char> bytes(varnholt_model_encode(handle.get(), nullptr, 0));
        ASSERT_EQ(varnholt_model_encode(handle.get(), bytes.data(), bytes.size()), bytes.size());
        testing_support::OwnedHandle loaded(varnholt_model_decode(bytes.data(), bytes.size()));
        ASSERT_TRUE(loaded) << varnholt_last_error();
        std::vector<float> a(poses.size()), b(poses.size());
        std::vector<int> fa(n), fb(n);
        varnholt_model_evaluate_batch(handle.get(), n, poses.data(), a.data(), fa.data());
        varnholt_model_evaluate_batch(loaded.get(), n, poses.data(), b.data(), fb.data());
        for (std::size_t i = 0; i < n; ++i) {
            const float *p = &poses[6 * i];
            float r[6];
            const int inside = itp_evaluate_prepared(index_, 1000 + weights, p[0], p[1], p[2], p[3], p[4], p[5],
                                                     &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
            ASSERT_EQ(fa[i], inside) << weights << " at " << p[0] << " " << p[1] << " " << p[2];
            ASSERT_TRUE(same_bits(r, &a[6 * i], 6)) << weights << " at " << p[0] << " " << p[1] << " " << p[2];
            ASSERT_EQ(fb[i], inside);
            ASSERT_TRUE(same_bits(r, &b[6 * i], 6)) << "loaded, " << weights;
        }
        const ItpModel *record = varnholt_model_itp(handle.get());
        ASSERT_NE(record, nullptr);
        expect_same_model(*record, model_.m);
        EXPECT_EQ(varnholt_model_itp(handle.get()), record);
        const ItpModel *loaded_record = varnholt_model_itp(loaded.get());
        ASSERT_NE(loaded_record, nullptr);
        expect_same_model(*loaded_record, model_.m);
    }
}

TEST_P(ItpFastEvaluate, IndexIsNoLargerThanTheModel)
{
    EXPECT_LE(itp_index_bytes(*index_), itp_model_bytes(model_.m));
}

// Positions in no cell where the face-centre search can go wrong: the
// corners, edges and faces of the measured positions' box and beyond it,
// points off every face centre and cell edge midpoint along each axis (ties
// between neighbouring centres on a regular grid), and points on and beside
// the bounds of the index's own slabs.
std::vector<std::array<float, 3>> beside_the_grid(const ItpModel &m, const ItpIndex &index)
{
    std::vector<std::array<float, 3>> p;
    float lo[3] = {kInf, kInf, kInf}, hi[3] = {-kInf, -kInf, -kInf};
    for (int i = 0; i < m.count; ++i) {
        const float c[3] = {m.mx[i], m.my[i], m.mz[i]};
        for (int a = 0; a < 3; ++a) {
            if (!std::isfinite(c[a])) continue;
            lo[a] = std::min(lo[a], c[a]);
            hi[a] = std::max(hi[a], c[a]);
        }
    }
    if (!(lo[0] <= hi[0] && lo[1] <= hi[1] && lo[2] <= hi[2])) return p;
    for (const double far : {0.0, 0.01, 0.1, 0.5, 2.0}) {
        float at[3][5];
        for (int a = 0; a < 3; ++a) {
            const double span = static_cast<double>(hi[a]) - lo[a];
            const double v[5] = {lo[a] - far * span, lo[a], (static_cast<double>(lo[a]) + hi[a]) / 2, hi[a],
                                 hi[a] + far * span};
            for (int k = 0; k < 5; ++k) at[a][k] = static_cast<float>(v[k]);
        }
        for (int i = 0; i < 125; ++i) p.push_back({at[0][i / 25], at[1][i / 5 % 5], at[2][i % 5]});
    }
    for (int c = 0; c < m.cell_count; ++c) {
        const GridCell &cell = m.cells[c];
        std::vector<std::array<float, 3>> from;
        for (int face = 0; face < 6; ++face) {
            float centre[3];
            itp_face_centre(cell, face, centre);
            from.push_back({centre[0], centre[1], centre[2]});
        }
        for (int k : {1, 3, 4}) {
            from.push_back({static_cast<float>((static_cast<double>(cell.mx[0]) + cell.mx[k]) / 2),
                            static_cast<float>((static_cast<double>(cell.my[0]) + cell.my[k]) / 2),
                            static_cast<float>((static_cast<double>(cell.mz[0]) + cell.mz[k]) / 2)});
        }
        const double side = std::fabs(static_cast<double>(cell.mx[6]) - cell.mx[0]) +
                            std::fabs(static_cast<double>(cell.my[6]) - cell.my[0]) +
                            std::fabs(static_cast<double>(cell.mz[6]) - cell.mz[0]);
        for (const auto &f : from) {
            for (int a = 0; a < 3; ++a) {
                for (const double d : {-side, side / 3}) {
                    std::array<float, 3> q = f;
                    q[a] = static_cast<float>(q[a] + d);
                    p.push_back(q);
                }
            }
        }
    }
    const ItpIndex::CentreGrid &g = index.centres;
    std::mt19937 rng(21);
    for (int a = 0; a < 3; ++a) {
        for (const float v : g.bounds[a]) {
            for (const float w : {v, std::nextafter(v, -kInf), std::nextafter(v, kInf)}) {
                for (int t = 0; t < 3 && !g.centres.empty(); ++t) {
                    const std::uint32_t centre = g.centres[rng() % g.centres.size()];
                    float c[3];
                    itp_index_face_centre(index, centre >> 3, static_cast<int>(centre & 7), c);
                    std::array<float, 3> q = {c[0], c[1], c[2]};
                    q[a] = w;
                    p.push_back(q);
                }
            }
        }
    }
    return p;
}

// The index's face-centre search gives the cell of the scan over every face
// centre, for points in cells as well as beside the grid, and the located
// cell of the scan over every cell.
TEST_P(ItpFastEvaluate, NearestFaceCentreAsThePlainScan)
{
    if (model_.m.cell_count == 0) GTEST_SKIP() << "no cell";
    const std::vector<std::array<float, 3>> beside = beside_the_grid(model_.m, *index_), all = positions();
    std::vector<std::array<float, 3>> where = beside;
    for (std::size_t i = 0; i < all.size(); i += 3) where.push_back(all[i]);
    int outside = 0;
    for (const auto &p : where) {
        const int plain = nearest_cell_reference(&model_.m, p[0], p[1], p[2]);
        ASSERT_EQ(static_cast<int>(index_->cells[itp_index_nearest_cell(*index_, p[0], p[1], p[2])].number), plain)
            << p[0] << " " << p[1] << " " << p[2];
        ASSERT_EQ(nearest_cell(&model_.m, p[0], p[1], p[2]), plain) << p[0] << " " << p[1] << " " << p[2];
    }
    for (const auto &p : beside) {
        int plain_inside = -1, fast_inside = -1;
        const int plain = locate_cell_reference(&model_.m, p[0], p[1], p[2], &plain_inside);
        ASSERT_EQ(itp_index_locate(*index_, p[0], p[1], p[2], &fast_inside), plain)
            << p[0] << " " << p[1] << " " << p[2];
        ASSERT_EQ(fast_inside, plain_inside);
        outside += plain_inside == 0;
    }
    EXPECT_GT(outside, 0);
}

// Measured positions on a grid, then changed by a function of the point.
template <typename Change>
OwnedData changed_grid(Grid g, Change change)
{
    OwnedData d = make_grid(g);
    for (int i = 0; i < d.size(); ++i) change(d, i);
    return d;
}

// One case a line: the formatter would join the rows after a case whose
// lambda spans lines.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Grids, ItpFastEvaluate,
    ::testing::Values(
        EvalCase{"regular", [] { Grid g{"", {6, 6, 6}}; return make_grid(g); }},
        EvalCase{"shuffled_holed", [] { Grid g{"", {7, 6, 5}}; g.shuffle = true; g.holes = 12; return make_grid(g); }},
        EvalCase{"mildly_distorted", [] { Grid g{"", {6, 6, 6}}; g.measured_jitter = 0.15f; g.shuffle = true; return make_grid(g); }},
        EvalCase{"overlapping_cells", [] { Grid g{"", {6, 6, 6}}; g.measured_jitter = 0.6f; g.seed = 4; return make_grid(g); }},
        EvalCase{"duplicates", [] { Grid g{"", {5, 5, 5}}; g.duplicates = 15; g.shuffle = true; return make_grid(g); }},
        EvalCase{"axes_differ", [] { Grid g{"", {4, 7, 5}, {10, 2.5f, 0.5f}}; g.measured_jitter = 0.2f; return make_grid(g); }},
        EvalCase{"flat_layer", [] {
            // One layer of cells squashed onto one measured Z: those cells
            // contain nothing but can still be nearest.
            Grid g{"", {5, 5, 4}};
            return changed_grid(g, [](OwnedData &d, int i) {
                if (d.Zt[i] >= 10 && d.Zt[i] <= 20) d.Zm[i] = 15.0f;
            });
        }},
        EvalCase{"nearly_flat", [] {
            // Measured Z squeezed to a billionth: thin tetrahedra, whose
            // boxes take the widest margins.
            Grid g{"", {4, 4, 4}};
            return changed_grid(g, [](OwnedData &d, int i) { d.Zm[i] = d.Zt[i] * 1e-9f; });
        }},
        EvalCase{"squashed_to_1e_11", [] {
            // Thin enough for the widest margins that still give a box.
            Grid g{"", {4, 4, 4}};
            return changed_grid(g, [](OwnedData &d, int i) { d.Zm[i] = d.Zt[i] * 1e-11f; });
        }},
        EvalCase{"squashed_beyond_a_box", [] {
            // Too thin for any box: every cell is tested for every point.
            Grid g{"", {4, 4, 4}};
            return changed_grid(g, [](OwnedData &d, int i) { d.Zm[i] = d.Zt[i] * 1e-14f; });
        }},
        EvalCase{"not_a_number_corner", [] {
            Grid g{"", {5, 5, 5}};
            return changed_grid(g, [](OwnedData &d, int i) {
                if (i == 31) d.Xm[i] = kNaN;
                if (i == 62) d.Ym[i] = kInf;
            });
        }},
        EvalCase{"far_from_origin", [] { Grid g{"", {5, 5, 5}, {0.5f, 0.5f, 0.5f}}; g.origin = 1e5f; g.measured_jitter = 0.3f; return make_grid(g); }},
        EvalCase{"larger_shuffled", [] { Grid g{"", {9, 8, 7}}; g.measured_jitter = 0.3f; g.shuffle = true; g.seed = 9; return make_grid(g); }},
        EvalCase{"one_cell", [] { Grid g{"", {2, 2, 2}}; g.measured_jitter = 0.1f; return make_grid(g); }},
        EvalCase{"turned_lattice", turned_grid},
        EvalCase{"row_of_cells", [] { Grid g{"", {4, 2, 2}}; return make_grid(g); }},
        EvalCase{"mirrored", [] {
            // Measured X runs against true X: no cell is close to a box of
            // positive sides, so the plain search takes the determinants.
            Grid g{"", {5, 4, 4}};
            return changed_grid(g, [](OwnedData &d, int i) { d.Xm[i] = -d.Xt[i]; });
        }},
        EvalCase{"sheared", [] {
            // Measured X leans with Y by a fifth of a step per step, beyond
            // what the near-box test admits.
            Grid g{"", {5, 5, 4}};
            g.shuffle = true;
            return changed_grid(g, [](OwnedData &d, int i) { d.Xm[i] = d.Xt[i] + 0.2f * d.Yt[i]; });
        }},
        EvalCase{"just_near_box", [] {
            // Corners spread by just under a tenth of a step: every cell
            // passes the near-box test, the rejections rest on it alone.
            Grid g{"", {5, 5, 5}};
            g.seed = 12;
            return changed_grid(g, [](OwnedData &d, int i) {
                const float wobble[3] = {0.49f, -0.49f, 0.3f};
                d.Xm[i] = d.Xt[i] + wobble[i % 3];
                d.Ym[i] = d.Yt[i] + wobble[(i + 1) % 3];
                d.Zm[i] = d.Zt[i] + wobble[(i + 2) % 3];
            });
        }},
        EvalCase{"crowded_cells", [] {
            // About a hundred copies of the one cell's origin, each the
            // origin of the same cell again: more candidates than the
            // search keeps at hand.
            Grid g{"", {2, 2, 2}};
            g.duplicates = 800;
            g.seed = 3;
            return make_grid(g);
        }},
        EvalCase{"sizes_differ", [] {
            // Cells from one step to fifteen wide: boxes of many sizes.
            Grid g{"", {8, 8, 5}};
            g.measured_jitter = 0.1f;
            return changed_grid(g, [](OwnedData &d, int i) {
                d.Xm[i] = d.Xm[i] * d.Xm[i] / 10;
                d.Ym[i] = d.Ym[i] * (1 + d.Ym[i] * d.Ym[i] / 500);
            });
        }},
        EvalCase{"one_wild_corner", [] {
            // A corner measured far away: a few huge cells over the others.
            Grid g{"", {6, 6, 6}};
            g.measured_jitter = 0.1f;
            return changed_grid(g, [](OwnedData &d, int i) {
                if (i == 100) d.Xm[i] = 5000.0f;
            });
        }},
        EvalCase{"signed_zeros", [] {
            // -0 and +0 corners: equal as numbers, different as values.
            Grid g{"", {3, 3, 3}};
            g.origin = -10;
            return changed_grid(g, [](OwnedData &d, int i) {
                if (d.Xm[i] == 0.0f) d.Xm[i] = (i % 2) ? -0.0f : 0.0f;
            });
        }},
        EvalCase{"far_first_corner", [] {
            // The lowest corner measured far away: its cell's three face
            // centres there are few enough to get a slab of their own.
            Grid g{"", {6, 6, 6}};
            g.measured_jitter = 0.1f;
            g.shuffle = true;
            return changed_grid(g, [](OwnedData &d, int i) {
                if (d.Xt[i] == 0 && d.Yt[i] == 0 && d.Zt[i] == 0) d.Zm[i] = -3000.0f;
            });
        }},
        EvalCase{"holed_distorted", [] { Grid g{"", {8, 7, 6}}; g.measured_jitter = 0.2f; g.shuffle = true; g.holes = 30; g.seed = 5; return make_grid(g); }},
        EvalCase{"no_cell", [] { Grid g{"", {5, 5, 1}}; return make_grid(g); }}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

// A record filled by hand whose corners are not its points' values: the
// index keeps them as points of their own and corrects as the plain scan.
TEST(ItpPrepare, CornersOfNoPointAreKept)
{
    Grid g{"", {4, 4, 4}};
    g.measured_jitter = 0.2f;
    OwnedData d = make_grid(g);
    Model m;
    ASSERT_EQ(itp_initialize(d.get(), &m.m), 1);
    ASSERT_GT(m.m.cell_count, 3);
    m.m.cells[1].mx[6] += 0.5f;
    m.m.cells[2].q[3].w = -m.m.cells[2].q[3].w;
    m.m.cells[3].dz[0] = 7.0f;
    ItpIndex *index = itp_prepare(&m.m);
    ASSERT_NE(index, nullptr);
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> u(-5.0f, 40.0f), angle(-3.0f, 3.0f);
    for (int i = 0; i < 3000; ++i) {
        const float p[6] = {u(rng), u(rng), u(rng), angle(rng), angle(rng) / 2, angle(rng)};
        float a[6], b[6];
        const int ra = itp_evaluate_reference(&m.m, ITP_WEIGHTS_QUADRATIC, p[0], p[1], p[2], p[3], p[4], p[5], &a[0],
                                              &a[1], &a[2], &a[3], &a[4], &a[5]);
        const int rb = itp_evaluate_prepared(index, ITP_WEIGHTS_QUADRATIC, p[0], p[1], p[2], p[3], p[4], p[5], &b[0],
                                             &b[1], &b[2], &b[3], &b[4], &b[5]);
        ASSERT_EQ(ra, rb);
        ASSERT_TRUE(same_bits(a, b, 6)) << p[0] << " " << p[1] << " " << p[2];
    }
    // Made back into a record, the hand-made cells are as they were.
    Model back;
    ASSERT_TRUE(itp_index_record(*index, &back.m));
    expect_same_model(back.m, m.m);
    itp_release(index);
}

// The record a handle makes when first asked for is made once, whichever
// of several threads asks first, and every thread gets the same.
TEST(ItpHandle, RecordIsMadeOnceWhateverTheThreads)
{
    Grid g{"", {6, 6, 6}};
    g.measured_jitter = 0.2f;
    OwnedData d = make_grid(g);
    VarnholtModelSpec spec{};
    spec.kind = VARNHOLT_MODEL_ITP;
    spec.parameter = 1;
    testing_support::OwnedHandle handle(varnholt_model_build(d.get(), &spec));
    ASSERT_TRUE(handle) << varnholt_last_error();
    std::vector<const ItpModel *> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] { seen[t] = varnholt_model_itp(handle.get()); });
    for (std::thread &t : threads) t.join();
    ASSERT_NE(seen[0], nullptr);
    for (const ItpModel *record : seen) EXPECT_EQ(record, seen[0]);
    Model m;
    ASSERT_EQ(itp_initialize(d.get(), &m.m), 1);
    expect_same_model(*seen[0], m.m);
}

TEST(ItpPrepare, NullModelGivesNoIndex)
{
    EXPECT_EQ(itp_prepare(nullptr), nullptr);
    itp_release(nullptr);
}

// A lower layer of cells squashed onto Z = 0: down to a trillionth of their
// width they keep a box of their own; thinner, they are tested for every
// point. Either way the containing cell is found.
TEST(ItpPrepare, ThinCellsKeepABoxUntilTooThin)
{
    const struct {
        float squeeze;
        std::size_t every_point;
    } cases[] = {{1e-9f, 0}, {1e-11f, 0}, {1e-14f, 9}};
    for (const auto &t : cases) {
        Grid g{"", {4, 4, 3}};
        OwnedData d = changed_grid(g, [&](OwnedData &data, int i) {
            if (data.Zt[i] <= 10) data.Zm[i] = data.Zt[i] * t.squeeze;
        });
        Model m;
        ASSERT_EQ(itp_initialize(d.get(), &m.m), 1);
        ItpIndex *index = itp_prepare(&m.m);
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(index->everywhere_end - index->everywhere_begin, t.every_point) << t.squeeze;
        int inside = 0;
        EXPECT_EQ(itp_index_locate(*index, 15.0f, 15.0f, 5.0f * t.squeeze, &inside), 8) << t.squeeze;  // origin (10, 10, 0)
        EXPECT_EQ(inside, 1) << t.squeeze;
        itp_release(index);
    }
}

// One corner measured far below the grid: its few face centres lie in a slab
// of their own, and the grid's keep slabs about a cell wide, so that a search
// beside the grid still looks at a few centres only.
TEST(ItpPrepare, FarCentresGetASlabOfTheirOwn)
{
    Grid g{"", {9, 9, 9}};
    OwnedData d = changed_grid(g, [](OwnedData &data, int i) {
        if (data.Xt[i] == 0 && data.Yt[i] == 0 && data.Zt[i] == 0) data.Zm[i] = -3000.0f;
    });
    Model m;
    ASSERT_EQ(itp_initialize(d.get(), &m.m), 1);
    ItpIndex *index = itp_prepare(&m.m);
    ASSERT_NE(index, nullptr);
    const std::vector<float> &z = index->centres.bounds[2];
    ASSERT_GE(z.size(), 3u);
    EXPECT_LT(z[0], -500.0f);
    EXPECT_GE(z[1], -10.0f);
    EXPECT_GE(index->centres.dims[2], 9);
    for (std::size_t k = 2; k < z.size(); ++k) EXPECT_LE(z[k] - z[k - 1], 10.0f) << k;
    itp_release(index);
}

TEST(ItpPrepare, IndexOfALargerGridStaysBelowTheModel)
{
    Grid g{"", {20, 20, 20}};
    g.measured_jitter = 0.2f;
    g.shuffle = true;
    OwnedData d = make_grid(g);
    Model m;
    ASSERT_EQ(itp_initialize(d.get(), &m.m), 1);
    ASSERT_EQ(m.m.cell_count, 19 * 19 * 19);
    ItpIndex *index = itp_prepare(&m.m);
    ASSERT_NE(index, nullptr);
    EXPECT_LE(itp_index_bytes(*index), itp_model_bytes(m.m));
    EXPECT_EQ(index->everywhere_end, index->everywhere_begin);
    itp_release(index);
}

}  // namespace

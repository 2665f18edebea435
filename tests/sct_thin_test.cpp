// Thinning of the scattered-data model's points: the merge of one cube's
// points by the stated sums, the cubes' boundaries, the default resolution
// (dense path samples thinned, data that fill their box untouched to the
// bit), the bound on the tetrahedra that refuses a build, and the refusals
// of the resolution's values.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "model/model_file.h"
#include "orient/quaternion.h"
#include "owned_data.h"
#include "reference/sct_reference.h"
#include "same_bits.h"
#include "sct/sct.h"
#include "sct/sct_triangulation.h"
#include "varnholt.h"

using testing_support::Entry;
using testing_support::OwnedData;
using testing_support::same_bits;
using namespace varnholt;

namespace {

struct Model {
    SctModel *m;
    explicit Model(SctModel *model) : m(model) {}
    ~Model() { sct_release(m); }
    Model(const Model &) = delete;
    Model &operator=(const Model &) = delete;
};

// An entry at measured (x, y, z) with offset (d, 2d, -d) and a measured
// azimuth a against a true one of 0.
Entry entry(float x, float y, float z, float d, float a)
{
    return {x - d, y - 2 * d, z + d, 0, 0, 0, x, y, z, a, 0, 0};
}

float f(double v) { return static_cast<float>(v); }

TEST(SctThinning, PointsOfOneCubeMergeByTheStatedSums)
{
    // Cube side 1: points 0, 2 and 3 share the cube (0, 0, 0); point 1 is in
    // (1, 0, 0) (x = 1 exactly starts the next cube), point 4 in (-1, 0, 0).
    // Point 3's correction is a near half turn, so it is turned onto point
    // 0's side before the sum.
    OwnedData d(std::vector<Entry>{entry(0.25f, 0.5f, 0.75f, 0.1f, 0.2f), entry(1.0f, 0.5f, 0.5f, 0.3f, 0.1f),
                                   entry(0.75f, 0.125f, 0.5f, 0.2f, 0.4f), entry(0.5f, 0.875f, 0.25f, -0.1f, 3.1f),
                                   entry(-0.5f, 0.5f, 0.5f, 0.0f, 0.0f), entry(0.5f, 0.5f, 3.0f, 0.05f, 0.3f),
                                   entry(0.5f, 3.0f, 0.5f, 0.05f, -0.3f)});
    SctPoints kept;
    sct_keep_points(d.get(), kept);
    ASSERT_EQ(kept.size(), 7u);
    const SctPoints before = kept;
    EXPECT_EQ(sct_thin_points(kept, 1.0), 2);
    ASSERT_EQ(kept.size(), 5u);
    EXPECT_EQ(kept.source, (std::vector<int>{0, 1, 4, 5, 6}));

    const double w = f(1.0 / 3.0);
    const int group[3] = {0, 2, 3};
    float s[10] = {};
    for (int k : group) {
        Quaternion c = before.q[k];
        const Quaternion q0 = before.q[0];
        if (static_cast<double>(c.w) * q0.w + static_cast<double>(c.x) * q0.x + static_cast<double>(c.y) * q0.y +
                static_cast<double>(c.z) * q0.z <
            0)
            c = {-c.w, -c.x, -c.y, -c.z};
        const float v[10] = {before.mx[k], before.my[k], before.mz[k], before.dx[k], before.dy[k], before.dz[k],
                             c.w, c.x, c.y, c.z};
        for (int a = 0; a < 10; ++a) s[a] = f(s[a] + w * v[a]);
    }
    const float got[6] = {kept.mx[0], kept.my[0], kept.mz[0], kept.dx[0], kept.dy[0], kept.dz[0]};
    EXPECT_TRUE(same_bits(got, s, 6));
    const Quaternion q = quat_normalize({s[6], s[7], s[8], s[9]});
    EXPECT_TRUE(same_bits(kept.q[0], q));
    EXPECT_GT(q.w, 0.5f);  // the half turn did not cancel the others

    // Cubes of one point keep their point to the bit.
    const int alone[4][2] = {{1, 1}, {4, 2}, {5, 3}, {6, 4}};
    for (const auto &pair : alone) {
        const int was = pair[0], now = pair[1];
        EXPECT_TRUE(same_bits(kept.mx[now], before.mx[was]) && same_bits(kept.dz[now], before.dz[was]) &&
                    same_bits(kept.q[now], before.q[was]))
            << was;
    }
    // h = 0 and a resolution finer than the points change nothing, also
    // one so fine that the quotients pass the largest double.
    SctPoints again = before;
    for (double h : {0.0, 0.01, 1e-320}) {
        EXPECT_EQ(sct_thin_points(again, h), 0) << h;
        EXPECT_EQ(again.source, before.source) << h;
    }
}

// Samples of a helix (radius 10, 3 units a turn), corrections smooth in the
// position.
OwnedData helix(int n, float turns)
{
    OwnedData d;
    for (int i = 0; i < n; ++i) {
        const double t = turns * 2 * M_PI * i / n;
        const float x = f(10 * std::cos(t)), y = f(10 * std::sin(t)), z = f(3 * t / (2 * M_PI));
        d.add(entry(x, y, z, f(0.01 * x + 0.02 * z), f(0.001 * y)));
    }
    return d;
}

// A Lissajous path through a slab 100 wide and 2 high.
OwnedData slab_path(int n)
{
    OwnedData d;
    for (int i = 0; i < n; ++i) {
        const double t = 2 * M_PI * i / n;
        const float x = f(50 + 50 * std::sin(3 * t + 0.5)), y = f(50 + 50 * std::sin(4 * t)),
                    z = f(1 + std::sin(5 * t + 1));
        d.add(entry(x, y, z, f(0.01 * x), f(0.001 * y)));
    }
    return d;
}

OwnedData scattered(int n)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0, 100);
    OwnedData d;
    for (int i = 0; i < n; ++i) {
        const float x = u(rng), y = u(rng), z = u(rng);
        d.add(entry(x, y, z, f(0.01 * x), f(0.001 * z)));
    }
    return d;
}

OwnedData grid(int n, float step)
{
    OwnedData d;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) d.add(entry(i * step, j * step, k * step, 0.01f * i, 0.02f * j));
    return d;
}

TEST(SctThinning, TheDefaultThinsDensePathsAndNothingElse)
{
    struct Case {
        const char *name;
        OwnedData data;
        bool thinned;
        double divisor;  // of d, for the default's h
    };
    // In a slab of a fiftieth of its width the path's cells at d / sqrt(8)
    // pass the bound; d / 2 is taken.
    Case cases[] = {{"helix of 20000 samples", helix(20000, 10), true, std::sqrt(8.0)},
                    {"path in a slab", slab_path(20000), true, 2.0},
                    {"scattered", scattered(3000), false, 0},
                    {"grid", grid(12, 2.5f), false, 0},
                    {"helix of 200 samples", helix(200, 10), false, 0}};
    for (Case &c : cases) {
        Model by_default(sct_initialize(c.data.get()));
        ASSERT_NE(by_default.m, nullptr) << c.name;
        double h = -1;
        int merged = -1;
        EXPECT_EQ(sct_describe_thinning(by_default.m, &h, &merged), c.thinned ? 1 : 0) << c.name;
        if (!c.thinned) {
            EXPECT_EQ(h, 0) << c.name;
            EXPECT_EQ(merged, 0) << c.name;
            // Untouched to the bit: the same model as with no thinning.
            Model plain(sct_initialize_resolution(c.data.get(), 0));
            EXPECT_EQ(by_default.m->tetrahedra, plain.m->tetrahedra) << c.name;
            continue;
        }
        // The default's h: the side of the mean volume per kept point.
        SctPoints kept;
        sct_keep_points(c.data.get(), kept);
        double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
        for (std::size_t i = 0; i < kept.size(); ++i) {
            const float p[3] = {kept.mx[i], kept.my[i], kept.mz[i]};
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::fmin(lo[a], p[a]);
                hi[a] = std::fmax(hi[a], p[a]);
            }
        }
        const double d =
            std::cbrt((hi[0] - lo[0]) * (hi[1] - lo[1]) * (hi[2] - lo[2]) / static_cast<double>(kept.size()));
        EXPECT_EQ(h, d / c.divisor) << c.name;
        // The finer resolutions of the list are refused, and the default is
        // the model at its h.
        for (double finer : {std::sqrt(8.0), 2.0, std::sqrt(2.0)}) {
            if (!(finer > c.divisor)) break;
            Model refused(sct_initialize_resolution(c.data.get(), d / finer));
            EXPECT_EQ(refused.m, nullptr) << c.name << " " << finer;
        }
        Model at_h(sct_initialize_resolution(c.data.get(), h));
        ASSERT_NE(at_h.m, nullptr) << c.name;
        EXPECT_EQ(by_default.m->tetrahedra, at_h.m->tetrahedra) << c.name;
        int points = 0;
        sct_describe(by_default.m, &points, nullptr, nullptr);
        EXPECT_EQ(points + merged, static_cast<int>(kept.size())) << c.name;
        EXPECT_LT(points, static_cast<int>(kept.size()) / 4) << c.name;
    }
}

void expect_same_corners(const SctBlendCorners &fast, const SctBlendCorners &plain, const float p[3])
{
    ASSERT_EQ(fast.count, plain.count) << p[0] << " " << p[1] << " " << p[2];
    for (int k = 0; k < fast.count; ++k) {
        ASSERT_EQ(fast.corner[k], plain.corner[k]) << p[0] << " " << p[1] << " " << p[2];
        ASSERT_TRUE(same_bits(fast.weight[k], plain.weight[k])) << p[0] << " " << p[1] << " " << p[2];
    }
}

TEST(SctThinning, WalksFromTheAnchorsEqualThePlainScanBitForBit)
{
    // A thinned helix: its walks start from the cells of the samples before
    // the thinning. Poses at those samples, at the kept points (the vertex
    // tie), at the midpoints of the tetrahedra's edges (the edge tie), at
    // the centres of their faces, creeping along the path between the
    // samples, and in jumps across the box and out of it.
    OwnedData d = helix(20000, 10);
    Model model(sct_initialize_resolution(d.get(), 0.5));
    ASSERT_NE(model.m, nullptr);
    const SctTriangulation &t = *model.m->triangulation;
    ASSERT_GT(t.anchors.size(), 15000u);
    const CalibData &c = *d.get();
    std::vector<std::array<float, 3>> poses;
    for (int i = 0; i < c.count; i += 37) poses.push_back({c.Xm[i], c.Ym[i], c.Zm[i]});
    const SctPoints &kept = model.m->points;
    for (std::size_t i = 0; i < kept.size(); i += 5) poses.push_back({kept.mx[i], kept.my[i], kept.mz[i]});
    for (std::size_t n = 0; n < model.m->tetrahedra.size(); n += 53) {
        const std::array<int, 4> &v = model.m->tetrahedra[n];
        auto at = [&](int k, int a) { return a == 0 ? kept.mx[v[k]] : a == 1 ? kept.my[v[k]]
                                                                             : kept.mz[v[k]]; };
        std::array<float, 3> edge{}, face{};
        for (int a = 0; a < 3; ++a) {
            edge[a] = f((static_cast<double>(at(0, a)) + at(1, a)) / 2);
            face[a] = f((static_cast<double>(at(1, a)) + at(2, a) + at(3, a)) / 3);
        }
        poses.push_back(edge);
        poses.push_back(face);
    }
    for (int i = 0; i < 600; ++i) {
        const double s = 10 * 2 * M_PI * (i + 0.37) / 600;
        poses.push_back({f(10 * std::cos(s)), f(10 * std::sin(s) + 0.01), f(3 * s / (2 * M_PI))});
    }
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(-12, 32);
    for (int i = 0; i < 300; ++i) poses.push_back({u(rng) * 0.7f, u(rng) * 0.7f, u(rng)});

    std::vector<float> six;
    for (const auto &p : poses) six.insert(six.end(), {p[0], p[1], p[2], 0.1f, 0.2f, -0.3f});
    std::vector<SctBlendCorners> plain(poses.size());
    std::vector<int> plain_in(poses.size());
    for (std::size_t i = 0; i < poses.size(); ++i) {
        const float *p = poses[i].data();
        plain_in[i] = sct_blend_corners_reference(*model.m, p[0], p[1], p[2], plain[i]);
        SctBlendCorners fast;
        ASSERT_EQ(sct_blend_corners(*model.m, p[0], p[1], p[2], fast), plain_in[i]);
        expect_same_corners(fast, plain[i], p);
    }
    // A group at a time in the poses' order, as a batch takes them.
    SctGroupCorners group(*model.m);
    for (std::size_t first = 0; first < poses.size(); first += SctGroupCorners::kSize) {
        const std::size_t n = std::min(SctGroupCorners::kSize, poses.size() - first);
        group.locate(n, &six[6 * first], nullptr);
        for (std::size_t j = 0; j < n; ++j) {
            SctBlendCorners fast;
            ASSERT_EQ(group.corners(j, fast), plain_in[first + j]);
            expect_same_corners(fast, plain[first + j], poses[first + j].data());
        }
    }
}

// A thinned model's file keeps the anchors of its walks: the model loaded
// walks from the same samples and corrects to the same bits; a file whose
// anchor is not finite is refused.
TEST(SctThinning, AModelFileKeepsTheAnchors)
{
    OwnedData d = helix(20000, 10);
    VarnholtModelSpec spec{};
    spec.kind = VARNHOLT_MODEL_SCT;
    spec.parameter = 1;
    spec.resolution = 0.5;
    VarnholtModel *built = varnholt_model_build(d.get(), &spec);
    ASSERT_NE(built, nullptr) << varnholt_last_error();
    std::vector<unsigned char> bytes(varnholt_model_encode(built, nullptr, 0));
    ASSERT_EQ(varnholt_model_encode(built, bytes.data(), bytes.size()), bytes.size());
    VarnholtModel *loaded = varnholt_model_decode(bytes.data(), bytes.size());
    ASSERT_NE(loaded, nullptr) << varnholt_last_error();
    const SctTriangulation &a = *varnholt_model_sct(built)->triangulation;
    const SctTriangulation &b = *varnholt_model_sct(loaded)->triangulation;
    ASSERT_GT(a.anchors.size(), 15000u);
    ASSERT_EQ(b.anchors.size(), a.anchors.size());
    for (std::size_t i = 0; i < a.anchors.size(); ++i)
        ASSERT_TRUE(same_bits(a.anchors[i].p, b.anchors[i].p, 3)) << i;

    std::vector<float> poses;
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> u(-12, 32);
    for (int i = 0; i < 3000; ++i) poses.insert(poses.end(), {u(rng) * 0.7f, u(rng) * 0.7f, u(rng), 0.1f, 0.2f, -0.3f});
    const std::size_t n = poses.size() / 6;
    std::vector<float> x(poses.size()), y(poses.size());
    varnholt_model_evaluate_batch(built, n, poses.data(), x.data(), nullptr);
    varnholt_model_evaluate_batch(loaded, n, poses.data(), y.data(), nullptr);
    EXPECT_TRUE(same_bits(x.data(), y.data(), static_cast<std::ptrdiff_t>(x.size())));
    varnholt_model_release(loaded);

    // The anchors' section is the last of the file (a sensor-frame model):
    // its payload is the count and the positions, its checksum after them.
    const std::size_t section = bytes.size() - 4 - (4 + 12 * a.anchors.size()) - 12;
    ASSERT_EQ(std::string(reinterpret_cast<const char *>(&bytes[section]), 4), "ANCH");
    const float not_finite = std::numeric_limits<float>::infinity();
    std::memcpy(&bytes[section + 12 + 4 + 4], &not_finite, 4);
    const unsigned long crc = varnholt::crc32(&bytes[section], bytes.size() - 4 - section);
    for (int k = 0; k < 4; ++k) bytes[bytes.size() - 4 + k] = static_cast<unsigned char>(crc >> (8 * k));
    EXPECT_EQ(varnholt_model_decode(bytes.data(), bytes.size()), nullptr);
    EXPECT_NE(std::string(varnholt_last_error()).find("an anchor is not finite"), std::string::npos)
        << varnholt_last_error();
    varnholt_model_release(built);
}

TEST(SctThinning, TooManyTetrahedraPerPointAreRefusedWithTheReason)
{
    // A helix's samples, unthinned, need more than 100 cells per point.
    OwnedData d = helix(3000, 10);
    SctModel *refused = sct_initialize_resolution(d.get(), 0);
    EXPECT_EQ(refused, nullptr);
    const std::string reason = varnholt_last_error();
    EXPECT_NE(reason.find("refused"), std::string::npos) << reason;
    EXPECT_NE(reason.find("100 tetrahedra per point"), std::string::npos) << reason;
    // Thinned at a coarser resolution it builds.
    Model thinned(sct_initialize_resolution(d.get(), 1.0));
    ASSERT_NE(thinned.m, nullptr);
    EXPECT_EQ(sct_describe(thinned.m, nullptr, nullptr, nullptr), 1);
    // A path in a thin slab passes the bound at each of the default's
    // resolutions, d the last: the default build is refused likewise.
    OwnedData slab = slab_path(5000);
    EXPECT_EQ(sct_initialize(slab.get()), nullptr);
    EXPECT_NE(std::string(varnholt_last_error()).find("100 tetrahedra per point"), std::string::npos);
}

TEST(SctThinning, ResolutionsThatAreNotNumbersAreRefused)
{
    OwnedData d = grid(3, 1.0f);
    for (double h : {NAN, INFINITY, -INFINITY}) {
        EXPECT_EQ(sct_initialize_resolution(d.get(), h), nullptr) << h;
        EXPECT_NE(std::string(varnholt_last_error()).find("not a finite number"), std::string::npos);
    }
    EXPECT_EQ(sct_initialize_resolution(nullptr, 1.0), nullptr);
    EXPECT_EQ(sct_describe_thinning(nullptr, nullptr, nullptr), 0);
}

}  // namespace

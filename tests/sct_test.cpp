// The scattered-data model: tetrahedralization and barycentric weights on
// small sets with known answers, points on faces, edges and vertices, the
// nearest hull face outside, kept and repeated points, sets that span less
// than three dimensions, the half-turn seam, and the fast location and face
// search against the plain scans, single calls against batches and threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "orient/quaternion.h"
#include "owned_data.h"
#include "same_bits.h"
#include "test_support.h"
#include "varnholt.h"

#if defined(VARNHOLT_HAS_SCT)
#include "reference/sct_reference.h"
#include "sct/sct.h"
#include "sct/sct_triangulation.h"

using testing_support::OwnedData;
using namespace varnholt;

namespace {

struct Point {
    float x, y, z;                    // measured position
    float dx = 0, dy = 0, dz = 0;     // offset, measured minus true
    float az = 0, el = 0, rl = 0;     // measured angles
    float taz = 0, tel = 0, trl = 0;  // true angles
};

OwnedData make_data(const std::vector<Point> &points)
{
    OwnedData d(static_cast<int>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Point &p = points[i];
        d.Xm[i] = p.x;
        d.Ym[i] = p.y;
        d.Zm[i] = p.z;
        d.Xt[i] = p.x - p.dx;
        d.Yt[i] = p.y - p.dy;
        d.Zt[i] = p.z - p.dz;
        d.AZm[i] = p.az;
        d.ELm[i] = p.el;
        d.RLm[i] = p.rl;
        d.AZt[i] = p.taz;
        d.ELt[i] = p.tel;
        d.RLt[i] = p.trl;
    }
    return d;
}

struct Model {
    SctModel *m = nullptr;
    explicit Model(const CalibData &data) : m(sct_initialize(&data)) {}
    ~Model() { sct_release(m); }
    Model(const Model &) = delete;
    Model &operator=(const Model &) = delete;
};

using Pose = std::array<float, 6>;

int evaluate(const SctModel *m, const Pose &p, Pose &out)
{
    return sct_evaluate(m, p[0], p[1], p[2], p[3], p[4], p[5], &out[0], &out[1], &out[2], &out[3], &out[4],
                        &out[5]);
}

using testing_support::same_bits;

// An offset field linear in the measured position: barycentric blending
// reproduces it inside a tetrahedron.
Point linear_point(float x, float y, float z)
{
    Point p{x, y, z};
    p.dx = 0.1f * x + 0.02f * y;
    p.dy = -0.05f * z + 0.3f;
    p.dz = 0.01f * x - 0.04f * y + 0.07f * z;
    return p;
}

std::array<double, 3> linear_offset(double x, double y, double z)
{
    return {0.1 * x + 0.02 * y, -0.05 * z + 0.3, 0.01 * x - 0.04 * y + 0.07 * z};
}

// Weight of point k in a located blend (0 when it is not a corner).
float weight_of(const SctBlendCorners &c, int k)
{
    for (int i = 0; i < c.count; ++i)
        if (c.corner[i] == k) return c.weight[i];
    return 0.0f;
}

// Two tetrahedra on the face B C D: A = 0 below it, E = 4 above it.
std::vector<Point> two_tetrahedra()
{
    return {linear_point(0, 0, 0), linear_point(3, 0, 0), linear_point(0, 3, 0), linear_point(0, 0, 3),
            linear_point(3, 3, 3)};
}

std::vector<Point> random_points(int n, unsigned seed, float size)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0, size), a(-3.1f, 3.1f), e(-1.4f, 1.4f), small(-0.05f, 0.05f);
    std::vector<Point> out;
    for (int i = 0; i < n; ++i) {
        Point p = linear_point(u(rng), u(rng), u(rng));
        p.az = a(rng);
        p.el = e(rng);
        p.rl = a(rng);
        p.taz = p.az + small(rng);
        p.tel = p.el + small(rng);
        p.trl = p.rl + small(rng);
        out.push_back(p);
    }
    return out;
}

// Corners of a regular grid: every cube has eight points on one sphere and
// many poses fall on shared faces, edges and vertices.
std::vector<Point> grid_points(int n, float step)
{
    std::vector<Point> out;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                Point p = linear_point(i * step, j * step, k * step);
                p.az = 0.1f * i;
                p.taz = p.az + 0.01f * j;
                p.rl = -0.2f * k;
                p.trl = p.rl;
                out.push_back(p);
            }
    return out;
}

std::vector<Pose> poses_around(float lo, float hi, int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(lo, hi), a(-3.1f, 3.1f), e(-1.4f, 1.4f);
    std::vector<Pose> out;
    for (int i = 0; i < n; ++i) out.push_back({u(rng), u(rng), u(rng), a(rng), e(rng), a(rng)});
    return out;
}

TEST(SctModel, OneTetrahedronGivesTheBarycentricWeights)
{
    OwnedData d = make_data({linear_point(0, 0, 0), linear_point(4, 0, 0), linear_point(0, 4, 0),
                             linear_point(0, 0, 4)});
    Model model(*d.get());
    int points = 0, tetrahedra = 0, faces = 0;
    ASSERT_EQ(sct_describe(model.m, &points, &tetrahedra, &faces), 1);
    EXPECT_EQ(points, 4);
    EXPECT_EQ(tetrahedra, 1);
    EXPECT_EQ(faces, 4);

    struct Case {
        float x, y, z;
        float w[4];
    };
    const Case cases[] = {
        {1, 1, 1, {0.25f, 0.25f, 0.25f, 0.25f}},
        {0.4f, 0.8f, 1.2f, {0.4f, 0.1f, 0.2f, 0.3f}},
        {2, 0, 0, {0.5f, 0.5f, 0, 0}},
        {0, 0, 0, {1, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SctBlendCorners b;
        EXPECT_EQ(sct_blend_corners(*model.m, c.x, c.y, c.z, b), 1);
        ASSERT_EQ(b.count, 4);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(weight_of(b, k), c.w[k], 1e-6) << c.x << " " << c.y << " " << c.z;
    }

    // The linear offset field is reproduced at an inside point.
    Pose out;
    EXPECT_EQ(evaluate(model.m, {0.4f, 0.8f, 1.2f, 0, 0, 0}, out), 1);
    const auto o = linear_offset(0.4, 0.8, 1.2);
    EXPECT_NEAR(out[0], 0.4 - o[0], 1e-6);
    EXPECT_NEAR(out[1], 0.8 - o[1], 1e-6);
    EXPECT_NEAR(out[2], 1.2 - o[2], 1e-6);
}

TEST(SctModel, PointsOnAFaceAnEdgeAndAVertexAreInside)
{
    OwnedData d = make_data(two_tetrahedra());
    Model model(*d.get());
    int tetrahedra = 0;
    ASSERT_EQ(sct_describe(model.m, nullptr, &tetrahedra, nullptr), 1);
    ASSERT_EQ(tetrahedra, 2);
    EXPECT_EQ(model.m->tetrahedra[0], (std::array<int, 4>{0, 1, 2, 3}));
    EXPECT_EQ(model.m->tetrahedra[1], (std::array<int, 4>{1, 2, 3, 4}));

    struct Case {
        const char *what;
        float x, y, z;
        float w[5];
    };
    const Case cases[] = {
        {"shared face", 1, 1, 1, {0, 1 / 3.0f, 1 / 3.0f, 1 / 3.0f, 0}},
        {"shared edge", 1.5f, 1.5f, 0, {0, 0.5f, 0.5f, 0, 0}},
        {"shared vertex", 0, 3, 0, {0, 0, 1, 0, 0}},
        {"hull edge", 1.5f, 0, 0, {0.5f, 0.5f, 0, 0, 0}},
        {"far vertex", 3, 3, 3, {0, 0, 0, 0, 1}},
    };
    for (const Case &c : cases) {
        SctBlendCorners b;
        EXPECT_EQ(sct_blend_corners(*model.m, c.x, c.y, c.z, b), 1) << c.what;
        for (int k = 0; k < 5; ++k) EXPECT_NEAR(weight_of(b, k), c.w[k], 1e-6) << c.what << " corner " << k;
        // Every tetrahedron around holds the point: the lowest-numbered wins.
        EXPECT_EQ(sct_locate(*model.m, c.x, c.y, c.z), sct_locate_reference(*model.m, c.x, c.y, c.z)) << c.what;
    }
    EXPECT_EQ(sct_locate(*model.m, 1, 1, 1), 0);
    EXPECT_EQ(sct_locate(*model.m, 3, 3, 3), 1);

    // At a vertex the weight is exactly 1: the point's own true pose.
    Point c = two_tetrahedra()[2];
    Pose out;
    EXPECT_EQ(evaluate(model.m, {c.x, c.y, c.z, 0, 0, 0}, out), 1);
    EXPECT_FLOAT_EQ(out[0], c.x - c.dx);
    EXPECT_FLOAT_EQ(out[1], c.y - c.dy);
    EXPECT_FLOAT_EQ(out[2], c.z - c.dz);
}

TEST(SctModel, OutsideTakesTheNearestFaceClampedToIt)
{
    // The cube [0, 2]^3: outside each side the correction is the blend at
    // the closest point of the hull, with the inside flag 0.
    std::vector<Point> cube;
    for (int i = 0; i < 8; ++i) cube.push_back(linear_point(2.0f * (i & 1), 2.0f * ((i >> 1) & 1), 2.0f * (i >> 2)));
    OwnedData d = make_data(cube);
    Model model(*d.get());
    ASSERT_EQ(sct_describe(model.m, nullptr, nullptr, nullptr), 1);

    struct Case {
        float x, y, z;     // outside
        float cx, cy, cz;  // its closest hull point
    };
    const Case cases[] = {
        {-5, 0.5f, 1.5f, 0, 0.5f, 1.5f},
        {7, 1.5f, 0.5f, 2, 1.5f, 0.5f},
        {0.5f, -3, 0.7f, 0.5f, 0, 0.7f},
        {1.2f, 9, 0.4f, 1.2f, 2, 0.4f},
        {0.3f, 1.1f, -2, 0.3f, 1.1f, 0},
        {1.7f, 0.2f, 4, 1.7f, 0.2f, 2},
        {-1, -1, 1, 0, 0, 1},
        {5, 6, 7, 2, 2, 2},
        {-3, -4, -5, 0, 0, 0},
    };
    for (const Case &c : cases) {
        Pose out;
        EXPECT_EQ(evaluate(model.m, {c.x, c.y, c.z, 0, 0, 0}, out), 0);
        const auto o = linear_offset(c.cx, c.cy, c.cz);
        EXPECT_NEAR(out[0], c.x - o[0], 1e-5) << c.x << " " << c.y << " " << c.z;
        EXPECT_NEAR(out[1], c.y - o[1], 1e-5) << c.x << " " << c.y << " " << c.z;
        EXPECT_NEAR(out[2], c.z - o[2], 1e-5) << c.x << " " << c.y << " " << c.z;
        SctBlendCorners b;
        EXPECT_EQ(sct_blend_corners(*model.m, c.x, c.y, c.z, b), 0);
        EXPECT_EQ(b.count, 3);
        for (int k = 0; k < 3; ++k) EXPECT_GE(b.weight[k], 0.0f);
    }
}

TEST(SctModel, RepeatedPointsAreKeptOnceTheFirst)
{
    // The largest coordinate, 3.3 (a true position), meets the tolerance
    // 0.01 at the scale 4, so here it is 0.0025 wide.
    std::vector<Point> points = two_tetrahedra();
    Point again = points[1];
    again.x += 0.009f / 4;
    again.dx = 5;  // a different correction that must not be used
    points.insert(points.begin() + 2, again);
    Point apart = points[0];
    apart.z += 0.0101f / 4;  // beyond the tolerance on one axis: kept
    points.push_back(apart);
    OwnedData d = make_data(points);
    Model model(*d.get());
    int kept = 0;
    sct_describe(model.m, &kept, nullptr, nullptr);
    EXPECT_EQ(kept, 6);
    EXPECT_EQ(model.m->points.source, (std::vector<int>{0, 1, 3, 4, 5, 6}));
    Pose out;
    sct_evaluate(model.m, 3, 0, 0, 0, 0, 0, &out[0], &out[1], &out[2], &out[3], &out[4], &out[5]);
    EXPECT_FLOAT_EQ(out[0], 3 - two_tetrahedra()[1].dx);

    // The hashed search keeps exactly what the plain scan keeps, also in
    // clusters where many points lie within the tolerance of each other.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0, 0.05f);
    std::vector<Point> cluster;
    for (int i = 0; i < 3000; ++i) cluster.push_back(linear_point(u(rng), u(rng), u(rng) * 40));
    cluster.push_back(linear_point(1e30f, 0, 0));
    cluster.push_back(linear_point(1e30f, 0.001f, 0));
    OwnedData c = make_data(cluster);
    SctPoints fast, plain;
    sct_keep_points(c.get(), fast);
    sct_keep_points_reference(c.get(), plain);
    EXPECT_EQ(fast.source, plain.source);
    EXPECT_GT(fast.size(), 10u);
}

// The buckets searched around each point (its own and the neighbours on
// the side of its half) miss no repeat: pairs at 0.0099 to 0.0101 of each
// other, either side of bucket edges and midpoints, at magnitudes up to
// where the search takes both neighbours (2^40 buckets), each set against
// the plain scan.
TEST(SctModel, RepeatsNearTheBucketsEdgesAreFound)
{
    std::mt19937 rng(8);
    std::uniform_real_distribution<double> where(-0.03, 0.03);
    const double gaps[] = {0.0099, 0.00999, 0.01, 0.01001, 0.0101};
    for (double bucket : {0.0, 7.0, 400.0, 1e5, 1e9, 1e12, 2e12, 1e14}) {
        std::vector<Point> points = {linear_point(9, 9, 9)};  // the scale 1
        for (int i = 0; i < 1500; ++i) {
            const double edge = (bucket + (i % 2 ? 0.5 : 0.0)) * 0.02 + where(rng) * 0.02;
            const double gap = gaps[rng() % 5];
            const float a = static_cast<float>(edge), b = static_cast<float>(edge + (rng() % 2 ? gap : -gap));
            const float y = static_cast<float>(i % 7) * 0.3f, z = static_cast<float>(i % 11) * 0.3f;
            points.push_back(linear_point(a, y, z));
            points.push_back(i % 3 == 0 ? linear_point(y, a, z) : linear_point(b, y, z));
            if (i % 5 == 0) points.push_back(linear_point(y, z, b));
        }
        OwnedData d = make_data(points);
        SctPoints fast, plain;
        sct_keep_points(d.get(), fast);
        sct_keep_points_reference(d.get(), plain);
        EXPECT_EQ(fast.source, plain.source) << "near bucket " << bucket;
        EXPECT_LT(fast.size(), points.size()) << "near bucket " << bucket;
    }
}

TEST(SctModel, UnusablePointsAreLeftOut)
{
    std::vector<Point> points = two_tetrahedra();
    Point bad = linear_point(1, 1, 0.5f);
    bad.x = NAN;
    points.push_back(bad);
    Point overflow = linear_point(1, 0.5f, 1);
    overflow.dx = INFINITY;
    points.push_back(overflow);
    OwnedData d = make_data(points);
    Model model(*d.get());
    int kept = 0;
    sct_describe(model.m, &kept, nullptr, nullptr);
    EXPECT_EQ(kept, 5);
}

TEST(SctModel, SetsBelowThreeDimensionsGiveBackTheMeasuredPose)
{
    const std::vector<std::vector<Point>> sets = {
        {},
        {linear_point(0, 0, 0), linear_point(1, 0, 0), linear_point(0, 1, 0)},
        {linear_point(0, 0, 0), linear_point(1, 0, 0), linear_point(0, 1, 0), linear_point(1, 1, 0),
         linear_point(5, 3, 0)},                                                                       // coplanar
        {linear_point(0, 0, 0), linear_point(1, 1, 1), linear_point(2, 2, 2), linear_point(3, 3, 3)},  // collinear
        {linear_point(1, 1, 1), linear_point(1, 1, 1.001f), linear_point(1.001f, 1, 1), linear_point(1, 1.001f, 1)},
    };
    for (std::size_t s = 0; s < sets.size(); ++s) {
        OwnedData d = make_data(sets[s]);
        Model model(*d.get());
        ASSERT_NE(model.m, nullptr);
        int tetrahedra = -1;
        EXPECT_EQ(sct_describe(model.m, nullptr, &tetrahedra, nullptr), 0) << "set " << s;
        EXPECT_EQ(tetrahedra, 0);
        Pose out;
        EXPECT_EQ(evaluate(model.m, {0.5f, 0.25f, 0, 0.3f, -0.4f, 1.1f}, out), 0);
        const EulerAngles a = quat_to_euler(quat_from_euler({0.3f, -0.4f, 1.1f}));
        EXPECT_TRUE(same_bits(out, {0.5f, 0.25f, 0, a.az, a.el, a.rl})) << "set " << s;
    }
    EXPECT_EQ(sct_initialize(nullptr), nullptr);
    EXPECT_EQ(sct_describe(nullptr, nullptr, nullptr, nullptr), 0);
    sct_release(nullptr);
}

TEST(SctModel, CorrectionsAcrossTheHalfTurnDoNotCancel)
{
    // Corrections of +179.9 and -179.9 degrees about x are 0.2 degrees apart;
    // their quaternions have opposite signs and would cancel unaligned.
    std::vector<Point> points = two_tetrahedra();
    const float turn = 179.9f * 3.14159265f / 180.0f;
    for (std::size_t i = 0; i < points.size(); ++i) points[i].taz = i % 2 == 0 ? turn : -turn;
    OwnedData d = make_data(points);
    Model model(*d.get());
    // Midway between corners 1 and 2 (+ and -): the blended correction is a
    // half turn, so the corrected azimuth of a zero measurement is about pi.
    Pose out;
    EXPECT_EQ(evaluate(model.m, {1.5f, 1.5f, 0, 0, 0, 0}, out), 1);
    EXPECT_NEAR(std::fabs(out[3]), 3.14159265, 0.01);
    EXPECT_NEAR(out[4], 0, 1e-3);
    EXPECT_NEAR(std::fabs(out[5]) < 1.5f ? out[5] : 0.0f, 0, 1e-3);
}

TEST(SctModel, FastSearchesEqualThePlainScansBitForBit)
{
    // A grid (degenerate spheres, poses on its faces, edges and vertices)
    // and a random set, with poses inside, on the lattice and outside.
    std::vector<std::vector<Point>> sets = {grid_points(5, 2.0f), random_points(400, 11, 10.0f)};
    for (std::size_t s = 0; s < sets.size(); ++s) {
        OwnedData d = make_data(sets[s]);
        Model model(*d.get());
        ASSERT_EQ(sct_describe(model.m, nullptr, nullptr, nullptr), 1);
        std::vector<Pose> poses = poses_around(-4, 14, 1500, 3 + static_cast<unsigned>(s));
        for (float a = -2; a <= 10; a += 1)
            for (float b = -2; b <= 10; b += 1)
                for (float c = -2; c <= 10; c += 2) poses.push_back({a, b, c, 0.5f, 0.1f, -0.2f});
        // Far away the distances to several hull faces round alike: the
        // tree's pruning must not skip the lowest-numbered of them.
        for (float far : {1e20f, 3.9e33f, -6.3e34f})
            for (int axis = 0; axis < 3; ++axis) {
                Pose p = {4, 4, 4, 0, 0, 0};
                p[axis] = far;
                p[(axis + 1) % 3] = far / 16;
                poses.push_back(p);
            }
        for (const Pose &p : poses) {
            SctBlendCorners fast, plain;
            const int fi = sct_blend_corners(*model.m, p[0], p[1], p[2], fast);
            const int pi = sct_blend_corners_reference(*model.m, p[0], p[1], p[2], plain);
            ASSERT_EQ(fi, pi) << p[0] << " " << p[1] << " " << p[2];
            ASSERT_EQ(fast.count, plain.count);
            for (int k = 0; k < fast.count; ++k) {
                ASSERT_EQ(fast.corner[k], plain.corner[k]);
                ASSERT_TRUE(testing_support::same_bits(fast.weight[k], plain.weight[k]));
            }
        }
    }
}

TEST(SctModel, TheTetrahedraDoNotDependOnTheOrderOfThePoints)
{
    std::vector<Point> points = grid_points(4, 1.0f);
    std::vector<Point> shuffled = points;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
    auto tetrahedra = [](const std::vector<Point> &set) {
        OwnedData d = make_data(set);
        Model model(*d.get());
        std::set<std::array<std::array<float, 3>, 4>> out;
        for (const auto &t : model.m->tetrahedra) {
            std::array<std::array<float, 3>, 4> corners;
            for (int k = 0; k < 4; ++k)
                corners[k] = {model.m->points.mx[t[k]], model.m->points.my[t[k]], model.m->points.mz[t[k]]};
            std::sort(corners.begin(), corners.end());
            out.insert(corners);
        }
        return out;
    };
    EXPECT_EQ(tetrahedra(points), tetrahedra(shuffled));
}

TEST(SctModel, BatchAndThreadsGiveTheSingleResultsBitForBit)
{
    OwnedData d = make_data(random_points(2000, 21, 100.0f));
    Model model(*d.get());
    std::vector<Pose> poses = poses_around(-30, 130, 4000, 9);
    // At the calibration points themselves the location takes its vertex path.
    for (int i = 0; i < 2000; i += 3) poses.push_back({d.Xm[i], d.Ym[i], d.Zm[i], 0.1f, 0.2f, 0.3f});
    poses.push_back({1e30f, -1e30f, 3e38f, 100, -100, 1e20f});
    poses.push_back({NAN, 0, 0, 0, 0, 0});
    std::vector<Pose> single(poses.size());
    std::vector<int> flags(poses.size());
    for (std::size_t i = 0; i < poses.size(); ++i) flags[i] = evaluate(model.m, poses[i], single[i]);
    for (std::size_t i = 0; i + 1 < poses.size(); ++i)
        for (float v : single[i]) ASSERT_FALSE(std::isnan(v)) << "pose " << i;

    std::vector<float> flat(poses.size() * 6), corrected(flat.size());
    std::memcpy(flat.data(), poses.data(), flat.size() * sizeof(float));
    std::vector<int> inside(poses.size(), -1);
    const std::size_t in = sct_evaluate_batch(model.m, poses.size(), flat.data(), corrected.data(), inside.data());
    EXPECT_EQ(in, static_cast<std::size_t>(std::count(flags.begin(), flags.end(), 1)));
    EXPECT_GT(in, 500u);
    EXPECT_LT(in, poses.size() - 500);
    EXPECT_EQ(inside, flags);
    EXPECT_TRUE(testing_support::same_bits(corrected.data(), single.front().data(), corrected.size()));
    sct_evaluate_batch(model.m, poses.size(), flat.data(), flat.data(), nullptr);  // in place
    EXPECT_TRUE(testing_support::same_bits(flat.data(), single.front().data(), flat.size()));

    std::vector<std::vector<Pose>> results(8, std::vector<Pose>(poses.size()));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (std::size_t k = 0; k < poses.size(); ++k) {
                const std::size_t i = (k + static_cast<std::size_t>(t) * 500) % poses.size();
                evaluate(model.m, poses[i], results[t][i]);
            }
        });
    for (auto &t : threads) t.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_TRUE(testing_support::same_bits(results[t].data(), single.data(), single.size())) << "thread " << t;
}

// Four calibration points (one tetrahedron) and poses inside and outside its
// hull, with the corrections computed independently from the rules of the
// header, every float rounding spelled out (tests/data/sct/blend_table.py
// prints the tables): every result to the bit, also through the batch. A
// compiler that keeps a running sum of the blend in double across corners,
// instead of rounding it to float at each, shows in the last bits.
TEST(SctModel, BlendTableToTheBit)
{
    // true x y z az el rl, measured x y z az el rl
    const float points[][12] = {
        {0x1.333334p-2f, -0x1.b33334p+0f, 0x1.19999ap+1f, 0x1.c28f5cp-4f, -0x1.99999ap-5f, 0x1.3d70a4p-2f, 0x1.a3d70ap-2f, -0x1.851eb8p+0f, 0x1.08f5c2p+1f, 0x1.eb851ep-4f, -0x1.47ae14p-5f, 0x1.28f5c2p-2f},
        {0x1.433334p+3f, 0x1.99999ap-2f, 0x1.e66666p+0f, -0x1.733334p+1f, 0x1.ae147ap-3f, 0x1.4cccccp+0f, 0x1.4bd70ap+3f, 0x1.d70a3ep-3f, 0x1.147ae2p+1f, -0x1.6f5c28p+1f, 0x1.99999ap-3f, 0x1.547ae2p+0f},
        {0x1.333334p+0f, 0x1.39999ap+3f, 0x1.8cccccp+1f, 0x1.866666p+1f, -0x1.333334p-1f, -0x1.19999ap+1f, 0x1.0cccccp+0f, 0x1.43851ep+3f, 0x1.70a3d8p+1f, -0x1.8f5c28p+1f, -0x1.23d70ap-1f, -0x1.15c29p+1f},
        {0x1.4p+1f, 0x1.19999ap+0f, 0x1.766666p+3f, 0x1.666666p-1f, 0x1.19999ap+0f, -0x1.99999ap-2f, 0x1.628f5cp+1f, 0x1.b851ecp-1f, 0x1.7dc29p+3f, 0x1.7ae148p-1f, 0x1.147ae2p+0f, -0x1.70a3d8p-2f},
    };
    struct Row {
        Pose pose, corrected;
        int inside;
    };
    const Row rows[] = {
        {{0x1.d33332p+1f, 0x1.35c28ep+1f, 0x1.30a3d8p+2f, 0x1.333334p-2f, -0x1.99999ap-3f, 0x1.99999ap-4f}, {0x1.c33334p+1f, 0x1.333332p+1f, 0x1.2e6666p+2f, 0x1.058b0ep-2f, -0x1.95deeep-3f, 0x1.d313bap-4f}, 1},
        {{0x1.b4bc6ap+0f, 0x1.cac078p-5f, 0x1.92b02p+1f, -0x1.666666p+1f, 0x1.99999ap-2f, 0x1.733334p+1f}, {0x1.970a3ep+0f, -0x1.eb852cp-5f, 0x1.9ae146p+1f, -0x1.6a1d38p+1f, 0x1.a1b9aep-2f, 0x1.70f96cp+1f}, 1},
        {{0x1.ac8b44p+2f, 0x1.91a9fcp+1f, 0x1.6e147cp+1f, 0x1.e66666p+0f, -0x1.333334p+0f, -0x1.666666p-1f}, {0x1.a3d70cp+2f, 0x1.933334p+1f, 0x1.61eb84p+1f, 0x1.d94068p+0f, -0x1.3a1ef6p+0f, -0x1.67cedp-1f}, 1},
        {{0x1.fb22dp+1f, 0x1.0a43fep+2f, 0x1.06ae7ep+2f, 0x1.8cccccp+1f, 0x1.99999ap-5f, -0x1.8cccccp+1f}, {0x1.f147aep+1f, 0x1.066666p+2f, 0x1.06354p+2f, 0x1.84c23ap+1f, 0x1.36df52p-5f, -0x1.8ef8cep+1f}, 1},
        {{0x1.1f2e48p+1f, 0x1.d5e9ep+0f, 0x1.9e147cp+2f, 0x1.333334p-2f, -0x1.99999ap-3f, 0x1.99999ap-4f}, {0x1.0d2f1ap+1f, 0x1.d60418p+0f, 0x1.9bd70ap+2f, 0x1.12bbdap-2f, -0x1.926cdp-3f, 0x1.a677d2p-4f}, 1},
        {{0x1.6eb1c4p+1f, 0x1.418938p+0f, 0x1.5f9726p+3f, -0x1.666666p+1f, 0x1.99999ap-2f, 0x1.733334p+1f}, {0x1.4f3b64p+1f, 0x1.753f7ep+0f, 0x1.5926eap+3f, -0x1.66d79p+1f, 0x1.8e85ccp-2f, 0x1.75ddc2p+1f}, 1},
        {{0x1.42b02p+2f, -0x1.0624ep-5f, 0x1.526e98p+1f, 0x1.e66666p+0f, -0x1.333334p+0f, -0x1.666666p-1f}, {0x1.375c2ap+2f, -0x1.47ae1ap-5f, 0x1.4ae148p+1f, 0x1.e7dfep+0f, -0x1.389bcap+0f, -0x1.75584cp-1f}, 1},
        {{0x1.19fbe8p+2f, 0x1.1eb852p+0f, 0x1.87cedap+2f, 0x1.8cccccp+1f, 0x1.99999ap-5f, -0x1.8cccccp+1f}, {0x1.0d70a6p+2f, 0x1.333334p+0f, 0x1.8p+2f, 0x1.89b9a4p+1f, 0x1.882644p-5f, -0x1.8d759ap+1f}, 1},
        {{0x1.766cf4p+1f, 0x1.732616p+1f, 0x1.9f2e4ap+1f, 0x1.333334p-2f, -0x1.99999ap-3f, 0x1.99999ap-4f}, {0x1.6d2f1cp+1f, 0x1.64dd2ep+1f, 0x1.a4fdf4p+1f, 0x1.f3d4b6p-3f, -0x1.97e27ep-3f, 0x1.f33956p-4f}, 1},
        {{0x1.94c986p+2f, 0x1.02b6aep+0f, 0x1.429fcp+2f, -0x1.666666p+1f, 0x1.99999ap-2f, 0x1.733334p+1f}, {0x1.86c8b6p+2f, 0x1.1fbe78p+0f, 0x1.37be78p+2f, -0x1.6a48fcp+1f, 0x1.9ca016p-2f, 0x1.717c12p+1f}, 1},
        {{0x1.ced916p-1f, 0x1.54154cp+1f, 0x1.53573ep+1f, 0x1.e66666p+0f, -0x1.333334p+0f, -0x1.666666p-1f}, {0x1.c10626p-1f, 0x1.39ba5ep+1f, 0x1.65a1cap+1f, 0x1.d9f4bp+0f, -0x1.38e426p+0f, -0x1.67f828p-1f}, 1},
        {{0x1.570a3cp+1f, 0x1.b5096ap+2f, 0x1.9d2546p+1f, 0x1.8cccccp+1f, 0x1.99999ap-5f, -0x1.8cccccp+1f}, {0x1.5ae148p+1f, 0x1.a947aep+2f, 0x1.aa5e34p+1f, 0x1.80bccap+1f, 0x1.dcf404p-6f, -0x1.8f8d2cp+1f}, 1},
        {{-0x1.8p+1f, -0x1p+2f, 0x1p+0f, 0x1.99999ap-3f, -0x1.99999ap-4f, 0x1.99999ap-2f}, {-0x1.8e147ap+1f, -0x1.0b852p+2f, 0x1.2147bp+0f, 0x1.82cde2p-3f, -0x1.c8eccp-4f, 0x1.ad4acep-2f}, 0},
        {{0x1.9p+3f, 0x1.8p+2f, 0x1p+1f, 0x1.99999ap-3f, -0x1.99999ap-4f, 0x1.99999ap-2f}, {0x1.8a0d12p+3f, 0x1.84baa4p+2f, 0x1.d60b3p+0f, 0x1.370546p-3f, -0x1.9ebcd8p-4f, 0x1.b8b414p-2f}, 0},
        {{0x1p+2f, 0x1p+2f, 0x1.8p+3f, 0x1.99999ap-3f, -0x1.99999ap-4f, 0x1.99999ap-2f}, {0x1.e5bc2cp+1f, 0x1.09edc2p+2f, 0x1.7adca4p+3f, 0x1.6c216ap-3f, -0x1.6f574ep-4f, 0x1.87d62ap-2f}, 0},
        {{0x1.4p+2f, -0x1.8p+1f, 0x1.8p+2f, 0x1.99999ap-3f, -0x1.99999ap-4f, 0x1.99999ap-2f}, {0x1.321d78p+2f, -0x1.7611a4p+1f, 0x1.78489ep+2f, 0x1.7e88ccp-3f, -0x1.a93a48p-4f, 0x1.a147dcp-2f}, 0},
    };
    OwnedData d;
    for (const auto &p : points) d.add({p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11]});
    Model model(*d.get());
    ASSERT_NE(model.m, nullptr);
    int tetrahedra = 0;
    ASSERT_EQ(sct_describe(model.m, nullptr, &tetrahedra, nullptr), 1);
    ASSERT_EQ(tetrahedra, 1);
    std::vector<float> batch;
    for (const Row &r : rows) batch.insert(batch.end(), r.pose.begin(), r.pose.end());
    std::vector<int> flags(std::size(rows));
    sct_evaluate_batch(model.m, std::size(rows), batch.data(), batch.data(), flags.data());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        Pose out;
        EXPECT_EQ(evaluate(model.m, rows[i].pose, out), rows[i].inside) << "pose " << i;
        for (int k = 0; k < 6; ++k) {
            EXPECT_TRUE(same_bits(out[k], rows[i].corrected[k])) << "pose " << i << " value " << k << ": " << out[k]
                                                                 << " instead of " << rows[i].corrected[k];
        }
        EXPECT_TRUE(same_bits(&batch[6 * i], out.data(), 6)) << "pose " << i;
        EXPECT_EQ(flags[i], rows[i].inside) << "pose " << i;
    }
}

// The batch takes the poses leaf by leaf of its start tree and locates
// them a group at a time, several walks under way at once, each from the
// cell its lane ended in; the cells and points are stored in a spatial
// order. None of it may change a bit: every pose's results and
// flag must be those of the plain scans' corners blended, on data where the
// location meets its ties (a grid: poses on lattice points, edges, faces,
// on the hull and outside it), a random set, and streams that creep along
// lattice lines, jump across the model and out of it, and hold not-a-numbers
// and infinities.
TEST(SctModel, BatchStreamsEqualThePlainScansBitForBit)
{
    struct Set {
        const char *name;
        std::vector<Point> points;
        float scale;  // of the poses, laid out for a grid of step 2
    };
    // The grid of step 0.3 rounds its weights differently in each
    // tetrahedron around a tie, so a wrong one shows in the results.
    // Points on a helix: a hull well inside the bounding box, so that many
    // poses lie between the two, where the face search starts from the
    // face the walk left by.
    std::vector<Point> helix;
    for (int i = 0; i < 400; ++i) {
        const double t = 0.05 * i;
        Point p = linear_point(static_cast<float>(5 + 4 * std::cos(3 * t)), static_cast<float>(5 + 4 * std::sin(3 * t)),
                               static_cast<float>(t / 2));
        p.az = static_cast<float>(std::sin(t));
        p.taz = p.az + 0.01f;
        p.el = static_cast<float>(0.5 * std::cos(t));
        p.tel = p.el - 0.02f;
        helix.push_back(p);
    }
    const Set sets[] = {{"grid", grid_points(6, 2.0f), 1.0f},
                        {"grid of step 0.3", grid_points(6, 0.3f), 0.15f},
                        {"random", random_points(600, 5, 10.0f), 1.0f},
                        {"helix", helix, 1.0f}};
    for (const Set &set : sets) {
        OwnedData d = make_data(set.points);
        Model model(*d.get());
        ASSERT_EQ(sct_describe(model.m, nullptr, nullptr, nullptr), 1) << set.name;
        std::vector<Pose> poses;
        // Creeping along lattice lines through vertices, edge midpoints and
        // face centres, out past the hull and back.
        const float c = 4 * set.scale;
        for (float i = -4; i <= 24; i += 1)
            for (float j = -2; j <= 12; j += 1) {
                const float a = i * set.scale, b = j * set.scale;
                poses.push_back({a, b, c, 0.1f, 0.2f, 0.3f});
                poses.push_back({b, c, a, -0.3f, 0.1f, 2.9f});
                poses.push_back({c, a, b, 3.1f, -1.2f, -3.0f});
            }
        // Jumps: each pose far from the one before, inside and out.
        const std::vector<Pose> random = poses_around(-3 * set.scale, 13 * set.scale, 800, 17);
        for (std::size_t i = 0; i < random.size(); ++i) {
            poses.push_back(random[i]);
            if (i % 7 == 0) poses.push_back({1e30f, 5, -1e30f, 0, 0, 0});
            if (i % 11 == 0) poses.push_back({NAN, c, c, 0.1f, 0.2f, 0.3f});
            if (i % 13 == 0) poses.push_back({c, INFINITY, c, 0.1f, 0.2f, 0.3f});
            if (i % 17 == 0) poses.push_back({c, c, c, NAN, 0.2f, 0.3f});
            // The calibration points themselves: the vertex tie.
            if (i % 3 == 0) {
                const Point &p = set.points[(i * 7) % set.points.size()];
                poses.push_back({p.x, p.y, p.z, 0.5f, 0.1f, -0.2f});
            }
        }
        // The corners and weights themselves, located a group at a time in
        // the poses' order, each walk from the cell its lane ended in.
        SctGroupCorners group(*model.m);
        for (std::size_t first = 0; first < poses.size(); first += SctGroupCorners::kSize) {
            const std::size_t n = std::min(SctGroupCorners::kSize, poses.size() - first);
            group.locate(n, poses[first].data(), nullptr);
            for (std::size_t j = 0; j < n; ++j) {
                const Pose &p = poses[first + j];
                SctBlendCorners fast, plain;
                ASSERT_EQ(group.corners(j, fast), sct_blend_corners_reference(*model.m, p[0], p[1], p[2], plain))
                    << set.name << ": " << p[0] << " " << p[1] << " " << p[2];
                ASSERT_EQ(fast.count, plain.count);
                for (int k = 0; k < fast.count; ++k) {
                    ASSERT_EQ(fast.corner[k], plain.corner[k]) << set.name << ": " << p[0] << " " << p[1] << " " << p[2];
                    ASSERT_TRUE(same_bits(fast.weight[k], plain.weight[k]));
                }
            }
        }
        for (int frame : {VARNHOLT_FRAME_SENSOR, VARNHOLT_FRAME_WORLD}) {
            std::vector<float> plain(6 * poses.size());
            std::vector<int> plain_flags(poses.size());
            for (std::size_t i = 0; i < poses.size(); ++i) {
                SctBlendCorners corners;
                const Pose &p = poses[i];
                plain_flags[i] = sct_blend_corners_reference(*model.m, p[0], p[1], p[2], corners);
                sct_apply(*model.m, corners, p.data(), &plain[6 * i], frame);
            }
            // The whole stream, and short batches that stay in the given
            // order (below the size at which the batch sorts its poses), or
            // are sorted and end in a part of a group of walks.
            for (std::size_t block : {poses.size(), std::size_t{100}, std::size_t{300}, std::size_t{1}}) {
                std::vector<float> out(plain.size());
                std::vector<int> flags(poses.size(), -1);
                for (std::size_t first = 0; first < poses.size(); first += block) {
                    const std::size_t n = std::min(block, poses.size() - first);
                    sct_correct_batch(*model.m, frame, n, poses[first].data(), &out[6 * first], &flags[first]);
                }
                EXPECT_EQ(flags, plain_flags) << set.name << " frame " << frame << " blocks of " << block;
                EXPECT_TRUE(same_bits(out.data(), plain.data(), out.size()))
                    << set.name << " frame " << frame << " blocks of " << block;
            }
            // In place, and in a random order of the poses, where
            // consecutive poses lie far apart.
            {
                std::vector<float> out(6 * poses.size());
                for (std::size_t i = 0; i < poses.size(); ++i) std::copy(poses[i].begin(), poses[i].end(), &out[6 * i]);
                std::vector<int> flags(poses.size(), -1);
                sct_correct_batch(*model.m, frame, poses.size(), out.data(), out.data(), flags.data());
                EXPECT_EQ(flags, plain_flags) << set.name << " frame " << frame << " in place";
                EXPECT_TRUE(same_bits(out.data(), plain.data(), out.size())) << set.name << " frame " << frame << " in place";
                std::vector<std::size_t> shuffled(poses.size());
                for (std::size_t i = 0; i < shuffled.size(); ++i) shuffled[i] = i;
                std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(23));
                std::vector<float> in(6 * poses.size()), expected(6 * poses.size());
                std::vector<int> expected_flags(poses.size());
                for (std::size_t i = 0; i < poses.size(); ++i) {
                    std::copy(poses[shuffled[i]].begin(), poses[shuffled[i]].end(), &in[6 * i]);
                    std::copy(&plain[6 * shuffled[i]], &plain[6 * shuffled[i]] + 6, &expected[6 * i]);
                    expected_flags[i] = plain_flags[shuffled[i]];
                }
                sct_correct_batch(*model.m, frame, poses.size(), in.data(), out.data(), flags.data());
                EXPECT_EQ(flags, expected_flags) << set.name << " frame " << frame << " shuffled";
                EXPECT_TRUE(same_bits(out.data(), expected.data(), out.size()))
                    << set.name << " frame " << frame << " shuffled";
            }
            // One order for the whole batch, its places taken in three
            // ranges on three threads at once, in place.
            {
                const SctBatchOrder order = sct_batch_order(*model.m, poses.size(), poses[0].data());
                ASSERT_EQ(order.order.size(), poses.size()) << set.name;
                std::vector<std::size_t> sorted(order.order.begin(), order.order.end());
                std::sort(sorted.begin(), sorted.end());
                for (std::size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], i) << set.name;
                std::vector<float> out(6 * poses.size());
                for (std::size_t i = 0; i < poses.size(); ++i) std::copy(poses[i].begin(), poses[i].end(), &out[6 * i]);
                std::vector<int> flags(poses.size(), -1);
                const std::size_t cut[4] = {0, poses.size() / 3, poses.size() / 3 + 1, poses.size()};
                std::vector<std::thread> threads;
                for (int r = 0; r < 3; ++r)
                    threads.emplace_back([&, r] {
                        sct_correct_ordered(*model.m, frame, order, cut[r], cut[r + 1], out.data(), out.data(),
                                            flags.data());
                    });
                for (std::thread &t : threads) t.join();
                EXPECT_EQ(flags, plain_flags) << set.name << " frame " << frame << " in ranges of one order";
                EXPECT_TRUE(same_bits(out.data(), plain.data(), out.size()))
                    << set.name << " frame " << frame << " in ranges of one order";
            }
            if (frame != VARNHOLT_FRAME_SENSOR) continue;
            std::vector<float> out(plain.size());
            std::vector<int> flags(poses.size(), -1);
            sct_evaluate_batch(model.m, poses.size(), poses[0].data(), out.data(), flags.data());
            EXPECT_EQ(flags, plain_flags) << set.name;
            EXPECT_TRUE(same_bits(out.data(), plain.data(), out.size())) << set.name;
            for (std::size_t i = 0; i < poses.size(); ++i) {
                Pose single;
                ASSERT_EQ(evaluate(model.m, poses[i], single), plain_flags[i]) << set.name << " pose " << i;
                ASSERT_TRUE(same_bits(single.data(), &plain[6 * i], 6)) << set.name << " pose " << i;
            }
        }
    }
}

// The face search outside the hull by its lattice of cells, and through it
// sct_nearest_face and sct_nearest_face_from, against the plain scan over
// every face, the face and its squared distance to the bit: on hulls with
// coplanar faces (a grid: poses above the middle of a square lie exactly as
// far from both of its triangles), points on a sphere (every point on the
// hull, neighbouring faces almost in one plane), a slab a thousandth as thick
// as it is wide, a set far from the origin for its size, and sets of tiny
// and huge magnitude; the poses above faces, edges and corners at distances
// from nothing to beyond the lattice, and random ones around the hull.
TEST(SctModel, TheFaceLatticeEqualsThePlainScanBitForBit)
{
    struct Set {
        const char *name;
        std::vector<Point> points;
    };
    auto scaled = [](std::vector<Point> points, float scale, float shift) {
        for (Point &p : points) {
            p.x = p.x * scale + shift;
            p.y = p.y * scale + shift;
            p.z = p.z * scale + shift;
            p.dx *= scale;
            p.dy *= scale;
            p.dz *= scale;
        }
        return points;
    };
    std::vector<Point> sphere, slab;
    {
        std::mt19937 rng(31);
        std::normal_distribution<double> g(0, 1);
        std::uniform_real_distribution<float> u(0, 100), thin(0, 0.1f);
        for (int i = 0; i < 200; ++i) {
            const double v[3] = {g(rng), g(rng), g(rng)};
            const double r = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            sphere.push_back(linear_point(static_cast<float>(50 + 40 * v[0] / r), static_cast<float>(50 + 40 * v[1] / r),
                                          static_cast<float>(50 + 40 * v[2] / r)));
            slab.push_back(linear_point(u(rng), u(rng), thin(rng)));
        }
    }
    const Set sets[] = {{"grid", grid_points(5, 2.0f)},
                        {"random", random_points(400, 41, 10.0f)},
                        {"sphere", sphere},
                        {"slab", slab},
                        {"far from the origin", scaled(random_points(300, 43, 10.0f), 1.0f, 1e5f)},
                        {"tiny", scaled(random_points(300, 47, 10.0f), 1e-17f, 0.0f)},
                        {"huge", scaled(random_points(300, 53, 10.0f), 1e30f, 0.0f)}};
    for (const Set &set : sets) {
        OwnedData d = make_data(set.points);
        Model model(*d.get());
        ASSERT_EQ(sct_describe(model.m, nullptr, nullptr, nullptr), 1) << set.name;
        const SctModel &m = *model.m;
        ASSERT_GT(m.hull.cells.per_axis, 0) << set.name;
        double lo[3], hi[3], centre[3], width = 0;
        for (int a = 0; a < 3; ++a) {
            lo[a] = m.lo[a];
            hi[a] = m.hi[a];
            centre[a] = (lo[a] + hi[a]) / 2;
            width = std::max(width, hi[a] - lo[a]);
        }
        std::vector<std::array<double, 3>> at;
        auto add = [&](const double base[3], const double dir[3], double t) {
            at.push_back({base[0] + t * dir[0], base[1] + t * dir[1], base[2] + t * dir[2]});
        };
        for (const auto &face : m.faces) {
            double c[3][3];
            for (int k = 0; k < 3; ++k) {
                const std::size_t i = static_cast<std::size_t>(face[k]);
                c[k][0] = m.points.mx[i];
                c[k][1] = m.points.my[i];
                c[k][2] = m.points.mz[i];
            }
            const double u[3] = {c[1][0] - c[0][0], c[1][1] - c[0][1], c[1][2] - c[0][2]};
            const double v[3] = {c[2][0] - c[0][0], c[2][1] - c[0][1], c[2][2] - c[0][2]};
            double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
            const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            double side = 0;
            for (int a = 0; a < 3; ++a) {
                n[a] /= length;
                side += n[a] * (c[0][a] - centre[a]);
            }
            if (side < 0)
                for (double &x : n) x = -x;
            // Above the middle, the corners and the middles of the edges,
            // along the face's normal and away from the centre.
            double points[7][3];
            for (int a = 0; a < 3; ++a) {
                points[0][a] = (c[0][a] + c[1][a] + c[2][a]) / 3;
                for (int k = 0; k < 3; ++k) {
                    points[1 + k][a] = c[k][a];
                    points[4 + k][a] = (c[k][a] + c[(k + 1) % 3][a]) / 2;
                }
            }
            for (const auto &base : points) {
                double away[3];
                double r = 0;
                for (int a = 0; a < 3; ++a) r += (base[a] - centre[a]) * (base[a] - centre[a]);
                for (int a = 0; a < 3; ++a) away[a] = (base[a] - centre[a]) / std::sqrt(r);
                for (double t : {0.0, 1e-7, 1e-3, 0.05, 0.4, 0.7}) {
                    add(base, n, t * width);
                    add(base, away, t * width);
                }
            }
        }
        // Around the hull, within the lattice and beyond it, and far away.
        std::mt19937 rng(59);
        std::uniform_real_distribution<double> u(-0.8, 1.8);
        for (int i = 0; i < 3000; ++i) {
            std::array<double, 3> p;
            for (int a = 0; a < 3; ++a) p[a] = lo[a] + u(rng) * width;
            at.push_back(p);
        }
        for (double far : {1e3, 1e12, 1e30})
            for (int axis = 0; axis < 3; ++axis) {
                const double dir[3] = {axis == 0 ? 1.0 : 0.3, axis == 1 ? -1.0 : 0.2, axis == 2 ? 1.0 : -0.1};
                add(centre, dir, far * width);
            }
        std::size_t decided = 0, in_lattice = 0;
        for (const auto &q : at) {
            const float x = static_cast<float>(q[0]), y = static_cast<float>(q[1]), z = static_cast<float>(q[2]);
            if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) continue;
            const double p[3] = {x, y, z};
            double plain_d2 = 0, fast_d2 = 0, cell_d2 = 0;
            const int plain = sct_nearest_face_reference(m, x, y, z, &plain_d2);
            ASSERT_EQ(sct_nearest_face(m, x, y, z, &fast_d2), plain) << set.name << ": " << x << " " << y << " " << z;
            ASSERT_TRUE(same_bits(fast_d2, plain_d2)) << set.name;
            const int nfaces = static_cast<int>(m.faces.size());
            for (int near : {plain, (plain + 1) % nfaces, nfaces - 1}) {
                ASSERT_EQ(sct_nearest_face_from(m, x, y, z, near, &fast_d2), plain) << set.name << " from " << near;
                ASSERT_TRUE(same_bits(fast_d2, plain_d2)) << set.name;
            }
            const int cell = sct_nearest_face_in_cells(m, p, &cell_d2);
            bool inside = true;
            for (int a = 0; a < 3; ++a)
                inside = inside && p[a] >= lo[a] - width / 2 * 0.99 && p[a] <= hi[a] + width / 2 * 0.99;
            in_lattice += inside;
            if (cell < 0) continue;
            ++decided;
            ASSERT_EQ(cell, plain) << set.name << ": " << x << " " << y << " " << z;
            ASSERT_TRUE(same_bits(cell_d2, plain_d2)) << set.name;
        }
        // The lattice decides nearly everywhere within it.
        EXPECT_GE(decided, in_lattice * 9 / 10) << set.name;

        // Each cell's list cut to its first half, the cover lowered to
        // the nearest face left out: where the best of the two leaves a
        // face left out within reach, the lattice gives way.
        SctHullCells &cells = model.m->hull.cells;
        std::vector<SctHullEntry> kept;
        std::vector<int> first = {0};
        for (std::size_t c = 0; c + 1 < cells.first.size(); ++c) {
            const int begin = cells.first[c], end = cells.first[c + 1];
            const int cut = begin + (end - begin + 1) / 2;
            for (int e = begin; e < cut; ++e) kept.push_back(cells.entries[static_cast<std::size_t>(e)]);
            if (cut < end) cells.cover[c] = std::min(cells.cover[c], cells.entries[static_cast<std::size_t>(cut)].near);
            first.push_back(static_cast<int>(kept.size()));
        }
        cells.entries = kept;
        cells.first = first;
        std::size_t cut_decided = 0, gave_way = 0;
        for (const auto &q : at) {
            const float x = static_cast<float>(q[0]), y = static_cast<float>(q[1]), z = static_cast<float>(q[2]);
            if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) continue;
            const double p[3] = {x, y, z};
            double plain_d2 = 0, cell_d2 = 0;
            const int plain = sct_nearest_face_reference(m, x, y, z, &plain_d2);
            const int cell = sct_nearest_face_in_cells(m, p, &cell_d2);
            if (cell < 0) {
                ++gave_way;
                continue;
            }
            ++cut_decided;
            ASSERT_EQ(cell, plain) << set.name << " cut: " << x << " " << y << " " << z;
            ASSERT_TRUE(same_bits(cell_d2, plain_d2)) << set.name;
        }
        EXPECT_GT(cut_decided, 0u) << set.name;
        EXPECT_GT(gave_way, 0u) << set.name;
    }
}

}  // namespace

#else

TEST(SctModel, NotInThisBuild)
{
    EXPECT_EQ(sct_initialize(nullptr), nullptr);
    GTEST_SKIP() << "built without the geometry library";
}

#endif

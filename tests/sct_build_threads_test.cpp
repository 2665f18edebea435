// The scattered-data model's build on several threads: for every thread
// count the model is the one-thread build's, to the last stored cell and
// start node, on sets that reach the build's special cases (exact
// degeneracies, thin cells and deep start trees, many hull faces), and a
// refusal past the cell bound is thrown from whichever thread meets it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#if defined(VARNHOLT_HAS_SCT)
#include "sct/sct.h"
#include "sct/sct_triangulation.h"

using namespace varnholt;

namespace {

void add_point(SctPoints &p, float x, float y, float z)
{
    const int i = static_cast<int>(p.size());
    p.source.push_back(i);
    p.mx.push_back(x);
    p.my.push_back(y);
    p.mz.push_back(z);
    p.q.push_back({1, 0.001f * i, 0, 0});
    p.dx.push_back(0.01f * x);
    p.dy.push_back(0.02f * y);
    p.dz.push_back(-0.01f * z);
}

// A lattice in shuffled order: eight points on each cube's sphere, box
// centres on shared faces.
SctPoints shuffled_grid(int n)
{
    std::vector<std::array<float, 3>> at;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) at.push_back({1.5f * i, 1.5f * j, 1.5f * k});
    std::shuffle(at.begin(), at.end(), std::mt19937(3));
    SctPoints p;
    for (const auto &a : at) add_point(p, a[0], a[1], a[2]);
    return p;
}

SctPoints random_cube(int n)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-50, 50);
    SctPoints p;
    for (int i = 0; i < n; ++i) add_point(p, u(rng), u(rng), u(rng));
    return p;
}

// Every integer point of a sphere (all of them on one sphere) and its
// centre.
SctPoints integer_sphere(int r2)
{
    SctPoints p;
    add_point(p, 0, 0, 0);
    const int r = static_cast<int>(std::sqrt(static_cast<double>(r2)));
    for (int x = -r; x <= r; ++x)
        for (int y = -r; y <= r; ++y)
            for (int z = -r; z <= r; ++z)
                if (x * x + y * y + z * z == r2)
                    add_point(p, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
    return p;
}

// Samples of a helix: thin cells, many of them per point, and the start
// tree's boxes split deep.
SctPoints helix(int n, double turns)
{
    SctPoints p;
    for (int i = 0; i < n; ++i) {
        const double t = turns * 2 * M_PI * i / n;
        add_point(p, static_cast<float>(10 * std::cos(t)), static_cast<float>(10 * std::sin(t)),
                  static_cast<float>(3 * t / (2 * M_PI)));
    }
    return p;
}

// A wide thin slab: most cells are slivers and a third of the points are
// on the hull.
SctPoints slab(int n)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0, 200), thin(0, 0.25f);
    SctPoints p;
    for (int i = 0; i < n; ++i) add_point(p, u(rng), u(rng), thin(rng));
    return p;
}

template <typename T, typename A>
bool same_bytes(const std::vector<T, A> &a, const std::vector<T, A> &b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Every part of the two models, compared as stored.
void expect_same_model(const SctModel &a, const SctModel &b, const std::string &what)
{
    EXPECT_TRUE(same_bytes(a.tetrahedra, b.tetrahedra)) << what;
    EXPECT_TRUE(same_bytes(a.orientation, b.orientation)) << what;
    EXPECT_TRUE(same_bytes(a.first_tetrahedron, b.first_tetrahedron)) << what;
    EXPECT_TRUE(same_bytes(a.faces, b.faces)) << what;
    EXPECT_EQ(std::memcmp(a.lo, b.lo, sizeof a.lo), 0) << what;
    EXPECT_EQ(std::memcmp(a.hi, b.hi, sizeof a.hi), 0) << what;
    EXPECT_TRUE(same_bytes(a.hull.nodes, b.hull.nodes)) << what;
    EXPECT_TRUE(same_bytes(a.hull.order, b.hull.order)) << what;
    EXPECT_TRUE(same_bytes(a.hull.first, b.hull.first)) << what;
    EXPECT_TRUE(same_bytes(a.hull.listed, b.hull.listed)) << what;
    EXPECT_EQ(a.hull.buckets, b.hull.buckets) << what;
    ASSERT_EQ(a.triangulation == nullptr, b.triangulation == nullptr) << what;
    if (!a.triangulation) return;
    const SctTriangulation &s = *a.triangulation, &t = *b.triangulation;
    EXPECT_EQ(s.finite, t.finite) << what;
    EXPECT_TRUE(same_bytes(s.cells, t.cells)) << what;
    EXPECT_TRUE(same_bytes(s.cell_slots, t.cell_slots)) << what;
    EXPECT_TRUE(same_bytes(s.cell_number, t.cell_number)) << what;
    EXPECT_TRUE(same_bytes(s.cell_of, t.cell_of)) << what;
    EXPECT_TRUE(same_bytes(s.slot, t.slot)) << what;
    EXPECT_TRUE(same_bytes(s.corner, t.corner)) << what;
    EXPECT_EQ(s.boxes, t.boxes) << what;
    EXPECT_EQ(std::memcmp(s.lo, t.lo, sizeof s.lo), 0) << what;
    EXPECT_EQ(std::memcmp(s.step, t.step, sizeof s.step), 0) << what;
    EXPECT_TRUE(same_bytes(s.nodes, t.nodes)) << what;
    EXPECT_TRUE(same_bytes(s.leaf_rank, t.leaf_rank)) << what;
}

}  // namespace

TEST(SctBuildThreads, EveryThreadCountBuildsTheOneThreadModel)
{
    struct Case {
        const char *name;
        SctPoints points;
    };
    Case cases[] = {{"shuffled grid", shuffled_grid(13)},
                    {"random cube", random_cube(6000)},
                    {"integer sphere", integer_sphere(2 * 3 * 5 * 7 * 11)},
                    {"helix", helix(600, 10)},
                    {"thin slab", slab(4000)},
                    {"five points", random_cube(5)}};
    bool split = false;  // some start tree below its lattice's boxes
    for (Case &c : cases) {
        SctModel one;
        one.points = c.points;
        sct_tetrahedralize(one, 1);
        ASSERT_FALSE(one.tetrahedra.empty()) << c.name;
        const int boxes = one.triangulation->boxes;
        split = split || one.triangulation->nodes.size() > static_cast<std::size_t>(boxes) * boxes * boxes;
        for (unsigned threads : {2u, 3u, 8u}) {
            SctModel many;
            many.points = c.points;
            sct_tetrahedralize(many, threads);
            expect_same_model(one, many, std::string(c.name) + ", " + std::to_string(threads) + " threads");
        }
    }
    EXPECT_TRUE(split);
}

TEST(SctBuildThreads, TheCellBoundIsThrownOnTheCallingThread)
{
    // Unthinned, a helix's dense samples need more than the bound allows.
    for (unsigned threads : {1u, 4u}) {
        SctModel model;
        model.points = helix(3000, 10);
        EXPECT_THROW(sct_tetrahedralize(model, threads), SctTooManyCells) << threads;
    }
}

TEST(SctBuildThreads, SetsBelowThreeDimensionsLeaveTheListsEmpty)
{
    SctModel model;
    for (int i = 0; i < 5000; ++i) add_point(model.points, static_cast<float>(i % 71), static_cast<float>(i / 71), 2);
    sct_tetrahedralize(model, 4);
    EXPECT_TRUE(model.tetrahedra.empty());
    EXPECT_TRUE(model.faces.empty());
    EXPECT_EQ(model.triangulation, nullptr);
}

#else
TEST(SctBuildThreads, NotInThisBuild) { GTEST_SKIP() << "built without the scattered-data model"; }
#endif

// The scattered-data model's own tetrahedralization against CGAL's
// Delaunay_triangulation_3 on the same points: the same tetrahedra and the
// same hull faces, on random sets, on grids (spheres of eight points in
// every cube), on points of one sphere, a helix, two planes, near-repeated
// points, needles and slivers, and at the ends of the float range.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cgal_delaunay.h"
#include "sct/sct_mesh.h"

using testing_support::cgal_tetrahedralization;
using testing_support::Tetrahedralization;

namespace {

using Points = std::vector<double>;  // x, y, z of each point, float values

void add(Points &p, float x, float y, float z)
{
    p.push_back(x);
    p.push_back(y);
    p.push_back(z);
}

Points random_points(int n, unsigned seed, float lo, float hi)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(lo, hi);
    Points p;
    for (int i = 0; i < n; ++i) add(p, u(rng), u(rng), u(rng));
    return p;
}

Points lattice(const std::vector<float> &steps)
{
    Points p;
    for (float x : steps)
        for (float y : steps)
            for (float z : steps) add(p, x, y, z);
    return p;
}

std::vector<float> regular(int n, float step)
{
    std::vector<float> v;
    for (int i = 0; i < n; ++i) v.push_back(static_cast<float>(i) * step);
    return v;
}

Points shuffled(Points p, unsigned seed)
{
    const std::size_t n = p.size() / 3;
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    Points out;
    for (std::size_t i : order) add(out, static_cast<float>(p[3 * i]), static_cast<float>(p[3 * i + 1]), static_cast<float>(p[3 * i + 2]));
    return out;
}

// Integer points of the sphere x^2 + y^2 + z^2 = r^2: exactly cospherical.
Points integer_sphere(int r)
{
    Points p;
    for (int x = -r; x <= r; ++x)
        for (int y = -r; y <= r; ++y)
            for (int z = -r; z <= r; ++z)
                if (x * x + y * y + z * z == r * r) add(p, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
    return p;
}

Points unit_sphere(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0, 1);
    Points p;
    for (int i = 0; i < n; ++i) {
        const double x = g(rng), y = g(rng), z = g(rng), r = std::sqrt(x * x + y * y + z * z);
        add(p, static_cast<float>(x / r), static_cast<float>(y / r), static_cast<float>(z / r));
    }
    return p;
}

Points helix(int n)
{
    Points p;
    for (int i = 0; i < n; ++i) {
        const double t = 0.05 * i;
        add(p, static_cast<float>(10 * std::cos(t)), static_cast<float>(10 * std::sin(t)), static_cast<float>(0.2 * t));
    }
    return p;
}

// Random points and a 6 x 6 lattice in each of the planes z = 0 and z = 1:
// hull faces of many coplanar, cocircular points.
Points two_planes(unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0, 10);
    Points p;
    for (float z : {0.0f, 1.0f}) {
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j) add(p, 2.0f * i, 2.0f * j, z);
        for (int i = 0; i < 60; ++i) add(p, u(rng), u(rng), z);
    }
    return p;
}

// Each point of a grid again one unit in the last place away on one axis.
Points near_repeats()
{
    Points base = lattice(regular(4, 1.0f)), p = base;
    for (std::size_t i = 0; i < base.size() / 3; ++i) {
        float v[3] = {static_cast<float>(base[3 * i]), static_cast<float>(base[3 * i + 1]), static_cast<float>(base[3 * i + 2])};
        v[i % 3] = std::nextafter(v[i % 3], 100.0f);
        add(p, v[0], v[1], v[2]);
    }
    return p;
}

// Points along a thin needle, and a lattice whose every other point is moved
// by one unit in the last place (tetrahedra of almost no volume).
Points needle(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1e-5f, 1e-5f), t(0, 100);
    Points p;
    for (int i = 0; i < n; ++i) add(p, u(rng), u(rng), t(rng));
    return p;
}

Points slivers()
{
    Points p = lattice(regular(6, 0.5f));
    for (std::size_t i = 0; i < p.size(); i += 2) p[i] = std::nextafter(static_cast<float>(p[i]), 10.0f);
    return p;
}

Points scaled(Points p, float s)
{
    for (double &v : p) v = static_cast<float>(v * s);
    return p;
}

// Far-apart magnitudes in one set: a lattice near zero of denormal steps and
// points far out.
Points mixed_magnitudes()
{
    Points p = scaled(lattice(regular(3, 1.0f)), 1e-44f);
    for (float s : {1e-20f, 1.0f, 1e20f, 3e38f}) {
        add(p, s, 0, 0);
        add(p, 0, s, 0);
        add(p, 0, 0, s);
        add(p, -s, -s, -s);
    }
    return p;
}

struct Case {
    std::string name;
    std::function<Points()> points;
};

class SctAgainstCgal : public testing::TestWithParam<Case> {};

TEST_P(SctAgainstCgal, SameTetrahedraAndHullFaces)
{
    const Points points = GetParam().points();
    varnholt::SctMesh mesh;
    mesh.xyz = points;
    const bool spans = varnholt::sct_delaunay(mesh);
    Tetrahedralization own;
    for (const varnholt::SctCell &c : mesh.cells) {
        std::array<int, 4> v = {c.v[0], c.v[1], c.v[2], c.v[3]};
        std::sort(v.begin(), v.end());
        if (v[0] < 0)
            own.faces.push_back({v[1], v[2], v[3]});
        else
            own.tetrahedra.push_back(v);
    }
    std::sort(own.tetrahedra.begin(), own.tetrahedra.end());
    std::sort(own.faces.begin(), own.faces.end());
    const Tetrahedralization cgal = cgal_tetrahedralization(points);
    EXPECT_EQ(spans, !cgal.tetrahedra.empty());
    EXPECT_EQ(own.tetrahedra.size(), cgal.tetrahedra.size());
    EXPECT_EQ(own.faces.size(), cgal.faces.size());
    EXPECT_TRUE(own.tetrahedra == cgal.tetrahedra);
    EXPECT_TRUE(own.faces == cgal.faces);
    std::printf("%s: %zu points, %zu tetrahedra, %zu hull faces\n", GetParam().name.c_str(), points.size() / 3,
                cgal.tetrahedra.size(), cgal.faces.size());
}

const Case kCases[] = {
    {"random_10", [] { return random_points(10, 1, 0, 1); }},
    {"random_100", [] { return random_points(100, 2, -5, 5); }},
    {"random_1000", [] { return random_points(1000, 3, 0, 1000); }},
    {"random_10000", [] { return random_points(10000, 4, 0, 1); }},
    {"random_100000", [] { return random_points(100000, 5, 0, 1000); }},
    {"grid_5", [] { return lattice(regular(5, 1.0f)); }},
    {"grid_5_shuffled", [] { return shuffled(lattice(regular(5, 1.0f)), 7); }},
    {"grid_30", [] { return lattice(regular(30, 0.1f)); }},
    {"grid_30_shuffled", [] { return shuffled(lattice(regular(30, 1.0f)), 8); }},
    {"grid_irregular_steps", [] { return shuffled(lattice({0, 0.5f, 1.25f, 3, 3.5f, 7, 7.125f, 10}), 9); }},
    {"cube_corners", [] { return lattice({0, 1}); }},
    {"integer_sphere", [] { return shuffled(integer_sphere(15), 10); }},
    {"integer_sphere_with_centre", [] {
         Points p = integer_sphere(9);
         add(p, 0, 0, 0);
         return shuffled(p, 11);
     }},
    {"unit_sphere", [] { return unit_sphere(3000, 12); }},
    {"helix", [] { return helix(3000); }},
    {"two_planes", [] { return shuffled(two_planes(13), 14); }},
    {"near_repeats", [] { return shuffled(near_repeats(), 15); }},
    {"needle", [] { return needle(2000, 16); }},
    {"slivers", [] { return shuffled(slivers(), 17); }},
    {"huge", [] { return scaled(shuffled(lattice(regular(6, 1.0f)), 18), 3e37f); }},
    {"tiny", [] { return scaled(shuffled(lattice(regular(6, 1.0f)), 19), 1e-40f); }},
    {"random_huge", [] { return scaled(random_points(2000, 20, -1, 1), 3e38f); }},
    {"mixed_magnitudes", [] { return mixed_magnitudes(); }},
    {"coplanar", [] { return Points{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 2, 3, 0}; }},
    {"collinear", [] { return Points{0, 0, 0, 1, 1, 1, 2, 2, 2, 5, 5, 5}; }},
};

INSTANTIATE_TEST_SUITE_P(Sets, SctAgainstCgal, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &info) { return info.param.name; });

}  // namespace

// The scattered-data model's own tetrahedralization: the predicates' filter
// against their exact values on inputs built to sit at its bound, the
// symbolic perturbation (degenerate sets in every order of their points give
// one tetrahedralization), and the walk over a tetrahedralization full of
// points on shared faces, edges and vertices.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "sct/sct_mesh.h"
#include "sct/sct_predicates.h"

using namespace varnholt;

namespace {

int sign(double v) { return (v > 0) - (v < 0); }

// Counts of filtered values at the bound: beyond it (trusted) and within
// it, with the wrong signs among those within.
struct FilterTally {
    int beyond = 0, near_beyond = 0, within = 0, wrong_within = 0;
    void add(const SctFilter &f, int exact)
    {
        if (f.exact) {
            ASSERT_EQ(sign(f.value), exact) << "claimed exact: " << f.value;
        }
        if (std::fabs(f.value) > f.bound) {
            ++beyond;
            if (std::fabs(f.value) <= 4 * f.bound) ++near_beyond;
            ASSERT_EQ(sign(f.value), exact) << f.value << " bound " << f.bound;
        } else {
            ++within;
            if (sign(f.value) != exact) ++wrong_within;
        }
    }
};

// A point near the origin, p * 2^-j with p of small floats, against three
// points of a plane through the origin (or four of a sphere through it): the
// exact value is about 2^-j against a bound of about 2^-50, and the
// differences with the far points round, so for j around 50 the filtered
// values sit on both sides of the bound.
TEST(SctPredicates, OrientationFilterHoldsAtItsBound)
{
    // Planes x + y + z = 0 and 3x - 2y + z = 0 through exact float points.
    const double planes[2][3][3] = {{{1, -0.5, -0.5}, {0.25, 0.5, -0.75}, {-1, 0.75, 0.25}},
                                    {{1, 2, 1}, {0.5, 1.25, 1}, {-2, -2.5, 1}}};
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(-1, 1);
    FilterTally tally;
    for (int i = 0; i < 200000 && !HasFatalFailure(); ++i) {
        const int j = 40 + static_cast<int>(rng() % 24);
        const double(&plane)[3][3] = planes[i % 2];
        const double a[3] = {std::ldexp(u(rng), -j), std::ldexp(u(rng), -j), std::ldexp(u(rng), -j)};
        const int exact = sct_orient_exact(a, plane[0], plane[1], plane[2]);
        tally.add(sct_orient_filter(a, plane[0], plane[1], plane[2]), exact);
        ASSERT_EQ(sct_orient(a, plane[0], plane[1], plane[2]), exact);
    }
    // The inputs reach both sides of the bound, and within it the rounded
    // value is often wrong: the bound is needed and the exact path is taken.
    EXPECT_GT(tally.near_beyond, 100);
    EXPECT_GT(tally.within, 1000);
    EXPECT_GT(tally.wrong_within, 100);
}

TEST(SctPredicates, InSphereFilterHoldsAtItsBound)
{
    // Four points of the sphere x^2 + y^2 + z^2 = 10 x, of positive
    // orientation, and the query near the origin, which is on it too.
    const double a[3] = {10, 0, 0}, b[3] = {5, 0, 5}, c[3] = {5, 5, 0}, d[3] = {1, 0, 3};
    ASSERT_EQ(sct_orient_exact(a, b, c, d), 1);
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> u(-1, 1);
    FilterTally tally;
    for (int i = 0; i < 200000 && !HasFatalFailure(); ++i) {
        const int j = 40 + static_cast<int>(rng() % 24);
        const double e[3] = {std::ldexp(u(rng), -j), std::ldexp(u(rng), -j), std::ldexp(u(rng), -j)};
        const int exact = sct_insphere_exact(a, b, c, d, e);
        tally.add(sct_insphere_filter(a, b, c, d, e), exact);
        ASSERT_EQ(sct_insphere(a, b, c, d, e), exact);
        // Inside exactly when e is on the centre's side: x > 0 to first order.
        if (e[0] != 0 && std::fabs(e[0]) > 1e-3 * (std::fabs(e[1]) + std::fabs(e[2]))) {
            ASSERT_EQ(exact, e[0] > 0 ? 1 : -1);
        }
    }
    EXPECT_GT(tally.near_beyond, 100);
    EXPECT_GT(tally.within, 1000);
    EXPECT_GT(tally.wrong_within, 100);
}

// Points of the integer sphere x^2 + y^2 + z^2 = 225 scaled by an odd m and
// moved by an integer offset, so that all five lie exactly on one sphere
// (the value 0, far within the bound), sometimes with the query moved off
// it by one unit: exact in double while the differences are small in units
// of their lowest bit (m up to about 40), computed in integers beyond.
TEST(SctPredicates, ExactStageHoldsAtItsLimit)
{
    std::vector<std::array<double, 3>> sphere;
    for (int x = -15; x <= 15; ++x)
        for (int y = -15; y <= 15; ++y)
            for (int z = -15; z <= 15; ++z)
                if (x * x + y * y + z * z == 225) sphere.push_back({1.0 * x, 1.0 * y, 1.0 * z});
    std::mt19937 rng(3);
    int in_double = 0, in_integers = 0;
    for (int i = 0; i < 20000 && !HasFatalFailure(); ++i) {
        const double m = static_cast<double>(2 * (rng() % 200) + 1);
        const double offset = static_cast<double>(rng() % 4096);
        double p[5][3];
        for (auto &q : p) {
            const auto &v = sphere[rng() % sphere.size()];
            for (int k = 0; k < 3; ++k) q[k] = v[k] * m + offset;
        }
        if (sct_orient_exact(p[0], p[1], p[2], p[3]) <= 0) continue;
        if (rng() % 4 == 0) p[4][rng() % 3] += (rng() % 2) ? 1.0 : -1.0;
        const SctFilter f = sct_insphere_filter(p[0], p[1], p[2], p[3], p[4]);
        const int exact = sct_insphere_exact(p[0], p[1], p[2], p[3], p[4]);
        ASSERT_EQ(sct_insphere(p[0], p[1], p[2], p[3], p[4]), exact);
        if (f.exact) {
            ASSERT_EQ(sign(f.value), exact);
        }
        if (std::fabs(f.value) <= f.bound) (f.exact ? in_double : in_integers) += 1;
    }
    EXPECT_GT(in_double, 100);
    EXPECT_GT(in_integers, 100);
}

// The narrow integers against the wide ones on the inputs that reach
// them: corners of boxes on float lattices of decimal steps (any box's
// eight corners lie on one sphere, so the value is exactly 0), the query
// moved off by an ulp or two, random integers up to the stage's limit of
// 2^31 - 1 units (the minors at their largest), and spans past the limit,
// which the stage must refuse.
TEST(SctPredicates, NarrowStageEqualsTheWideIntegers)
{
    std::mt19937 rng(4);
    const float steps[] = {0.1f, 0.3f, 0.7f, 1.1f, 0.01f, 2.5f, 1e-3f, 12.34f};
    int orient_narrow = 0, insphere_narrow = 0, zeros = 0, refused = 0;
    auto check = [&](const double(&p)[5][3]) {
        int sign = 7;
        if (sct_orient_narrow(p[0], p[1], p[2], p[3], &sign)) {
            ++orient_narrow;
            ASSERT_EQ(sign, sct_orient_exact(p[0], p[1], p[2], p[3]));
        } else {
            ASSERT_EQ(sign, 7);
            ++refused;
        }
        if (sct_insphere_narrow(p[0], p[1], p[2], p[3], p[4], &sign)) {
            ++insphere_narrow;
            const int exact = sct_insphere_exact(p[0], p[1], p[2], p[3], p[4]);
            ASSERT_EQ(sign, exact);
            zeros += exact == 0;
        } else {
            ++refused;
        }
        ASSERT_EQ(sct_orient(p[0], p[1], p[2], p[3]), sct_orient_exact(p[0], p[1], p[2], p[3]));
        ASSERT_EQ(sct_insphere(p[0], p[1], p[2], p[3], p[4]), sct_insphere_exact(p[0], p[1], p[2], p[3], p[4]));
    };
    for (int i = 0; i < 20000 && !HasFatalFailure(); ++i) {
        const float step = steps[i % 8];
        double lo[3], hi[3], p[5][3];
        for (int k = 0; k < 3; ++k) {
            const int a = static_cast<int>(rng() % 40), b = a + 1 + static_cast<int>(rng() % 5);
            lo[k] = static_cast<float>(a) * step;
            hi[k] = static_cast<float>(b) * step;
        }
        for (auto &q : p) {
            const unsigned corner = rng() % 8;
            for (int k = 0; k < 3; ++k) q[k] = (corner >> k) & 1 ? hi[k] : lo[k];
        }
        if (rng() % 3 == 0) {
            const int k = static_cast<int>(rng() % 3);
            float v = static_cast<float>(p[4][k]);
            for (unsigned u = 1 + rng() % 2; u > 0; --u) v = std::nextafter(v, rng() % 2 ? INFINITY : -INFINITY);
            p[4][k] = v;
        }
        check(p);
    }
    const double top = 2147483647.0;  // 2^31 - 1
    std::uniform_int_distribution<int> any(-2147483647, 2147483647);
    for (int i = 0; i < 20000 && !HasFatalFailure(); ++i) {
        double p[5][3];
        for (auto &q : p)
            for (double &v : q) v = i % 2 ? (rng() % 2 ? top : -top) : any(rng);
        for (double &v : p[4]) v = 0;
        check(p);
    }
    // Past the limit: 2^31 units, and a float of 10^-3 beside one of 10^3.
    const double o[3] = {0, 0, 0}, x[3] = {2147483648.0, 1, 0}, y[3] = {0, 1e-3f, 1e3f}, z[3] = {1, 1, 1};
    int sign = 0;
    EXPECT_FALSE(sct_orient_narrow(x, z, y, o, &sign));
    EXPECT_FALSE(sct_insphere_narrow(x, y, z, o, o, &sign));
    EXPECT_TRUE(sct_orient_narrow(z, o, o, o, &sign));
    EXPECT_EQ(sign, 0);
    EXPECT_GT(orient_narrow, 10000);
    EXPECT_GT(insphere_narrow, 10000);
    EXPECT_GT(zeros, 1000);
    EXPECT_GT(refused, 100);
}

TEST(SctPredicates, SignsOfKnownConfigurations)
{
    const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
    const double in[3] = {0.25, 0.25, 0.25}, on[3] = {1, 1, 0}, out[3] = {1, 1, 1};
    EXPECT_EQ(sct_orient(o, x, y, z), 1);
    EXPECT_EQ(sct_orient(o, y, x, z), -1);
    EXPECT_EQ(sct_orient(o, x, y, on), 0);
    EXPECT_EQ(sct_insphere(o, x, y, z, in), 1);
    EXPECT_EQ(sct_insphere(o, x, y, z, on), 0);
    EXPECT_EQ(sct_insphere(o, x, y, z, out), 0);  // (1,1,1) is on the sphere through the four too
    const double far[3] = {2, 2, 2};
    EXPECT_EQ(sct_insphere(o, x, y, z, far), -1);
    // Exact at the ends of the float range: differences far below and far
    // above the others' magnitudes.
    const double t = 1e-45, h = 3e38;
    const double a[3] = {t, 0, 0}, b[3] = {0, t, 0}, c[3] = {0, 0, t}, d[3] = {h, h, h};
    EXPECT_EQ(sct_orient(o, a, b, c), 1);
    EXPECT_EQ(sct_orient(o, a, b, d), 1);
    EXPECT_EQ(sct_insphere(o, a, b, c, d), -1);
    EXPECT_TRUE(sct_collinear(o, in, out));
    EXPECT_FALSE(sct_collinear(o, in, on));
}

using Corners = std::array<std::array<double, 3>, 4>;

// The tetrahedra of a point set by their corner coordinates (independent of
// the points' numbering), with the hull faces' likewise.
std::set<Corners> tetrahedra_of(const std::vector<double> &xyz)
{
    SctMesh mesh;
    mesh.xyz = xyz;
    std::set<Corners> out;
    if (!sct_delaunay(mesh)) return out;
    for (const SctCell &c : mesh.cells) {
        Corners k{};
        for (int i = 0; i < 4; ++i)
            k[static_cast<std::size_t>(i)] = c.v[i] < 0 ? std::array<double, 3>{INFINITY, INFINITY, INFINITY}
                                                        : std::array<double, 3>{mesh.point(c.v[i])[0], mesh.point(c.v[i])[1], mesh.point(c.v[i])[2]};
        std::sort(k.begin(), k.end());
        out.insert(k);
    }
    return out;
}

std::vector<double> in_order(const std::vector<double> &xyz, const std::vector<int> &order)
{
    std::vector<double> out;
    for (int i : order)
        for (int a = 0; a < 3; ++a) out.push_back(xyz[3 * static_cast<std::size_t>(i) + static_cast<std::size_t>(a)]);
    return out;
}

std::vector<double> lattice(int n, double step)
{
    std::vector<double> out;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k)
                for (double v : {i * step, j * step, k * step}) out.push_back(static_cast<float>(v));
    return out;
}

TEST(SctDelaunay, CubeCornersInEveryOrderGiveOneTetrahedralization)
{
    // Eight points on one sphere, six on each face's circle: all 8! orders.
    const std::vector<double> cube = lattice(2, 1.0);
    std::vector<int> order(8);
    std::iota(order.begin(), order.end(), 0);
    const std::set<Corners> first = tetrahedra_of(cube);
    EXPECT_EQ(first.size(), 6u + 12u);  // six tetrahedra, twelve hull faces
    int orders = 0;
    do {
        ASSERT_EQ(tetrahedra_of(in_order(cube, order)), first) << "order " << orders;
        ++orders;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(orders, 40320);
}

TEST(SctDelaunay, DegenerateSetsInManyOrdersGiveOneTetrahedralization)
{
    // A lattice (cospherical cubes, coplanar and cocircular hull faces), a
    // square pyramid on its cocircular base, an octahedron (six points on
    // one sphere, three squares) and two parallel planes of lattice points.
    std::vector<std::vector<double>> sets = {lattice(3, 0.5), {0, 0, 0, 2, 0, 0, 0, 2, 0, 2, 2, 0, 1, 1, 5}, {1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1}};
    std::vector<double> planes;
    for (int z = 0; z < 2; ++z)
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                for (double v : {1.0 * i, 1.0 * j, 3.0 * z}) planes.push_back(v);
    sets.push_back(planes);
    for (std::size_t s = 0; s < sets.size(); ++s) {
        const std::set<Corners> first = tetrahedra_of(sets[s]);
        ASSERT_FALSE(first.empty());
        std::vector<int> order(sets[s].size() / 3);
        std::iota(order.begin(), order.end(), 0);
        std::mt19937 rng(static_cast<unsigned>(s));
        for (int trial = 0; trial < 300; ++trial) {
            std::shuffle(order.begin(), order.end(), rng);
            ASSERT_EQ(tetrahedra_of(in_order(sets[s], order)), first) << "set " << s << " trial " << trial;
        }
        // Reversed lexicographic order too: the order the perturbation ranks by.
        std::vector<int> lex = order;
        std::sort(lex.begin(), lex.end(), [&](int a, int b) {
            return std::lexicographical_compare(&sets[s][3 * a], &sets[s][3 * a + 3], &sets[s][3 * b], &sets[s][3 * b + 3]);
        });
        std::reverse(lex.begin(), lex.end());
        EXPECT_EQ(tetrahedra_of(in_order(sets[s], lex)), first) << "set " << s;
    }
}

// The faces p lies on, by the exact predicate, for a finite cell.
unsigned faces_holding(const SctMesh &mesh, int c, const double p[3], bool &inside)
{
    const SctCell &cell = mesh.cells[static_cast<std::size_t>(c)];
    unsigned on = 0;
    inside = true;
    for (int k = 0; k < 4; ++k) {
        const double *q[4];
        for (int i = 0; i < 4; ++i) q[i] = i == k ? p : mesh.point(cell.v[i]);
        const int o = sct_orient_exact(q[0], q[1], q[2], q[3]);
        if (o < 0) inside = false;
        if (o == 0) on |= 1u << k;
    }
    return on;
}

TEST(SctDelaunay, WalkFromEveryFarCellEndsAtAHoldingCell)
{
    // A lattice: the targets are its points, the midpoints of its edges and
    // faces (on shared vertices, edges, faces) and points outside; the walk
    // starts from cells far from each.
    SctMesh mesh;
    mesh.xyz = lattice(6, 1.0);
    ASSERT_TRUE(sct_delaunay(mesh));
    std::vector<int> finite;
    for (std::size_t i = 0; i < mesh.cells.size(); ++i)
        if (!mesh.cells[i].infinite()) finite.push_back(static_cast<int>(i));
    std::vector<std::array<double, 3>> targets;
    for (double x = -0.5; x <= 5.5; x += 0.25)
        for (double y = -0.5; y <= 5.5; y += 0.25)
            for (double z : {-0.5, 0.0, 1.25, 2.0, 3.5, 5.5}) targets.push_back({x, y, z});
    int outside = 0, on_vertex = 0, on_edge = 0, on_face = 0;
    for (std::size_t t = 0; t < targets.size(); ++t) {
        const double *p = targets[t].data();
        for (int start : {finite.front(), finite.back(), finite[finite.size() / 2], finite[t % finite.size()]}) {
            unsigned on = 0;
            const int c = sct_walk(mesh, p, start, &on);
            const SctCell &cell = mesh.cells[static_cast<std::size_t>(c)];
            const bool beyond = p[0] < 0 || p[0] > 5 || p[1] < 0 || p[1] > 5 || p[2] < 0 || p[2] > 5;
            ASSERT_EQ(cell.infinite(), beyond) << p[0] << " " << p[1] << " " << p[2];
            if (beyond) {
                // The infinite cell's face has p strictly beyond it.
                int inf = 0;
                for (int k = 0; k < 4; ++k)
                    if (cell.v[k] < 0) inf = k;
                const double *q[4];
                for (int i = 0; i < 4; ++i) q[i] = i == inf ? p : mesh.point(cell.v[i]);
                ASSERT_EQ(sct_orient_exact(q[0], q[1], q[2], q[3]), 1);
                ++outside;
                continue;
            }
            bool inside = false;
            ASSERT_EQ(faces_holding(mesh, c, p, inside), on);
            ASSERT_TRUE(inside);
            const int zeros = __builtin_popcount(on);
            on_vertex += zeros == 3;
            on_edge += zeros == 2;
            on_face += zeros == 1;
        }
    }
    EXPECT_GT(outside, 0);
    EXPECT_GT(on_vertex, 0);
    EXPECT_GT(on_edge, 0);
    EXPECT_GT(on_face, 0);
}

TEST(SctDelaunay, PointsGivenInBadOrdersGiveTheSameTetrahedralization)
{
    // Sorted along one axis, along a spiral, and in reverse: the orders that
    // make plain incremental insertion walk far and build long cavities.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0, 1);
    std::vector<double> xyz;
    for (int i = 0; i < 3000; ++i) {
        const double t = i / 3000.0;
        for (double v : {std::cos(40 * t) * t + 0.01 * u(rng), std::sin(40 * t) * t + 0.01 * u(rng), 1.0 * u(rng)})
            xyz.push_back(static_cast<float>(v));
    }
    const std::set<Corners> spiral = tetrahedra_of(xyz);
    std::vector<int> order(xyz.size() / 3);
    std::iota(order.begin(), order.end(), 0);
    std::reverse(order.begin(), order.end());
    EXPECT_EQ(tetrahedra_of(in_order(xyz, order)), spiral);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return xyz[3 * a + 2] < xyz[3 * b + 2]; });
    EXPECT_EQ(tetrahedra_of(in_order(xyz, order)), spiral);
}

}  // namespace

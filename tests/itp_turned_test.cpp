// The grid build on a lattice turned against the coordinate axes: the cells
// of the same lattice along the axes, corner for corner; a lattice along the
// axes built exactly as by the search along them; the frame independent of
// the point order; the k-d tree's neighbours and the indexed searches equal
// to the plain scans.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "data/position_scale.h"
#include "itp/itp.h"
#include "itp/lattice_frame.h"
#include "itp/neighbour_tree.h"
#include "itp/point_hash.h"
#include "owned_data.h"
#include "owned_model.h"
#include "reference/reference.h"
#include "same_bits.h"

using namespace varnholt;

using testing_support::OwnedData;
using testing_support::same_bits;

namespace {

using Model = testing_support::OwnedItpModel;
using Cell = std::array<int, 8>;

constexpr double kPi = 3.14159265358979323846;

struct Matrix {
    double m[3][3];
};

// The turn by degrees about the axis (Rodrigues).
Matrix turn(std::array<double, 3> axis, double degrees)
{
    const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    for (double &a : axis) a /= length;
    const double t = degrees * kPi / 180, c = std::cos(t), s = std::sin(t);
    const double x = axis[0], y = axis[1], z = axis[2];
    return {{{c + x * x * (1 - c), x * y * (1 - c) - z * s, x * z * (1 - c) + y * s},
             {y * x * (1 - c) + z * s, c + y * y * (1 - c), y * z * (1 - c) - x * s},
             {z * x * (1 - c) - y * s, z * y * (1 - c) + x * s, c + z * z * (1 - c)}}};
}

const Matrix kNoTurn = turn({0, 0, 1}, 0);

struct Lattice {
    int n[3] = {5, 4, 6};
    double step[3] = {10, 10, 10};
    double origin[3] = {-20, -15, 10};
    std::vector<int> missing;  // lattice points left out, by their number i n1 n2 + j n2 + k
};

// The lattice's points in the order of their numbers, the true positions
// turned by R about the lattice's centre and moved by up to noise on each
// axis; the measured positions and angles are those of the lattice along
// the axes (distorted a little, each point its own), whatever the turn.
OwnedData make(const Lattice &l, const Matrix &R, double noise, unsigned seed = 1)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(-1, 1);
    double centre[3];
    for (int a = 0; a < 3; ++a) centre[a] = l.origin[a] + l.step[a] * (l.n[a] - 1) / 2;
    OwnedData d;
    int number = 0;
    for (int i = 0; i < l.n[0]; ++i) {
        for (int j = 0; j < l.n[1]; ++j) {
            for (int k = 0; k < l.n[2]; ++k, ++number) {
                if (std::count(l.missing.begin(), l.missing.end(), number)) continue;
                const double p[3] = {l.origin[0] + i * l.step[0], l.origin[1] + j * l.step[1],
                                     l.origin[2] + k * l.step[2]};
                double t[3];
                for (int a = 0; a < 3; ++a) {
                    t[a] = centre[a] + noise * unit(rng);
                    for (int b = 0; b < 3; ++b) t[a] += R.m[a][b] * (p[b] - centre[b]);
                }
                d.add_point(static_cast<float>(t[0]), static_cast<float>(t[1]), static_cast<float>(t[2]));
                d.Xm.back() = static_cast<float>(p[0] + 0.3 * std::sin(0.1 * p[1] + number));
                d.Ym.back() = static_cast<float>(p[1] + 0.3 * std::cos(0.07 * p[2] + number));
                d.Zm.back() = static_cast<float>(p[2] + 0.2 * std::sin(0.05 * p[0] - number));
                d.AZm.back() = static_cast<float>(0.02 * std::sin(number));
                d.ELm.back() = static_cast<float>(0.01 * std::cos(number));
            }
        }
    }
    return d;
}

// The cells as the data set's entries at their corners, found by the
// measured positions (which are distinct in these sets).
std::vector<Cell> cells_of(const ItpModel &m)
{
    std::map<std::tuple<float, float, float>, int> entry;
    for (int i = 0; i < m.count; ++i) entry.emplace(std::make_tuple(m.mx[i], m.my[i], m.mz[i]), i);
    std::vector<Cell> cells;
    for (int c = 0; c < m.cell_count; ++c) {
        Cell cell;
        for (int k = 0; k < 8; ++k) cell[k] = entry.at(std::make_tuple(m.cells[c].mx[k], m.cells[c].my[k], m.cells[c].mz[k]));
        cells.push_back(cell);
    }
    return cells;
}

std::set<std::set<int>> corner_sets(const std::vector<Cell> &cells)
{
    std::set<std::set<int>> sets;
    for (const Cell &c : cells) sets.insert(std::set<int>(c.begin(), c.end()));
    return sets;
}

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
    for (int c = 0; c < a.cell_count; ++c) ASSERT_TRUE(same_bits(&a.cells[c], &b.cells[c], 1)) << "cell " << c;
}

// The build by the search along the coordinate axes alone.
void build_along_axes(const CalibData *data, ItpModel *model)
{
    ASSERT_TRUE(itp_build_points(data, model));
    const ScaledPositions scaled(data);
    float spacing[3];
    itp_grid_spacing_sorted(scaled.get(), spacing);
    std::vector<int> corners;
    itp_search_corners(scaled.get(), spacing, corners);
    itp_fill_cells(model, corners);
}

// ---- Turned lattices ------------------------------------------------------

struct TurnCase {
    const char *name;
    Lattice lattice;
    Matrix R;
    double noise;
    // At exactly 45 degrees two frames are equally near the coordinate axes
    // and the noise decides which one numbers the corners: then only the
    // corner sets must agree.
    bool either_numbering = false;
};

void PrintTo(const TurnCase &c, std::ostream *os) { *os << c.name; }

Lattice with_missing(std::vector<int> missing)
{
    Lattice l;
    l.missing = std::move(missing);
    return l;
}

Lattice with_steps(double x, double y, double z)
{
    Lattice l;
    l.step[0] = x;
    l.step[1] = y;
    l.step[2] = z;
    return l;
}

// The default lattice in metres of the default's units of centimetres.
Lattice in_metres()
{
    Lattice l;
    for (int a = 0; a < 3; ++a) {
        l.step[a] /= 100;
        l.origin[a] /= 100;
    }
    return l;
}

class TurnedLattice : public ::testing::TestWithParam<TurnCase> {};

TEST_P(TurnedLattice, SameCellsAsAlongTheAxes)
{
    const TurnCase &c = GetParam();
    OwnedData along = make(c.lattice, kNoTurn, 0);
    OwnedData turned = make(c.lattice, c.R, c.noise);
    Model a, t;
    ASSERT_EQ(itp_initialize(along.get(), &a.m), 1);
    ASSERT_EQ(itp_initialize(turned.get(), &t.m), 1);
    const std::vector<Cell> expected = cells_of(a.m), got = cells_of(t.m);
    ASSERT_GT(expected.size(), 0u);
    if (c.either_numbering)
        EXPECT_EQ(corner_sets(got), corner_sets(expected));
    else
        EXPECT_EQ(got, expected);

    // The lattice frame (at the tolerance scale): the turn's columns, the
    // lattice's steps.
    const ScaledPositions scaled(turned.get());
    const double scale = std::ldexp(1.0, scaled.exponent());
    ItpLatticeFrame frame;
    ASSERT_TRUE(itp_lattice_frame(scaled.get(), frame));
    EXPECT_TRUE(frame.turned);
    if (!c.either_numbering) {
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(frame.steps[a] / scale, c.lattice.step[a], 4 * c.noise + 1e-4 * c.lattice.step[a])
                << "axis " << a;
            for (int b = 0; b < 3; ++b) EXPECT_NEAR(frame.axes[a][b], c.R.m[b][a], 2e-3) << a << " " << b;
        }
    }

    // The plain scans build the same model, bit for bit.
    Model plain;
    ASSERT_EQ(itp_initialize_reference(turned.get(), &plain.m), 1);
    expect_same_model(t.m, plain.m);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Turns, TurnedLattice,
    ::testing::Values(
        TurnCase{"z_0_05_degrees", Lattice{}, turn({0, 0, 1}, 0.05), 0},
        TurnCase{"z_0_5_degrees_noisy", Lattice{}, turn({0, 0, 1}, 0.5), 0.002},
        TurnCase{"z_3_degrees", Lattice{}, turn({0, 0, 1}, 3), 0},
        TurnCase{"z_10_degrees_noisy", Lattice{}, turn({0, 0, 1}, 10), 0.002},
        TurnCase{"z_minus_30_degrees", Lattice{}, turn({0, 0, 1}, -30), 0.001},
        TurnCase{"z_44_degrees", Lattice{}, turn({0, 0, 1}, 44), 0.002},
        TurnCase{"z_45_degrees", Lattice{}, turn({0, 0, 1}, 45), 0.002, true},
        TurnCase{"x_20_degrees_noisy", Lattice{}, turn({1, 0, 0}, 20), 0.002},
        TurnCase{"x_45_degrees", Lattice{}, turn({1, 0, 0}, 45), 0, true},
        TurnCase{"y_minus_15_degrees", Lattice{}, turn({0, 1, 0}, -15), 0.002},
        TurnCase{"y_1_degree", Lattice{}, turn({0, 1, 0}, 1), 0.001},
        TurnCase{"oblique_37_degrees", Lattice{}, turn({1, 2, 3}, 37), 0.002},
        TurnCase{"oblique_12_degrees_missing", with_missing({0, 7, 33, 64, 65, 119}), turn({-2, 1, 1}, 12), 0.002},
        TurnCase{"steps_differ", with_steps(12, 7, 9.5), turn({1, -1, 2}, 25), 0.002},
        TurnCase{"steps_differ_more", with_steps(10, 2.5, 5), turn({0, 0, 1}, 8), 0.001},
        TurnCase{"metres", in_metres(), turn({3, -1, 2}, 15), 0.000002}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

// ---- Lattices along the axes ----------------------------------------------

struct AlongCase {
    const char *name;
    OwnedData (*make)();
};

void PrintTo(const AlongCase &c, std::ostream *os) { *os << c.name; }

class AlongTheAxes : public ::testing::TestWithParam<AlongCase> {};

// Also where most points are in no cell, so that the frame is estimated and
// found along the axes.
TEST_P(AlongTheAxes, BuiltAsByTheSearchAlongTheAxes)
{
    OwnedData d = GetParam().make();
    Model built, along;
    ASSERT_EQ(itp_initialize(d.get(), &built.m), 1);
    build_along_axes(d.get(), &along.m);
    expect_same_model(built.m, along.m);
    ItpLatticeFrame frame;
    const ScaledPositions scaled(d.get());
    if (itp_lattice_frame(scaled.get(), frame)) {
        EXPECT_FALSE(frame.turned);
    }
}

OwnedData holed()
{
    Lattice l;
    for (int n = 0; n < 120; n += 2) l.missing.push_back(n);
    return make(l, kNoTurn, 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Grids, AlongTheAxes,
    ::testing::Values(
        AlongCase{"complete", [] { return make(Lattice{}, kNoTurn, 0); }},
        AlongCase{"every_other_point_missing", holed},
        AlongCase{"jittered_below_tolerance", [] { return make(Lattice{}, kNoTurn, 0.004); }},
        AlongCase{"jittered_metres", [] { Lattice l; for (double &s : l.step) s = 0.01; for (double &o : l.origin) o *= 0.001; return make(l, kNoTurn, 0.000004); }},
        AlongCase{"single_layer", [] { Lattice l; l.n[2] = 1; return make(l, kNoTurn, 0); }},
        AlongCase{"two_points_a_bit_apart", [] { OwnedData d = make(Lattice{}, kNoTurn, 0); d.add_point(-9.996f, -15, 10); return d; }}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

// Jitter makes the nearest neighbours' directions scatter about the axes, by
// as much as a small turn: a frame within 4 times its axes' uncertainty of
// the coordinate axes is no turn.
TEST(AlongTheAxes, JitteredLatticesAreNoTurn)
{
    for (const int n : {2, 3, 4, 6}) {
        Lattice l;
        for (int &c : l.n) c = n;
        for (const double jitter : {0.003, 0.005, 0.007, 0.009, 0.02}) {
            for (unsigned seed = 1; seed <= 40; ++seed) {
                OwnedData d = make(l, kNoTurn, jitter, seed);
                Model built, along;
                ASSERT_EQ(itp_initialize(d.get(), &built.m), 1);
                build_along_axes(d.get(), &along.m);
                ASSERT_EQ(built.m.cell_count, along.m.cell_count) << n << " " << jitter << " " << seed;
                for (int c = 0; c < built.m.cell_count; ++c)
                    ASSERT_TRUE(same_bits(&built.m.cells[c], &along.m.cells[c], 1)) << n << " " << jitter << " " << seed;
            }
        }
    }
}

// ---- Order and the plain scans --------------------------------------------

TEST(LatticeFrame, DoesNotDependOnThePointOrder)
{
    OwnedData d = make(with_missing({3, 50, 51}), turn({1, 1, 0}, 17), 0.002);
    // Repeats of a few points, one of them with -0 for 0.
    for (int i : {4, 9, 9, 80}) {
        for (std::vector<float> *c : d.columns()) c->push_back((*c)[static_cast<std::size_t>(i)]);
    }
    ItpLatticeFrame first;
    ASSERT_TRUE(itp_lattice_frame(d.get(), first));
    Model m;
    ASSERT_EQ(itp_initialize(d.get(), &m.m), 1);
    auto positions = [](const ItpModel &model) {
        std::multiset<std::vector<float>> cells;
        for (int c = 0; c < model.cell_count; ++c) {
            std::vector<float> corners;
            for (int k = 0; k < 8; ++k) {
                corners.push_back(model.cells[c].mx[k]);
                corners.push_back(model.cells[c].my[k]);
                corners.push_back(model.cells[c].mz[k]);
            }
            cells.insert(corners);
        }
        return cells;
    };
    const auto cells = positions(m.m);
    ASSERT_GT(m.m.cell_count, 0);
    std::mt19937 rng(5);
    for (int trial = 0; trial < 4; ++trial) {
        std::vector<std::size_t> order(static_cast<std::size_t>(d.size()));
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), rng);
        OwnedData s;
        for (std::size_t i : order) {
            for (int k = 0; k < 12; ++k) s.columns()[k]->push_back((*d.columns()[k])[i]);
        }
        ItpLatticeFrame frame;
        ASSERT_TRUE(itp_lattice_frame(s.get(), frame));
        EXPECT_TRUE(same_bits(frame.axes, first.axes));
        EXPECT_TRUE(same_bits(frame.steps, first.steps));
        Model sm;
        ASSERT_EQ(itp_initialize(s.get(), &sm.m), 1);
        EXPECT_EQ(positions(sm.m), cells);
    }
}

std::vector<FramePoint> points_of(OwnedData &d) { return itp_distinct_positions(d.get()); }

TEST(NeighbourTree, SameNeighboursAsThePlainScan)
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<std::pair<const char *, OwnedData>> sets;
    // A lattice along the axes: distances tie everywhere.
    sets.emplace_back("lattice", make(Lattice{}, kNoTurn, 0));
    // A crowd of points a hundred-thousandth apart beside a lattice.
    OwnedData crowd = make(Lattice{}, turn({0, 0, 1}, 20), 0);
    for (int i = 0; i < 400; ++i) crowd.add_point(100 + 1e-5f * u(rng), 100 + 1e-5f * u(rng), 100);
    sets.emplace_back("crowd", std::move(crowd));
    // Points on one line, and far coordinates among small ones.
    OwnedData line;
    for (int i = 0; i < 300; ++i) line.add_point(0.5f * i, 0.25f * i, 3);
    sets.emplace_back("line", std::move(line));
    OwnedData far = make(Lattice{}, turn({1, 0, 0}, 30), 0);
    for (float big : {1e30f, -1e30f, 3e38f, 4294967296.0f, 1e10f}) far.add_point(big, 0, big);
    sets.emplace_back("far", std::move(far));
    for (auto &[name, d] : sets) {
        const std::vector<FramePoint> points = points_of(d);
        const FrameNeighbourTree tree(points);
        std::vector<std::uint32_t> fast, plain;
        for (std::uint32_t p = 0; p < points.size(); ++p) {
            for (int k : {1, kFrameNeighbours}) {
                tree.nearest(p, k, fast);
                itp_nearest_plain(points, p, k, plain);
                ASSERT_EQ(fast, plain) << name << " point " << p << " k " << k;
            }
        }
    }
}

// A turned lattice among what makes the searches slow when done pair by
// pair: a crowd of points in one bucket, coordinates far beyond the others.
TEST(TurnedLattice, CrowdsAndFarPointsLeaveItsCells)
{
    const Matrix R = turn({0, 1, 1}, 23);
    OwnedData plain_lattice = make(Lattice{}, R, 0.001);
    Model expected;
    ASSERT_EQ(itp_initialize(plain_lattice.get(), &expected.m), 1);
    ASSERT_GT(expected.m.cell_count, 0);

    OwnedData d = make(Lattice{}, R, 0.001);
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> u(0, 1);
    for (int i = 0; i < 1500; ++i) d.add_point(200 + 0.004f * u(rng), 200 + 0.004f * u(rng), 200 + 0.004f * u(rng));
    for (int i = 0; i < 20; ++i) d.add_point(8589934592.0f + 8192.0f * (i % 4), 1e20f, -8589934592.0f - 8192.0f * (i / 4));
    Model m, plain;
    ASSERT_EQ(itp_initialize(d.get(), &m.m), 1);
    ASSERT_EQ(itp_initialize_reference(d.get(), &plain.m), 1);
    expect_same_model(m.m, plain.m);
    ASSERT_EQ(m.m.cell_count, expected.m.cell_count);
    for (int c = 0; c < m.m.cell_count; ++c) EXPECT_TRUE(same_bits(&m.m.cells[c], &expected.m.cells[c], 1)) << c;
}

}  // namespace

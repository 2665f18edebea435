// The reach box of a grid cell: every point that one of the cell's ten
// tetrahedron tests accepts lies in it, also for cells squashed until their
// tetrahedra are a trillionth as thick as they are wide.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "itp/cell_reach.h"
#include "itp/itp.h"

using namespace varnholt;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

struct Squash {
    const char *name;
    double thickness;  // of the cube along its squashed axis, per unit of width
    double offset;     // of the cube's corner from the origin
    bool turned;       // turned at random in space; else about Z only, and
                       // squashed along Z with a random tilt, which floats
                       // near Z = 0 hold however thin
    Reach reach;
};

void PrintTo(const Squash &s, std::ostream *os) { *os << s.name; }

// A unit cube scaled by `width` and squashed to the given thickness.
GridCell squashed_cell(const Squash &s, double width, std::mt19937 &rng)
{
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> tilt(-1.0, 1.0);
    double n[3] = {0, 0, 1};
    double q[4] = {1, 0, 0, normal(rng)};  // a turn about Z
    if (s.turned) {
        for (double &v : n) v = normal(rng);
        for (double &v : q) v = normal(rng);
    }
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (double &v : n) v /= length;
    const double ql = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (double &v : q) v /= ql;
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                            {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                            {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
    const double slope[2] = {tilt(rng), tilt(rng)};
    GridCell c{};
    for (int k = 0; k < 8; ++k) {
        double p[3];
        for (int a = 0; a < 3; ++a) p[a] = width * kCornerOffsets[k][a];
        double t[3];
        if (s.turned) {
            const double along = p[0] * n[0] + p[1] * n[1] + p[2] * n[2];
            for (int a = 0; a < 3; ++a) p[a] -= (1 - s.thickness) * along * n[a];
            for (int a = 0; a < 3; ++a) t[a] = r[a][0] * p[0] + r[a][1] * p[1] + r[a][2] * p[2] + s.offset;
        } else {
            for (int a = 0; a < 2; ++a) t[a] = r[a][0] * p[0] + r[a][1] * p[1] + s.offset;
            t[2] = s.thickness * (p[2] + slope[0] * p[0] + slope[1] * p[1]);
        }
        c.mx[k] = static_cast<float>(t[0]);
        c.my[k] = static_cast<float>(t[1]);
        c.mz[k] = static_cast<float>(t[2]);
    }
    return c;
}

int accepts(const GridCell &c, const float p[3])
{
    for (const int *row : kCellTetrahedra) {
        float px[4], py[4], pz[4];
        itp_tetrahedron_corners(c, row, px, py, pz);
        if (point_in_tetrahedron(px, py, pz, p[0], p[1], p[2])) return 1;
    }
    return 0;
}

class CellReach : public ::testing::TestWithParam<Squash> {};

// Points where the tests' rounding is largest: affine combinations of the
// corners with weights a little below 0 or summing a little above 1, points
// far off the squashed plane, and points one float beyond each face of the
// reach box (where nothing may be accepted).
TEST_P(CellReach, HoldsEveryAcceptedPoint)
{
    const Squash &s = GetParam();
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int cells = 0, accepted = 0;
    for (int trial = 0; trial < 200; ++trial) {
        const GridCell c = squashed_cell(s, 10.0, rng);
        float lo[3], hi[3];
        const Reach reach = itp_cell_reach(c, lo, hi);
        ASSERT_EQ(reach, s.reach) << "trial " << trial;
        if (reach != Reach::kBox) continue;
        ++cells;
        auto check = [&](const float p[3]) {
            if (!accepts(c, p)) return;
            ++accepted;
            for (int a = 0; a < 3; ++a) {
                ASSERT_GE(p[a], lo[a]) << "trial " << trial << " axis " << a;
                ASSERT_LE(p[a], hi[a]) << "trial " << trial << " axis " << a;
            }
        };
        for (int i = 0; i < 400; ++i) {
            // Weights of the four corners of one tetrahedron, pushed out of
            // the simplex by 1e-12 to 1e-2.
            const int *row = kCellTetrahedra[i % 10];
            double wt[4], sum = 0;
            for (double &v : wt) sum += (v = unit(rng));
            const double push = std::pow(10.0, -12 + 10 * unit(rng)) * (unit(rng) < 0.5 ? -1 : 1);
            double p[3] = {0, 0, 0};
            for (int v = 0; v < 4; ++v) {
                const double weight = wt[v] / sum + (v == i % 4 ? push : -push / 3);
                p[0] += weight * c.mx[row[v]];
                p[1] += weight * c.my[row[v]];
                p[2] += weight * c.mz[row[v]];
            }
            const float f[3] = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
            check(f);
        }
        // A few floats off every corner, outward on one axis: where the
        // rounding of the tests accepts points outside the corners' box.
        for (int k = 0; k < 8; ++k) {
            for (int i = 0; i < 60; ++i) {
                float p[3] = {c.mx[k], c.my[k], c.mz[k]};
                for (int b = 0; b < 3; ++b) {
                    const int steps = static_cast<int>(rng() % 9) - 4;
                    for (int n = 0; n < std::abs(steps); ++n) p[b] = std::nextafter(p[b], steps < 0 ? -kInf : kInf);
                }
                check(p);
            }
        }
        for (int a = 0; a < 3; ++a) {
            for (int i = 0; i < 40; ++i) {
                float p[3];
                for (int b = 0; b < 3; ++b) p[b] = static_cast<float>(lo[b] + (hi[b] - static_cast<double>(lo[b])) * unit(rng));
                p[a] = std::nextafter(lo[a], -kInf);
                ASSERT_EQ(accepts(c, p), 0) << "trial " << trial << " below axis " << a;
                p[a] = std::nextafter(hi[a], kInf);
                ASSERT_EQ(accepts(c, p), 0) << "trial " << trial << " above axis " << a;
            }
        }
    }
    if (s.reach == Reach::kBox) {
        EXPECT_GT(cells, 0);
        EXPECT_GT(accepted, 0);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Thickness, CellReach,
    ::testing::Values(
        Squash{"cube", 1.0, 0.0, true, Reach::kBox},
        Squash{"cube_far_from_origin", 1.0, 1e4, true, Reach::kBox},
        Squash{"turned_thin_1e_4", 1e-4, 0.0, true, Reach::kBox},
        Squash{"turned_thin_1e_6", 1e-6, 100.0, true, Reach::kBox},
        Squash{"thin_1e_7", 1e-7, 100.0, false, Reach::kBox},
        Squash{"thin_1e_9", 1e-9, 0.0, false, Reach::kBox},
        Squash{"thin_1e_10_far", 1e-10, 5000.0, false, Reach::kBox},
        Squash{"thin_3e_12", 3e-12, -20.0, false, Reach::kBox},
        Squash{"thinner_than_a_box", 1e-14, 0.0, false, Reach::kEverywhere}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

}  // namespace

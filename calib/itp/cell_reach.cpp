// Bounds on the points a cell's tetrahedron tests can accept.
#include "itp/cell_reach.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnholt {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// A tetrahedron gets a box when its determinant D is finite, at least
// kMinDeterminant and at least kMinConditioning times E^3, E being the largest
// edge coordinate. Then the rounding of the test is small against D: with the
// test's arithmetic (products of floats exact in double, at most four roundings
// per determinant, each determinant and weight rounded to float), an accepted
// point has exact barycentric weights of at least -1.1e-6 summing to at most
// 1 + 3.3e-6, so it lies within 1e-5 E of the bounding box of the four
// corners, rounding of the edges and of the point's offset included. The box
// margin kMarginFactor * E is ten times that.
constexpr double kMinDeterminant = 1e-30;
constexpr double kMinConditioning = 1e-8;
constexpr double kMarginFactor = 1e-4;
// Relative slack for the double subtraction that forms a box bound.
constexpr double kBoundSlack = 0x1p-40;

float round_down(double v)
{
    float r = static_cast<float>(v);
    if (static_cast<double>(r) > v) r = std::nextafter(r, -kInf);
    return r;
}

float round_up(double v)
{
    float r = static_cast<float>(v);
    if (static_cast<double>(r) < v) r = std::nextafter(r, kInf);
    return r;
}

// The reach margin of a box with corners vmin, vmax whose tetrahedra have
// edge coordinates of at most E: the margin kMarginFactor * E and the slack of
// the double subtraction that forms a bound.
double reach_margin(double E, double vmin, double vmax)
{
    return kMarginFactor * E + kBoundSlack * std::max(std::fabs(vmin), std::fabs(vmax)) + 1e-30;
}

// A cell close to an axis-aligned box. Per axis, let L be the lowest
// coordinate of the four corners at grid step 0 and H that of the four at
// step 1, s = H - L > 0, and every corner within w of its group's lowest,
// with kNearBox * w <= s. Each tetrahedron's edge matrix (columns P1 - P0,
// P2 - P0, P3 - P0, rows scaled by 1/s of their axis) is then its matrix M on
// the unit cube (entries 0 or +-1, |det M| >= 1, row sums of |inverse M| at
// most 3) plus a matrix A of entries at most w/s + 2^-23 <= 0.1000002 (the
// rounding of the edges included), so that |det| = |det M| |det(I + M^-1 A)|
// >= (1 - 3 * 3 * 0.1000002)^3 >= 0.99e-3; the rounding of the determinant
// (below 1e-6 of it) leaves more than kNearBoxDeterminant times sx sy sz.
// Every tetrahedron is then finite, not flat and conditioned as
// itp_cell_reach requires when that bound clears kMinDeterminant and
// kMinConditioning E^3 (E at most 1.01 times the largest corner extent), and
// the extent stays below kNearBoxExtent so that no determinant overflows.
constexpr double kNearBox = 10.0;
constexpr double kNearBoxDeterminant = 0.5e-3;
constexpr double kNearBoxExtent = 1e12;

}  // namespace

Reach itp_cell_reach(const GridCell &c, float lo[3], float hi[3])
{
    double vmin[3] = {kInf, kInf, kInf}, vmax[3] = {-kInf, -kInf, -kInf};
    double margin = 0.0;
    bool bounded = false;
    for (const int *row : kCellTetrahedra) {
        float px[4], py[4], pz[4];
        for (int v = 0; v < 4; ++v) {
            px[v] = c.mx[row[v]];
            py[v] = c.my[row[v]];
            pz[v] = c.mz[row[v]];
        }
        float e[3][3];
        const float D = itp_tetrahedron_edges(px, py, pz, e);
        // D = 0 makes every weight infinite or not a number, and the last
        // weight then fails; a non-number fails every test.
        if (std::isnan(D) || D == 0.0f) continue;
        double E = 0.0;
        for (const float *edge : e) {
            for (int a = 0; a < 3; ++a) E = std::max(E, std::fabs(static_cast<double>(edge[a])));
        }
        const double size = std::fabs(static_cast<double>(D));
        if (std::isinf(D) || size < kMinDeterminant || size < kMinConditioning * E * E * E) return Reach::kEverywhere;
        bounded = true;
        margin = std::max(margin, kMarginFactor * E);
        for (int v = 0; v < 4; ++v) {
            const float p[3] = {px[v], py[v], pz[v]};
            for (int a = 0; a < 3; ++a) {
                vmin[a] = std::min(vmin[a], static_cast<double>(p[a]));
                vmax[a] = std::max(vmax[a], static_cast<double>(p[a]));
            }
        }
    }
    if (!bounded) return Reach::kNothing;
    for (int a = 0; a < 3; ++a) {
        const double m = margin + kBoundSlack * std::max(std::fabs(vmin[a]), std::fabs(vmax[a])) + 1e-30;
        lo[a] = round_down(vmin[a] - m);
        hi[a] = round_up(vmax[a] + m);
        if (!std::isfinite(lo[a]) || !std::isfinite(hi[a])) return Reach::kEverywhere;
    }
    return Reach::kBox;
}

namespace {

// The corners at grid step 0 and at step 1 of each axis.
constexpr int kLow[3][4] = {{0, 1, 4, 5}, {0, 1, 2, 3}, {0, 3, 4, 7}};
constexpr int kHigh[3][4] = {{2, 3, 6, 7}, {4, 5, 6, 7}, {1, 2, 5, 6}};

float min4(const float *v, const int *k)
{
    const float a = v[k[0]] < v[k[1]] ? v[k[0]] : v[k[1]], b = v[k[2]] < v[k[3]] ? v[k[2]] : v[k[3]];
    return a < b ? a : b;
}

float max4(const float *v, const int *k)
{
    const float a = v[k[0]] > v[k[1]] ? v[k[0]] : v[k[1]], b = v[k[2]] > v[k[3]] ? v[k[2]] : v[k[3]];
    return a > b ? a : b;
}

}  // namespace

void itp_cell_corners(const GridCell &c, CellCorners &k)
{
    const float *axes[3] = {c.mx, c.my, c.mz};
    bool finite = true;
    double extent = 0.0, sides = 1.0;
    bool near = true;
    for (int a = 0; a < 3; ++a) {
        const float *v = axes[a];
        for (int n = 0; n < 8; ++n) finite &= std::fabs(v[n]) <= std::numeric_limits<float>::max();
        const float lo0 = min4(v, kLow[a]), hi0 = max4(v, kLow[a]);
        const float lo1 = min4(v, kHigh[a]), hi1 = max4(v, kHigh[a]);
        k.lo[a] = lo0 < lo1 ? lo0 : lo1;
        k.hi[a] = hi0 > hi1 ? hi0 : hi1;
        extent = std::max(extent, static_cast<double>(k.hi[a]) - k.lo[a]);
        const double side = static_cast<double>(lo1) - lo0;
        const double spread = std::max(static_cast<double>(hi0) - lo0, static_cast<double>(hi1) - lo1);
        near = near && side > 0.0 && kNearBox * spread <= side;
        sides *= side;
    }
    k.finite = finite;
    k.extent = extent;
    // Whether every tetrahedron is certainly conditioned (see kNearBox).
    const double E = 1.01 * extent, least = kNearBoxDeterminant * sides;
    k.conditioned = near && extent <= kNearBoxExtent && least >= kMinDeterminant &&
                    least >= kMinConditioning * E * E * E;
}

bool itp_cell_excludes(const GridCell &c, const CellCorners &k, float x, float y, float z)
{
    const float point[3] = {x, y, z};
    const bool finite = k.finite;
    const double extent = k.extent;
    const double vmin[3] = {k.lo[0], k.lo[1], k.lo[2]}, vmax[3] = {k.hi[0], k.hi[1], k.hi[2]};
    // A corner that is not finite leaves the decision to the determinants.
    if (!finite) {
        float lo[3], hi[3];
        switch (itp_cell_reach(c, lo, hi)) {
        case Reach::kNothing: return true;
        case Reach::kEverywhere: return false;
        case Reach::kBox: break;
        }
        return !(x >= lo[0] && y >= lo[1] && z >= lo[2] && x <= hi[0] && y <= hi[1] && z <= hi[2]);
    }
    // Every tetrahedron's corners lie in the corners' box, and each has
    // edge coordinates of at most 1.01 times the largest extent: a point
    // outside this box lies outside the box itp_cell_reach would give.
    bool outside = false;
    for (int a = 0; a < 3; ++a) {
        const double m = reach_margin(1.01 * extent, vmin[a], vmax[a]);
        outside = outside || point[a] < vmin[a] - m || point[a] > vmax[a] + m;
    }
    if (!outside) return false;
    if (k.conditioned) return true;
    // Else the point is out of reach when no tetrahedron needs testing
    // everywhere: the box itp_cell_reach gives then lies inside the one
    // the point is outside of.
    for (const int *row : kCellTetrahedra) {
        float px[4], py[4], pz[4];
        for (int v = 0; v < 4; ++v) {
            px[v] = c.mx[row[v]];
            py[v] = c.my[row[v]];
            pz[v] = c.mz[row[v]];
        }
        float e[3][3];
        const float D = itp_tetrahedron_edges(px, py, pz, e);
        if (std::isnan(D) || D == 0.0f) continue;
        double edge = 0.0;
        for (const float *v : e) {
            for (int a = 0; a < 3; ++a) edge = std::max(edge, std::fabs(static_cast<double>(v[a])));
        }
        const double size = std::fabs(static_cast<double>(D));
        if (std::isinf(D) || size < kMinDeterminant || size < kMinConditioning * edge * edge * edge) return false;
    }
    return true;
}

}  // namespace varnholt

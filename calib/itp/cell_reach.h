// Which points the ten tetrahedron tests of a cell can accept, bounded
// without running them: the containment search of the prepared index and of
// the plain evaluation skip a cell only where these bounds prove that none of
// its tests would accept the point.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "itp/itp.h"

namespace varnholt {

enum class Reach {
    kNothing,    // every tetrahedron is flat (D = 0) or not a number: no point
    kBox,        // only points in the cell's box
    kEverywhere  // no box is known: the cell is tested for every point
};

// The reach of a cell's tetrahedra, and for Reach::kBox the box (lo x y z,
// hi x y z, closed) that holds every point they can accept.
Reach itp_cell_reach(const GridCell &cell, float lo[3], float hi[3]);

// What itp_cell_excludes reads of a cell's corners.
struct CellCorners {
    float lo[3], hi[3];  // the corners' box; meaningful when finite
    bool finite;         // every corner coordinate finite
    bool conditioned;    // every tetrahedron certainly finite, not flat and fully conditioned
    double extent;       // largest extent of the box
};

// itp_cell_excludes decided by itp_cell_reach alone (for any cell).
bool itp_cell_excludes_exactly(const GridCell &cell, float x, float y, float z);

// A tetrahedron gets a box when its determinant D is finite, at least
// kMinDeterminant and at least kMinConditioning times E^3, E being the largest
// edge coordinate. The box is the bounding box of its four corners widened on
// each axis a by kMarginFactor * s * E_a, E_a the largest edge coordinate on
// that axis and s = max(1, kFullConditioning E^3 / |D|).
//
// Why this holds every point the test accepts: with the test's arithmetic
// (products of floats exact in double, each determinant within 22 2^-53 of
// its terms' bound, 2 E^3 per term, before its rounding to float; each weight
// rounded to float), let t = E^3 / |D| <= 1e12 and alpha = 2.45e-15 t. Cramer's
// rule on the exact determinants of the rounded edges and offset gives exact
// weights of at least -alpha rho each, summing to at most 1 + alpha + 3 alpha
// rho + 2.4e-7, where rho = |offset| / E <= 1.03 follows from the weights
// themselves as long as alpha < 1/90. An affine combination of the corners
// whose negative weights sum to W lies within 2 W E_a of their box on axis a;
// with the rounding of the edges and of the point's offset (2^-24 of each)
// an accepted point lies within E_a (14.3 alpha + 6e-7) = E_a (3.5e-14 t +
// 6e-7) of it. The margin exceeds that more than twenty times for every t.
inline constexpr double kMinDeterminant = 1e-30;
inline constexpr double kMinConditioning = 1e-12;
inline constexpr double kFullConditioning = 1e-8;
inline constexpr double kMarginFactor = 1e-4;
// Relative slack for the double subtraction that forms a box bound.
inline constexpr double kBoundSlack = 0x1p-40;

// The reach margin of a box with corners vmin, vmax whose tetrahedra have
// edge coordinates of at most E: the margin kMarginFactor * E and the slack of
// the double subtraction that forms a bound.
inline double itp_reach_margin(double E, double vmin, double vmax)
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
// Every tetrahedron is then finite, not flat and fully conditioned (its
// margin factor s is 1) when that bound clears kMinDeterminant and
// kFullConditioning E^3 (E at most 1.01 times the largest corner extent), and
// the extent stays below kNearBoxExtent so that no determinant overflows.
inline constexpr double kNearBox = 10.0;
inline constexpr double kNearBoxDeterminant = 0.5e-3;
inline constexpr double kNearBoxExtent = 1e12;

// The corners at grid step 0 and at step 1 of each axis.
inline constexpr int kLowCorners[3][4] = {{0, 1, 4, 5}, {0, 1, 2, 3}, {0, 3, 4, 7}};
inline constexpr int kHighCorners[3][4] = {{2, 3, 6, 7}, {4, 5, 6, 7}, {1, 2, 5, 6}};

inline float itp_min4(const float *v, const int *k)
{
    const float a = v[k[0]] < v[k[1]] ? v[k[0]] : v[k[1]], b = v[k[2]] < v[k[3]] ? v[k[2]] : v[k[3]];
    return a < b ? a : b;
}

inline float itp_max4(const float *v, const int *k)
{
    const float a = v[k[0]] > v[k[1]] ? v[k[0]] : v[k[1]], b = v[k[2]] > v[k[3]] ? v[k[2]] : v[k[3]];
    return a > b ? a : b;
}

// The lowest and highest coordinate of an axis's eight corners, over the
// corners at step 0 (lo0, hi0) and at step 1 (lo1, hi1), and whether all
// eight are finite. The values are meaningful only when they are.
struct AxisGroups {
    float lo0, hi0, lo1, hi1;
    bool finite;
};

#if defined(__SSE2__)
// Four lanes at a time: exact for finite values like the scalar version.
inline AxisGroups itp_axis_groups(const float *v, int axis)
{
    const __m128 a = _mm_loadu_ps(v), b = _mm_loadu_ps(v + 4);
    __m128 low, high;
    if (axis == 0) {  // X: corners 0 1 4 5 and 2 3 6 7
        low = _mm_movelh_ps(a, b);
        high = _mm_movehl_ps(b, a);
    } else if (axis == 1) {  // Y: 0 1 2 3 and 4 5 6 7
        low = a;
        high = b;
    } else {  // Z: 0 3 4 7 and 1 2 5 6
        low = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 0, 3, 0));
        high = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 1, 2, 1));
    }
    const __m128 lo_pair = _mm_unpacklo_ps(low, high), hi_pair = _mm_unpackhi_ps(low, high);
    __m128 mn = _mm_min_ps(lo_pair, hi_pair), mx = _mm_max_ps(lo_pair, hi_pair);
    mn = _mm_min_ps(mn, _mm_movehl_ps(mn, mn));
    mx = _mm_max_ps(mx, _mm_movehl_ps(mx, mx));
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 largest = _mm_set1_ps(std::numeric_limits<float>::max());
    const __m128 ok = _mm_and_ps(_mm_cmple_ps(_mm_and_ps(a, magnitude), largest),
                                 _mm_cmple_ps(_mm_and_ps(b, magnitude), largest));
    AxisGroups g;
    g.lo0 = _mm_cvtss_f32(mn);
    g.lo1 = _mm_cvtss_f32(_mm_shuffle_ps(mn, mn, _MM_SHUFFLE(1, 1, 1, 1)));
    g.hi0 = _mm_cvtss_f32(mx);
    g.hi1 = _mm_cvtss_f32(_mm_shuffle_ps(mx, mx, _MM_SHUFFLE(1, 1, 1, 1)));
    g.finite = _mm_movemask_ps(ok) == 0xf;
    return g;
}
#else
inline AxisGroups itp_axis_groups(const float *v, int axis)
{
    AxisGroups g;
    g.lo0 = itp_min4(v, kLowCorners[axis]);
    g.hi0 = itp_max4(v, kLowCorners[axis]);
    g.lo1 = itp_min4(v, kHighCorners[axis]);
    g.hi1 = itp_max4(v, kHighCorners[axis]);
    g.finite = true;
    for (int n = 0; n < 8; ++n) g.finite &= std::fabs(v[n]) <= std::numeric_limits<float>::max();
    return g;
}
#endif

// The corners' box and finiteness of a cell (lo, hi and finite of corners).
inline void itp_cell_box(const GridCell &c, CellCorners &k)
{
    const float *axes[3] = {c.mx, c.my, c.mz};
    bool finite = true;
    for (int a = 0; a < 3; ++a) {
        const float *v = axes[a];
#if defined(__SSE2__)
        const __m128 p = _mm_loadu_ps(v), q = _mm_loadu_ps(v + 4);
        __m128 mn = _mm_min_ps(p, q), mx = _mm_max_ps(p, q);
        mn = _mm_min_ps(mn, _mm_movehl_ps(mn, mn));
        mx = _mm_max_ps(mx, _mm_movehl_ps(mx, mx));
        mn = _mm_min_ps(mn, _mm_shuffle_ps(mn, mn, _MM_SHUFFLE(1, 1, 1, 1)));
        mx = _mm_max_ps(mx, _mm_shuffle_ps(mx, mx, _MM_SHUFFLE(1, 1, 1, 1)));
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        const __m128 largest = _mm_set1_ps(std::numeric_limits<float>::max());
        const __m128 ok = _mm_and_ps(_mm_cmple_ps(_mm_and_ps(p, magnitude), largest),
                                     _mm_cmple_ps(_mm_and_ps(q, magnitude), largest));
        k.lo[a] = _mm_cvtss_f32(mn);
        k.hi[a] = _mm_cvtss_f32(mx);
        finite &= _mm_movemask_ps(ok) == 0xf;
#else
        const AxisGroups g = itp_axis_groups(v, a);
        finite &= g.finite;
        k.lo[a] = g.lo0 < g.lo1 ? g.lo0 : g.lo1;
        k.hi[a] = g.hi0 > g.hi1 ? g.hi0 : g.hi1;
#endif
    }
    k.finite = finite;
}

// The corners' box, finiteness and near-box test of a cell, in one pass.
inline void itp_cell_corners(const GridCell &c, CellCorners &k)
{
    const float *axes[3] = {c.mx, c.my, c.mz};
    bool finite = true;
    double extent = 0.0, sides = 1.0;
    bool near = true;
    for (int a = 0; a < 3; ++a) {
        const AxisGroups g = itp_axis_groups(axes[a], a);
        finite &= g.finite;
        k.lo[a] = g.lo0 < g.lo1 ? g.lo0 : g.lo1;
        k.hi[a] = g.hi0 > g.hi1 ? g.hi0 : g.hi1;
        extent = std::max(extent, static_cast<double>(k.hi[a]) - k.lo[a]);
        const double side = static_cast<double>(g.lo1) - g.lo0;
        const double spread = std::max(static_cast<double>(g.hi0) - g.lo0, static_cast<double>(g.hi1) - g.lo1);
        near = near && side > 0.0 && kNearBox * spread <= side;
        sides *= side;
    }
    k.finite = finite;
    k.extent = extent;
    // Whether every tetrahedron is certainly conditioned (see kNearBox).
    const double E = 1.01 * extent, least = kNearBoxDeterminant * sides;
    k.conditioned = near && extent <= kNearBoxExtent && least >= kMinDeterminant &&
                    least >= kFullConditioning * E * E * E;
}

// True when none of the cell's tetrahedron tests can accept the point;
// false when they must run. Cheap for a cell close to an axis-aligned box;
// other cells pay for their ten determinants.
inline bool itp_cell_excludes(const GridCell &c, const CellCorners &k, float x, float y, float z)
{
    const float point[3] = {x, y, z};
    const bool finite = k.finite;
    const double extent = k.extent;
    const double vmin[3] = {k.lo[0], k.lo[1], k.lo[2]}, vmax[3] = {k.hi[0], k.hi[1], k.hi[2]};
    // A corner that is not finite leaves the decision to the determinants.
    if (!finite) return itp_cell_excludes_exactly(c, x, y, z);
    // Every tetrahedron's corners lie in the corners' box, and each has
    // edge coordinates of at most 1.01 times the largest extent: a point
    // outside this box lies outside the box itp_cell_reach would give.
    bool outside = false;
    for (int a = 0; a < 3; ++a) {
        const double m = itp_reach_margin(1.01 * extent, vmin[a], vmax[a]);
        outside = outside || point[a] < vmin[a] - m || point[a] > vmax[a] + m;
    }
    if (!outside) return false;
    if (k.conditioned) return true;
    // Else a thin tetrahedron's margin may reach past that box: the box
    // itp_cell_reach gives decides.
    return itp_cell_excludes_exactly(c, x, y, z);
}

}  // namespace varnholt

// Filtered and exact orientation and in-sphere predicates (see
// sct_predicates.h). The exact path writes each float as m * 2^k with an
// integer m of at most 24 bits, scales all coordinates of the call by the
// smallest 2^k among them (a positive factor, which keeps every sign) and
// evaluates the determinants in integers.
#include "sct/sct_predicates.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>

#include "sct/sct_bigint.h"

namespace varnholt {

namespace {

constexpr double kOrientBound = (7.0 + 56.0 * kSctUnit) * kSctUnit;
constexpr double kInsphereBound = (16.0 + 224.0 * kSctUnit) * kSctUnit;

// Whether a - b rounded to x is exact: the rounding error by Knuth's
// two-sum, which is itself exact.
bool exact_difference(double a, double b, double x)
{
    const double bv = a - x, av = x + bv;
    return (a - av) + (bv - b) == 0;
}

// floor(log2 |v|) of a positive finite double.
int highest_bit(double v)
{
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
    const int e = static_cast<int>((bits >> 52) & 0x7FF);
    if (e == 0) return -1075 + std::bit_width(bits & ((std::uint64_t(1) << 52) - 1));
    return e - 1023;
}

// The exactness test of the filters (sct_predicates.h) over the n computed
// differences, given the exact ones checked: the permanent below 2^50 units.
bool exact_value(const double *difference, int n, int degree, double permanent)
{
    if (permanent == 0) return true;
    // The lowest set bit among the non-zero differences, from their bits: a
    // zero difference (every bit but the sign clear) takes no part.
    int low = INT_MAX;
    for (int i = 0; i < n; ++i) {
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(difference[i]);
        const int e = static_cast<int>((bits >> 52) & 0x7FF);
        const std::uint64_t m = (bits & ((std::uint64_t(1) << 52) - 1)) | (e ? std::uint64_t(1) << 52 : 0);
        const int k = (e ? e - 1075 : -1074) + std::countr_zero(m | (std::uint64_t(1) << 63));
        low = std::min(low, m ? k : INT_MAX);
    }
    return low != INT_MAX && highest_bit(permanent) < 50 + degree * low;
}

// A float's integer mantissa and power of two (v = m * 2^k); m = 0 for 0.
void split(double v, std::int64_t &m, int &k)
{
    if (v == 0) {
        m = 0;
        k = 0;
        return;
    }
    int e = 0;
    const double f = std::frexp(v, &e);  // v = f * 2^e, 0.5 <= |f| < 1
    m = static_cast<std::int64_t>(std::ldexp(f, 53));
    k = e - 53;
    // Strip the trailing zero bits, so that the scale stays that of the data.
    while ((m & 1) == 0) {
        m /= 2;
        ++k;
    }
}

// The coordinates of n points as integers of one common scale.
template <int N>
void to_integers(const double *const (&p)[N], SctBigInt (&out)[N][3])
{
    std::int64_t m[N][3];
    int k[N][3];
    int lowest = 0;
    bool any = false;
    for (int i = 0; i < N; ++i)
        for (int a = 0; a < 3; ++a) {
            split(p[i][a], m[i][a], k[i][a]);
            if (m[i][a] != 0 && (!any || k[i][a] < lowest)) {
                lowest = k[i][a];
                any = true;
            }
        }
    for (int i = 0; i < N; ++i)
        for (int a = 0; a < 3; ++a) out[i][a] = SctBigInt::shifted(m[i][a], m[i][a] ? k[i][a] - lowest : 0);
}

SctBigInt det3(const SctBigInt (&u)[3], const SctBigInt (&v)[3], const SctBigInt (&w)[3])
{
    return u[0] * (v[1] * w[2] - v[2] * w[1]) + u[1] * (v[2] * w[0] - v[0] * w[2]) + u[2] * (v[0] * w[1] - v[1] * w[0]);
}

}  // namespace

SctFilter sct_orient_filter(const double a[3], const double b[3], const double c[3], const double d[3])
{
    const double adx = a[0] - d[0], ady = a[1] - d[1], adz = a[2] - d[2];
    const double bdx = b[0] - d[0], bdy = b[1] - d[1], bdz = b[2] - d[2];
    const double cdx = c[0] - d[0], cdy = c[1] - d[1], cdz = c[2] - d[2];
    const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
    const double cdxady = cdx * ady, adxcdy = adx * cdy;
    const double adxbdy = adx * bdy, bdxady = bdx * ady;
    const double det = adz * (bdxcdy - cdxbdy) + bdz * (cdxady - adxcdy) + cdz * (adxbdy - bdxady);
    const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * std::fabs(adz) +
                             (std::fabs(cdxady) + std::fabs(adxcdy)) * std::fabs(bdz) +
                             (std::fabs(adxbdy) + std::fabs(bdxady)) * std::fabs(cdz);
    const double diff[9] = {adx, ady, adz, bdx, bdy, bdz, cdx, cdy, cdz};
    bool exact = exact_difference(a[0], d[0], adx) && exact_difference(a[1], d[1], ady) &&
                 exact_difference(a[2], d[2], adz) && exact_difference(b[0], d[0], bdx) &&
                 exact_difference(b[1], d[1], bdy) && exact_difference(b[2], d[2], bdz) &&
                 exact_difference(c[0], d[0], cdx) && exact_difference(c[1], d[1], cdy) &&
                 exact_difference(c[2], d[2], cdz);
    exact = exact && exact_value(diff, 9, 3, permanent);
    return {-det, kOrientBound * permanent, exact};
}

SctFilter sct_insphere_filter(const double a[3], const double b[3], const double c[3], const double d[3],
                              const double e[3])
{
    const double aex = a[0] - e[0], aey = a[1] - e[1], aez = a[2] - e[2];
    const double bex = b[0] - e[0], bey = b[1] - e[1], bez = b[2] - e[2];
    const double cex = c[0] - e[0], cey = c[1] - e[1], cez = c[2] - e[2];
    const double dex = d[0] - e[0], dey = d[1] - e[1], dez = d[2] - e[2];
    const double aexbey = aex * bey, bexaey = bex * aey, bexcey = bex * cey, cexbey = cex * bey;
    const double cexdey = cex * dey, dexcey = dex * cey, dexaey = dex * aey, aexdey = aex * dey;
    const double aexcey = aex * cey, cexaey = cex * aey, bexdey = bex * dey, dexbey = dex * bey;
    const double ab = aexbey - bexaey, bc = bexcey - cexbey, cd = cexdey - dexcey;
    const double da = dexaey - aexdey, ac = aexcey - cexaey, bd = bexdey - dexbey;
    const double abc = aez * bc - bez * ac + cez * ab;
    const double bcd = bez * cd - cez * bd + dez * bc;
    const double cda = cez * da + dez * ac + aez * cd;
    const double dab = dez * ab + aez * bd + bez * da;
    const double alift = aex * aex + aey * aey + aez * aez;
    const double blift = bex * bex + bey * bey + bez * bez;
    const double clift = cex * cex + cey * cey + cez * cez;
    const double dlift = dex * dex + dey * dey + dez * dez;
    const double det = (dlift * abc - clift * dab) + (blift * cda - alift * bcd);

    const double az = std::fabs(aez), bz = std::fabs(bez), cz = std::fabs(cez), dz = std::fabs(dez);
    const double p_ab = std::fabs(aexbey) + std::fabs(bexaey), p_bc = std::fabs(bexcey) + std::fabs(cexbey);
    const double p_cd = std::fabs(cexdey) + std::fabs(dexcey), p_da = std::fabs(dexaey) + std::fabs(aexdey);
    const double p_ac = std::fabs(aexcey) + std::fabs(cexaey), p_bd = std::fabs(bexdey) + std::fabs(dexbey);
    const double permanent = (p_cd * bz + p_bd * cz + p_bc * dz) * alift + (p_da * cz + p_ac * dz + p_cd * az) * blift +
                             (p_ab * dz + p_bd * az + p_da * bz) * clift + (p_bc * az + p_ac * bz + p_ab * cz) * dlift;
    const double diff[12] = {aex, aey, aez, bex, bey, bez, cex, cey, cez, dex, dey, dez};
    bool exact = true;
    const double *const p[4] = {a, b, c, d};
    for (int i = 0; i < 4 && exact; ++i)
        for (int k = 0; k < 3 && exact; ++k) exact = exact_difference(p[i][k], e[k], diff[3 * i + k]);
    exact = exact && exact_value(diff, 12, 5, permanent);
    return {-det, kInsphereBound * permanent, exact};
}

int sct_orient_exact(const double a[3], const double b[3], const double c[3], const double d[3])
{
    const double *const p[4] = {a, b, c, d};
    SctBigInt v[4][3];
    to_integers(p, v);
    SctBigInt u[3][3];
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) u[i][k] = v[i + 1][k] - v[0][k];
    return det3(u[0], u[1], u[2]).sign();
}

int sct_insphere_exact(const double a[3], const double b[3], const double c[3], const double d[3],
                       const double e[3])
{
    const double *const p[5] = {a, b, c, d, e};
    SctBigInt v[5][3];
    to_integers(p, v);
    // Rows a - e, b - e, c - e, d - e and their squared lengths.
    SctBigInt u[4][3], lift[4];
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 3; ++k) u[i][k] = v[i][k] - v[4][k];
        lift[i] = u[i][0] * u[i][0] + u[i][1] * u[i][1] + u[i][2] * u[i][2];
    }
    // Expansion along the lift column of det[u_i, lift_i]: the minors are the
    // orientations of three rows each.
    const SctBigInt abc = det3(u[0], u[1], u[2]), bcd = det3(u[1], u[2], u[3]);
    const SctBigInt cda = det3(u[2], u[3], u[0]), dab = det3(u[3], u[0], u[1]);
    const SctBigInt det = (lift[3] * abc - lift[2] * dab) + (lift[1] * cda - lift[0] * bcd);
    return -det.sign();
}

int sct_orient_settle(const double a[3], const double b[3], const double c[3], const double d[3])
{
    const SctFilter f = sct_orient_filter(a, b, c, d);
    if (f.value > f.bound) return 1;
    if (-f.value > f.bound) return -1;
    if (f.exact) return (f.value > 0) - (f.value < 0);
    return sct_orient_exact(a, b, c, d);
}

int sct_insphere_settle(const double a[3], const double b[3], const double c[3], const double d[3],
                        const double e[3])
{
    const SctFilter f = sct_insphere_filter(a, b, c, d, e);
    if (f.value > f.bound) return 1;
    if (-f.value > f.bound) return -1;
    if (f.exact) return (f.value > 0) - (f.value < 0);
    return sct_insphere_exact(a, b, c, d, e);
}

bool sct_collinear(const double a[3], const double b[3], const double c[3])
{
    const double *const p[3] = {a, b, c};
    SctBigInt v[3][3];
    to_integers(p, v);
    SctBigInt u[3], w[3];
    for (int k = 0; k < 3; ++k) {
        u[k] = v[1][k] - v[0][k];
        w[k] = v[2][k] - v[0][k];
    }
    // The cross product u x w is zero.
    return (u[1] * w[2] - u[2] * w[1]).sign() == 0 && (u[2] * w[0] - u[0] * w[2]).sign() == 0 &&
           (u[0] * w[1] - u[1] * w[0]).sign() == 0;
}

}  // namespace varnholt

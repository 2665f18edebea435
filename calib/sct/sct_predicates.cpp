// Filtered and exact orientation and in-sphere predicates (see
// sct_predicates.h). The narrow stage takes the exact differences in units
// of their lowest bit. The wide one writes each float as m * 2^k with an
// integer m of at most 24 bits, scales all coordinates of the call by the
// smallest 2^k among them (a positive factor, which keeps every sign) and
// evaluates the determinants in integers of any size the floats need.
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

// The narrow stage (sct_predicates.h): integers of at most 31 bits, their
// products in 64 bits and the wider sums in two or three 64-bit words, two's
// complement, multiplied in 32-bit halves (no wider type needed anywhere).
struct Int128 {
    std::uint64_t lo, hi;
};
struct Int192 {
    std::uint64_t w[3];
};

// a * b of 64-bit words as the two words of the product.
void multiply_words(std::uint64_t a, std::uint64_t b, std::uint64_t &hi, std::uint64_t &lo)
{
    const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const std::uint64_t mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    lo = (mid << 32) | (p00 & 0xFFFFFFFFu);
    hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
}

std::uint64_t magnitude(std::int64_t v)
{
    return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

Int128 negated(Int128 v)
{
    v.lo = ~v.lo + 1;
    v.hi = ~v.hi + (v.lo == 0);
    return v;
}

Int128 sum(Int128 a, Int128 b)
{
    Int128 r;
    r.lo = a.lo + b.lo;
    r.hi = a.hi + b.hi + (r.lo < a.lo);
    return r;
}

// a * b, |a| and |b| below 2^63.
Int128 product(std::int64_t a, std::int64_t b)
{
    Int128 r;
    multiply_words(magnitude(a), magnitude(b), r.hi, r.lo);
    return (a < 0) != (b < 0) ? negated(r) : r;
}

bool negative(const Int128 &v) { return (v.hi >> 63) != 0; }

Int192 negated(Int192 v)
{
    std::uint64_t carry = 1;
    for (std::uint64_t &w : v.w) {
        w = ~w + carry;
        carry = carry && w == 0;
    }
    return v;
}

Int192 sum(const Int192 &a, const Int192 &b)
{
    Int192 r;
    std::uint64_t carry = 0;
    for (int i = 0; i < 3; ++i) {
        const std::uint64_t t = a.w[i] + carry;
        const std::uint64_t c1 = t < carry;
        r.w[i] = t + b.w[i];
        carry = c1 + (r.w[i] < t);
    }
    return r;
}

// l * m, l an unsigned word, |m| below 2^127.
Int192 product(std::uint64_t l, const Int128 &m)
{
    const Int128 u = negative(m) ? negated(m) : m;
    std::uint64_t h0, l0, h1, l1;
    multiply_words(l, u.lo, h0, l0);
    multiply_words(l, u.hi, h1, l1);
    Int192 r;
    r.w[0] = l0;
    r.w[1] = h0 + l1;
    r.w[2] = h1 + (r.w[1] < h0);
    return negative(m) ? negated(r) : r;
}

int sign_of(const Int192 &v)
{
    if (v.w[2] >> 63) return -1;
    return (v.w[0] | v.w[1] | v.w[2]) != 0 ? 1 : 0;
}

int sign_of(const Int128 &v)
{
    if (negative(v)) return -1;
    return (v.lo | v.hi) != 0 ? 1 : 0;
}

// The lowest set bit of a non-zero finite double: v = odd * 2^k.
int lowest_bit(double v)
{
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
    const int e = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t m = (bits & ((std::uint64_t(1) << 52) - 1)) | (e ? std::uint64_t(1) << 52 : 0);
    return (e ? e - 1075 : -1074) + std::countr_zero(m);
}

// The differences p[i][k] - q[k] of n points, as integers of one unit
// 2^low (low the lowest set bit among them), when each is exact in double
// and all are below 2^31 units; false otherwise.
template <int N>
bool narrow_differences(const double *const (&p)[N], const double q[3], std::int64_t (&out)[N][3])
{
    double difference[N][3];
    int low = INT_MAX, high = INT_MIN;
    for (int i = 0; i < N; ++i)
        for (int k = 0; k < 3; ++k) {
            const double x = p[i][k] - q[k];
            if (!exact_difference(p[i][k], q[k], x)) return false;
            difference[i][k] = x;
            if (x == 0) continue;
            low = std::min(low, lowest_bit(x));
            high = std::max(high, highest_bit(std::fabs(x)));
        }
    if (low != INT_MAX && high - low > 30) return false;
    for (int i = 0; i < N; ++i)
        for (int k = 0; k < 3; ++k)
            out[i][k] = difference[i][k] == 0 ? 0 : static_cast<std::int64_t>(std::ldexp(difference[i][k], -low));
    return true;
}

// The 3 x 3 determinant of rows of integers below 2^31: minors below 2^63,
// the sum below 3 * 2^94.
Int128 narrow_det3(const std::int64_t (&u)[3], const std::int64_t (&v)[3], const std::int64_t (&w)[3])
{
    return sum(sum(product(u[0], v[1] * w[2] - v[2] * w[1]), product(u[1], v[2] * w[0] - v[0] * w[2])),
               product(u[2], v[0] * w[1] - v[1] * w[0]));
}

SctBigInt det3(const SctBigInt (&u)[3], const SctBigInt (&v)[3], const SctBigInt (&w)[3])
{
    return u[0] * (v[1] * w[2] - v[2] * w[1]) + u[1] * (v[2] * w[0] - v[0] * w[2]) + u[2] * (v[0] * w[1] - v[1] * w[0]);
}

}  // namespace

SctFilter sct_orient_filter(const double a[3], const double b[3], const double c[3], const double d[3])
{
    const SctOrientTerms t = sct_orient_terms(a, b, c, d);
    const double *u = t.difference, *m = t.xy;
    const double permanent = (std::fabs(m[0]) + std::fabs(m[1])) * std::fabs(u[2]) +
                             (std::fabs(m[2]) + std::fabs(m[3])) * std::fabs(u[5]) +
                             (std::fabs(m[4]) + std::fabs(m[5])) * std::fabs(u[8]);
    bool exact = true;
    const double *const p[3] = {a, b, c};
    for (int i = 0; i < 3 && exact; ++i)
        for (int k = 0; k < 3 && exact; ++k) exact = exact_difference(p[i][k], d[k], u[3 * i + k]);
    exact = exact && exact_value(u, 9, 3, permanent);
    return {-t.det, kOrientBound * permanent, exact};
}

SctFilter sct_insphere_filter(const double a[3], const double b[3], const double c[3], const double d[3],
                              const double e[3])
{
    const SctInsphereTerms t = sct_insphere_terms(a, b, c, d, e);
    const double *u = t.difference, *m = t.xy;
    const double az = std::fabs(u[2]), bz = std::fabs(u[5]), cz = std::fabs(u[8]), dz = std::fabs(u[11]);
    const double p_ab = std::fabs(m[0]) + std::fabs(m[1]), p_bc = std::fabs(m[2]) + std::fabs(m[3]);
    const double p_cd = std::fabs(m[4]) + std::fabs(m[5]), p_da = std::fabs(m[6]) + std::fabs(m[7]);
    const double p_ac = std::fabs(m[8]) + std::fabs(m[9]), p_bd = std::fabs(m[10]) + std::fabs(m[11]);
    const double permanent = (p_cd * bz + p_bd * cz + p_bc * dz) * t.lift[0] +
                             (p_da * cz + p_ac * dz + p_cd * az) * t.lift[1] +
                             (p_ab * dz + p_bd * az + p_da * bz) * t.lift[2] +
                             (p_bc * az + p_ac * bz + p_ab * cz) * t.lift[3];
    bool exact = true;
    const double *const p[4] = {a, b, c, d};
    for (int i = 0; i < 4 && exact; ++i)
        for (int k = 0; k < 3 && exact; ++k) exact = exact_difference(p[i][k], e[k], u[3 * i + k]);
    exact = exact && exact_value(u, 12, 5, permanent);
    return {-t.det, kInsphereBound * permanent, exact};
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

bool sct_orient_narrow(const double a[3], const double b[3], const double c[3], const double d[3], int *sign)
{
    const double *const p[3] = {a, b, c};
    std::int64_t u[3][3];
    if (!narrow_differences(p, d, u)) return false;
    // det[a - d, b - d, c - d] has the opposite sign of det[b - a, c - a, d - a].
    *sign = -sign_of(narrow_det3(u[0], u[1], u[2]));
    return true;
}

bool sct_insphere_narrow(const double a[3], const double b[3], const double c[3], const double d[3],
                         const double e[3], int *sign)
{
    const double *const p[4] = {a, b, c, d};
    std::int64_t u[4][3];
    if (!narrow_differences(p, e, u)) return false;
    std::uint64_t lift[4];
    for (int i = 0; i < 4; ++i)
        lift[i] = static_cast<std::uint64_t>(u[i][0] * u[i][0]) + static_cast<std::uint64_t>(u[i][1] * u[i][1]) +
                  static_cast<std::uint64_t>(u[i][2] * u[i][2]);
    const Int128 abc = narrow_det3(u[0], u[1], u[2]), bcd = narrow_det3(u[1], u[2], u[3]);
    const Int128 cda = narrow_det3(u[2], u[3], u[0]), dab = narrow_det3(u[3], u[0], u[1]);
    const Int192 det = sum(sum(product(lift[3], abc), product(lift[2], negated(dab))),
                           sum(product(lift[1], cda), product(lift[0], negated(bcd))));
    *sign = -sign_of(det);
    return true;
}

int sct_orient_settle(const double a[3], const double b[3], const double c[3], const double d[3])
{
    const SctFilter f = sct_orient_filter(a, b, c, d);
    if (f.value > f.bound) return 1;
    if (-f.value > f.bound) return -1;
    if (f.exact) return (f.value > 0) - (f.value < 0);
    int sign = 0;
    if (sct_orient_narrow(a, b, c, d, &sign)) return sign;
    return sct_orient_exact(a, b, c, d);
}

int sct_insphere_settle(const double a[3], const double b[3], const double c[3], const double d[3],
                        const double e[3])
{
    const SctFilter f = sct_insphere_filter(a, b, c, d, e);
    if (f.value > f.bound) return 1;
    if (-f.value > f.bound) return -1;
    if (f.exact) return (f.value > 0) - (f.value < 0);
    int sign = 0;
    if (sct_insphere_narrow(a, b, c, d, e, &sign)) return sign;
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

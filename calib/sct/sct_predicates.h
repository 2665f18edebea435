// The geometric predicates of the tetrahedralization and the location, on
// points whose coordinates are floats (held in doubles). Each gives the exact
// sign: a floating-point evaluation is trusted when it exceeds its error
// bound, otherwise the value is computed exactly in integers.
//
// Orientation: the sign of det[b - a, c - a, d - a]; positive when d lies on
// the side of the plane a, b, c from which a, b, c turn counterclockwise.
// In-sphere: for a, b, c, d of positive orientation, positive when e lies
// inside the sphere through them, negative outside, 0 on it.
#pragma once

#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varnholt {

// The filter of the orientation: the value computed in double as
//   -(adx (bdy cdz - bdz cdy) + bdx (cdy adz - cdz ady) + cdx (ady bdz - adz bdy))
// with adx = a.x - d.x and so on, each operation rounded, and its bound
//   (7 + 56 u) u P, u = 2^-53, P the same sum of products with every term
// taken in absolute value. For float coordinates no operation overflows or
// falls below the normal doubles unless its result is exactly zero, so the
// bound holds: when |value| > bound the value's sign is the exact sign.
// The value is also exact (exact = true) when every difference is exact and
// P is below 2^50 units of the lowest set bit among the differences to the
// power of the degree (3 here): every operation then works on integers of
// that unit below 2^53, which doubles hold exactly. Grid-like data, whose
// spheres of many points defeat the bound, mostly take this path.
struct SctFilter {
    double value, bound;
    bool exact;
};
SctFilter sct_orient_filter(const double a[3], const double b[3], const double c[3], const double d[3]);

// The filter of the in-sphere test: the value of the 4 x 4 determinant of the
// differences to e (rows x, y, z, x^2 + y^2 + z^2 of a - e, b - e, c - e,
// d - e) by cofactors, and its bound (16 + 224 u) u P likewise; exact as
// above, of degree 5.
SctFilter sct_insphere_filter(const double a[3], const double b[3], const double c[3], const double d[3],
                              const double e[3]);

// The exact signs, computed in integers only.
int sct_orient_exact(const double a[3], const double b[3], const double c[3], const double d[3]);
int sct_insphere_exact(const double a[3], const double b[3], const double c[3], const double d[3],
                       const double e[3]);

// The exact signs in narrow integers, when every difference of the filter
// (to d, to e) is exact in double and, with 2^low the lowest set bit among
// them, all are below 2^31 units of 2^low: false (sign not written)
// otherwise. The differences in those units are integers D below 2^31, and
// the determinants are homogeneous in them (of degree 3 and 5, the squared
// lengths of degree 2), so their signs are those of the determinants of D,
// which are computed without rounding: 2 x 2 minors below 2^63 in 64 bits,
// 3 x 3 minors below 3 * 2^94 in 128, squared lengths below 3 * 2^62 in 64
// unsigned, the in-sphere value below 2^162 in 192. Data on a lattice of
// decimal steps (0.1 as a float: points whose spheres are exact but whose
// differences are far from small in units of their lowest bit) take this
// path instead of the wide integers.
bool sct_orient_narrow(const double a[3], const double b[3], const double c[3], const double d[3], int *sign);
bool sct_insphere_narrow(const double a[3], const double b[3], const double c[3], const double d[3],
                         const double e[3], int *sign);

// The exact signs through the filter (sct_orient_filter,
// sct_insphere_filter): its bound, else the value where it is exact, else
// the narrow integers, else the wide ones.
int sct_orient_settle(const double a[3], const double b[3], const double c[3], const double d[3]);
int sct_insphere_settle(const double a[3], const double b[3], const double c[3], const double d[3],
                        const double e[3]);

// The quick filters are taken inline at every call: the build runs them
// millions of times, and a call costs about as much as the filter.
#if defined(__GNUC__)
#define SCT_PREDICATE_INLINE inline __attribute__((always_inline))
#else
#define SCT_PREDICATE_INLINE inline
#endif

// The larger of two finite doubles (one instruction where there is one).
#if defined(__SSE2__)
inline double sct_larger(double a, double b)
{
    return _mm_cvtsd_f64(_mm_max_sd(_mm_set_sd(a), _mm_set_sd(b)));
}
#else
inline double sct_larger(double a, double b)
{
    return a > b ? a : b;
}
#endif

// The quick filters' factors (below).
inline constexpr double kSctUnit = 1.0 / 9007199254740992.0;  // 2^-53
inline constexpr double kSctOrientQuick = 43.0 * kSctUnit;
inline constexpr double kSctInsphereQuick = 385.0 * kSctUnit;

// The exact signs. First a quick filter: the value as the filter computes
// it, trusted when its magnitude exceeds a bound of the largest differences
// per axis, mx, my, mz (each the largest |.x - d.x| and so on over the
// rows): 43 u mx my mz for the orientation, 385 u (mx^2 + my^2 + mz^2)
// mx my mz for the in-sphere test, each product rounded. Each term of P is
// a product of one x, one y and one z difference (and a squared length,
// at most mx^2 + my^2 + mz^2, for the in-sphere test): P is at most 6 and
// 24 times the product of the largest, and 43 > 6 (7 + 56 u) and
// 385 > 24 (16 + 224 u) with the roundings of P and of the bound to spare,
// so the quick bound is never below the filter's. Undecided calls go on to
// the filter with its permanent (sct_orient_settle, sct_insphere_settle).
// The orientation's value as the filters compute it: the differences to d
// (a - d, b - d, c - d, x y z each), the products that its 2 x 2 minors
// subtract (xy[2 k] - xy[2 k + 1], of z multipliers the z differences of
// a, b and c) and the value, each operation rounded, in this order.
struct SctOrientTerms {
    double difference[9];
    double xy[6];
    double det;
};

SCT_PREDICATE_INLINE SctOrientTerms sct_orient_terms(const double a[3], const double b[3], const double c[3],
                                                     const double d[3])
{
    const double adx = a[0] - d[0], ady = a[1] - d[1], adz = a[2] - d[2];
    const double bdx = b[0] - d[0], bdy = b[1] - d[1], bdz = b[2] - d[2];
    const double cdx = c[0] - d[0], cdy = c[1] - d[1], cdz = c[2] - d[2];
    const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy, cdxady = cdx * ady;
    const double adxcdy = adx * cdy, adxbdy = adx * bdy, bdxady = bdx * ady;
    const double det = adz * (bdxcdy - cdxbdy) + bdz * (cdxady - adxcdy) + cdz * (adxbdy - bdxady);
    return {{adx, ady, adz, bdx, bdy, bdz, cdx, cdy, cdz}, {bdxcdy, cdxbdy, cdxady, adxcdy, adxbdy, bdxady}, det};
}

SCT_PREDICATE_INLINE int sct_orient(const double a[3], const double b[3], const double c[3], const double d[3])
{
    const SctOrientTerms t = sct_orient_terms(a, b, c, d);
    const double *u = t.difference;
    const double mx = sct_larger(sct_larger(std::fabs(u[0]), std::fabs(u[3])), std::fabs(u[6]));
    const double my = sct_larger(sct_larger(std::fabs(u[1]), std::fabs(u[4])), std::fabs(u[7]));
    const double mz = sct_larger(sct_larger(std::fabs(u[2]), std::fabs(u[5])), std::fabs(u[8]));
    const double bound = kSctOrientQuick * (mx * my * mz);
    if (-t.det > bound) return 1;
    if (t.det > bound) return -1;
    return sct_orient_settle(a, b, c, d);
}

// The in-sphere determinant as the filters compute it: the differences to
// e (a - e, b - e, c - e, d - e, x y z each), the products of their x and y
// that the 2 x 2 minors subtract (xy[2 k] - xy[2 k + 1] for the minors ab,
// bc, cd, da, ac, bd), the four 3 x 3 minors, the squared lengths and the
// value, each operation rounded, in this order.
struct SctInsphereTerms {
    double difference[12];
    double xy[12];
    double abc, bcd, cda, dab;
    double lift[4];
    double det;
};

SCT_PREDICATE_INLINE SctInsphereTerms sct_insphere_terms(const double a[3], const double b[3], const double c[3],
                                                         const double d[3], const double e[3])
{
    SctInsphereTerms t;
    double *u = t.difference;
    const double *const p[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) u[3 * i + k] = p[i][k] - e[k];
    const double aex = u[0], aey = u[1], aez = u[2], bex = u[3], bey = u[4], bez = u[5];
    const double cex = u[6], cey = u[7], cez = u[8], dex = u[9], dey = u[10], dez = u[11];
    double *m = t.xy;
    m[0] = aex * bey, m[1] = bex * aey, m[2] = bex * cey, m[3] = cex * bey;
    m[4] = cex * dey, m[5] = dex * cey, m[6] = dex * aey, m[7] = aex * dey;
    m[8] = aex * cey, m[9] = cex * aey, m[10] = bex * dey, m[11] = dex * bey;
    const double ab = m[0] - m[1], bc = m[2] - m[3], cd = m[4] - m[5];
    const double da = m[6] - m[7], ac = m[8] - m[9], bd = m[10] - m[11];
    t.abc = aez * bc - bez * ac + cez * ab;
    t.bcd = bez * cd - cez * bd + dez * bc;
    t.cda = cez * da + dez * ac + aez * cd;
    t.dab = dez * ab + aez * bd + bez * da;
    for (int i = 0; i < 4; ++i) t.lift[i] = u[3 * i] * u[3 * i] + u[3 * i + 1] * u[3 * i + 1] + u[3 * i + 2] * u[3 * i + 2];
    t.det = (t.lift[3] * t.abc - t.lift[2] * t.dab) + (t.lift[1] * t.cda - t.lift[0] * t.bcd);
    return t;
}

#if defined(__SSE2__)
// The in-sphere test two rows at a time: lanes (a, c) and (b, d) of the
// rows, each lane computing exactly the operations of sct_insphere_terms,
// in its order (a subtraction as the addition of the negated
// product, which is the same operation).
SCT_PREDICATE_INLINE int sct_insphere(const double a[3], const double b[3], const double c[3], const double d[3],
                                      const double e[3])
{
    const __m128d ex = _mm_set1_pd(e[0]), ey = _mm_set1_pd(e[1]), ez = _mm_set1_pd(e[2]);
    const __m128d x1 = _mm_sub_pd(_mm_set_pd(c[0], a[0]), ex), x2 = _mm_sub_pd(_mm_set_pd(d[0], b[0]), ex);
    const __m128d y1 = _mm_sub_pd(_mm_set_pd(c[1], a[1]), ey), y2 = _mm_sub_pd(_mm_set_pd(d[1], b[1]), ey);
    const __m128d z1 = _mm_sub_pd(_mm_set_pd(c[2], a[2]), ez), z2 = _mm_sub_pd(_mm_set_pd(d[2], b[2]), ez);
    const __m128d y1s = _mm_shuffle_pd(y1, y1, 1), x1s = _mm_shuffle_pd(x1, x1, 1);
    const __m128d z1s = _mm_shuffle_pd(z1, z1, 1), z2s = _mm_shuffle_pd(z2, z2, 1);
    const __m128d ab_cd = _mm_sub_pd(_mm_mul_pd(x1, y2), _mm_mul_pd(x2, y1));
    const __m128d bc_da = _mm_sub_pd(_mm_mul_pd(x2, y1s), _mm_mul_pd(x1s, y2));
    const __m128d ac_bd = _mm_sub_pd(_mm_mul_pd(_mm_unpacklo_pd(x1, x2), _mm_unpackhi_pd(y1, y2)),
                                     _mm_mul_pd(_mm_unpackhi_pd(x1, x2), _mm_unpacklo_pd(y1, y2)));
    const __m128d negate_low = _mm_set_pd(0.0, -0.0);
    const __m128d ac = _mm_unpacklo_pd(ac_bd, ac_bd), bd = _mm_unpackhi_pd(ac_bd, ac_bd);
    const __m128d abc_cda = _mm_add_pd(
        _mm_add_pd(_mm_mul_pd(z1, bc_da), _mm_xor_pd(_mm_mul_pd(z2, ac), negate_low)), _mm_mul_pd(z1s, ab_cd));
    const __m128d bcd_dab =
        _mm_add_pd(_mm_add_pd(_mm_mul_pd(z2, _mm_shuffle_pd(ab_cd, ab_cd, 1)), _mm_xor_pd(_mm_mul_pd(z1s, bd), negate_low)),
                   _mm_mul_pd(z2s, bc_da));
    const __m128d ac_lift = _mm_add_pd(_mm_add_pd(_mm_mul_pd(x1, x1), _mm_mul_pd(y1, y1)), _mm_mul_pd(z1, z1));
    const __m128d bd_lift = _mm_add_pd(_mm_add_pd(_mm_mul_pd(x2, x2), _mm_mul_pd(y2, y2)), _mm_mul_pd(z2, z2));
    const __m128d r = _mm_sub_pd(_mm_mul_pd(_mm_shuffle_pd(bd_lift, bd_lift, 1), abc_cda),
                                 _mm_mul_pd(_mm_shuffle_pd(ac_lift, ac_lift, 1), _mm_shuffle_pd(bcd_dab, bcd_dab, 1)));
    const double det = _mm_cvtsd_f64(r) + _mm_cvtsd_f64(_mm_unpackhi_pd(r, r));
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d mx2 = _mm_max_pd(_mm_andnot_pd(sign, x1), _mm_andnot_pd(sign, x2));
    const __m128d my2 = _mm_max_pd(_mm_andnot_pd(sign, y1), _mm_andnot_pd(sign, y2));
    const __m128d mz2 = _mm_max_pd(_mm_andnot_pd(sign, z1), _mm_andnot_pd(sign, z2));
    const double mx = _mm_cvtsd_f64(_mm_max_sd(mx2, _mm_unpackhi_pd(mx2, mx2)));
    const double my = _mm_cvtsd_f64(_mm_max_sd(my2, _mm_unpackhi_pd(my2, my2)));
    const double mz = _mm_cvtsd_f64(_mm_max_sd(mz2, _mm_unpackhi_pd(mz2, mz2)));
    const double bound = kSctInsphereQuick * ((mx * mx + my * my + mz * mz) * (mx * my * mz));
    if (-det > bound) return 1;
    if (det > bound) return -1;
    return sct_insphere_settle(a, b, c, d, e);
}
#else
SCT_PREDICATE_INLINE int sct_insphere(const double a[3], const double b[3], const double c[3], const double d[3],
                                      const double e[3])
{
    const SctInsphereTerms t = sct_insphere_terms(a, b, c, d, e);
    const double *u = t.difference;
    const double mx = sct_larger(sct_larger(std::fabs(u[0]), std::fabs(u[3])), sct_larger(std::fabs(u[6]), std::fabs(u[9])));
    const double my = sct_larger(sct_larger(std::fabs(u[1]), std::fabs(u[4])), sct_larger(std::fabs(u[7]), std::fabs(u[10])));
    const double mz = sct_larger(sct_larger(std::fabs(u[2]), std::fabs(u[5])), sct_larger(std::fabs(u[8]), std::fabs(u[11])));
    const double bound = kSctInsphereQuick * ((mx * mx + my * my + mz * mz) * (mx * my * mz));
    if (-t.det > bound) return 1;
    if (t.det > bound) return -1;
    return sct_insphere_settle(a, b, c, d, e);
}
#endif

// Whether a, b, c lie on one line (a repeated point included), exactly.
bool sct_collinear(const double a[3], const double b[3], const double c[3]);

}  // namespace varnholt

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

// The exact signs when the filter's bound does not decide: the exact value
// in double where the filter finds it so, else the integers.
int sct_orient_settle(const double a[3], const double b[3], const double c[3], const double d[3]);
int sct_insphere_settle(const double a[3], const double b[3], const double c[3], const double d[3],
                        const double e[3]);

inline constexpr double kSctUnit = 1.0 / 9007199254740992.0;  // 2^-53
inline constexpr double kSctOrientBound = (7.0 + 56.0 * kSctUnit) * kSctUnit;
inline constexpr double kSctInsphereBound = (16.0 + 224.0 * kSctUnit) * kSctUnit;

// The exact signs through their filters. The value and the bound are those
// of sct_orient_filter and sct_insphere_filter, computed here in the same
// operations; only an undecided call goes on to the slower stages.
inline int sct_orient(const double a[3], const double b[3], const double c[3], const double d[3])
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
    const double bound = kSctOrientBound * permanent;
    if (-det > bound) return 1;
    if (det > bound) return -1;
    return sct_orient_settle(a, b, c, d);
}

inline int sct_insphere(const double a[3], const double b[3], const double c[3], const double d[3],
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
    const double az = std::fabs(aez), bz = std::fabs(bez), cz = std::fabs(cez),
                 dz = std::fabs(dez);
    const double p_ab = std::fabs(aexbey) + std::fabs(bexaey);
    const double p_bc = std::fabs(bexcey) + std::fabs(cexbey);
    const double p_cd = std::fabs(cexdey) + std::fabs(dexcey);
    const double p_da = std::fabs(dexaey) + std::fabs(aexdey);
    const double p_ac = std::fabs(aexcey) + std::fabs(cexaey);
    const double p_bd = std::fabs(bexdey) + std::fabs(dexbey);
    const double permanent = (p_cd * bz + p_bd * cz + p_bc * dz) * alift + (p_da * cz + p_ac * dz + p_cd * az) * blift +
                             (p_ab * dz + p_bd * az + p_da * bz) * clift + (p_bc * az + p_ac * bz + p_ab * cz) * dlift;
    const double bound = kSctInsphereBound * permanent;
    if (-det > bound) return 1;
    if (det > bound) return -1;
    return sct_insphere_settle(a, b, c, d, e);
}

// Whether a, b, c lie on one line (a repeated point included), exactly.
bool sct_collinear(const double a[3], const double b[3], const double c[3]);

}  // namespace varnholt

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

// The exact signs through their filters.
int sct_orient(const double a[3], const double b[3], const double c[3], const double d[3]);
int sct_insphere(const double a[3], const double b[3], const double c[3], const double d[3], const double e[3]);

// Whether a, b, c lie on one line (a repeated point included), exactly.
bool sct_collinear(const double a[3], const double b[3], const double c[3]);

}  // namespace varnholt

// Internal operations of the polynomial fit: term numbering, the least-squares
// system and its solver, and the rotation-matrix composition of angles.
#pragma once

#include "varnholt.h"

namespace varnholt {

// Results of fit_solve.
enum {
    kFitSolved = 1,
    kFitInconsistent = 0,
    kFitUnderdetermined = -1
};

// An eliminated entry counts as non-zero from this magnitude on: 1e-6 rounded
// to a float (9.999999974752427e-07), absolute, not scaled to the entries.
inline constexpr double kFitRankTolerance = static_cast<double>(1e-6f);

// N(order) = (order+1)(order+2)(order+3)/6 terms, 0 for a negative order.
// Saturates at INT_MAX, which no build can allocate.
int fit_term_count(int order);

// Fills the N(order) exponent triples in lexicographic order of (i, j, k):
// i (of X) outermost, k (of Z) innermost.
void fit_term_exponents(int order, int *Xexp, int *Yexp, int *Zexp);

// The right-hand sides of the six components (X, Y, Z, AZ, EL, RL), each an
// array of `points` doubles. A position's is true minus measured, formed in
// double. The three angles' are those of the turn that takes the measured
// orientation to the true one,
//   quat_to_euler(quat_multiply(quat_inverse(qm), qt)),
// qm and qt the quaternions of the measured and true angles, each angle
// widened to double and then taken within pi of the same angle of the first
// point whose angle is a number, by whole turns:
//   while (a - a0 > pi) a -= 2 pi;  while (a - a0 < -pi) a += 2 pi;
// with pi the double nearest to it (M_PI). Composed with the measured
// orientation as the correction is, such a turn gives back the true one at
// any orientation, which raw angle differences do only near zero; the
// alignment keeps a constant turn near a half turn from being split into
// +pi and -pi. Every angle of a turn lies in [-pi, pi] or is not a number,
// so each loop runs at most once.
// In the world frame the turn is quat_multiply(qt, quat_inverse(qm)).
void fit_targets(const CalibData *data, int points, double *const targets[6], int frame = VARNHOLT_FRAME_SENSOR);

// Design matrix for one component: row r holds the first `terms` monomials at
// point r's measured position, then target[r] in column `terms`.
void fit_design_matrix(const float *Xm, const float *Ym, const float *Zm,
                       const int *Xexp, const int *Yexp, const int *Zexp,
                       int points, int terms, const double *target, double **design);

// Augmented normal equations: normal[i][j] = sum over r of design[r][i] *
// design[r][j], for i < terms and j <= terms, summed in increasing r.
void fit_normal_equations(double *const *design, int points, int terms, double **normal);

// Gaussian elimination with partial pivoting (strict comparison: the earliest
// row wins a tie) on the augmented system a (equations rows, unknowns + 1
// columns), then a rank test and back substitution. Writes solution only when
// it returns kFitSolved; a is left eliminated.
int fit_solve(double **a, int equations, int unknowns, double *solution);

// M(az, el, rl), the transpose of Rz(az) Ry(el) Rx(rl), by rows.
void fit_rotation_matrix(float az, float el, float rl, double m[3][3]);

// The five elements of p = a * b that the angle extraction reads:
// p[0][0], p[0][1], p[0][2], p[1][2], p[2][2]. The others are not written.
void fit_matrix_product(const double a[3][3], const double b[3][3], double p[3][3]);

// Composes the measured angles with the correction angles that *az, *el, *rl
// bring in, and replaces them by the corrected angles:
// R(corrected) = R(correction) * R(measured).
// In the world frame the product is taken in the other order.
void fit_compose_orientation(float az, float el, float rl, float *daz, float *del, float *drl, int frame = VARNHOLT_FRAME_SENSOR);

// What the powers of a model need, the same for every pose: the largest
// exponent of each coordinate, and whether every exponent fits the power
// table. A plan that is not tabled computes every power afresh for every
// term (three pow calls per term), as fit_evaluate does for a model whose
// exponents its table cannot hold.
struct FitPowerPlan {
    int highest[3] = {0, 0, 0};
    bool tabled = true;
};

// fit_evaluate with the given plan.
void fit_evaluate_planned(const FitModel *model, const FitPowerPlan &plan,
                          float x, float y, float z, float az, float el, float rl,
                          float *xc, float *yc, float *zc, float *azc, float *elc, float *rlc, int frame = VARNHOLT_FRAME_SENSOR);

// fit_evaluate_batch applying the correction in the given frame.
void fit_evaluate_in(const FitModel *model, int frame, size_t n, const float *poses, float *corrected);

// The build of fit_initialize. With shared true the normal equations of all
// six components are summed in one pass over the points, in working storage
// of O(terms^2) whatever the number of points; with shared false (the plain
// build) the design matrix of all points, powers included, and the normal
// equations are formed anew for each component. Both give the same model.
int fit_build(const CalibData *data, int order, FitModel *model, bool shared, int frame = VARNHOLT_FRAME_SENSOR);

}  // namespace varnholt

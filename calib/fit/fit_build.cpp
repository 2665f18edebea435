// Building a polynomial model by least squares, and its release.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <numbers>
#include <vector>
#include <algorithm>
#include <memory>

#include "data/position_scale.h"
#include "fit/fit.h"
#include "orient/quaternion.h"

namespace varnholt {

namespace {

// A table of `rows` rows of `columns` doubles each. Allocation follows the
// build's order: the row table first, then each row, stopping at the first
// row that fails. Releases what it holds when it goes.
struct Matrix {
    double **rows = nullptr;
    std::size_t count = 0;  // rows allocated so far
    bool ok = false;

    Matrix(std::size_t row_count, std::size_t columns)
    {
        rows = static_cast<double **>(std::calloc(row_count > 0 ? row_count : 1, sizeof(double *)));
        if (!rows) return;
        for (; count < row_count; ++count) {
            rows[count] = static_cast<double *>(std::calloc(columns, sizeof(double)));
            if (!rows[count]) return;
        }
        ok = true;
    }
    ~Matrix()
    {
        if (!rows) return;
        for (std::size_t r = 0; r < count; ++r) std::free(rows[r]);
        std::free(rows);
    }
    Matrix(const Matrix &) = delete;
    Matrix &operator=(const Matrix &) = delete;
};

// The monomial of term (xe, ye, ze) at a measured position: the X and Y
// powers multiplied first, then the Z power, each product a double.
double term_value(float x, float y, float z, int xe, int ye, int ze)
{
    double xy = std::pow(static_cast<double>(x), static_cast<double>(xe)) *
                std::pow(static_cast<double>(y), static_cast<double>(ye));
    return xy * std::pow(static_cast<double>(z), static_cast<double>(ze));
}

template <typename T>
T *zeroed(std::size_t n)
{
    return static_cast<T *>(std::calloc(n > 0 ? n : 1, sizeof(T)));
}

// The normal matrix of N terms holds N * (N + 1) doubles; past the address
// space no allocation can succeed, so such a build fails up front instead of
// wrapping a size.
bool fits_in_memory(std::size_t n)
{
    const double bytes = static_cast<double>(n) * static_cast<double>(n + 1) * sizeof(double);
    return bytes < static_cast<double>(PTRDIFF_MAX);
}

}  // namespace

void fit_targets(const CalibData *data, int points, double *const targets[6])
{
    const float *truth[3] = {data->Xt, data->Yt, data->Zt};
    const float *measured[3] = {data->Xm, data->Ym, data->Zm};
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < points; ++r) {
            targets[c][r] = static_cast<double>(truth[c][r]) - static_cast<double>(measured[c][r]);
        }
    }
    for (int r = 0; r < points; ++r) {
        const Quaternion qm = quat_from_euler({data->AZm[r], data->ELm[r], data->RLm[r]});
        const Quaternion qt = quat_from_euler({data->AZt[r], data->ELt[r], data->RLt[r]});
        const EulerAngles turn = quat_to_euler(quat_multiply(quat_inverse(qm), qt));
        targets[3][r] = turn.az;
        targets[4][r] = turn.el;
        targets[5][r] = turn.rl;
    }
    for (int c = 3; c < 6; ++c) {
        double *a = targets[c];
        int first = 0;
        while (first < points && std::isnan(a[first])) ++first;
        if (first == points) continue;
        const double a0 = a[first];
        for (int r = first + 1; r < points; ++r) {
            while (a[r] - a0 > std::numbers::pi) a[r] -= 2 * std::numbers::pi;
            while (a[r] - a0 < -std::numbers::pi) a[r] += 2 * std::numbers::pi;
        }
    }
}

void fit_design_matrix(const float *Xm, const float *Ym, const float *Zm,
                       const int *Xexp, const int *Yexp, const int *Zexp,
                       int points, int terms, const double *target, double **design)
{
    for (int r = 0; r < points; ++r) {
        double *row = design[r];
        for (int t = 0; t < terms; ++t) row[t] = term_value(Xm[r], Ym[r], Zm[r], Xexp[t], Yexp[t], Zexp[t]);
        row[terms] = target[r];
    }
}

void fit_normal_equations(double *const *design, int points, int terms, double **normal)
{
    for (int i = 0; i < terms; ++i) {
        for (int j = 0; j <= terms; ++j) normal[i][j] = 0.0;
    }
    // Point-major loop: each entry still adds its products in increasing r.
    for (int r = 0; r < points; ++r) {
        const double *row = design[r];
        for (int i = 0; i < terms; ++i) {
            const double di = row[i];
            double *out = normal[i];
            for (int j = 0; j <= terms; ++j) out[j] = out[j] + di * row[j];
        }
    }
}

namespace {

// Fills columns 0 to terms - 1 of the design matrix, the powers of each point
// computed once per exponent: the same calls as term_value makes, so the same
// bits.
void design_terms(const float *Xm, const float *Ym, const float *Zm,
                  const int *Xexp, const int *Yexp, const int *Zexp,
                  int points, int terms, int order, double **design)
{
    // Exponents run from 0 to the order.
    const std::size_t powers = order >= 0 ? static_cast<std::size_t>(order) + 1 : 0;
    std::vector<double> px(powers), py(powers), pz(powers);
    for (int r = 0; r < points; ++r) {
        for (std::size_t e = 0; e < powers; ++e) {
            px[e] = std::pow(static_cast<double>(Xm[r]), static_cast<double>(e));
            py[e] = std::pow(static_cast<double>(Ym[r]), static_cast<double>(e));
            pz[e] = std::pow(static_cast<double>(Zm[r]), static_cast<double>(e));
        }
        double *row = design[r];
        for (int t = 0; t < terms; ++t) {
            const double xy = px[static_cast<std::size_t>(Xexp[t])] * py[static_cast<std::size_t>(Yexp[t])];
            row[t] = xy * pz[static_cast<std::size_t>(Zexp[t])];
        }
    }
}

// The left part of the normal equations, formed once for all six components:
// entry (i, j) sums design (r, i) times design (r, j) in increasing r, as
// fit_normal_equations does. A product does not depend on the order of its
// factors, so entry (j, i) is a copy of entry (i, j).
void normal_left(double *const *design, int points, int terms, double *left)
{
    const std::size_t n = static_cast<std::size_t>(terms);
    std::fill(left, left + n * n, 0.0);
    for (int r = 0; r < points; ++r) {
        const double *row = design[r];
        for (std::size_t i = 0; i < n; ++i) {
            const double di = row[i];
            double *out = left + i * n;
            for (std::size_t j = i; j < n; ++j) out[j] = out[j] + di * row[j];
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < i; ++j) left[i * n + j] = left[j * n + i];
    }
}

// Solves one component's normal equations into its coefficients. A rejected
// system leaves them at zero. So does a system the rank test lets through
// although elimination left an exact zero pivot (its entries grew so large
// that rounding leftovers pass the absolute tolerance): back substitution
// then divides by zero, and a model of infinite or not-a-number coefficients
// would turn every pose into not-a-number. Such a component is left
// uncorrected, like any other rejected one.
//
// The system is that of the positions at the data set's tolerance scale 2^m;
// coefficient t is brought back to the data set's unit exactly, times
// 2^shift[t] (see fit_build), before that test.
void solve_component(double **normal, int terms, double *coefficients, const int *shift)
{
    if (fit_solve(normal, terms, terms, coefficients) != kFitSolved) return;
    for (int t = 0; t < terms; ++t) coefficients[t] = std::ldexp(coefficients[t], shift[t]);
    for (int t = 0; t < terms; ++t) {
        if (!std::isfinite(coefficients[t])) {
            std::fill(coefficients, coefficients + terms, 0.0);
            return;
        }
    }
}

// The six components in the shared working storage: the design matrix's
// term columns and the normal matrix's left part once, then per component
// the right-hand side, its column of the normal equations and the solve.
// Returns false, having changed nothing, when the copy of the left part
// cannot be allocated.
bool fit_shared(const CalibData *data, FitModel *model, int order, int points, double **design, double **normal,
                double *const *coefficients, const double *const targets[6], const int *const shifts[6])
{
    const int terms = model->terms;
    const std::size_t n = static_cast<std::size_t>(terms);
    std::vector<double> left;
    try {
        left.resize(n * n);
        design_terms(data->Xm, data->Ym, data->Zm, model->Xexp, model->Yexp, model->Zexp, points, terms, order,
                     design);
    } catch (const std::bad_alloc &) {
        return false;
    }
    normal_left(design, points, terms, left.data());

    for (int c = 0; c < 6; ++c) {
        for (int r = 0; r < points; ++r) design[r][terms] = targets[c][r];
        for (std::size_t i = 0; i < n; ++i) {
            std::copy(left.data() + i * n, left.data() + (i + 1) * n, normal[i]);
            normal[i][n] = 0.0;
        }
        for (int r = 0; r < points; ++r) {
            const double *row = design[r];
            const double rhs = row[n];
            for (std::size_t i = 0; i < n; ++i) normal[i][n] = normal[i][n] + row[i] * rhs;
        }
        solve_component(normal, terms, coefficients[c], shifts[c]);
    }
    return true;
}

}  // namespace

int fit_build(const CalibData *data, int order, FitModel *model, bool shared)
{
    double **coefficients[6] = {&model->Xcoef, &model->Ycoef, &model->Zcoef,
                                &model->AZcoef, &model->ELcoef, &model->RLcoef};
    int **exponents[3] = {&model->Xexp, &model->Yexp, &model->Zexp};
    for (double **c : coefficients) *c = nullptr;
    for (int **e : exponents) *e = nullptr;

    const int full = fit_term_count(order);
    model->terms = full;
    const std::size_t n = static_cast<std::size_t>(full);
    const std::size_t points = data->count > 0 ? static_cast<std::size_t>(data->count) : 0;
    // Only the first `used` terms take part in the fit, so the working
    // matrices need no more columns than that; the model's arrays keep
    // their full N(order) length.
    const std::size_t used = std::min(n, points);

    // The limit is that of a full N(order) normal matrix, although only
    // `used` columns are allocated: on 64 bits the nine arrays alone take
    // 64 GB from there on, so such an order fails up front.
    bool failed = !fits_in_memory(n);
    if (!failed) {
        for (double **c : coefficients) {
            if (!(*c = zeroed<double>(n))) {
                failed = true;
                break;
            }
        }
        for (int **e : exponents) {
            if (!(*e = zeroed<int>(n))) {
                failed = true;
                break;
            }
        }
    }
    // All six components are fitted in these in turn.
    Matrix design(failed ? 0 : points, used + 1);
    Matrix normal(failed ? 0 : used, used + 1);
    // The fit is solved for the positions at the data set's tolerance scale
    // 2^m, where the rank tolerance meets them as it meets positions of some
    // units; a polynomial p'(s x) = s p(x) of the positions has the
    // coefficients c' = c s^(1 - degree), one p'(s x) = p(x) of the angles
    // c' = c s^(-degree).
    std::unique_ptr<ScaledPositions> scaled;
    std::vector<double> target_storage;
    std::vector<int> shift_storage;
    if (!failed && design.ok && normal.ok) {
        try {
            scaled = std::make_unique<ScaledPositions>(data);
            target_storage.resize(6 * points);
            shift_storage.resize(2 * used);
        } catch (const std::bad_alloc &) {
            failed = true;
        }
    }
    if (failed || !design.ok || !normal.ok) {
        deletefitmodel(model);
        return 0;
    }
    const CalibData *fitted = scaled->get();
    double *targets[6];
    for (std::size_t c = 0; c < 6; ++c) targets[c] = target_storage.data() + c * points;
    fit_targets(fitted, static_cast<int>(points), targets);

    fit_term_exponents(order, model->Xexp, model->Yexp, model->Zexp);
    model->terms = static_cast<int>(used);
    const int terms = model->terms;
    const int m = scaled->exponent();
    for (std::size_t t = 0; t < used; ++t) {
        const int degree = model->Xexp[t] + model->Yexp[t] + model->Zexp[t];
        shift_storage[t] = m * (degree - 1);
        shift_storage[used + t] = m * degree;
    }
    const int *shifts[6];
    for (int c = 0; c < 6; ++c) shifts[c] = shift_storage.data() + (c < 3 ? 0 : used);
    double *solutions[6];
    for (int c = 0; c < 6; ++c) solutions[c] = *coefficients[c];

    if (shared && fit_shared(fitted, model, order, static_cast<int>(points), design.rows, normal.rows, solutions,
                             targets, shifts)) {
        return 1;
    }
    for (int c = 0; c < 6; ++c) {
        fit_design_matrix(fitted->Xm, fitted->Ym, fitted->Zm, model->Xexp, model->Yexp, model->Zexp,
                          static_cast<int>(points), terms, targets[c], design.rows);
        fit_normal_equations(design.rows, static_cast<int>(points), terms, normal.rows);
        solve_component(normal.rows, terms, solutions[c], shifts[c]);
    }
    return 1;
}

}  // namespace varnholt

extern "C" int fit_initialize(const CalibData *data, int order, FitModel *model)
{
    if (!data || !model) return 0;
    return varnholt::fit_build(data, order, model, true);
}

extern "C" void deletefitmodel(FitModel *model)
{
    double **coefficients[6] = {&model->Xcoef, &model->Ycoef, &model->Zcoef,
                                &model->AZcoef, &model->ELcoef, &model->RLcoef};
    int **exponents[3] = {&model->Xexp, &model->Yexp, &model->Zexp};
    for (double **c : coefficients) {
        std::free(*c);
        *c = nullptr;
    }
    for (int **e : exponents) {
        std::free(*e);
        *e = nullptr;
    }
}

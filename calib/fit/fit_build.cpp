// Building a polynomial model by least squares, and its release.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <numbers>
#include <string>
#include <vector>
#include <algorithm>
#include <memory>

#include "error/last_error.h"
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

namespace {

// Targets of point r before the angles' alignment: true minus measured
// position, and the turn's three angles.
void point_targets(const CalibData *data, int r, double out[6], int frame)
{
    out[0] = static_cast<double>(data->Xt[r]) - static_cast<double>(data->Xm[r]);
    out[1] = static_cast<double>(data->Yt[r]) - static_cast<double>(data->Ym[r]);
    out[2] = static_cast<double>(data->Zt[r]) - static_cast<double>(data->Zm[r]);
    const Quaternion qm = quat_from_euler({data->AZm[r], data->ELm[r], data->RLm[r]});
    const Quaternion qt = quat_from_euler({data->AZt[r], data->ELt[r], data->RLt[r]});
    const EulerAngles turn = quat_to_euler(frame == VARNHOLT_FRAME_WORLD ? quat_multiply(qt, quat_inverse(qm))
                                                                         : quat_multiply(quat_inverse(qm), qt));
    out[3] = turn.az;
    out[4] = turn.el;
    out[5] = turn.rl;
}

// An angle taken within pi of a0 by whole turns. a0 itself and a
// not-a-number are left as they are.
double aligned(double a, double a0)
{
    while (a - a0 > std::numbers::pi) a -= 2 * std::numbers::pi;
    while (a - a0 < -std::numbers::pi) a += 2 * std::numbers::pi;
    return a;
}

// The angle targets of the first point whose angle is a number, per angle
// (origin[k] for target 3 + k); found[k] false when there is none.
void angle_origins(const CalibData *data, int points, double origin[3], bool found[3], int frame)
{
    int left = 3;
    for (int k = 0; k < 3; ++k) found[k] = false;
    for (int r = 0; r < points && left > 0; ++r) {
        double t[6];
        point_targets(data, r, t, frame);
        for (int k = 0; k < 3; ++k) {
            if (!found[k] && !std::isnan(t[3 + k])) {
                origin[k] = t[3 + k];
                found[k] = true;
                --left;
            }
        }
    }
}

}  // namespace

void fit_targets(const CalibData *data, int points, double *const targets[6], int frame)
{
    double origin[3];
    bool found[3];
    angle_origins(data, points, origin, found, frame);
    for (int r = 0; r < points; ++r) {
        double t[6];
        point_targets(data, r, t, frame);
        for (int k = 0; k < 3; ++k)
            if (found[k]) t[3 + k] = aligned(t[3 + k], origin[k]);
        for (int c = 0; c < 6; ++c) targets[c][r] = t[c];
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

// The six components from one pass over the points, in increasing order,
// in working storage of O(terms^2): each point's monomials (the powers
// computed once per exponent, by the same calls as term_value makes) and
// targets are formed and added at once to every entry of the normal
// equations, so that each entry sums its products in increasing r exactly
// as fit_normal_equations does over a design matrix. The left part, the
// same for all six components, is summed once, on and above the diagonal;
// a product does not depend on the order of its factors, so entry (j, i) is
// a copy of entry (i, j). Throws std::bad_alloc, having changed nothing,
// when the storage cannot be had.
void fit_streamed(const CalibData *data, FitModel *model, int order, int points, double **normal,
                  double *const *coefficients, const int *const shifts[6], int frame)
{
    const int terms = model->terms;
    const std::size_t n = static_cast<std::size_t>(terms);
    const std::size_t powers = order >= 0 ? static_cast<std::size_t>(order) + 1 : 0;
    std::vector<double> left(n * n, 0.0), right(6 * n, 0.0), row(n), px(powers), py(powers), pz(powers);
    double origin[3];
    bool found[3];
    angle_origins(data, points, origin, found, frame);
    for (int r = 0; r < points; ++r) {
        for (std::size_t e = 0; e < powers; ++e) {
            px[e] = std::pow(static_cast<double>(data->Xm[r]), static_cast<double>(e));
            py[e] = std::pow(static_cast<double>(data->Ym[r]), static_cast<double>(e));
            pz[e] = std::pow(static_cast<double>(data->Zm[r]), static_cast<double>(e));
        }
        for (std::size_t t = 0; t < n; ++t) {
            const double xy = px[static_cast<std::size_t>(model->Xexp[t])] * py[static_cast<std::size_t>(model->Yexp[t])];
            row[t] = xy * pz[static_cast<std::size_t>(model->Zexp[t])];
        }
        double target[6];
        point_targets(data, r, target, frame);
        for (int k = 0; k < 3; ++k)
            if (found[k]) target[3 + k] = aligned(target[3 + k], origin[k]);
        for (std::size_t i = 0; i < n; ++i) {
            const double di = row[i];
            double *out = left.data() + i * n;
            for (std::size_t j = i; j < n; ++j) out[j] = out[j] + di * row[j];
            for (std::size_t c = 0; c < 6; ++c) right[c * n + i] = right[c * n + i] + di * target[c];
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < i; ++j) left[i * n + j] = left[j * n + i];
    }
    for (int c = 0; c < 6; ++c) {
        for (std::size_t i = 0; i < n; ++i) {
            std::copy(left.data() + i * n, left.data() + (i + 1) * n, normal[i]);
            normal[i][n] = right[static_cast<std::size_t>(c) * n + i];
        }
        solve_component(normal, terms, coefficients[c], shifts[c]);
    }
}

}  // namespace

int fit_build(const CalibData *data, int order, FitModel *model, bool shared, int frame)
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
    // All six components are solved in the normal matrix in turn; the plain
    // build forms each in a design matrix of all points first.
    Matrix design(failed || shared ? 0 : points, used + 1);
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
            if (!shared) target_storage.resize(6 * points);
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

    if (shared) {
        try {
            fit_streamed(fitted, model, order, static_cast<int>(points), normal.rows, solutions, shifts, frame);
        } catch (const std::bad_alloc &) {
            deletefitmodel(model);
            return 0;
        }
        return 1;
    }
    double *targets[6];
    for (std::size_t c = 0; c < 6; ++c) targets[c] = target_storage.data() + c * points;
    fit_targets(fitted, static_cast<int>(points), targets, frame);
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
    if (!data || !model) {
        varnholt::set_last_error("fit_initialize: no data set or model record (NULL)");
        return 0;
    }
    const int built = varnholt::fit_build(data, order, model, true);
    if (!built) varnholt::set_last_error("fit_initialize: out of memory for order " + std::to_string(order));
    return built;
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

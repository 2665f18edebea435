// Correcting a pose with a polynomial model.
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "fit/fit.h"

namespace varnholt {

namespace {

// Rounding can carry a sine just past +-1; the arc sine is taken of the
// clamped value so that no elevation comes out as not-a-number.
double clamped_asin(double s)
{
    if (s > 1.0) s = 1.0;
    if (s < -1.0) s = -1.0;
    return std::asin(s);
}

}  // namespace

void fit_rotation_matrix(float az, float el, float rl, double m[3][3])
{
    const double ca = std::cos(static_cast<double>(az)), sa = std::sin(static_cast<double>(az));
    const double ce = std::cos(static_cast<double>(el)), se = std::sin(static_cast<double>(el));
    const double cr = std::cos(static_cast<double>(rl)), sr = std::sin(static_cast<double>(rl));
    m[0][0] = ce * ca;
    m[0][1] = ce * sa;
    m[0][2] = -se;
    m[1][0] = sr * se * ca - cr * sa;
    m[1][1] = sr * se * sa + cr * ca;
    m[1][2] = sr * ce;
    m[2][0] = cr * se * ca + sr * sa;
    m[2][1] = cr * se * sa - sr * ca;
    m[2][2] = cr * ce;
}

void fit_matrix_product(const double a[3][3], const double b[3][3], double p[3][3])
{
    auto element = [&](int r, int c) { return a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c]; };
    p[0][0] = element(0, 0);
    p[0][1] = element(0, 1);
    p[0][2] = element(0, 2);
    p[1][2] = element(1, 2);
    p[2][2] = element(2, 2);
}

void fit_compose_orientation(float az, float el, float rl, float *daz, float *del, float *drl, int frame)
{
    double a[3][3], b[3][3], p[3][3] = {};
    fit_rotation_matrix(az, el, rl, a);
    fit_rotation_matrix(*daz, *del, *drl, b);
    if (frame == VARNHOLT_FRAME_WORLD)
        fit_matrix_product(b, a, p);
    else
        fit_matrix_product(a, b, p);
    *daz = static_cast<float>(std::atan2(p[0][1], p[0][0]));
    *del = static_cast<float>(-clamped_asin(p[0][2]));
    *drl = static_cast<float>(std::atan2(p[1][2], p[2][2]));
}

namespace {

// The six results of each of N poses accumulate in single precision, term
// by term; `power(n, axis, exponent)` gives the power of pose n's
// coordinate (0 X, 1 Y, 2 Z). The sums are independent running values in
// locals, so that their roundings overlap (six a pose, and those of the
// poses side by side); each still adds its terms in increasing t.
template <int N, typename Power>
void accumulate(const FitModel *model, const float *const xyz[N], Power &&power, float acc[N][6])
{
    const double *coef[6] = {model->Xcoef, model->Ycoef, model->Zcoef,
                             model->AZcoef, model->ELcoef, model->RLcoef};
    float s[N][6];
    for (int n = 0; n < N; ++n)
        for (int c = 0; c < 6; ++c) s[n][c] = c < 3 ? xyz[n][c] : 0.0f;
    auto add = [](float sum, double v, double c) { return static_cast<float>(static_cast<double>(sum) + v * c); };
    for (int t = 0; t < model->terms; ++t) {
        const int i = model->Xexp[t], j = model->Yexp[t], k = model->Zexp[t];
        for (int n = 0; n < N; ++n) {
            const double v = power(n, 0, i) * power(n, 1, j) * power(n, 2, k);
            for (int c = 0; c < 6; ++c) s[n][c] = add(s[n][c], v, coef[c][t]);
        }
    }
    for (int n = 0; n < N; ++n)
        for (int c = 0; c < 6; ++c) acc[n][c] = s[n][c];
}

void finish(float az, float el, float rl, float acc[6],
            float *xc, float *yc, float *zc, float *azc, float *elc, float *rlc, int frame)
{
    fit_compose_orientation(az, el, rl, &acc[3], &acc[4], &acc[5], frame);
    *xc = acc[0];
    *yc = acc[1];
    *zc = acc[2];
    *azc = acc[3];
    *elc = acc[4];
    *rlc = acc[5];
}

// Each power of each coordinate once, for the exponents 0 to the largest in
// use: the same call on the same arguments gives the same bits. Some powers
// need no call, because the power function returns them exactly: pow(x, 0)
// is 1 for every x, NaN included; for a coordinate that is not a NaN,
// pow(x, 1) is x and pow(x, 2) is x * x to the bit (the square of a float is
// exact in double; checked for every float with the power functions of both
// builds, and by the fit tests on a sample). A NaN coordinate takes the
// calls, whose NaN may differ in its sign. A model with an exponent outside
// the table's range gets every power afresh.
constexpr int kTable = 64;

// The largest exponent of a column and the OR of all of them (which has no
// bit outside [0, kTable) exactly when every exponent lies in that range).
// The largest is exact whenever the OR shows the exponents in range: four at
// a time through 16-bit lanes, whose high halves are then 0.
void scan_exponents(const int *e, int terms, int *high, unsigned *bits)
{
    int t = 0, h = 0;
    unsigned b = 0;
#if defined(__SSE2__)
    __m128i hv = _mm_setzero_si128(), bv = _mm_setzero_si128();
    for (; t + 4 <= terms; t += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(e + t));
        hv = _mm_max_epi16(hv, v);
        bv = _mm_or_si128(bv, v);
    }
    alignas(16) int hl[4], bl[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(hl), hv);
    _mm_store_si128(reinterpret_cast<__m128i *>(bl), bv);
    for (int k = 0; k < 4; ++k) {
        h = hl[k] > h ? hl[k] : h;
        b |= static_cast<unsigned>(bl[k]);
    }
#endif
    for (; t < terms; ++t) {
        h = e[t] > h ? e[t] : h;
        b |= static_cast<unsigned>(e[t]);
    }
    *high = h;
    *bits = b;
}

FitPowerPlan plan_powers(const FitModel *model)
{
    static_assert((kTable & (kTable - 1)) == 0);
    FitPowerPlan plan;
    const int *exponents[3] = {model->Xexp, model->Yexp, model->Zexp};
    unsigned bits = 0;
    for (int a = 0; a < 3; ++a) {
        unsigned b = 0;
        scan_exponents(exponents[a], model->terms, &plan.highest[a], &b);
        bits |= b;
    }
    plan.tabled = (bits & ~static_cast<unsigned>(kTable - 1)) == 0;
    return plan;
}

void table_powers(const FitPowerPlan &plan, float x, float y, float z, double power[3][kTable])
{
    const double base[3] = {x, y, z};
    for (int a = 0; a < 3; ++a) {
        power[a][0] = 1.0;
        int e = 1;
        if (!std::isnan(base[a])) {
            if (plan.highest[a] >= 1) power[a][1] = base[a];
            if (plan.highest[a] >= 2) power[a][2] = base[a] * base[a];
            e = 3;
        }
        for (; e <= plan.highest[a]; ++e) power[a][e] = std::pow(base[a], static_cast<double>(e));
    }
}

}  // namespace

void fit_evaluate_planned(const FitModel *model, const FitPowerPlan &plan,
                          float x, float y, float z, float az, float el, float rl,
                          float *xc, float *yc, float *zc, float *azc, float *elc, float *rlc, int frame)
{
    const double base[3] = {x, y, z};
    const float xyz[3] = {x, y, z};
    const float *const one[1] = {xyz};
    float acc[1][6];
    if (!plan.tabled) {
        accumulate<1>(
            model, one,
            [&](int, int axis, int exponent) { return std::pow(base[axis], static_cast<double>(exponent)); },
            acc);
    } else {
        double power[3][kTable];
        table_powers(plan, x, y, z, power);
        accumulate<1>(
            model, one, [&](int, int axis, int exponent) { return power[axis][exponent]; }, acc);
    }
    finish(az, el, rl, acc[0], xc, yc, zc, azc, elc, rlc, frame);
}

void fit_evaluate_in(const FitModel *model, int frame, size_t n, const float *poses, float *corrected)
{
    const FitPowerPlan plan = plan_powers(model);
    size_t i = 0;
    if (plan.tabled) {
        for (; i + 2 <= n; i += 2) {
            // Both poses are read whole before their results are written,
            // which allows correcting in place.
            float p[6], q[6], acc[2][6];
            for (int k = 0; k < 6; ++k) {
                p[k] = poses[6 * i + k];
                q[k] = poses[6 * i + 6 + k];
            }
            double power[2][3][kTable];
            table_powers(plan, p[0], p[1], p[2], power[0]);
            table_powers(plan, q[0], q[1], q[2], power[1]);
            const float *const two[2] = {p, q};
            accumulate<2>(
                model, two, [&](int pose, int axis, int exponent) { return power[pose][axis][exponent]; }, acc);
            float *r = corrected + 6 * i;
            finish(p[3], p[4], p[5], acc[0], &r[0], &r[1], &r[2], &r[3], &r[4], &r[5], frame);
            finish(q[3], q[4], q[5], acc[1], &r[6], &r[7], &r[8], &r[9], &r[10], &r[11], frame);
        }
    }
    for (; i < n; ++i) {
        const float *p = poses + 6 * i;
        const float x = p[0], y = p[1], z = p[2], az = p[3], el = p[4], rl = p[5];
        float *r = corrected + 6 * i;
        fit_evaluate_planned(model, plan, x, y, z, az, el, rl, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5], frame);
    }
}

}  // namespace varnholt

extern "C" void fit_evaluate(const FitModel *model,
                             float x, float y, float z,
                             float az, float el, float rl,
                             float *xc, float *yc, float *zc,
                             float *azc, float *elc, float *rlc)
{
    // No model corrects as a model of no terms.
    const FitModel none = {};
    if (!model) model = &none;
    varnholt::fit_evaluate_planned(model, varnholt::plan_powers(model), x, y, z, az, el, rl, xc, yc, zc, azc, elc, rlc);
}

extern "C" void fit_evaluate_batch(const FitModel *model, size_t n, const float *poses, float *corrected)
{
    if (n == 0 || !poses || !corrected) return;
    const FitModel none = {};
    if (!model) model = &none;
    varnholt::fit_evaluate_in(model, VARNHOLT_FRAME_SENSOR, n, poses, corrected);
}

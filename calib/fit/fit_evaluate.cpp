// Correcting a pose with a polynomial model.
#include <cmath>
#include <cstdint>

#include "fit/fit.h"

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

void fit_compose_orientation(float az, float el, float rl, float *daz, float *del, float *drl)
{
    double a[3][3], b[3][3], p[3][3] = {};
    fit_rotation_matrix(az, el, rl, a);
    fit_rotation_matrix(*daz, *del, *drl, b);
    fit_matrix_product(a, b, p);
    *daz = static_cast<float>(std::atan2(p[0][1], p[0][0]));
    *del = static_cast<float>(-clamped_asin(p[0][2]));
    *drl = static_cast<float>(std::atan2(p[1][2], p[2][2]));
}

namespace {

// Powers of one coordinate, each exponent's computed at most once per
// evaluation. The same call on the same arguments gives the same bits, so
// reusing a power changes nothing. Exponents outside the table are computed
// at each use.
class PowerTable {
public:
    explicit PowerTable(float base) : base_(static_cast<double>(base)) {}
    double operator()(int exponent)
    {
        if (exponent < 0 || exponent >= kSize) return std::pow(base_, static_cast<double>(exponent));
        const std::uint64_t bit = std::uint64_t{1} << exponent;
        if (!(known_ & bit)) {
            value_[exponent] = std::pow(base_, static_cast<double>(exponent));
            known_ |= bit;
        }
        return value_[exponent];
    }

private:
    static constexpr int kSize = 64;
    double base_;
    std::uint64_t known_ = 0;
    double value_[kSize];
};

// The six results accumulate in single precision, term by term; `power`
// gives the power of a coordinate (0 X, 1 Y, 2 Z) to an exponent.
template <typename Power>
void accumulate(const FitModel *model, float x, float y, float z, Power &&power, float acc[6])
{
    acc[0] = x;
    acc[1] = y;
    acc[2] = z;
    acc[3] = acc[4] = acc[5] = 0.0f;
    const double *coef[6] = {model->Xcoef, model->Ycoef, model->Zcoef,
                             model->AZcoef, model->ELcoef, model->RLcoef};
    for (int t = 0; t < model->terms; ++t) {
        const double xy = power(0, model->Xexp[t]) * power(1, model->Yexp[t]);
        const double v = xy * power(2, model->Zexp[t]);
        for (int c = 0; c < 6; ++c) acc[c] = static_cast<float>(static_cast<double>(acc[c]) + v * coef[c][t]);
    }
}

void finish(float az, float el, float rl, float acc[6],
            float *xc, float *yc, float *zc, float *azc, float *elc, float *rlc)
{
    fit_compose_orientation(az, el, rl, &acc[3], &acc[4], &acc[5]);
    *xc = acc[0];
    *yc = acc[1];
    *zc = acc[2];
    *azc = acc[3];
    *elc = acc[4];
    *rlc = acc[5];
}

}  // namespace

extern "C" void fit_evaluate(const FitModel *model,
                             float x, float y, float z,
                             float az, float el, float rl,
                             float *xc, float *yc, float *zc,
                             float *azc, float *elc, float *rlc)
{
    PowerTable powers[3] = {PowerTable(x), PowerTable(y), PowerTable(z)};
    float acc[6];
    accumulate(model, x, y, z, [&](int axis, int exponent) { return powers[axis](exponent); }, acc);
    finish(az, el, rl, acc, xc, yc, zc, azc, elc, rlc);
}

void fit_evaluate_reference(const FitModel *model,
                            float x, float y, float z,
                            float az, float el, float rl,
                            float *xc, float *yc, float *zc,
                            float *azc, float *elc, float *rlc)
{
    const double base[3] = {x, y, z};
    float acc[6];
    accumulate(model, x, y, z,
               [&](int axis, int exponent) { return std::pow(base[axis], static_cast<double>(exponent)); }, acc);
    finish(az, el, rl, acc, xc, yc, zc, azc, elc, rlc);
}

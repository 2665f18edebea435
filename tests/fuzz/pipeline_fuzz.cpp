// libFuzzer target: the whole pipeline on a small decoded calibration set.
//
// The bytes describe a grid of up to 4 x 4 x 4 calibration points (spacing,
// measurement noise, angles, dropped and shuffled points, optionally raw
// floats of any value in place of decoded ones) and up to eight poses. Both
// models are built, every pose is corrected with the polynomial model and
// with each grid weighting (and one arbitrary code), both accuracy reports are
// written to /dev/null, and everything is released. The grid model's indexed
// evaluation must give the plain one's results to the bit. A not-a-number in
// a corrected pose aborts when every input was finite and of moderate size;
// beyond that, overflow of the fixed float arithmetic is a legitimate result.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "reference/reference.h"
#include "varnholt.h"

namespace {

std::FILE *g_null = nullptr;

// Inputs up to this magnitude must give corrections that are numbers.
constexpr float kModerate = 1.0e6f;
constexpr double kPi = 3.14159265358979323846;

class Bytes {
public:
    Bytes(const std::uint8_t *p, std::size_t n) : p_(p), n_(n) {}
    std::uint8_t u8() { return n_ ? (--n_, *p_++) : 0; }
    // -1 to just below 1.
    double unit() { return static_cast<std::int8_t>(u8()) / 128.0; }
    float raw()
    {
        std::uint32_t bits = 0;
        for (int k = 0; k < 4; ++k) bits = (bits << 8) | u8();
        float f;
        static_assert(sizeof f == sizeof bits);
        __builtin_memcpy(&f, &bits, sizeof f);
        return f;
    }
    bool empty() const { return n_ == 0; }

private:
    const std::uint8_t *p_;
    std::size_t n_;
};

// Twelve columns in record order, owned here; CalibData points into them.
struct DataSet {
    std::vector<float> col[12];
    CalibData data{};
    void add(const float v[12])
    {
        for (int k = 0; k < 12; ++k) col[k].push_back(v[k]);
    }
    void finish()
    {
        float **f[12] = {&data.Xt, &data.Yt, &data.Zt, &data.Xm, &data.Ym, &data.Zm,
                         &data.AZt, &data.ELt, &data.RLt, &data.AZm, &data.ELm, &data.RLm};
        for (int k = 0; k < 12; ++k) {
            if (col[k].empty()) col[k].push_back(0.0f);  // valid pointers for an empty set
            *f[k] = col[k].data();
        }
    }
};

[[noreturn]] void fail(const char *what, int pose)
{
    std::fprintf(stderr, "pipeline_fuzz: %s gives not-a-number for pose %d\n", what, pose);
    std::abort();
}

void check(const char *what, int pose, bool strict, const float r[6])
{
    if (!strict) return;
    for (int k = 0; k < 6; ++k) {
        if (std::isnan(r[k])) fail(what, pose);
    }
}

bool moderate(float v) { return std::isfinite(v) && std::fabs(v) <= kModerate; }

// Whether every coefficient of the model is a finite number.
bool fit_finite(const FitModel &m)
{
    const double *coef[6] = {m.Xcoef, m.Ycoef, m.Zcoef, m.AZcoef, m.ELcoef, m.RLcoef};
    for (const double *c : coef) {
        for (int t = 0; t < m.terms; ++t) {
            if (!std::isfinite(c[t])) return false;
        }
    }
    return true;
}

// Whether the six polynomial corrections at (x, y, z), accumulated term by
// term in floats as fit_evaluate does, leave the float range at some term.
bool fit_overflows(const FitModel &m, float x, float y, float z)
{
    float acc[6] = {x, y, z, 0.0f, 0.0f, 0.0f};
    const double *coef[6] = {m.Xcoef, m.Ycoef, m.Zcoef, m.AZcoef, m.ELcoef, m.RLcoef};
    for (int t = 0; t < m.terms; ++t) {
        const double v = std::pow(static_cast<double>(x), m.Xexp[t]) * std::pow(static_cast<double>(y), m.Yexp[t]) *
                         std::pow(static_cast<double>(z), m.Zexp[t]);
        for (int c = 0; c < 6; ++c) {
            acc[c] = static_cast<float>(static_cast<double>(acc[c]) + v * coef[c][t]);
            if (std::isinf(acc[c])) return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_null = std::fopen("/dev/null", "w");
    if (!g_null) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    Bytes in(bytes, size);
    const std::uint8_t shape = in.u8();
    const int nx = 1 + (shape & 3), ny = 1 + ((shape >> 2) & 3), nz = 1 + ((shape >> 4) & 3);
    const bool raw_allowed = shape & 0x40;
    const bool reorder = shape & 0x80;
    const int order = in.u8() % 8;
    const double spacing = 0.25 * (1 + in.u8());
    const double noise = spacing * 0.45 * (in.u8() / 255.0);
    const double angle_noise = 0.5 * (in.u8() / 255.0);
    const int poses = 1 + in.u8() % 8;
    const int odd_code = 1000 + static_cast<std::int8_t>(in.u8());
    bool strict = true;  // every input finite and moderate

    auto maybe_raw = [&](float v[], int n) {
        if (!raw_allowed) return;
        const std::uint8_t pick = in.u8();
        if (pick < 32) {
            v[pick % n] = in.raw();
            if (!moderate(v[pick % n])) strict = false;
        }
    };

    DataSet cal;
    for (int iz = 0; iz < nz; ++iz) {
        for (int iy = 0; iy < ny; ++iy) {
            for (int ix = 0; ix < nx; ++ix) {
                if (reorder && in.u8() == 0xff) continue;  // a dropped point
                float v[12];
                const double t[3] = {ix * spacing, iy * spacing, iz * spacing};
                for (int k = 0; k < 3; ++k) {
                    v[k] = static_cast<float>(t[k]);
                    v[3 + k] = static_cast<float>(t[k] + noise * in.unit());
                }
                for (int k = 0; k < 3; ++k) {
                    const double truth = kPi * in.unit() * (k == 1 ? 0.5 : 1.0);
                    v[6 + k] = static_cast<float>(truth);
                    v[9 + k] = static_cast<float>(truth + angle_noise * in.unit());
                }
                maybe_raw(v, 12);
                cal.add(v);
            }
        }
    }
    if (reorder) {
        const std::size_t n = cal.col[0].size();
        for (std::size_t i = 0; i + 1 < n; ++i) {
            const std::size_t j = i + in.u8() % (n - i);
            for (auto &c : cal.col) std::swap(c[i], c[j]);
        }
    }
    cal.data.count = static_cast<int>(cal.col[0].size());
    cal.finish();

    // Poses around the grid: up to one grid extent outside it on every side,
    // some far away.
    DataSet test;
    const double extent[3] = {(nx - 1) * spacing, (ny - 1) * spacing, (nz - 1) * spacing};
    for (int p = 0; p < poses; ++p) {
        float pose[6];
        const bool far = in.u8() == 0xff;
        for (int k = 0; k < 3; ++k) {
            const double reach = extent[k] + spacing;
            pose[k] = static_cast<float>(far ? 1000.0 * reach * in.unit() : 0.5 * extent[k] + 1.5 * reach * in.unit());
        }
        for (int k = 0; k < 3; ++k) pose[3 + k] = static_cast<float>(kPi * in.unit());
        maybe_raw(pose, 6);
        float v[12];
        for (int k = 0; k < 3; ++k) {
            v[k] = static_cast<float>(pose[k] + noise * in.unit());
            v[6 + k] = pose[3 + k];
            v[3 + k] = pose[k];
            v[9 + k] = pose[3 + k];
        }
        test.add(v);
    }
    test.data.count = poses;
    test.finish();
    const CalibData &t = test.data;

    FitModel fit{};
    if (fit_initialize(&cal.data, order, &fit)) {
        // A finite calibration set never gives a non-finite coefficient: such
        // a component is left uncorrected.
        const bool finite = fit_finite(fit);
        if (strict && !finite) fail("fit_initialize (a coefficient)", -1);
        for (int p = 0; p < poses; ++p) {
            float r[6];
            fit_evaluate(&fit, t.Xm[p], t.Ym[p], t.Zm[p], t.AZm[p], t.ELm[p], t.RLm[p],
                         &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
            check("fit_evaluate", p, strict && finite && !fit_overflows(fit, t.Xm[p], t.Ym[p], t.Zm[p]), r);
        }
    }
    deletefitmodel(&fit);

    ItpModel itp{};
    if (itp_initialize(&cal.data, &itp)) {
        // The plain evaluation must agree with the full scan of every cell,
        // and the indexed one with both, to the bit.
        ItpIndex *index = itp_prepare(&itp);
        const int codes[4] = {ITP_WEIGHTS_LINEAR, ITP_WEIGHTS_QUADRATIC, ITP_WEIGHTS_LOGARITHMIC, odd_code};
        for (int code : codes) {
            for (int p = 0; p < poses; ++p) {
                float r[6], q[6];
                const int inside = itp_evaluate(&itp, code, t.Xm[p], t.Ym[p], t.Zm[p], t.AZm[p], t.ELm[p], t.RLm[p],
                                                &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
                check("itp_evaluate", p, strict, r);
                float s[6];
                const int inside_s = varnholt::itp_evaluate_reference(&itp, code, t.Xm[p], t.Ym[p], t.Zm[p], t.AZm[p],
                                                                      t.ELm[p], t.RLm[p], &s[0], &s[1], &s[2], &s[3],
                                                                      &s[4], &s[5]);
                if (inside != inside_s || std::memcmp(r, s, sizeof r) != 0) {
                    std::fprintf(stderr, "pipeline_fuzz: itp_evaluate differs from the full scan for pose %d\n", p);
                    std::abort();
                }
                if (!index) continue;
                const int inside_q = itp_evaluate_prepared(index, code, t.Xm[p], t.Ym[p], t.Zm[p], t.AZm[p], t.ELm[p],
                                                           t.RLm[p], &q[0], &q[1], &q[2], &q[3], &q[4], &q[5]);
                if (inside != inside_q || std::memcmp(r, q, sizeof r) != 0) {
                    std::fprintf(stderr, "pipeline_fuzz: itp_evaluate_prepared differs from itp_evaluate for pose %d\n", p);
                    std::abort();
                }
            }
        }
        itp_release(index);
        deleteitpmodel(&itp);
    }

    fit_statistics(&cal.data, &t, order, g_null);
    itp_statistics(&cal.data, &t, ITP_WEIGHTS_LINEAR + order % 3, g_null);
    return 0;
}

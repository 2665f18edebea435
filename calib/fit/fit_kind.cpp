// The polynomial model behind the model handle, and its section of a model
// file (the order is the file's parameter):
//   "TERM"  i32 points fitted, i32 terms, then per term its X Y Z exponents
//           (i32), then per term the X Y Z AZ EL RL coefficients (doubles)
#include <cstdlib>
#include <new>
#include <string>

#include "fit/fit.h"
#include "model/model_file.h"
#include "model/model_kind.h"

namespace varnholt {

namespace {

// Orders above this make exponent tables of no use and of great size.
constexpr int kHighestOrder = 30;

template <typename T>
T *zeroed(std::size_t n)
{
    // At least one element is asked for, because calloc may answer a request for nothing with
    // null, which would pass here for a failed allocation.
    T *p = static_cast<T *>(std::calloc(n > 0 ? n : 1, sizeof(T)));
    if (!p) throw std::bad_alloc();
    return p;
}

// The record is taken from the C heap, as the plug-in has always taken it.
class FitBody : public ModelBody {
public:
    // The record starts as all zero bytes, so until build_fit or read_fit fills it the model has
    // no terms and its array pointers are null.
    explicit FitBody(int points) : record_(zeroed<FitModel>(1)), model_(*record_), points_(points) {}
    ~FitBody() override
    {
        // The arrays go first, since model_ refers to the record that the next line frees.
        deletefitmodel(&model_);
        std::free(record_);
    }
    // A copy would share the record, and both destructors would free it.
    FitBody(const FitBody &) = delete;
    FitBody &operator=(const FitBody &) = delete;

    FitModel &model() { return model_; }

    // The answer is 1 for any position, as a polynomial has a value everywhere, also outside the
    // measured points.
    int evaluate(int, const float p[6], float out[6]) const override
    {
        if (frame != VARNHOLT_FRAME_SENSOR) {
            fit_evaluate_in(&model_, frame, 1, p, out);
            return 1;
        }
        fit_evaluate(&model_, p[0], p[1], p[2], p[3], p[4], p[5], &out[0], &out[1], &out[2], &out[3], &out[4],
                     &out[5]);
        return 1;
    }

    std::size_t evaluate_batch(int, std::size_t n, const float *poses, float *out, int *inside) const override
    {
        if (frame != VARNHOLT_FRAME_SENSOR)
            fit_evaluate_in(&model_, frame, n, poses, out);
        else
            fit_evaluate_batch(&model_, n, poses, out);
        // The flags are optional: with a null `inside` the loop ends before its first step.
        for (std::size_t i = 0; inside && i < n; ++i) inside[i] = 1;
        return n;
    }

    void info(VarnholtModelInfo &info) const override
    {
        info.points = points_;
        info.elements = model_.terms;
        info.hull_faces = 0;
        info.corrected = 0;
        const double *coefficients[6] = {model_.Xcoef, model_.Ycoef, model_.Zcoef,
                                         model_.AZcoef, model_.ELcoef, model_.RLcoef};
        // Bit c is set as soon as one coefficient of result c is non-zero, in the order X Y Z AZ
        // EL RL. A model that changes only X and AZ gives 1 + 8 = 9.
        for (int c = 0; c < 6; ++c)
            for (int t = 0; t < model_.terms; ++t)
                if (coefficients[c][t] != 0.0) {
                    info.corrected |= 1 << c;
                    break;
                }
    }

    // read_fit takes the values back in exactly this sequence, so the two must change together.
    void write(ModelWriter &out) const override
    {
        out.begin_section("TERM");
        out.i32(points_);
        out.i32(model_.terms);
        for (int t = 0; t < model_.terms; ++t) {
            out.i32(model_.Xexp[t]);
            out.i32(model_.Yexp[t]);
            out.i32(model_.Zexp[t]);
        }
        for (int t = 0; t < model_.terms; ++t)
            for (const double *c : {model_.Xcoef, model_.Ycoef, model_.Zcoef, model_.AZcoef, model_.ELcoef,
                                    model_.RLcoef})
                out.f64(c[t]);
        out.end_section();
    }

    const void *record() const override { return &model_; }

private:
    // Declared before model_, because members are initialised in this order and model_ is bound to
    // *record_.
    FitModel *record_;
    FitModel &model_;
    int points_;
};

// Null means that the order is accepted; otherwise the text says why not.
const char *refuse_fit(int order)
{
    return order >= 0 && order <= kHighestOrder ? nullptr : "the order of a polynomial model is 0 to 30";
}

// A failed fit_build leaves as bad_alloc, and the unique_ptr then releases the half-built body.
std::unique_ptr<ModelBody> build_fit(const CalibData &data, int order, double, int frame)
{
    auto body = std::make_unique<FitBody>(data.count);
    if (!fit_build(&data, order, &body->model(), true, frame)) throw std::bad_alloc();
    return body;
}

// The order comes from the caller and settles both the number of terms and their exponents, so the
// section's own values are checked against it.
std::unique_ptr<ModelBody> read_fit(ModelReader &in, int order)
{
    in.begin_section("TERM");
    const std::int32_t points = in.i32();
    auto body = std::make_unique<FitBody>(points);
    FitModel &m = body->model();
    const std::int32_t terms = in.i32();
    const int all = fit_term_count(order);
    // A model has no more terms than points. Order 2 has 10 terms: 7 points give 7, 50 points give
    // 10, and a negative count gives 0.
    const int expected = points < all ? (points > 0 ? points : 0) : all;
    if (terms != expected)
        in.damaged(std::to_string(terms) + " terms where order " + std::to_string(order) + " and " +
                   std::to_string(points) + " points give " + std::to_string(expected));
    // Each term takes three 4-byte exponents and six 8-byte coefficients.
    const std::size_t n = in.count(terms, 12 + 48, "terms");
    const std::size_t size = static_cast<std::size_t>(all);
    // Sized for all the order's terms even when fewer are stored, because fit_term_exponents
    // writes every one of them.
    m.Xexp = zeroed<int>(size);
    m.Yexp = zeroed<int>(size);
    m.Zexp = zeroed<int>(size);
    fit_term_exponents(order, m.Xexp, m.Yexp, m.Zexp);
    for (std::size_t t = 0; t < n; ++t) {
        const std::int32_t x = in.i32(), y = in.i32(), z = in.i32();
        if (x != m.Xexp[t] || y != m.Yexp[t] || z != m.Zexp[t]) in.damaged("a term's exponents are not the order's");
    }
    double **coefficients[6] = {&m.Xcoef, &m.Ycoef, &m.Zcoef, &m.AZcoef, &m.ELcoef, &m.RLcoef};
    for (double **c : coefficients) *c = zeroed<double>(size);
    for (std::size_t t = 0; t < n; ++t)
        for (double **c : coefficients) (*c)[t] = in.f64();
    // Set only now that every array is in place, since evaluation and info read the arrays up to
    // this count.
    m.terms = terms;
    in.end_section();
    return body;
}

int check_fit(const CalibData *data, const void *record, int order, VarnholtFindings *findings)
{
    return varnholt_check_fit(data, static_cast<const FitModel *>(record), order, findings);
}

}  // namespace

const ModelKind kFitModelKind = {
    VARNHOLT_MODEL_FIT,
    "FIT",
    "polynomial fit",
    "order",
    "terms",
    "a position outside the measured positions gets the polynomials' value there (extrapolated)",
    true,
    refuse_fit,
    nullptr,
    build_fit,
    false,
    read_fit,
    check_fit,
};

}  // namespace varnholt

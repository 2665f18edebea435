/*
 * Estimates how well a kind of model corrects poses it was not built from. assign_folds deals the
 * entries out, held_out_errors builds a model on a Subset without one fold and corrects that
 * fold's entries, and cross_validate supplies the model to build. uncorrected_errors gives the
 * baseline through the same pose_error, so the two results can be compared entry by entry.
 */
#include "cross_validation.h"

#include <memory>
#include <numeric>
#include <utility>

#include "model_handle.h"
#include "random.h"
#include "tool.h"

namespace tool {

std::vector<int> assign_folds(int count, int folds, std::uint64_t seed)
{
    std::vector<int> order(count);
    std::iota(order.begin(), order.end(), 0);
    Random random(seed);
    for (int i = count - 1; i >= 1; --i)
        std::swap(order[i], order[random.below((std::uint64_t)i + 1)]);
    // Dealing the shuffled positions out in turn balances the folds: 10 entries in 3 folds give
    // sizes 4, 3 and 3.
    std::vector<int> fold_of(count);
    for (int p = 0; p < count; ++p)
        fold_of[order[p]] = p % folds;
    return fold_of;
}

Subset::Subset(const CalibData &d, const std::vector<int> &entries)
{
    // The two lists must keep the same order, since column c is copied from source[c] and
    // published through target[c].
    const float *source[12] = {d.Xt, d.Yt, d.Zt, d.Xm, d.Ym, d.Zm,
                               d.AZt, d.ELt, d.RLt, d.AZm, d.ELm, d.RLm};
    float **target[12] = {&data_.Xt, &data_.Yt, &data_.Zt, &data_.Xm, &data_.Ym, &data_.Zm,
                          &data_.AZt, &data_.ELt, &data_.RLt, &data_.AZm, &data_.ELm, &data_.RLm};
    for (int c = 0; c < 12; ++c) {
        // The pointer is taken after the last push, when the column no longer moves; it points
        // into this object, so the data can be used only while the Subset lives.
        columns_[c].reserve(entries.size() + 1);
        for (const int i : entries)
            columns_[c].push_back(source[c][i]);
        *target[c] = columns_[c].data();
    }
    data_.count = (int)entries.size();
}

namespace {

// Each fold held out in turn: build(training set) gives the model of the
// other entries, whose correct(in, out) then corrects each held-out entry.
template <typename Build>
std::vector<PoseError> held_out_errors(const CalibData &d, const std::vector<int> &fold_of, int folds, Build build)
{
    std::vector<PoseError> errors(d.count);
    for (int f = 0; f < folds; ++f) {
        std::vector<int> training;
        for (int i = 0; i < d.count; ++i)
            if (fold_of[i] != f)
                training.push_back(i);
        // Declared before the model and so destroyed after it, which keeps the columns alive for
        // as long as the model exists.
        const Subset subset(d, training);
        const auto model = build(subset.data());
        for (int i = 0; i < d.count; ++i) {
            if (fold_of[i] != f)
                continue;
            const float in[6] = {d.Xm[i], d.Ym[i], d.Zm[i], d.AZm[i], d.ELm[i], d.RLm[i]};
            float c[6];
            model->correct(in, c);
            errors[i] = pose_error(d, i, c);
        }
    }
    return errors;
}

}  // namespace

std::vector<PoseError> cross_validate(const CalibData &d, const std::vector<int> &fold_of, int folds, int kind,
                                      int parameter, int frame, double resolution)
{
    return held_out_errors(d, fold_of, folds, [&](const CalibData &training) {
        return std::make_unique<ModelHandle>(training, kind, parameter, "a fold of the calibration set", resolution,
                                             frame);
    });
}

std::vector<PoseError> uncorrected_errors(const CalibData &d)
{
    std::vector<PoseError> errors(d.count);
    for (int i = 0; i < d.count; ++i) {
        const float c[6] = {d.Xm[i], d.Ym[i], d.Zm[i], d.AZm[i], d.ELm[i], d.RLm[i]};
        errors[i] = pose_error(d, i, c);
    }
    return errors;
}

}  // namespace tool

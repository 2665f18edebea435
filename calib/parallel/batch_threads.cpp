// The batch calls of every model kind on several threads: each block of
// poses goes through the model's own one-thread batch call, except where a
// kind orders the whole batch first (the grid and scattered-data models)
// and hands out runs of that order.
#include <atomic>

#include "itp/itp_index.h"
#include "model/model_kind.h"
#include "parallel/pose_blocks.h"
#include "sct/sct.h"
#include "varnholt.h"

std::size_t varnholt::ModelBody::evaluate_batch_threads(int parameter, std::size_t n, const float *poses,
                                                        float *out, int *inside, unsigned threads) const
{
    std::atomic<size_t> total{0};
    run_in_blocks(n, threads, [&](size_t begin, size_t end) {
        total += evaluate_batch(parameter, end - begin, poses + 6 * begin, out + 6 * begin,
                                inside ? inside + begin : nullptr);
    });
    return total;
}

namespace {

// A model handle's batch on threads, as its body hands the poses out.
size_t evaluate_on_threads(const VarnholtModel &model, int parameter, size_t n, const float *poses, float *corrected,
                           int *inside, int threads)
{
    return model.body->evaluate_batch_threads(parameter, n, poses, corrected, inside,
                                              varnholt::batch_threads(threads, n));
}

}  // namespace

extern "C" size_t itp_evaluate_batch_threads(const ItpIndex *index, int weighting, size_t n, const float *poses,
                                             float *corrected, int *inside, int threads)
{
    // A missing array writes nothing, as in the one-thread call; its blocks
    // past the first would not see it missing.
    if (!poses || !corrected) return 0;
    if (index)
        return varnholt::itp_correct_batch(*index, weighting, VARNHOLT_FRAME_SENSOR, n, poses, corrected, inside,
                                           varnholt::batch_threads(threads, n));
    std::atomic<size_t> total{0};
    varnholt::run_in_blocks(n, varnholt::batch_threads(threads, n), [&](size_t begin, size_t end) {
        total += itp_evaluate_batch(index, weighting, end - begin, poses + 6 * begin, corrected + 6 * begin,
                                    inside ? inside + begin : nullptr);
    });
    return total;
}

extern "C" void fit_evaluate_batch_threads(const FitModel *model, size_t n, const float *poses, float *corrected,
                                           int threads)
{
    if (!poses || !corrected) return;
    varnholt::run_in_blocks(n, varnholt::batch_threads(threads, n), [&](size_t begin, size_t end) {
        fit_evaluate_batch(model, end - begin, poses + 6 * begin, corrected + 6 * begin);
    });
}

extern "C" size_t sct_evaluate_batch_threads(const SctModel *model, size_t n, const float *poses, float *corrected,
                                             int *inside, int threads)
{
    if (!poses || !corrected) return 0;
    if (!model) return sct_evaluate_batch(model, n, poses, corrected, inside);
    return varnholt::sct_correct_batch(*model, VARNHOLT_FRAME_SENSOR, n, poses, corrected, inside,
                                       varnholt::batch_threads(threads, n));
}

extern "C" size_t varnholt_model_evaluate_batch_threads(const VarnholtModel *model, size_t n, const float *poses,
                                                        float *corrected, int *inside, int threads)
{
    if (n == 0) return 0;
    return evaluate_on_threads(*model, model->parameter, n, poses, corrected, inside, threads);
}

extern "C" size_t varnholt_model_evaluate_batch_weights(const VarnholtModel *model, int weights, size_t n,
                                                        const float *poses, float *corrected, int *inside,
                                                        int threads)
{
    if (n == 0) return 0;
    const int parameter = model->kind->code == VARNHOLT_MODEL_ITP ? weights : model->parameter;
    return evaluate_on_threads(*model, parameter, n, poses, corrected, inside, threads);
}

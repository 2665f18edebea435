/*
 * Wraps the library's grid, polynomial and scattered-data models as objects whose constructors
 * build the model or throw. The destructors release what was built, and the correct methods
 * forward poses to the library. The grid model chooses on each call between its prepared index and
 * the plain search, depending on whether the index exists.
 */
#include "models.h"

#include "itp/weighting_code.h"
#include "tool.h"

namespace tool {

GridModel::GridModel(const CalibSet &calibration)
{
    if (!itp_initialize(&calibration.data(), &model_))
        throw Failure(calibration.path() + ": cannot build the grid model (out of memory)");
    if (model_.cell_count == 0) {
        deleteitpmodel(&model_);  // a throwing constructor runs no destructor
        throw Failure(calibration.path() +
                      ": the true positions form no complete grid cell (a cube of eight "
                      "grid points); a grid model cannot be built (see 'varnholt info')");
    }
    // A null result is not a failure here: the correct methods test index_ and fall back to the
    // plain search.
    index_ = itp_prepare(&model_);
}

GridModel::~GridModel()
{
    // The index was prepared from model_, so it is released before the model.
    itp_release(index_);
    deleteitpmodel(&model_);
}

int GridModel::correct(int weights, const float in[6], float out[6]) const
{
    const int code = varnholt::itp_weighting_code(weights);
    if (index_)
        return itp_evaluate_prepared(index_, code, in[0], in[1], in[2], in[3], in[4], in[5], &out[0], &out[1],
                                     &out[2], &out[3], &out[4], &out[5]);
    return itp_evaluate(&model_, code, in[0], in[1], in[2], in[3], in[4], in[5], &out[0], &out[1], &out[2],
                        &out[3], &out[4], &out[5]);
}

std::size_t GridModel::correct_batch(int weights, std::size_t n, const float *in, float *out, int *inside,
                                     int threads) const
{
    if (index_)
        return itp_evaluate_batch_threads(index_, varnholt::itp_weighting_code(weights), n, in, out, inside, threads);
    // Without the index the poses are corrected one after another on the calling thread, and
    // threads has no effect.
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        float pose[6];
        // The copy lets out be the same array as in: writing the results cannot disturb the pose
        // being read.
        for (int k = 0; k < 6; ++k) pose[k] = in[6 * i + k];
        const int flag = correct(weights, pose, out + 6 * i);
        if (inside) inside[i] = flag;
        // Sums the flags themselves, which relies on each being 0 or 1.
        count += static_cast<std::size_t>(flag);
    }
    return count;
}

PolyModel::PolyModel(const CalibSet &calibration, int order)
{
    if (!fit_initialize(&calibration.data(), order, &model_))
        throw Failure(calibration.path() + ": cannot build the polynomial model (out of memory)");
}

void PolyModel::correct(const float in[6], float out[6]) const
{
    fit_evaluate(&model_, in[0], in[1], in[2], in[3], in[4], in[5], &out[0], &out[1], &out[2],
                 &out[3], &out[4], &out[5]);
}

void PolyModel::correct_batch(std::size_t n, const float *in, float *out, int threads) const
{
    fit_evaluate_batch_threads(&model_, n, in, out, threads);
}

ScatteredModel::ScatteredModel(const CalibSet &calibration, double resolution)
    : ScatteredModel(calibration.data(), calibration.path(), resolution)
{
}

ScatteredModel::ScatteredModel(const CalibData &data, const std::string &what, double resolution)
    : model_(sct_initialize_resolution(&data, resolution))
{
    // The library's error text is fetched right after the failed call. A throw here runs no
    // destructor, and with model_ null there is nothing to release.
    if (!model_) throw Failure(what + ": cannot build the scattered-data model (" + varnholt_last_error() + ")");
}

int ScatteredModel::points() const
{
    int kept = 0;
    // Only the number of kept points is wanted, so the other outputs are passed as null.
    sct_describe(model_, &kept, nullptr, nullptr);
    return kept;
}

int ScatteredModel::correct(const float in[6], float out[6]) const
{
    return sct_evaluate(model_, in[0], in[1], in[2], in[3], in[4], in[5], &out[0], &out[1], &out[2], &out[3],
                        &out[4], &out[5]);
}

std::size_t ScatteredModel::correct_batch(std::size_t n, const float *in, float *out, int *inside, int threads) const
{
    return sct_evaluate_batch_threads(model_, n, in, out, inside, threads);
}

}  // namespace tool

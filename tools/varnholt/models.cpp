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
}

int GridModel::correct(int weights, const float in[6], float out[6]) const
{
    return itp_evaluate(&model_, varnholt::itp_weighting_code(weights), in[0], in[1], in[2], in[3], in[4], in[5],
                        &out[0], &out[1], &out[2], &out[3], &out[4], &out[5]);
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

}  // namespace tool

// The polynomial model the plain way.
#include "fit/fit.h"
#include "reference/reference.h"

namespace varnholt {

void fit_evaluate_reference(const FitModel *model,
                            float x, float y, float z,
                            float az, float el, float rl,
                            float *xc, float *yc, float *zc,
                            float *azc, float *elc, float *rlc)
{
    FitPowerPlan plan;
    // Clearing tabled is the only setting made here; all the arithmetic is left to
    // fit_evaluate_planned.
    plan.tabled = false;
    fit_evaluate_planned(model, plan, x, y, z, az, el, rl, xc, yc, zc, azc, elc, rlc);
}

int fit_initialize_reference(const CalibData *data, int order, FitModel *model)
{
    // The closing false asks fit_build for the plain way; its result is passed on unchanged.
    return fit_build(data, order, model, false);
}

}  // namespace varnholt

// calib_evaluate: one sensor record through the model, degrees at the edge.
#include "itp/weighting_code.h"
#include "orient/degrees.h"
#include "sindrel.h"

extern "C" SINDREL_API void calib_evaluate(CalibFilter *filter, SensorRecord *record)
{
    if (!filter || !record) return;
    const float az = varnholt::degrees_to_radians(record->az);
    const float el = varnholt::degrees_to_radians(record->el);
    const float rl = varnholt::degrees_to_radians(record->rl);

    // Whether the position lay inside the model's domain does not matter
    // here: outside, the model's nearest correction is the best there is.
    float x, y, z, azc, elc, rlc;
    if (filter->model) {
        const float pose[6] = {record->x, record->y, record->z, az, el, rl};
        float out[6];
        varnholt_model_evaluate(filter->model, pose, out);
        x = out[0], y = out[1], z = out[2], azc = out[3], elc = out[4], rlc = out[5];
    } else if (filter->fit_model) {
        fit_evaluate(filter->fit_model, record->x, record->y, record->z, az, el, rl, &x, &y, &z, &azc, &elc, &rlc);
    } else if (filter->itp_model) {
        const int weighting = varnholt::itp_weighting_code(filter->order_or_weights);
        if (filter->itp_index) {
            itp_evaluate_prepared(filter->itp_index, weighting, record->x, record->y, record->z, az, el, rl, &x, &y,
                                  &z, &azc, &elc, &rlc);
        } else {
            itp_evaluate(filter->itp_model, weighting, record->x, record->y, record->z, az, el, rl, &x, &y, &z, &azc,
                         &elc, &rlc);
        }
    } else {
        return;
    }
    record->x = x;
    record->y = y;
    record->z = z;
    record->az = varnholt::radians_to_degrees(azc);
    record->el = varnholt::radians_to_degrees(elc);
    record->rl = varnholt::radians_to_degrees(rlc);
}

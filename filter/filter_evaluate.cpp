// calib_evaluate: one sensor record through the model, degrees at the edge.
#include "orient/degrees.h"
#include "sindrel.h"

extern "C" SINDREL_API void calib_evaluate(CalibFilter *filter, SensorRecord *record)
{
    if (!filter || !record) return;
    const float az = varnholt::degrees_to_radians(record->az);
    const float el = varnholt::degrees_to_radians(record->el);
    const float rl = varnholt::degrees_to_radians(record->rl);

    if (!filter->model) return;
    const float pose[6] = {record->x, record->y, record->z, az, el, rl};
    // Whether the position lay inside the model's domain does not matter
    // here: outside, the model's nearest correction is the best there is.
    float out[6];
    varnholt_model_evaluate(filter->model, pose, out);
    const float x = out[0], y = out[1], z = out[2], azc = out[3], elc = out[4], rlc = out[5];
    record->x = x;
    record->y = y;
    record->z = z;
    record->az = varnholt::radians_to_degrees(azc);
    record->el = varnholt::radians_to_degrees(elc);
    record->rl = varnholt::radians_to_degrees(rlc);
}

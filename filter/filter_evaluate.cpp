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

    float x, y, z, azc, elc, rlc;
    if (filter->fit_model) {
        fit_evaluate(filter->fit_model, record->x, record->y, record->z, az, el, rl, &x, &y, &z, &azc,
                     &elc, &rlc);
    } else if (filter->itp_model) {
        // Whether a cell contained the position does not matter here: the
        // nearest cell's correction is the best there is.
        if (filter->itp_index) {
            itp_evaluate_prepared(filter->itp_index, varnholt::itp_weighting_code(filter->order_or_weights), record->x, record->y,
                                  record->z, az, el, rl, &x, &y, &z, &azc, &elc, &rlc);
        } else {
            itp_evaluate(filter->itp_model, varnholt::itp_weighting_code(filter->order_or_weights), record->x, record->y,
                         record->z, az, el, rl, &x, &y, &z, &azc, &elc, &rlc);
        }
    } else if (filter->sct_model) {
        sct_evaluate(filter->sct_model, record->x, record->y, record->z, az, el, rl, &x, &y, &z, &azc, &elc, &rlc);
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

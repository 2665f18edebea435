// calib_evaluate: one sensor record through the model, degrees at the edge.
#include "sindrel.h"

namespace {

// The host's degrees are converted with the float 3.1416, not with pi, in
// both directions, so an angle the model leaves alone comes back unchanged
// to within rounding.
const float kHalfTurnDegrees = 180.0f;
const float kHalfTurnRadians = 3.1416f;

float to_radians(float degrees)
{
    return static_cast<float>(static_cast<double>(degrees) / static_cast<double>(kHalfTurnDegrees) *
                              static_cast<double>(kHalfTurnRadians));
}

float to_degrees(float radians)
{
    return static_cast<float>(static_cast<double>(radians) / static_cast<double>(kHalfTurnRadians) *
                              static_cast<double>(kHalfTurnDegrees));
}

}  // namespace

extern "C" SINDREL_API void calib_evaluate(CalibFilter *filter, SensorRecord *record)
{
    if (!filter || !record) return;
    const float az = to_radians(record->az);
    const float el = to_radians(record->el);
    const float rl = to_radians(record->rl);

    float x, y, z, azc, elc, rlc;
    if (filter->fit_model) {
        fit_evaluate(filter->fit_model, record->x, record->y, record->z, az, el, rl, &x, &y, &z, &azc,
                     &elc, &rlc);
    } else if (filter->itp_model) {
        // Whether a cell contained the position does not matter here: the
        // nearest cell's correction is the best there is.
        if (filter->itp_index) {
            itp_evaluate_prepared(filter->itp_index, 1000 + filter->order_or_weights, record->x, record->y,
                                  record->z, az, el, rl, &x, &y, &z, &azc, &elc, &rlc);
        } else {
            itp_evaluate(filter->itp_model, 1000 + filter->order_or_weights, record->x, record->y,
                         record->z, az, el, rl, &x, &y, &z, &azc, &elc, &rlc);
        }
    } else {
        return;
    }
    record->x = x;
    record->y = y;
    record->z = z;
    record->az = to_degrees(azc);
    record->el = to_degrees(elc);
    record->rl = to_degrees(rlc);
}

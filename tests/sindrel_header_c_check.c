/* Compiled as C89: a host written in C can include the plug-in's header. */
#include "sindrel.h"

int main(void)
{
    SensorRecord record = {0.0f, 0.0f, 0.0f, 90.0f, 0.0f, 0.0f};
    CalibFilter filter;
    CalibFilter *(*init)(char **, int) = calib_init;
    void (*evaluate)(CalibFilter *, SensorRecord *) = calib_evaluate;
    void (*destroy)(CalibFilter *) = calib_exit;
    filter.fit_model = 0;
    filter.itp_model = 0;
    filter.order_or_weights = FILTER_METHOD_ITP - 1010;
    return init == 0 || evaluate == 0 || destroy == 0 || record.az != 90.0f ||
           filter.order_or_weights != 2;
}

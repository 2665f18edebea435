// calib_exit: releases the model and the handle.
#include "sindrel.h"

#include "filter_message.h"

#include <cstdlib>

extern "C" SINDREL_API void calib_exit(CalibFilter *filter)
{
    if (!filter) return;
    // The model records belong to the model.
    varnholt_model_release(filter->model);
    std::free(filter);
    filter_message("Calibration filter is destroyed\n");
}

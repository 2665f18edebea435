// calib_exit: releases the model and the handle.
#include "sindrel.h"

#include "filter_message.h"

#include <cstdlib>

extern "C" SINDREL_API void calib_exit(CalibFilter *filter)
{
    if (!filter) return;
    if (filter->model) {
        // The model records belong to the model.
        varnholt_model_release(filter->model);
    } else {
        itp_release(filter->itp_index);
        if (filter->fit_model) deletefitmodel(filter->fit_model);
        if (filter->itp_model) deleteitpmodel(filter->itp_model);
        std::free(filter->fit_model);
        std::free(filter->itp_model);
    }
    std::free(filter);
    filter_message("Calibration filter is destroyed\n");
}

// calib_exit: releases the model with its arrays and the handle.
#include "sindrel.h"

#include "filter_message.h"

#include <cstdlib>

extern "C" SINDREL_API void calib_exit(CalibFilter *filter)
{
    if (!filter) return;
    if (filter->fit_model) {
        deletefitmodel(filter->fit_model);
        std::free(filter->fit_model);
    }
    itp_release(filter->itp_index);  // before the model it refers to
    if (filter->itp_model) {
        deleteitpmodel(filter->itp_model);
        std::free(filter->itp_model);
    }
    sct_release(filter->sct_model);
    std::free(filter);
    filter_message("Calibration filter is destroyed\n");
}

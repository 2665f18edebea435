/* Compiled as C89: proves the public header is C-clean and links. */
#include "varnholt.h"

int main(void)
{
    CalibData data;
    int (*read)(const char *, CalibData *, int) = readcalibfile;
    size_t (*itp_batch)(const ItpIndex *, int, size_t, const float *, float *, int *) = itp_evaluate_batch;
    void (*fit_batch)(const FitModel *, size_t, const float *, float *) = fit_evaluate_batch;
    data.count = ANGLES_DEGREES + ANGLES_RADIANS + ITP_WEIGHTS_LINEAR + REPORT_FIT;
    return read == 0 || itp_batch == 0 || fit_batch == 0 || data.count == 0;
}

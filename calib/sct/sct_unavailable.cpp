// The scattered-data model's entry points in a build without the geometry
// library (the Windows cross builds): no model can be made, so every caller
// takes the failed build path.
#include "varnholt.h"

extern "C" SctModel *sct_initialize(const CalibData *) { return nullptr; }

extern "C" int sct_describe(const SctModel *, int *, int *, int *) { return 0; }

extern "C" int sct_evaluate(const SctModel *, float x, float y, float z, float az, float el, float rl, float *xc,
                            float *yc, float *zc, float *azc, float *elc, float *rlc)
{
    *xc = x;
    *yc = y;
    *zc = z;
    *azc = az;
    *elc = el;
    *rlc = rl;
    return 0;
}

extern "C" size_t sct_evaluate_batch(const SctModel *, size_t n, const float *poses, float *corrected, int *inside)
{
    if (!poses || !corrected) return 0;
    for (size_t i = 0; i < 6 * n; ++i) corrected[i] = poses[i];
    for (size_t i = 0; inside && i < n; ++i) inside[i] = 0;
    return 0;
}

extern "C" void sct_release(SctModel *) {}

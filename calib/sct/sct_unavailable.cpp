// The scattered-data model's entry points in a build without the geometry
// library (the Windows cross builds): no model can be made, so every caller
// takes the failed build path.
#include "varnholt.h"

#include "error/last_error.h"

extern "C" SctModel *sct_initialize(const CalibData *)
{
    varnholt::set_last_error("sct_initialize: this build of the library carries no scattered-data model");
    return nullptr;
}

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
    for (size_t i = 0; i < 6 * n; ++i) corrected[i] = poses[i];
    for (size_t i = 0; inside && i < n; ++i) inside[i] = 0;
    return 0;
}

extern "C" void sct_release(SctModel *) {}

// The kind's entry: known, but not in this build.
#include "model/model_kind.h"

namespace varnholt {

namespace {

std::unique_ptr<ModelBody> no_sct(const CalibData &, int)
{
    throw ModelError("this build of the library carries no scattered-data model (SCT)");
}

std::unique_ptr<ModelBody> read_no_sct(ModelReader &, int)
{
    throw ModelError("this build of the library carries no scattered-data model (SCT) to load");
}

const char *refuse_sct(int weighting)
{
    return weighting == 1 ? nullptr : "the weighting of a scattered-data model is 1 (barycentric)";
}

int check_no_sct(const CalibData *, const void *, int, VarnholtFindings *) { return 0; }

}  // namespace

const ModelKind kSctModelKind = {
    VARNHOLT_MODEL_SCT,
    "SCT",
    "scattered-data interpolation",
    "weighting",
    "tetrahedra",
    "",
    false,
    refuse_sct,
    nullptr,
    no_sct,
    read_no_sct,
    check_no_sct,
};

}  // namespace varnholt

// The plug-in's calls into libvarnholt bound to libvarnholt's own functions.
// A host linked with -rdynamic exports its own functions to the plug-ins it
// loads, and the dynamic linker takes the program's definition of a name
// before any library's: a host with a function fit_initialize of its own
// would get the plug-in's call. The link therefore renames each call below
// to its forwarder here (-Wl,--wrap, filter/CMakeLists.txt); the forwarder
// calls the function that the library's own handle finds (a search that
// starts at the library, not at the program), looked up on the first call.
// The imports themselves stay, bound when the plug-in is loaded, so a
// library without them is refused as before; they are the fallback should
// the library's handle not be found. Linux only: a Windows DLL's imports
// are bound to the DLL that exports them.
#include <dlfcn.h>

#include <cstring>

#include "varnholt.h"

namespace {

template <typename F>
F own(const char *name, F bound)
{
    void *handle = dlopen(VARNHOLT_SONAME, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return bound;
    void *found = dlsym(handle, name);
    dlclose(handle);  // the plug-in's own dependency keeps the library loaded
    if (!found) return bound;
    F f;
    static_assert(sizeof f == sizeof found, "a function's address fits an object pointer");
    std::memcpy(&f, &found, sizeof f);
    return f;
}

}  // namespace

// FORWARD(result, name, (parameters), (arguments)): one line per imported
// function, which the build reads to rename the calls.
#define FORWARD(result, name, parameters, arguments)                                 \
    extern "C" result __real_##name parameters;                                      \
    extern "C" __attribute__((visibility("hidden"))) result __wrap_##name parameters \
    {                                                                                \
        static result(*const f) parameters = own(#name, &__real_##name);             \
        return f arguments;                                                          \
    }

// clang-format off
FORWARD(void, deletecalibdata, (CalibData *data), (data))
FORWARD(void, deletefitmodel, (FitModel *model), (model))
FORWARD(void, deleteitpmodel, (ItpModel *model), (model))
FORWARD(void, fit_evaluate, (const FitModel *model, float x, float y, float z, float az, float el, float rl, float *xc, float *yc, float *zc, float *azc, float *elc, float *rlc), (model, x, y, z, az, el, rl, xc, yc, zc, azc, elc, rlc))
FORWARD(int, fit_initialize, (const CalibData *data, int order, FitModel *model), (data, order, model))
FORWARD(int, itp_evaluate, (const ItpModel *model, int weighting, float x, float y, float z, float az, float el, float rl, float *xc, float *yc, float *zc, float *azc, float *elc, float *rlc), (model, weighting, x, y, z, az, el, rl, xc, yc, zc, azc, elc, rlc))
FORWARD(int, itp_evaluate_prepared, (const ItpIndex *index, int weighting, float x, float y, float z, float az, float el, float rl, float *xc, float *yc, float *zc, float *azc, float *elc, float *rlc), (index, weighting, x, y, z, az, el, rl, xc, yc, zc, azc, elc, rlc))
FORWARD(int, itp_initialize, (const CalibData *data, ItpModel *model), (data, model))
FORWARD(ItpIndex *, itp_prepare, (const ItpModel *model), (model))
FORWARD(void, itp_release, (ItpIndex *index), (index))
FORWARD(int, varnholt_check_fit, (const CalibData *data, const FitModel *model, int order, VarnholtFindings *findings), (data, model, order, findings))
FORWARD(int, varnholt_check_itp, (const CalibData *data, const ItpModel *model, VarnholtFindings *findings), (data, model, findings))
FORWARD(int, readcalibfile, (const char *path, CalibData *data, int units), (path, data, units))
FORWARD(int, varnholt_check_data, (const CalibData *data, int units, VarnholtFindings *findings), (data, units, findings))
FORWARD(int, varnholt_check_file, (const char *path, VarnholtFindings *findings), (path, findings))
FORWARD(int, varnholt_finding_falls_short, (int code), (code))
FORWARD(size_t, varnholt_findings_count, (const VarnholtFindings *findings), (findings))
FORWARD(int, varnholt_findings_get, (const VarnholtFindings *findings, size_t index, VarnholtFinding *finding), (findings, index, finding))
FORWARD(VarnholtFindings *, varnholt_findings_new, (void), ())
FORWARD(void, varnholt_findings_release, (VarnholtFindings *findings), (findings))
FORWARD(int, varnholt_is_model_file, (const char *path), (path))
FORWARD(const char *, varnholt_last_error, (void), ())
FORWARD(VarnholtModel *, varnholt_model_build, (const CalibData *data, const VarnholtModelSpec *spec), (data, spec))
FORWARD(int, varnholt_model_check, (const VarnholtModel *model, const CalibData *data, VarnholtFindings *findings), (model, data, findings))
FORWARD(int, varnholt_model_evaluate, (const VarnholtModel *model, const float *pose, float *corrected), (model, pose, corrected))
FORWARD(const FitModel *, varnholt_model_fit, (const VarnholtModel *model), (model))
FORWARD(int, varnholt_model_info, (const VarnholtModel *model, VarnholtModelInfo *info), (model, info))
FORWARD(const ItpModel *, varnholt_model_itp, (const VarnholtModel *model), (model))
FORWARD(const char *, varnholt_model_kind_name, (int kind), (kind))
FORWARD(VarnholtModel *, varnholt_model_load, (const char *path), (path))
FORWARD(void, varnholt_model_release, (VarnholtModel *model), (model))
FORWARD(const SctModel *, varnholt_model_sct, (const VarnholtModel *model), (model))
// clang-format on

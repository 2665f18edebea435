// The model kinds behind the VarnholtModel handle. Each kind lives in its own
// folder (itp/itp_kind.cpp, fit/fit_kind.cpp, sct/sct_kind.cpp) as one
// ModelKind entry; model_kinds.cpp lists the entries. A built model of a
// kind is a ModelBody: the kind's record, evaluated, described and written
// through this interface.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

#include "varnholt.h"

namespace varnholt {

class ModelWriter;
class ModelReader;

// A refused build or file, with the reason the exported call leaves for
// varnholt_last_error.
class ModelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ModelBody {
public:
    virtual ~ModelBody() = default;
    // The frame its corrections were made in and are applied in
    // (VARNHOLT_FRAME_SENSOR or _WORLD); set before the body is used.
    int frame = VARNHOLT_FRAME_SENSOR;
    // One pose (six floats, angles in radians) into out; the inside flag.
    // parameter is the handle's (the weights type of a grid model).
    virtual int evaluate(int parameter, const float pose[6], float out[6]) const = 0;
    // n poses laid out as the batch calls take them; the number inside.
    virtual std::size_t evaluate_batch(int parameter, std::size_t n, const float *poses, float *out,
                                       int *inside) const = 0;
    // evaluate_batch on up to `threads` threads, the same results and
    // count; unless a kind does better, blocks of poses through
    // evaluate_batch (run_in_blocks).
    virtual std::size_t evaluate_batch_threads(int parameter, std::size_t n, const float *poses, float *out,
                                               int *inside, unsigned threads) const;
    // points, elements, hull_faces and corrected of the model.
    virtual void info(VarnholtModelInfo &info) const = 0;
    // The kind's sections of a model file.
    virtual void write(ModelWriter &out) const = 0;
    // The kind's record (ItpModel, FitModel or SctModel).
    virtual const void *record() const = 0;
    // What the description adds after the number of calibration points
    // (an SCT model's thinning), or nothing.
    virtual std::string points_note() const { return {}; }
};

struct ModelKind {
    int code;                    // VARNHOLT_MODEL_...
    const char *name;            // the word: "ITP"
    const char *title;           // "grid interpolation"
    const char *parameter_name;  // "weights"
    const char *elements;        // what info's elements counts: "cells"
    const char *outside;         // what a position outside the domain gets
    bool available;              // false: this build leaves the kind out
    // The reason the parameter is refused, or null when it is accepted.
    const char *(*refuse)(int parameter);
    // The parameter's name in words ("quadratic"), or null.
    const char *(*parameter_word)(int parameter);
    // Throws ModelError with the reason, or std::bad_alloc. resolution is
    // the model description's (SCT only; 0 for the others); frame is its
    // orientation frame, which the body then keeps.
    std::unique_ptr<ModelBody> (*build)(const CalibData &data, int parameter, double resolution, int frame);
    // Whether the kind takes a resolution.
    bool resolution;
    // Reads the kind's sections; throws ModelError or std::bad_alloc.
    std::unique_ptr<ModelBody> (*read)(ModelReader &in, int parameter);
    // The library's checks of a model of the kind (its record) built from
    // data: varnholt_check_itp, _fit or _sct.
    int (*check)(const CalibData *data, const void *record, int parameter, VarnholtFindings *findings);
};

// The entries of the kinds, each defined in the kind's folder.
extern const ModelKind kFitModelKind;
extern const ModelKind kItpModelKind;
extern const ModelKind kSctModelKind;

// All kinds, in ascending code.
const ModelKind *const *model_kinds(std::size_t &count);
// The kind of a code, or null.
const ModelKind *model_kind(int code);

// The corrected bits of offsets and correction quaternions (ITP and SCT):
// X, Y, Z when some offset on the axis is non-zero, AZ, EL, RL when some
// quaternion is not exactly (1, 0, 0, 0).
class CorrectedComponents {
public:
    void add(const float d[3], const Quaternion &q)
    {
        if (d[0] != 0.0f) bits_ |= VARNHOLT_X;
        if (d[1] != 0.0f) bits_ |= VARNHOLT_Y;
        if (d[2] != 0.0f) bits_ |= VARNHOLT_Z;
        if (!(q.w == 1.0f && q.x == 0.0f && q.y == 0.0f && q.z == 0.0f))
            bits_ |= VARNHOLT_AZ | VARNHOLT_EL | VARNHOLT_RL;
    }
    int bits() const { return bits_; }

private:
    int bits_ = 0;
};

}  // namespace varnholt

// The handle: a kind, its parameter and the built model.
struct VarnholtModel {
    const varnholt::ModelKind *kind = nullptr;
    int parameter = 0;
    std::unique_ptr<varnholt::ModelBody> body;
};

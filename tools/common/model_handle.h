// A model of any kind through the library's handle: built from a data set or
// loaded from a model file, corrected one pose or a batch at a time, saved.
// What differs between the kinds is the library's; the tools ask the handle.
// Poses are six floats x y z az el rl, angles in radians.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "varnholt.h"

namespace tool {

class ModelHandle {
public:
    // Builds the kind (VARNHOLT_MODEL_...) with its parameter; throws Failure
    // naming what with the library's reason. resolution: an SCT model's
    // thinning as sct_initialize_resolution takes it (below 0 the default,
    // 0 none, above 0 the cube side). frame: the orientation frame,
    // VARNHOLT_FRAME_SENSOR or _WORLD.
    ModelHandle(const CalibData &data, int kind, int parameter, const std::string &what, double resolution = -1,
                int frame = VARNHOLT_FRAME_SENSOR);
    // Loads a model file ("-": standard input); throws Failure with the reason.
    static ModelHandle load(const std::string &path);

    int kind() const { return info_.kind; }
    int parameter() const { return info_.parameter; }
    int frame() const { return varnholt_model_orientation_frame(model_.get()); }
    const VarnholtModelInfo &info() const { return info_; }
    // "ITP 2", "FIT 3", "SCT 1".
    std::string name() const;
    // The library's one-line description.
    std::string describe() const;
    const VarnholtModel *get() const { return model_.get(); }

    int correct(const float in[6], float out[6]) const;
    // n poses (6 n floats; out may be in, no other overlap); inside gets n
    // flags unless null. threads: the most threads to use (0: one per
    // hardware thread); the results do not depend on it. Returns the number
    // of poses inside the model's domain.
    std::size_t correct_batch(std::size_t n, const float *in, float *out, int *inside, int threads = 1) const;

    // The model file's bytes.
    std::vector<unsigned char> encode() const;

private:
    struct Release {
        void operator()(VarnholtModel *m) const { varnholt_model_release(m); }
    };
    explicit ModelHandle(VarnholtModel *model);
    std::unique_ptr<VarnholtModel, Release> model_;
    VarnholtModelInfo info_{};
};

// Whether the file names a model file rather than calibration data
// (standard input is never taken for one).
bool is_model_file(const std::string &path);

// The kind code of a command word ("itp"), 0 for none.
int model_kind_of(const std::string &word);

}  // namespace tool

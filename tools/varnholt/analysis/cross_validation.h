// K-fold cross-validation of models on the calibration set alone.
//
// The folds: the entry indices 0 to n - 1 are shuffled by Fisher-Yates with
// the tool's generator (random.h) seeded with the seed: for i from n - 1 down
// to 1, swap position i with position next() % (i + 1). The entry at
// position p of the shuffled order belongs to fold p mod K, so the fold sizes
// differ by at most one and one seed gives the same folds everywhere. Each
// fold in turn is held out: a model is built from the other entries, in
// their file order, and corrects the held-out ones. Every entry is held out
// exactly once, and its errors are kept at its own index.
#pragma once

#include <cstdint>
#include <vector>

#include "pose_errors.h"
#include "varnholt.h"

namespace tool {

// The fold of each entry, 0 to folds - 1; folds in [2, count].
std::vector<int> assign_folds(int count, int folds, std::uint64_t seed);

// The entries listed, in the order listed, as a data set of their own.
class Subset {
public:
    Subset(const CalibData &data, const std::vector<int> &entries);
    Subset(const Subset &) = delete;
    Subset &operator=(const Subset &) = delete;
    const CalibData &data() const { return data_; }

private:
    std::vector<float> columns_[12];
    CalibData data_{};
};

// The held-out errors of a model of the kind (VARNHOLT_MODEL_...) and
// parameter, per entry of data. frame: the orientation frame of the models
// (VARNHOLT_FRAME_SENSOR or _WORLD); resolution: each fold's thinning, as
// ModelHandle takes it (below 0 the library's default, 0 none). An entry
// outside the domain of its fold's model takes the model's correction there
// (the nearest hull face's of a scattered-data model).
std::vector<PoseError> cross_validate(const CalibData &data, const std::vector<int> &fold_of, int folds, int kind,
                                      int parameter, int frame = VARNHOLT_FRAME_SENSOR, double resolution = -1);

// The uncorrected errors of the set's own measured poses.
std::vector<PoseError> uncorrected_errors(const CalibData &data);

}  // namespace tool

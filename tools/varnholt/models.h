// The correction models as owned objects over the library's records.
// Poses are six floats x y z az el rl, angles in radians.
#pragma once

#include <cstddef>

#include "calib_file.h"
#include "varnholt.h"

namespace tool {

// A grid model with its search index; building one from a set whose true
// positions form no complete cube of eight grid points is a failure (it
// could correct nothing). When the index cannot be made (memory), poses are
// corrected by the plain search, which gives the same results more slowly.
class GridModel {
public:
    explicit GridModel(const CalibSet &calibration);
    ~GridModel();
    GridModel(const GridModel &) = delete;
    GridModel &operator=(const GridModel &) = delete;

    const ItpModel &model() const { return model_; }

    // Corrects one pose under a weights type (1 linear, 2 quadratic, 3
    // logarithmic); returns the inside flag.
    int correct(int weights, const float in[6], float out[6]) const;
    // Corrects n poses (6 n floats; out may be in, no other overlap); inside
    // receives the n inside flags unless it is null. Returns the number of
    // poses inside a cell. threads as the library's batch calls take it (0:
    // all); the results do not depend on it.
    std::size_t correct_batch(int weights, std::size_t n, const float *in, float *out, int *inside,
                              int threads = 1) const;

private:
    ItpModel model_{};
    ItpIndex *index_ = nullptr;
};

class PolyModel {
public:
    PolyModel(const CalibSet &calibration, int order);
    ~PolyModel() { deletefitmodel(&model_); }
    PolyModel(const PolyModel &) = delete;
    PolyModel &operator=(const PolyModel &) = delete;

    const FitModel &model() const { return model_; }
    void correct(const float in[6], float out[6]) const;
    // Corrects n poses (6 n floats; out may be in, no other overlap), on
    // threads as GridModel's.
    void correct_batch(std::size_t n, const float *in, float *out, int threads = 1) const;

private:
    FitModel model_{};
};

// A scattered-data model: any set of calibration points. A set whose kept
// points span less than three dimensions builds a model that corrects
// nothing (corrects() is false; check_scattered_model says so). Fails when
// the library cannot build one (memory, or a build without the model).
class ScatteredModel {
public:
    // resolution: the thinning's cube side (sct_initialize_resolution; below
    // 0 the library's default, 0 none).
    explicit ScatteredModel(const CalibSet &calibration, double resolution = -1);
    // The same from a data set of its own (a fold); what names it in a failure.
    ScatteredModel(const CalibData &data, const std::string &what, double resolution = -1);
    ~ScatteredModel() { sct_release(model_); }
    ScatteredModel(const ScatteredModel &) = delete;
    ScatteredModel &operator=(const ScatteredModel &) = delete;

    bool corrects() const { return sct_describe(model_, nullptr, nullptr, nullptr) == 1; }
    const SctModel *handle() const { return model_; }
    int points() const;
    // Corrects one pose; returns the inside flag (in a tetrahedron).
    int correct(const float in[6], float out[6]) const;
    // Corrects n poses (6 n floats; out may be in, no other overlap); inside
    // receives the n inside flags unless it is null. Returns the number of
    // poses inside the hull. On threads as GridModel's.
    std::size_t correct_batch(std::size_t n, const float *in, float *out, int *inside, int threads = 1) const;

private:
    SctModel *model_ = nullptr;
};

}  // namespace tool

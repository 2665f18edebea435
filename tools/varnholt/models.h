// The two correction models as owned objects over the library's records.
#pragma once

#include "calib_file.h"
#include "varnholt.h"

namespace tool {

// A grid model; building one from a set whose true positions form no
// complete cube of eight grid points is a failure (it could correct nothing).
class GridModel {
public:
    explicit GridModel(const CalibSet &calibration);
    ~GridModel() { deleteitpmodel(&model_); }
    GridModel(const GridModel &) = delete;
    GridModel &operator=(const GridModel &) = delete;

    const ItpModel &model() const { return model_; }
    // Corrects one pose (angles in radians); returns the inside flag.
    int correct(int weights, const float in[6], float out[6]) const;

private:
    ItpModel model_{};
};

class PolyModel {
public:
    PolyModel(const CalibSet &calibration, int order);
    ~PolyModel() { deletefitmodel(&model_); }
    PolyModel(const PolyModel &) = delete;
    PolyModel &operator=(const PolyModel &) = delete;

    const FitModel &model() const { return model_; }
    void correct(const float in[6], float out[6]) const;

private:
    FitModel model_{};
};

}  // namespace tool

// The power-of-two scale at which a data set meets the absolute tolerances
// of the builds (the grid's corner tolerance and spacing, the scattered
// model's repeat tolerance, the fit's rank tolerance), which are sized for
// positions of some units to some thousands: positions in metres would fall
// below them. Every decision such a tolerance takes is taken on a copy of the
// positions multiplied by the scale, which is exact in float; the models keep
// the data set's own values.
#pragma once

#include <vector>

#include "varnholt.h"

namespace varnholt {

// The largest exponent the scale takes: 2^64.
inline constexpr int kMaxPositionScaleExponent = 64;

// m of the scale s = 2^m: E is the largest magnitude of a finite position
// coordinate of the data set, true or measured; m is the least m >= 0 with
// E * 2^m >= 8, at most kMaxPositionScaleExponent; 0 when E >= 8, E == 0 or
// no coordinate is finite.
int position_scale_exponent(const CalibData *data);

// The data set as its tolerances see it: every position coordinate
// multiplied by 2^position_scale_exponent (exact: no float overflows below
// 16), the angles and the count as they are. With the exponent 0 the view is
// the data set itself and nothing is copied. The data set must outlive the
// view. Construction throws std::bad_alloc when the copy cannot be had.
class ScaledPositions {
public:
    explicit ScaledPositions(const CalibData *data);
    ScaledPositions(const ScaledPositions &) = delete;
    ScaledPositions &operator=(const ScaledPositions &) = delete;

    const CalibData *get() const { return &view_; }
    int exponent() const { return exponent_; }

private:
    CalibData view_;
    int exponent_;
    std::vector<float> values_;  // the six scaled position columns
};

}  // namespace varnholt

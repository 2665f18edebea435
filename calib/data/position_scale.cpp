/*
 * Finds the power of two that lifts the largest position coordinate to 8 or more, and builds a
 * view with the positions multiplied by it. One exponent serves true and measured positions, so
 * their differences scale by the same factor. The view borrows the angle arrays and owns only the
 * scaled columns.
 */
#include "data/position_scale.h"

#include <cmath>
#include <cstddef>

namespace varnholt {

int position_scale_exponent(const CalibData *data)
{
    const int n = data->count > 0 ? data->count : 0;
    const float *columns[6] = {data->Xt, data->Yt, data->Zt, data->Xm, data->Ym, data->Zm};
    double largest = 0.0;
    for (const float *column : columns) {
        for (int i = 0; i < n; ++i) {
            const double v = std::fabs(static_cast<double>(column[i]));
            if (std::isfinite(v) && v > largest) largest = v;
        }
    }
    if (largest == 0.0) return 0;
    // For a largest magnitude of 0.5, m stops at 4, where 0.5 * 16 is 8.
    int m = 0;
    while (m < kMaxPositionScaleExponent && std::ldexp(largest, m) < 8.0) ++m;
    return m;
}

ScaledPositions::ScaledPositions(const CalibData *data) : view_(*data), exponent_(position_scale_exponent(data))
{
    if (exponent_ == 0) return;
    const std::size_t n = data->count > 0 ? static_cast<std::size_t>(data->count) : 0;
    // Sized once, before the view takes pointers into it; a later resize could move the columns.
    values_.resize(6 * n);
    const float *from[6] = {data->Xt, data->Yt, data->Zt, data->Xm, data->Ym, data->Zm};
    float **to[6] = {&view_.Xt, &view_.Yt, &view_.Zt, &view_.Xm, &view_.Ym, &view_.Zm};
    for (std::size_t c = 0; c < 6; ++c) {
        float *column = values_.data() + c * n;
        for (std::size_t i = 0; i < n; ++i) {
            column[i] = static_cast<float>(std::ldexp(static_cast<double>(from[c][i]), exponent_));
        }
        *to[c] = column;
    }
}

}  // namespace varnholt

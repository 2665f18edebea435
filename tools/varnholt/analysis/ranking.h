// How a comparison chooses its best configuration; 'varnholt compare' and
// 'varnholt plot compare' both choose by it.
#pragma once

#include <cstddef>
#include <vector>

#include "pose_errors.h"

namespace tool {

// Mean position error and mean rotation error, each relative to the
// uncorrected one (as they are when that one is 0), summed: both count alike.
double ranking_score(const ErrorSummary &row, const ErrorSummary &uncorrected);

// The row of the lowest score among those with figures (null: none), the
// earliest on a tie; row 0 is the uncorrected one, and 0 comes back when no
// row scores lower than it (or it has no figures).
size_t choose_best(const std::vector<const ErrorSummary *> &rows);

}  // namespace tool

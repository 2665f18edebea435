#include <cmath>

#include "fit/fit.h"

namespace varnholt {

namespace {

// Not-a-number is never non-zero: the comparison is false for it.
bool nonzero(double v) { return std::fabs(v) >= kFitRankTolerance; }

}  // namespace

int fit_solve(double **a, int equations, int unknowns, double *solution)
{
    for (int i = 0; i < unknowns; ++i) {
        int p = i;
        for (int j = i + 1; j < equations; ++j) {
            if (std::fabs(a[j][i]) > std::fabs(a[p][i])) p = j;
        }
        if (p != i) {
            double *row = a[i];
            a[i] = a[p];
            a[p] = row;
        }
        // A zero pivot is divided by all the same; the non-numbers it makes
        // count as zero in the rank test.
        for (int j = i + 1; j < equations; ++j) {
            double m = a[j][i] / a[i][i];
            for (int k = i; k <= unknowns; ++k) a[j][k] = a[j][k] - m * a[i][k];
        }
    }

    int coefficient_rank = 0;
    int augmented_rank = 0;
    for (int r = 0; r < equations; ++r) {
        bool left = false;
        for (int c = 0; c < unknowns && !left; ++c) left = nonzero(a[r][c]);
        if (left) ++coefficient_rank;
        if (left || nonzero(a[r][unknowns])) ++augmented_rank;
    }
    if (coefficient_rank != augmented_rank) return kFitInconsistent;
    if (coefficient_rank < unknowns) return kFitUnderdetermined;

    for (int i = unknowns - 1; i >= 0; --i) {
        double s = 0.0;
        for (int j = i + 1; j < unknowns; ++j) s += a[i][j] * solution[j];
        solution[i] = (a[i][unknowns] - s) / a[i][i];
    }
    return kFitSolved;
}

}  // namespace varnholt

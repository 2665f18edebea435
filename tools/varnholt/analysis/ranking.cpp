/*
 * Figures are made relative to row 0, so choose_best scores that row against itself first and lets
 * a later row win only with a strictly lower ranking_score.
 */
#include "ranking.h"

namespace tool {

double ranking_score(const ErrorSummary &row, const ErrorSummary &base)
{
    // With base means 4 and 2, a row with 1 and 1 scores 0.25 + 0.5 = 0.75.
    const double p = base.mean_position > 0 ? row.mean_position / base.mean_position
                                            : row.mean_position;
    const double r = base.mean_rotation > 0 ? row.mean_rotation / base.mean_rotation
                                            : row.mean_rotation;
    return p + r;
}

size_t choose_best(const std::vector<const ErrorSummary *> &rows)
{
    if (rows.empty() || !rows[0])
        return 0;
    const ErrorSummary &base = *rows[0];
    size_t best = 0;
    double best_score = ranking_score(base, base);
    for (size_t r = 1; r < rows.size(); ++r) {
        if (!rows[r])
            continue;
        const double s = ranking_score(*rows[r], base);
        // Strict, so a tie or a NaN score leaves the earlier choice.
        if (s < best_score) {
            best = r;
            best_score = s;
        }
    }
    return best;
}

}  // namespace tool

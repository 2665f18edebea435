// The checks of a scattered-data model: points left out, most of them as
// repeats, and kept points that span less than three dimensions.
#include <algorithm>
#include <cmath>
#include <new>

#include "check/check.h"
#include "data/position_scale.h"

extern "C" int varnholt_check_sct(const CalibData *data, const SctModel *model, VarnholtFindings *findings)
{
    if (!data || !model || !findings) return 0;
    try {
        int kept = 0;
        const bool corrects = sct_describe(model, &kept, nullptr, nullptr) == 1;
        const long count = data->count > 0 ? data->count : 0;
        int merged = 0;
        sct_describe_thinning(model, nullptr, &merged);
        // Points merged by the thinning are not left out: their cube's point carries them.
        const long left_out = count - kept - merged;
        if (left_out > 0) {
            // Entries left out for a value that is not finite; the rest repeat
            // an earlier kept point.
            const CalibData &d = *data;
            long unusable = 0;
            for (long i = 0; i < count; ++i) {
                const float values[12] = {d.Xt[i], d.Yt[i], d.Zt[i], d.AZt[i], d.ELt[i], d.RLt[i],
                                          d.Xm[i], d.Ym[i], d.Zm[i], d.AZm[i], d.ELm[i], d.RLm[i]};
                unusable += std::any_of(values, values + 12, [](float v) { return !std::isfinite(v); });
            }
            const long repeats = left_out - std::min(unusable, left_out);
            findings->add(2 * repeats > count ? VARNHOLT_CHECK_SCT_REPEATS : VARNHOLT_CHECK_SCT_LEFT_OUT,
                          VARNHOLT_WARNING, -1, 0,
                          std::to_string(left_out) + " of " + std::to_string(count) +
                              " entries are left out of the scattered-data model (a measured position within " +
                              varnholt::check_number(std::ldexp(0.01, -varnholt::position_scale_exponent(data))) +
                              " of an earlier entry's on every axis, or a value that is not finite)");
        }
        if (!corrects)
            findings->add(VARNHOLT_CHECK_SCT_FLAT, VARNHOLT_WARNING, -1, 0,
                          "the " + std::to_string(kept) +
                              " measured positions span less than three dimensions (fewer than four, or all in one "
                              "plane or on one line); the scattered-data model gives back every measured pose");
        return 1;
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

// Poses outside the box of the measured calibration positions, where a
// polynomial model extrapolates without limit.
#include <algorithm>
#include <cmath>
#include <new>

#include "check/check.h"

namespace varnholt {

// Both ends of each axis belong to the box.
bool Box::contains(float x, float y, float z) const
{
    const float p[3] = {x, y, z};
    // Written as a negated conjunction, the test counts a NaN coordinate as outside, since both of
    // its comparisons are false.
    for (int a = 0; a < 3; ++a)
        if (!(p[a] >= low[a] && p[a] <= high[a])) return false;
    return true;
}

Box measured_box(const CalibData &d)
{
    // An axis without one finite value keeps low and high at 0, so only a coordinate of exactly 0
    // passes there.
    Box box{};
    const float *axes[3] = {d.Xm, d.Ym, d.Zm};
    for (int a = 0; a < 3; ++a) {
        bool any = false;
        for (int i = 0; i < d.count; ++i) {
            const float v = axes[a][i];
            // An infinity let through would leave the box without a limit on that side.
            if (!std::isfinite(v)) continue;
            // The first finite value sets both ends: 5 and 7 give 5 to 7, where starting from 0
            // would give 0 to 7.
            box.low[a] = any ? std::min(box.low[a], v) : v;
            box.high[a] = any ? std::max(box.high[a], v) : v;
            any = true;
        }
    }
    return box;
}

int count_outside(const Box &box, const CalibData &poses)
{
    int outside = 0;
    for (int i = 0; i < poses.count; ++i) outside += !box.contains(poses.Xm[i], poses.Ym[i], poses.Zm[i]);
    return outside;
}

void check_outside_count(long outside, long total, const char *calibration_name, VarnholtFindings &findings)
{
    if (outside <= 0) return;
    findings.add(VARNHOLT_CHECK_OUTSIDE_BOX, VARNHOLT_WARNING, -1, 0,
                 std::to_string(outside) + " of " + std::to_string(total) +
                     " poses lie outside the box of the measured positions of " +
                     (calibration_name ? calibration_name : "the calibration data") +
                     ", where a polynomial model extrapolates without limit");
}

}  // namespace varnholt

// Returns 1 when the check ran, with or without a finding, and 0 on a null record or exhausted
// memory.
extern "C" int varnholt_check_outside(const CalibData *calibration, const char *calibration_name,
                                      const CalibData *poses, VarnholtFindings *findings)
{
    if (!calibration || !poses || !findings) return 0;
    try {
        const int outside = varnholt::count_outside(varnholt::measured_box(*calibration), *poses);
        varnholt::check_outside_count(outside, poses->count, calibration_name, *findings);
        return 1;
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

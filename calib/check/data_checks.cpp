// The checks of a data set as read: angles in the other unit or beyond one
// turn, and values that are not numbers.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "check/check.h"

namespace varnholt {
namespace {

// One turn as a float: 2 pi rounded up, so that a stored angle of exactly
// 360 degrees (6.2831808 as the reader converts it) lies within it.
constexpr float kTurn = 6.2831855f;

// The reader's degrees-to-radians factor, to give an angle back in the
// file's unit.
constexpr float kDegreesToRadians = 0.01745328f;

// Same order as the columns of angle_columns, since check_angle_units uses one index for both;
// reorder them together.
const char *const kAngleNames[6] = {"true AZ", "true EL", "true RL", "measured AZ", "measured EL", "measured RL"};

void angle_columns(const CalibData &d, const float *columns[6])
{
    const float *all[6] = {d.AZt, d.ELt, d.RLt, d.AZm, d.ELm, d.RLm};
    std::copy(all, all + 6, columns);
}

std::string first_where(const VarnholtFindings &findings, long entry)
{
    const long line = findings.line_of(entry);
    return "(the first: entry " + std::to_string(entry + 1) + (line > 0 ? ", line " + std::to_string(line) : "");
}

void check_angle_units(const CalibData &d, int units, VarnholtFindings &findings)
{
    // One pass for the largest magnitude decides which findings can apply, so the scan by entry
    // below runs only when some angle is beyond a turn.
    const float largest = largest_angle(d);
    if (probably_degrees(largest, units))
        findings.add(VARNHOLT_CHECK_LOOKS_DEGREES, VARNHOLT_WARNING, -1, 0,
                     "angles read as radians reach " + check_number(largest) +
                         ", more than 2 pi: the file probably holds degrees (--units degrees)");
    if (probably_radians(largest, units))
        findings.add(VARNHOLT_CHECK_LOOKS_RADIANS, VARNHOLT_WARNING, -1, 0,
                     "angles read as degrees all lie within +-0.1: the file probably holds radians (--units radians)");
    // Read as radians, angles beyond a turn already say "degrees" above.
    if (probably_degrees(largest, units) || !(largest > kTurn)) return;
    const float *columns[6];
    angle_columns(d, columns);
    long first = -1, count = 0;
    int column = 0;
    // Entries form the outer loop, so first is the lowest entry with such an angle and column its
    // first offending angle in kAngleNames order.
    for (int i = 0; i < d.count; ++i) {
        bool beyond = false;
        for (int c = 0; c < 6; ++c) {
            // Infinities are kept out here although they can be what raised largest above kTurn,
            // so the message quotes a finite value.
            if (std::isfinite(columns[c][i]) && std::fabs(columns[c][i]) > kTurn) {
                if (first < 0) {
                    first = i;
                    column = c;
                }
                beyond = true;
            }
        }
        // Adds 0 or 1, so an entry with several angles beyond a turn still counts once.
        count += beyond;
    }
    if (first < 0) return;  // only infinities: the next check names them
    // Dividing by the same factor gives back the file's number: 400 degrees is stored as about
    // 6.98131, and 6.98131 / 0.01745328 prints as 400.
    const double value = units == ANGLES_DEGREES
                             ? static_cast<double>(columns[column][first]) / static_cast<double>(kDegreesToRadians)
                             : static_cast<double>(columns[column][first]);
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    findings.add(VARNHOLT_CHECK_ANGLE_BEYOND_TURN, VARNHOLT_WARNING, first, 0,
                 std::to_string(count) + (count == 1 ? " entry holds" : " entries hold") +
                     " an angle beyond one turn, out of any tracker's range " + first_where(findings, first) + ": " +
                     kAngleNames[column] + " " + text + (units == ANGLES_DEGREES ? " degrees" : "") + ")");
}

void check_finite(const CalibData &d, VarnholtFindings &findings)
{
    const int first = first_not_finite_entry(d);
    if (first < 0) return;
    long count = 0;
    // Entries before first are known to be finite, so counting starts there. As with the angles,
    // an entry counts once however many of its twelve values are bad.
    for (int i = first; i < d.count; ++i) {
        const float values[12] = {d.Xt[i], d.Yt[i], d.Zt[i], d.AZt[i], d.ELt[i], d.RLt[i],
                                  d.Xm[i], d.Ym[i], d.Zm[i], d.AZm[i], d.ELm[i], d.RLm[i]};
        count += std::any_of(values, values + 12, [](float v) { return !std::isfinite(v); });
    }
    findings.add(VARNHOLT_CHECK_NOT_FINITE, VARNHOLT_WARNING, first, 0,
                 std::to_string(count) + (count == 1 ? " entry holds" : " entries hold") +
                     " a value that is infinite or not a number " + first_where(findings, first) + ")");
}

}  // namespace

float largest_angle(const CalibData &d)
{
    float largest = 0.0f;
    const float *columns[6];
    angle_columns(d, columns);
    // The argument order of std::max matters: a comparison with NaN is false, so the first
    // argument, largest, is kept and the NaN is skipped. Swapped, a NaN would replace the maximum.
    // Infinities do count, and an empty set gives 0.
    for (const float *a : columns)
        for (int i = 0; i < d.count; ++i) largest = std::max(largest, std::fabs(a[i]));
    return largest;
}

// The comparison is strict, so radians reaching exactly kTurn pass, while a largest angle of 90
// read as radians is reported.
bool probably_degrees(float largest, int units) { return units != ANGLES_DEGREES && largest > kTurn; }

bool probably_radians(float largest, int units)
{
    // 0.1 degrees as the reader stores it; all-zero angles tell nothing.
    const float limit = static_cast<float>(static_cast<double>(0.1f) * kDegreesToRadians);
    // Compared in stored radians: 0.05 in a file read as degrees is stored as about 0.00087, below
    // the limit of about 0.00175, so it is reported.
    return units == ANGLES_DEGREES && largest > 0.0f && largest <= limit;
}

int first_not_finite_entry(const CalibData &d)
{
    const float *columns[12] = {d.Xt, d.Yt, d.Zt, d.AZt, d.ELt, d.RLt, d.Xm, d.Ym, d.Zm, d.AZm, d.ELm, d.RLm};
    for (int i = 0; i < d.count; ++i)
        for (const float *column : columns)
            if (!std::isfinite(column[i])) return i;
    return -1;
}

}  // namespace varnholt

extern "C" int varnholt_check_data(const CalibData *data, int units, VarnholtFindings *findings)
{
    if (!data || !findings) return 0;
    try {
        // The angle check goes first: when its scan meets only infinities it adds nothing and
        // relies on check_finite to report them.
        varnholt::check_angle_units(*data, units, *findings);
        varnholt::check_finite(*data, *findings);
        return 1;
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

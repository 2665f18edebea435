#include "warnings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "calib_file.h"
#include "cell_volume.h"
#include "itp/itp.h"
#include "lattice.h"
#include "models.h"
#include "options.h"
#include "tool.h"

namespace tool {
namespace {

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

const char *const kAxisNames[3] = {"X", "Y", "Z"};

// Measured coordinates up to this magnitude suggest a large length unit
// (metres): a smaller one keeps the polynomial's powers above the solver's
// absolute rank tolerance.
constexpr double kSmallCoordinates = 10.0;

std::string lattice_steps(const Lattice &lattice)
{
    std::string text;
    for (int a = 0; a < 3; ++a)
        text += std::string(a ? ", " : "") + kAxisNames[a] + " " +
                (lattice.axis[a].step > 0 ? number(lattice.axis[a].step) : std::string("none"));
    return text;
}

// The lowest index of an entry with a true or measured value that is not
// finite, or -1.
int first_not_finite_entry(const CalibData &d)
{
    const float *columns[12] = {d.Xt, d.Yt, d.Zt, d.AZt, d.ELt, d.RLt,
                                d.Xm, d.Ym, d.Zm, d.AZm, d.ELm, d.RLm};
    for (int i = 0; i < d.count; ++i)
        for (const float *column : columns)
            if (!std::isfinite(column[i]))
                return i;
    return -1;
}

}  // namespace

void Warnings::add(const std::string &text)
{
    warn(text);
    texts_.push_back(text);
}

float largest_angle(const CalibData &d)
{
    float largest = 0.0f;
    const float *angles[6] = {d.AZt, d.ELt, d.RLt, d.AZm, d.ELm, d.RLm};
    for (const float *a : angles)
        for (int i = 0; i < d.count; ++i)
            largest = std::max(largest, std::fabs(a[i]));
    return largest;
}

bool probably_degrees(float largest, int units)
{
    return units != ANGLES_DEGREES && largest > 6.2831855f;
}

bool probably_radians(float largest, int units)
{
    // 0.1 degrees as the reader stores it; all-zero angles tell nothing.
    const float limit = (float)((double)0.1f * 0.01745328f);
    return units == ANGLES_DEGREES && largest > 0.0f && largest <= limit;
}

void check_angle_units(const CalibSet &set, int units, Warnings &warnings)
{
    const float largest = largest_angle(set.data());
    if (probably_degrees(largest, units))
        warnings.add(set.path() + ": angles read as radians reach " + number(largest) +
                     ", more than 2 pi: the file probably holds degrees (--units degrees)");
    if (probably_radians(largest, units))
        warnings.add(set.path() +
                     ": angles read as degrees all lie within +-0.1: the file probably holds "
                     "radians (--units radians)");
}

void check_finite(const CalibSet &set, Warnings &warnings)
{
    const CalibData &d = set.data();
    const int first = first_not_finite_entry(d);
    if (first < 0)
        return;
    int count = 0;
    for (int i = first; i < d.count; ++i) {
        const float values[12] = {d.Xt[i], d.Yt[i], d.Zt[i], d.AZt[i], d.ELt[i], d.RLt[i],
                                  d.Xm[i], d.Ym[i], d.Zm[i], d.AZm[i], d.ELm[i], d.RLm[i]};
        count += std::any_of(values, values + 12, [](float v) { return !std::isfinite(v); });
    }
    warnings.add(set.path() + ": " + std::to_string(count) + (count == 1 ? " entry holds" : " entries hold") +
                 " a value that is infinite or not a number (the first: entry " + std::to_string(first + 1) +
                 ", line " + std::to_string(set.line_of(first)) + ")");
}

int degenerate_cells(const ItpModel &model)
{
    int degenerate = 0;
    for (int c = 0; c < model.cell_count; ++c)
        degenerate += !cell_has_volume(model.cells[c]);
    return degenerate;
}

void check_grid(const CalibSet &set, const ItpModel &model, const Lattice &lattice,
                Warnings &warnings)
{
    const int flat = degenerate_cells(model);
    if (model.cell_count > 0 && flat == 0)
        return;
    const int count = set.count();
    const std::string cells =
        model.cell_count == 0
            ? std::string("no complete grid cell (a cube of eight grid points)")
            : (flat == model.cell_count ? "all " : std::to_string(flat) + " of ") +
                  std::to_string(model.cell_count) +
                  " grid cells have no volume (corners one spacing apart are the same point)";
    const std::string where =
        lattice.worst_entry >= 0
            ? " (entry " + std::to_string(lattice.worst_entry + 1) + ", line " +
                  std::to_string(set.line_of(lattice.worst_entry)) + ")"
            : std::string();
    if (looks_like_grid(lattice, count) && lattice.largest_offset >= varnholt::kCornerTolerance / 100 &&
        flat > 0) {
        warnings.add(set.path() + ": " + cells +
                     ": the true positions are close to a lattice (steps " +
                     lattice_steps(lattice) + ") but not on it, up to " +
                     number(lattice.largest_offset) + " from it" + where +
                     ", and the grid model takes their smallest difference as its spacing; "
                     "a grid model corrects almost nothing with it ('varnholt snap' moves "
                     "them onto the lattice)");
    } else if (!looks_like_grid(lattice, count)) {
        warnings.add(set.path() + ": " + cells +
                     ": the true positions are not on a grid (the nearest lattice, steps " +
                     lattice_steps(lattice) + ", leaves them up to " +
                     number(lattice.largest_offset) + " away" + where +
                     ", more than a quarter step); a grid model cannot correct with it");
    } else {
        warnings.add(set.path() + ": " + cells + ": a grid model cannot correct with it");
    }
}

std::vector<std::string> uncorrected_components(const CalibSet &set, const FitModel &model)
{
    static const char *const kNames[6] = {"X", "Y", "Z", "AZ", "EL", "RL"};
    const CalibData &d = set.data();
    const double *coefficients[6] = {model.Xcoef, model.Ycoef, model.Zcoef,
                                     model.AZcoef, model.ELcoef, model.RLcoef};
    const float *truth[6] = {d.Xt, d.Yt, d.Zt, d.AZt, d.ELt, d.RLt};
    const float *measured[6] = {d.Xm, d.Ym, d.Zm, d.AZm, d.ELm, d.RLm};
    std::vector<std::string> names;
    for (int c = 0; c < 6; ++c) {
        bool zero = true;
        for (int t = 0; t < model.terms && zero; ++t)
            zero = coefficients[c][t] == 0.0;
        bool differ = false;
        for (int i = 0; i < d.count && !differ; ++i)
            differ = truth[c][i] != measured[c][i];
        if (zero && differ && model.terms > 0)
            names.push_back(kNames[c]);
    }
    return names;
}

int highest_supported_order(const Lattice &lattice)
{
    int highest = 1000;
    for (const LatticeAxis &axis : lattice.axis)
        highest = std::min(highest, std::max(axis.planes - 1, 0));
    return highest;
}

void check_uncorrected(const CalibSet &set, const FitModel &model, int order, Warnings &warnings)
{
    const std::vector<std::string> left = uncorrected_components(set, model);
    if (!left.empty()) {
        std::string names;
        for (const std::string &name : left)
            names += (names.empty() ? "" : ", ") + name;
        // The rank tolerance is absolute: small coordinates (metres) make
        // the eliminated entries of the higher powers fall below it.
        const Box box = measured_box(set.data());
        double largest = 0;
        for (int a = 0; a < 3; ++a)
            largest = std::max({largest, std::fabs((double)box.low[a]), std::fabs((double)box.high[a])});
        std::string hint =
            largest <= kSmallCoordinates
                ? "; positions expressed in a smaller length unit (millimetres instead of "
                  "metres) let them fit"
                : "; the measured positions do not determine the terms of this order";
        // The fit takes in every entry: one value that is not a number makes
        // its sums not a number, whatever the unit.
        const int bad = first_not_finite_entry(set.data());
        if (bad >= 0)
            hint = "; entry " + std::to_string(bad + 1) + " (line " + std::to_string(set.line_of(bad)) +
                   ") holds a value that is infinite or not a number, and the fit takes in every entry";
        warnings.add(set.path() + ": " + fit_name(order) + " leaves " + names +
                     " uncorrected: the solver judged " +
                     (left.size() > 1 ? "their systems" : "its system") +
                     " singular (its rank tolerance is absolute)" + hint);
    }
}

bool order_above_grid(const CalibSet &set, int order, const Lattice &lattice)
{
    return looks_like_grid(lattice, set.count()) && order > highest_supported_order(lattice);
}

void warn_orders_above_grid(const CalibSet &set, const std::vector<int> &orders,
                            const Lattice &lattice, Warnings &warnings)
{
    if (orders.empty())
        return;
    const int highest = orders.back();
    std::string axes;
    for (int a = 0; a < 3; ++a)
        if (lattice.axis[a].planes - 1 < highest)
            axes += std::string(axes.empty() ? "" : ", ") + kAxisNames[a] + " " +
                    std::to_string(lattice.axis[a].planes);
    std::string names = orders.size() == 1 ? fit_name(orders[0]) + " is" : "FIT orders ";
    for (size_t k = 0; k < orders.size() && orders.size() > 1; ++k)
        names += (k == 0 ? "" : k + 1 == orders.size() ? " and "
                                                       : ", ") +
                 std::to_string(orders[k]);
    if (orders.size() > 1)
        names += " are";
    warnings.add(set.path() + ": " + names +
                 " higher than the grid supports (distinct true coordinates: " + axes +
                 "): powers above n - 1 along an axis of n coordinates are fixed only by "
                 "the measurement noise and the fit swings between the grid planes; "
                 "order " +
                 std::to_string(highest_supported_order(lattice)) +
                 " or lower is safe");
}

bool check_order(const CalibSet &set, int order, const Lattice &lattice, Warnings &warnings)
{
    if (!order_above_grid(set, order, lattice))
        return false;
    warn_orders_above_grid(set, {order}, lattice, warnings);
    return true;
}

void check_grid_model(const CalibSet &set, const ItpModel &model, Warnings &warnings)
{
    check_grid(set, model, estimate_lattice(set.data()), warnings);
}

void check_fit_model(const CalibSet &set, const FitModel &model, int order, Warnings &warnings)
{
    check_uncorrected(set, model, order, warnings);
    check_order(set, order, estimate_lattice(set.data()), warnings);
}

void check_scattered_model(const CalibSet &set, const ScatteredModel &model, Warnings &warnings)
{
    const int left_out = set.count() - model.points();
    if (left_out > 0)
        warnings.add(set.path() + ": " + std::to_string(left_out) + " of " + std::to_string(set.count()) +
                     " entries are left out of the scattered-data model (a measured position within 0.01 of "
                     "an earlier entry's on every axis, or a value that is not finite)");
    if (!model.corrects())
        warnings.add(set.path() + ": the " + std::to_string(model.points()) +
                     " measured positions span less than three dimensions (fewer than four, or all in one "
                     "plane or on one line); the scattered-data model gives back every measured pose");
}

bool Box::contains(float x, float y, float z) const
{
    const float p[3] = {x, y, z};
    for (int a = 0; a < 3; ++a)
        if (!(p[a] >= low[a] && p[a] <= high[a]))
            return false;
    return true;
}

Box measured_box(const CalibData &d)
{
    Box box{};
    const float *axes[3] = {d.Xm, d.Ym, d.Zm};
    for (int a = 0; a < 3; ++a) {
        bool any = false;
        for (int i = 0; i < d.count; ++i) {
            const float v = axes[a][i];
            if (!std::isfinite(v))
                continue;
            box.low[a] = any ? std::min(box.low[a], v) : v;
            box.high[a] = any ? std::max(box.high[a], v) : v;
            any = true;
        }
    }
    return box;
}

int count_outside(const Box &box, const CalibData &set)
{
    int outside = 0;
    for (int i = 0; i < set.count; ++i)
        outside += !box.contains(set.Xm[i], set.Ym[i], set.Zm[i]);
    return outside;
}

void check_outside(const std::string &what, int outside, int total, const CalibSet &calibration,
                   Warnings &warnings)
{
    if (outside > 0)
        warnings.add(what + ": " + std::to_string(outside) + " of " + std::to_string(total) +
                     " poses lie outside the box of the measured positions of " +
                     calibration.path() +
                     ", where a polynomial model extrapolates without limit");
}

void check_one_model(const CalibSet &calibration, const CalibSet &test, bool grid, int order,
                     Warnings &warnings)
{
    if (grid) {
        const GridModel check(calibration);
        check_grid_model(calibration, check.model(), warnings);
    } else {
        const PolyModel check(calibration, order);
        check_fit_model(calibration, check.model(), order, warnings);
        check_outside(test.path(), count_outside(measured_box(calibration.data()), test.data()),
                      test.count(), calibration, warnings);
    }
}

}  // namespace tool

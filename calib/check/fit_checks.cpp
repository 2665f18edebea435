// The checks of a polynomial model: components the solve left uncorrected,
// and orders above what the grid of the true positions supports.
#include <algorithm>
#include <cmath>
#include <new>

#include "check/check.h"
#include "data/position_scale.h"

namespace varnholt {
namespace {

// Warns when a fitted polynomial leaves a component uncorrected, and when its order exceeds what
// the distinct coordinates of the grid determine. The first check needs the solved coefficients;
// the second needs just a lattice estimated from the true positions, so orders can be checked
// without a model. Both add warnings to the caller's findings, and the C functions turn running
// out of memory into a return of 0.
const char *const kAxisNames[3] = {"X", "Y", "Z"};

// The magnitude the tolerance scale brings the positions to: where it cannot
// (positions too small even at its largest power of two), their higher
// powers fall below the solver's rank tolerance.
constexpr double kScaledReach = 8.0;

std::string fit_name(int order) { return "FIT order " + std::to_string(order); }

}  // namespace

std::vector<std::string> uncorrected_components(const CalibData &d, const FitModel &model)
{
    static const char *const kNames[6] = {"X", "Y", "Z", "AZ", "EL", "RL"};
    const double *coefficients[6] = {model.Xcoef, model.Ycoef, model.Zcoef, model.AZcoef, model.ELcoef, model.RLcoef};
    const float *truth[6] = {d.Xt, d.Yt, d.Zt, d.AZt, d.ELt, d.RLt};
    const float *measured[6] = {d.Xm, d.Ym, d.Zm, d.AZm, d.ELm, d.RLm};
    std::vector<std::string> names;
    // Without terms the loop below would take every component for zero, so an empty model reports
    // nothing.
    if (model.terms <= 0) return names;
    for (int c = 0; c < 6; ++c) {
        bool zero = true;
        for (int t = 0; t < model.terms && zero; ++t) zero = coefficients[c][t] == 0.0;
        bool differ = false;
        for (int i = 0; i < d.count && !differ; ++i) differ = truth[c][i] != measured[c][i];
        // Zero coefficients alone are not reported: where true and measured values agree in every
        // entry there is nothing to correct. A value that is not a number differs from everything,
        // itself included, and so counts as a difference.
        if (zero && differ) names.push_back(kNames[c]);
    }
    return names;
}

void check_uncorrected(const CalibData &data, const FitModel &model, int order, VarnholtFindings &findings)
{
    const std::vector<std::string> left = uncorrected_components(data, model);
    if (left.empty()) return;
    std::string names;
    for (const std::string &name : left) names += (names.empty() ? "" : ", ") + name;
    const Box box = measured_box(data);
    // Example for the choice of hint: a largest coordinate of 0.003 with a scale exponent of 10
    // reaches about 3.07, below 8, so the length unit is named; 0.01 would reach 10.24, and the
    // layout of the positions is named.
    double largest = 0;
    for (int a = 0; a < 3; ++a)
        largest = std::max({largest, std::fabs(static_cast<double>(box.low[a])),
                            std::fabs(static_cast<double>(box.high[a]))});
    // The positions at the tolerance scale (true positions may reach
    // farther than the measured box, which is all the solve sees).
    std::string hint = std::ldexp(largest, position_scale_exponent(&data)) < kScaledReach
                           ? "; positions expressed in a smaller length unit (millimetres instead of "
                             "metres) let them fit"
                           : "; the measured positions do not determine the terms of this order";
    // The fit takes in every entry: one value that is not a number makes its
    // sums not a number, whatever the unit.
    const int bad = first_not_finite_entry(data);
    if (bad >= 0) {
        const long line = findings.line_of(bad);
        hint = "; entry " + std::to_string(bad + 1) + (line > 0 ? " (line " + std::to_string(line) + ")" : "") +
               " holds a value that is infinite or not a number, and the fit takes in every entry";
    }
    findings.add(VARNHOLT_CHECK_UNCORRECTED, VARNHOLT_WARNING, bad, 0,
                 fit_name(order) + " leaves " + names + " uncorrected: the solver judged " +
                     (left.size() > 1 ? "their systems" : "its system") +
                     " singular (its rank tolerance is absolute)" + hint);
}

int highest_supported_order(const Lattice &lattice)
{
    int highest = 1000;
    // An axis of n coordinates fixes powers up to n - 1, and the axis with the fewest decides: 5,
    // 4 and 3 planes support order 2. An axis with one plane or none brings the result to 0.
    for (const LatticeAxis &axis : lattice.axis) highest = std::min(highest, std::max(axis.planes - 1, 0));
    return highest;
}

bool order_above_grid(const Lattice &lattice, int count, int order)
{
    // Scattered positions have no grid planes to count, so no order is reported for them.
    return looks_like_grid(lattice, count) && order > highest_supported_order(lattice);
}

void check_orders(const Lattice &lattice, int count, const int *orders, int n, VarnholtFindings &findings)
{
    std::vector<int> above;
    for (int k = 0; k < n; ++k)
        if (order_above_grid(lattice, count, orders[k])) above.push_back(orders[k]);
    if (above.empty()) return;
    // The collected orders keep the caller's sequence, so the last is the highest only if orders
    // is passed ascending. With 5, 4 and 3 planes and orders 1 to 4, above holds 3 and 4, and the
    // axes named are Y 4 and Z 3; X still carries order 4.
    const int highest = above.back();
    std::string axes;
    for (int a = 0; a < 3; ++a)
        if (lattice.axis[a].planes - 1 < highest)
            axes += std::string(axes.empty() ? "" : ", ") + kAxisNames[a] + " " + std::to_string(lattice.axis[a].planes);
    std::string names = above.size() == 1 ? fit_name(above[0]) + " is" : "FIT orders ";
    // A single order is already complete; several are joined as in "3, 4 and 5".
    for (std::size_t k = 0; k < above.size() && above.size() > 1; ++k)
        names += (k == 0 ? "" : k + 1 == above.size() ? " and "
                                                      : ", ") +
                 std::to_string(above[k]);
    if (above.size() > 1) names += " are";
    findings.add(VARNHOLT_CHECK_ORDER_ABOVE_GRID, VARNHOLT_WARNING, -1, 0,
                 names + " higher than the grid supports (distinct true coordinates: " + axes +
                     "): powers above n - 1 along an axis of n coordinates are fixed only by "
                     "the measurement noise and the fit swings between the grid planes; "
                     "order " +
                     std::to_string(highest_supported_order(lattice)) + " or lower is safe");
}

}  // namespace varnholt

extern "C" int varnholt_check_fit(const CalibData *data, const FitModel *model, int order,
                                  VarnholtFindings *findings)
{
    if (!data || !model || !findings) return 0;
    try {
        // Findings added here stay in the list even if the next check runs out of memory and the
        // function returns 0.
        varnholt::check_uncorrected(*data, *model, order, *findings);
        varnholt::check_orders(varnholt::estimate_lattice(*data), data->count, &order, 1, *findings);
        return 1;
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

extern "C" int varnholt_check_fit_orders(const CalibData *data, const int *orders, int count,
                                         VarnholtFindings *findings)
{
    // A null orders is accepted when count is 0, because it is not read then.
    if (!data || (!orders && count > 0) || !findings) return 0;
    try {
        varnholt::check_orders(varnholt::estimate_lattice(*data), data->count, orders, count, *findings);
        return 1;
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

/*
 * Runs the library's checks on a calibration set and its models and passes what they find to the
 * command's Warnings. Most checks write into the set's own findings list, which set.report then
 * hands on, so each check is followed by a report. Conditions that rule out going on throw a
 * Failure naming the calibration file instead.
 */
#include "warnings.h"

#include <cstdio>

#include "calib_file.h"
#include "model_handle.h"
#include "model_kind.h"
#include "tool.h"

namespace tool {

void check_model(const CalibSet &set, const ModelHandle &model, Warnings &warnings)
{
    // A false return means that the check itself failed, not that it found something.
    if (!varnholt_model_check(model.get(), &set.data(), &set.findings()))
        throw Failure(set.path() + ": cannot check the " + model.name() + " model: " + varnholt_last_error());
    set.report(warnings);
    if (const std::optional<std::string> note = thinning_note(set, model)) warnings.add(*note);
}

std::optional<std::string> thinning_note(const CalibSet &set, const ModelHandle &model)
{
    double resolution = 0;
    int merged = 0;
    const SctModel *thinned = varnholt_model_sct(model.get());
    // No note for a model without an SctModel, or when sct_describe_thinning returns false.
    if (!thinned || !sct_describe_thinning(thinned, &resolution, &merged)) return std::nullopt;
    const int points = model.info().points;
    char side[32];
    std::snprintf(side, sizeof side, "%.6g", resolution);
    // The original count is rebuilt from the points left and those merged away: 800 left and 200
    // merged reads "1000 calibration points thinned to 800".
    return set.path() + ": " + std::to_string(merged + points) + " calibration points thinned to " +
           std::to_string(points) + " (the points of each cube of side " + side +
           " merged; --resolution sets the side, 0 keeps every point)";
}

void require_elements(const CalibSet &set, const ModelHandle &model)
{
    // A null refusal means that this kind accepts a model of no elements.
    const char *refusal = model_kind_entry(model.kind()).empty;
    if (refusal && model.info().elements == 0) throw Failure(set.path() + ": " + refusal);
}

void check_uncorrected(const CalibSet &set, const FitModel &model, int order, Warnings &warnings)
{
    varnholt::check_uncorrected(set.data(), model, order, set.findings());
    set.report(warnings);
}

bool order_above_grid(const CalibSet &set, int order, const Lattice &lattice)
{
    return varnholt::order_above_grid(lattice, set.count(), order);
}

void warn_orders_above_grid(const CalibSet &set, const std::vector<int> &orders, const Lattice &lattice,
                            Warnings &warnings)
{
    varnholt::check_orders(lattice, set.count(), orders.data(), static_cast<int>(orders.size()), set.findings());
    set.report(warnings);
}

void check_outside(const std::string &what, long outside, long total, const CalibSet &calibration,
                   Warnings &warnings)
{
    // A list of its own, because the warning is filed under what; the calibration only lends its
    // path to the message.
    VarnholtFindings findings;
    varnholt::check_outside_count(outside, total, calibration.path().c_str(), findings);
    report_findings(what, findings, 0, warnings);
}

}  // namespace tool

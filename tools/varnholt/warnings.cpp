#include "warnings.h"

#include "calib_file.h"
#include "model_handle.h"
#include "models.h"
#include "tool.h"

namespace tool {

void check_grid(const CalibSet &set, const ItpModel &model, const Lattice &lattice, Warnings &warnings)
{
    varnholt::check_grid(set.data(), model, &lattice, set.findings());
    set.report(warnings);
}

void check_grid_model(const CalibSet &set, const ItpModel &model, Warnings &warnings)
{
    varnholt::check_grid(set.data(), model, nullptr, set.findings());
    set.report(warnings);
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

void check_fit_model(const CalibSet &set, const FitModel &model, int order, Warnings &warnings)
{
    if (!varnholt_check_fit(&set.data(), &model, order, &set.findings()))
        throw Failure(set.path() + ": cannot check the polynomial model (out of memory)");
    set.report(warnings);
}

void check_scattered_model(const CalibSet &set, const ScatteredModel &model, Warnings &warnings)
{
    if (!varnholt_check_sct(&set.data(), model.handle(), &set.findings()))
        throw Failure(set.path() + ": cannot check the scattered-data model (out of memory)");
    set.report(warnings);
    double resolution = 0;
    int merged = 0;
    if (sct_describe_thinning(model.handle(), &resolution, &merged)) {
        char side[32];
        std::snprintf(side, sizeof side, "%.6g", resolution);
        warnings.add(set.path() + ": " + std::to_string(merged + model.points()) +
                     " calibration points thinned to " + std::to_string(model.points()) +
                     " (the points of each cube of side " + side +
                     " merged; --resolution sets the side, 0 keeps every point)");
    }
}

void check_model(const CalibSet &set, const ModelHandle &model, Warnings &warnings)
{
    if (!varnholt_model_check(model.get(), &set.data(), &set.findings()))
        throw Failure(set.path() + ": cannot check the " + model.name() + " model: " + varnholt_last_error());
    set.report(warnings);
}

void check_outside(const std::string &what, long outside, long total, const CalibSet &calibration,
                   Warnings &warnings)
{
    VarnholtFindings findings;
    varnholt::check_outside_count(outside, total, calibration.path().c_str(), findings);
    report_findings(what, findings, 0, warnings);
}

void check_one_model(const CalibSet &calibration, const CalibSet &test, bool grid, int order, Warnings &warnings)
{
    if (grid) {
        const GridModel check(calibration);
        check_grid_model(calibration, check.model(), warnings);
    } else {
        const PolyModel check(calibration, order);
        check_fit_model(calibration, check.model(), order, warnings);
        check_outside(test.path(), count_outside(measured_box(calibration.data()), test.data()), test.count(),
                      calibration, warnings);
    }
}

}  // namespace tool

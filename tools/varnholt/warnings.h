// What the commands say about the models they build from the data they read:
// the library's findings, as warnings (warning_list.h).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "check/check.h"
#include "warning_list.h"
#include "varnholt.h"

namespace tool {

class CalibSet;
class ModelHandle;
class PolyModel;
class ScatteredModel;

// The measures of the library's checks that the commands show as well.
using varnholt::Box;
using varnholt::count_outside;
using varnholt::degenerate_cells;
using varnholt::estimate_lattice;
using varnholt::highest_supported_order;
using varnholt::Lattice;
using varnholt::LatticeAxis;
using varnholt::looks_like_grid;
using varnholt::measured_box;
using varnholt::uncorrected_components;

// The grid model's findings (no complete cell, cells of no volume, points in
// no cell), with the set's lattice estimated here or given.
void check_grid_model(const CalibSet &set, const ItpModel &model, Warnings &warnings);
void check_grid(const CalibSet &set, const ItpModel &model, const Lattice &lattice, Warnings &warnings);

// Components the model of this order leaves uncorrected, if any.
void check_uncorrected(const CalibSet &set, const FitModel &model, int order, Warnings &warnings);

// An order above what the grid of the set supports (only when the set looks
// like a grid).
bool order_above_grid(const CalibSet &set, int order, const Lattice &lattice);
// One warning for the orders (ascending) that are above the grid.
void warn_orders_above_grid(const CalibSet &set, const std::vector<int> &orders, const Lattice &lattice,
                            Warnings &warnings);

// check_uncorrected, then the order against the grid.
void check_fit_model(const CalibSet &set, const FitModel &model, int order, Warnings &warnings);

// The scattered-data model's findings: points left out, and a model that
// corrects nothing because the kept points span less than three dimensions.
void check_scattered_model(const CalibSet &set, const ScatteredModel &model, Warnings &warnings);

// The findings of the model's kind through the library's handle (the model
// built from set).
void check_model(const CalibSet &set, const ModelHandle &model, Warnings &warnings);

// "N of M poses lie outside the box of the measured positions of CALIB..."
// about the poses named what, when N > 0.
void check_outside(const std::string &what, long outside, long total, const CalibSet &calibration,
                   Warnings &warnings);

// What a command that measures one model on a test set checks first: the
// grid model builds (a Failure that says why when the set has no grid cell)
// and check_grid_model; or check_fit_model of the polynomial model of this
// order and check_outside of the test set.
void check_one_model(const CalibSet &calibration, const CalibSet &test, bool grid, int order, Warnings &warnings);

}  // namespace tool

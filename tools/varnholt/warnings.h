// What the commands say about the models they build from the data they read:
// the library's findings, as warnings (warning_list.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "check/check.h"
#include "warning_list.h"
#include "varnholt.h"

namespace tool {

class CalibSet;
class ModelHandle;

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

// The findings of the model's kind (varnholt_model_check; the model built
// from set), and for a model whose calibration points were thinned how many
// were merged.
void check_model(const CalibSet &set, const ModelHandle &model, Warnings &warnings);

// "N calibration points thinned to M ..." when the model's thinning merged
// points, else nothing.
std::optional<std::string> thinning_note(const CalibSet &set, const ModelHandle &model);

// Throws the Failure of the model's kind when it refuses a model of no
// elements (a grid model without cells), naming the calibration file.
void require_elements(const CalibSet &set, const ModelHandle &model);

// Components a polynomial model of this order leaves uncorrected, if any
// (without the order's check against the grid).
void check_uncorrected(const CalibSet &set, const FitModel &model, int order, Warnings &warnings);

// An order above what the grid of the set supports (only when the set looks
// like a grid).
bool order_above_grid(const CalibSet &set, int order, const Lattice &lattice);
// One warning for the orders (ascending) that are above the grid.
void warn_orders_above_grid(const CalibSet &set, const std::vector<int> &orders, const Lattice &lattice,
                            Warnings &warnings);

// "N of M poses lie outside the box of the measured positions of CALIB..."
// about the poses named what, when N > 0.
void check_outside(const std::string &what, long outside, long total, const CalibSet &calibration,
                   Warnings &warnings);

}  // namespace tool

// What the commands say about the data they read. Every warning is one line
// on standard error ("varnholt: warning: FILE: ..."), printed when it is
// found and kept, so that machine-readable output can carry it too. None
// changes the exit status.
#pragma once

#include <string>
#include <vector>

#include "varnholt.h"

namespace tool {

class CalibSet;
class GridModel;
class PolyModel;
class ScatteredModel;
struct Lattice;

class Warnings {
public:
    void add(const std::string &text);
    const std::vector<std::string> &all() const { return texts_; }

private:
    std::vector<std::string> texts_;
};

// Angles that look like the other unit: read as radians they exceed 2 pi
// (probably degrees), or read as degrees the non-zero angles all lie within
// +-0.1 degrees (probably radians). largest is the largest angle magnitude
// as read, in radians.
bool probably_degrees(float largest, int units);
bool probably_radians(float largest, int units);
float largest_angle(const CalibData &data);

// The angle hints of a file that has just been read.
void check_angle_units(const CalibSet &set, int units, Warnings &warnings);

// Entries with a true or measured value that is infinite or not a number:
// counted, the first named.
void check_finite(const CalibSet &set, Warnings &warnings);

// Cells of a grid model that have no volume: two corners one step apart
// along an axis lie closer than twice the corner tolerance (their true
// positions, measured minus offset).
int degenerate_cells(const ItpModel &model);

// The grid model's view of a calibration set: no complete cell, or cells of
// no volume because the true positions are close to a lattice but not on it
// (how far, and 'varnholt snap'), or are no grid at all.
void check_grid(const CalibSet &set, const ItpModel &model, const Lattice &lattice,
                Warnings &warnings);

// Components a polynomial model of this order leaves uncorrected: all its
// coefficients are zero although true and measured differ (the solver
// rejected the component's system). Names in X Y Z AZ EL RL order.
std::vector<std::string> uncorrected_components(const CalibSet &set, const FitModel &model);

// The highest polynomial order the grid supports: with n planes along an
// axis, powers above n - 1 along it are fixed only by the noise. 7 or more
// when the positions are no grid (no limit that we can tell).
int highest_supported_order(const Lattice &lattice);

// Components the model of this order leaves uncorrected, if any.
void check_uncorrected(const CalibSet &set, const FitModel &model, int order, Warnings &warnings);

// An order above what the grid of the set supports (only when the set looks
// like a grid).
bool order_above_grid(const CalibSet &set, int order, const Lattice &lattice);
// One warning for the orders (ascending, all above the grid), naming the
// axes with too few coordinates for the highest.
void warn_orders_above_grid(const CalibSet &set, const std::vector<int> &orders,
                            const Lattice &lattice, Warnings &warnings);
// order_above_grid with its warning; true when warned.
bool check_order(const CalibSet &set, int order, const Lattice &lattice, Warnings &warnings);

// The checks of a command that builds one model: check_grid, or
// check_uncorrected and check_order, with the set's lattice estimated here.
void check_grid_model(const CalibSet &set, const ItpModel &model, Warnings &warnings);
void check_fit_model(const CalibSet &set, const FitModel &model, int order, Warnings &warnings);

// The scattered-data model's view of a set: points left out (a measured
// position repeated within the corner tolerance, or values that are not
// finite), and a model that corrects nothing because the kept points span
// less than three dimensions.
void check_scattered_model(const CalibSet &set, const ScatteredModel &model, Warnings &warnings);

// The box of the measured calibration positions: where a polynomial model
// interpolates. Bounds included; coordinates that are not finite take no
// part (an axis without any gives the box [0, 0]).
struct Box {
    float low[3], high[3];
    bool contains(float x, float y, float z) const;
};
Box measured_box(const CalibData &data);
// Poses of the set whose measured position lies outside the box.
int count_outside(const Box &box, const CalibData &set);

// "N of M poses of WHAT lie outside the box of the measured positions of
// CALIB..." when N > 0.
void check_outside(const std::string &what, int outside, int total, const CalibSet &calibration,
                   Warnings &warnings);

// What a command that measures one model on a test set checks first: the
// grid model builds (a Failure that says why when the set has no grid cell)
// and check_grid_model; or check_fit_model of the polynomial model of this
// order and check_outside of the test set.
void check_one_model(const CalibSet &calibration, const CalibSet &test, bool grid, int order,
                     Warnings &warnings);

}  // namespace tool

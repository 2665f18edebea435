// Internal operations of the checks: the list behind VarnholtFindings, the
// walk of a calibration file's text, and the measures the checks take of a
// data set or model, which the tools show beside the findings.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "check/lattice.h"
#include "varnholt.h"

// The list behind the public handle.
struct VarnholtFindings {
    struct Item {
        int code;
        int severity;
        long entry;
        long line;
        std::string message;
    };
    std::vector<Item> items;
    // The line on which each entry starts, once a text check has walked the
    // file; empty before.
    std::vector<long> entry_lines;

    void add(int code, int severity, long entry, long line, std::string message);
    // The line of entry i (from 0), or 0 when unknown.
    long line_of(long entry) const;
    // " (entry N, line L)", or " (entry N)" without lines; the entry from 0.
    std::string where(long entry) const;
};

namespace varnholt {

// A number as the messages write it: printf's "%.3g".
std::string check_number(double value);

// The text walk of varnholt_check_text. When fields is not null it receives
// the text of every number of the complete entries as written, twelve an
// entry in file order. False only when memory runs out.
bool check_calib_text(const char *text, std::size_t length, const CalibData *read, VarnholtFindings &findings,
                      std::vector<std::string> *fields);

// Largest angle magnitude of the data set as stored (radians); values that
// are not numbers take no part.
float largest_angle(const CalibData &data);

// Angles that look like the other unit: read as radians they exceed 2 pi
// (probably degrees), or read as degrees the non-zero angles all lie within
// +-0.1 degrees (probably radians). largest as largest_angle gives it.
bool probably_degrees(float largest, int units);
bool probably_radians(float largest, int units);

// The lowest index of an entry with a true or measured value that is not
// finite, or -1.
int first_not_finite_entry(const CalibData &data);

// Whether a cell of a grid model has a volume: it has none when two corners
// one step apart along an axis lie closer than twice the corner tolerance
// (their true positions, measured minus offset), at the tolerance scale of
// the data set the model was built from (2^scale_exponent, as
// position_scale_exponent gives it). Positions off any lattice make such a
// cell at nearly every point.
bool cell_has_volume(const GridCell &cell, int scale_exponent);

// Cells of the grid model built from data that have no volume.
int degenerate_cells(const CalibData &data, const ItpModel &model);

// The calibration point at each corner of each cell (8 per cell, corner k of
// cell c at 8 c + k): the lowest-indexed point whose measured position and
// offset the cell holds, bit for bit (the build copies a point's values into
// every cell it is a corner of); -1 when none has them. n log n in the
// points, linear in the cells.
std::vector<int> cell_corner_points(const ItpModel &model);

// Points that are the corner of no cell (cell_corner_points).
int points_in_no_cell(const ItpModel &model);

// Components a polynomial model leaves uncorrected: all its coefficients are
// zero although true and measured differ (the solver rejected the
// component's system). Names in X Y Z AZ EL RL order.
std::vector<std::string> uncorrected_components(const CalibData &data, const FitModel &model);

// The findings of one order's uncorrected components (none when every
// component is solved).
void check_uncorrected(const CalibData &data, const FitModel &model, int order, VarnholtFindings &findings);

// The highest polynomial order the grid supports: with n planes along an
// axis, powers above n - 1 along it are fixed only by the noise.
int highest_supported_order(const Lattice &lattice);

// An order above what the grid supports (only when the set looks like a grid).
bool order_above_grid(const Lattice &lattice, int count, int order);

// The grid findings of varnholt_check_itp, with a lattice the caller has
// already estimated, or null: then it is estimated only where a finding
// describes it.
void check_grid(const CalibData &data, const ItpModel &model, const Lattice *lattice, VarnholtFindings &findings);

// The orders finding with a lattice the caller has already estimated.
void check_orders(const Lattice &lattice, int count, const int *orders, int n, VarnholtFindings &findings);

// The box of the measured calibration positions: where a polynomial model
// interpolates. Bounds included; coordinates that are not finite take no
// part (an axis without any gives the box [0, 0]).
struct Box {
    float low[3], high[3];
    bool contains(float x, float y, float z) const;
};
Box measured_box(const CalibData &data);
// Poses of the set whose measured position lies outside the box.
int count_outside(const Box &box, const CalibData &poses);

// The finding of outside of total poses that lie outside the box of the
// calibration named so (nothing when outside is 0).
void check_outside_count(long outside, long total, const char *calibration_name, VarnholtFindings &findings);

}  // namespace varnholt

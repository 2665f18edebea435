// The checks of a grid model: no cell, cells of no volume, and points that
// are the corner of no cell.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "check/check.h"
#include "data/position_scale.h"
#include "itp/itp.h"

namespace varnholt {
namespace {

// Judges whether the cells of a grid model can be used: whether there are any, whether they have
// volume, and how many calibration points serve as a corner. Flat cells are found by comparing
// corner positions, unused points by looking up the bits of each corner in a hash table of the
// points. check_grid runs both tests and, for missing or flat cells, consults the estimated
// lattice to word the likely cause. It expects a model that is already built and writes only to
// the findings.
const char *const kAxisNames[3] = {"X", "Y", "Z"};

std::string lattice_steps(const Lattice &lattice)
{
    std::string text;
    for (int a = 0; a < 3; ++a)
        text += std::string(a ? ", " : "") + kAxisNames[a] + " " +
                (lattice.axis[a].step > 0 ? check_number(lattice.axis[a].step) : std::string("none"));
    return text;
}

// A calibration point as a cell holds it: measured position and offset, bit
// for bit (the build copies them unchanged into every cell it is a corner of).
struct PointKey {
    std::uint32_t bits[6];
    // Comparing bits rather than floats makes a value that is not a number equal to its own copy,
    // while 0 and -0 count as different.
    bool operator==(const PointKey &o) const { return std::memcmp(bits, o.bits, sizeof bits) == 0; }
};

PointKey key_of(float mx, float my, float mz, float dx, float dy, float dz)
{
    // Points and cell corners must fill the key in this same order, or a corner would not find its
    // point.
    const float values[6] = {mx, my, mz, dx, dy, dz};
    PointKey key;
    std::memcpy(key.bits, values, sizeof key.bits);
    return key;
}

std::uint64_t hash_of(const PointKey &key)
{
    std::uint64_t h = 1469598103934665603ull;
    // The hash only chooses where a search starts; equality of the whole key decides a match.
    for (const std::uint32_t b : key.bits) h = (h ^ b) * 1099511628211ull;
    // The products' low bits see only the inputs' low bits, which are zero
    // for round coordinates: the high bits are folded in for the table's mask.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

}  // namespace

bool cell_has_volume(const GridCell &cell, int scale_exponent)
{
    // The extent at the tolerance scale: times a power of two, exact.
    const double scale = std::ldexp(1.0, scale_exponent);
    // Corners one step from corner 0 along X, Y and Z.
    static const int kAlong[3] = {3, 4, 1};
    const float *m[3] = {cell.mx, cell.my, cell.mz};
    const float *o[3] = {cell.dx, cell.dy, cell.dz};
    for (int a = 0; a < 3; ++a) {
        const int k = kAlong[a];
        const double extent = (static_cast<double>(m[a][k]) - o[a][k]) - (static_cast<double>(m[a][0]) - o[a][0]);
        // A single axis with an extent below twice the corner tolerance makes the whole cell flat.
        if (std::fabs(extent * scale) < 2 * kCornerTolerance) return false;
    }
    return true;
}

int degenerate_cells(const CalibData &data, const ItpModel &model)
{
    const int exponent = position_scale_exponent(&data);
    int degenerate = 0;
    for (int c = 0; c < model.cell_count; ++c) degenerate += !cell_has_volume(model.cells[c], exponent);
    return degenerate;
}

std::vector<int> cell_corner_points(const ItpModel &model)
{
    const int n = model.count > 0 ? model.count : 0;
    std::vector<PointKey> keys(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        keys[i] = key_of(model.mx[i], model.my[i], model.mz[i], model.dx[i], model.dy[i], model.dz[i]);
    // An open-addressing table of point indices, at most half full; points go
    // in by ascending index and a key already present keeps its first point.
    std::size_t size = 2;
    while (size < 2 * static_cast<std::size_t>(n)) size *= 2;
    // The size is a power of two, so the mask wraps a slot around the table. Five points give 16
    // slots, and the free half guarantees that every search below ends.
    const std::size_t mask = size - 1;
    std::vector<int> table(size, -1);
    for (int i = 0; i < n; ++i) {
        std::size_t slot = static_cast<std::size_t>(hash_of(keys[i])) & mask;
        while (table[slot] >= 0 && !(keys[table[slot]] == keys[i])) slot = (slot + 1) & mask;
        // Of points equal in all six values only the first is stored, so later copies are never
        // returned as a corner.
        if (table[slot] < 0) table[slot] = i;
    }
    // Corner k of cell c is kept at 8 * c + k; -1 marks a corner whose bits match no point.
    std::vector<int> corners(8 * static_cast<std::size_t>(model.cell_count > 0 ? model.cell_count : 0), -1);
    for (int c = 0; c < model.cell_count; ++c) {
        const GridCell &cell = model.cells[c];
        for (int k = 0; k < 8; ++k) {
            const PointKey key = key_of(cell.mx[k], cell.my[k], cell.mz[k], cell.dx[k], cell.dy[k], cell.dz[k]);
            std::size_t slot = static_cast<std::size_t>(hash_of(key)) & mask;
            while (table[slot] >= 0 && !(keys[table[slot]] == key)) slot = (slot + 1) & mask;
            corners[8 * static_cast<std::size_t>(c) + k] = table[slot];
        }
    }
    return corners;
}

int points_in_no_cell(const ItpModel &model)
{
    const int n = model.count > 0 ? model.count : 0;
    std::vector<char> used(static_cast<std::size_t>(n), 0);
    // Neighbouring cells share corners, so points are flagged rather than counted. A later copy of
    // an identical point is never flagged and counts as unused.
    for (const int point : cell_corner_points(model))
        if (point >= 0) used[point] = 1;
    return n - static_cast<int>(std::count(used.begin(), used.end(), 1));
}

void check_grid(const CalibData &data, const ItpModel &model, const Lattice *given, VarnholtFindings &findings)
{
    const int flat = degenerate_cells(data, model);
    if (model.cell_count == 0 || flat > 0) {
        // The lattice serves only to explain the problem, so it is estimated just when there is
        // something to report and the caller passed none.
        const Lattice lattice = given ? *given : estimate_lattice(data);
        const int count = data.count;
        const std::string cells =
            model.cell_count == 0
                ? std::string("no complete grid cell (a cube of eight grid points)")
                : (flat == model.cell_count ? "all " : std::to_string(flat) + " of ") +
                      std::to_string(model.cell_count) +
                      " grid cells have no volume (corners one spacing apart are the same point)";
        const std::string where = lattice.worst_entry >= 0 ? findings.where(lattice.worst_entry) : std::string();
        std::string text;
        // Offsets below a hundredth of the corner tolerance do not count as jitter; such a grid
        // falls through to the last branch, which names no cause.
        if (looks_like_grid(lattice, count) && std::ldexp(lattice.largest_offset, position_scale_exponent(&data)) >= kCornerTolerance / 100 &&
            flat > 0) {
            text = cells + ": the true positions are close to a lattice (steps " + lattice_steps(lattice) +
                   ") but not on it, up to " + check_number(lattice.largest_offset) + " from it" + where +
                   ", and the grid model takes their smallest difference as its spacing; "
                   "a grid model corrects almost nothing with it ('varnholt snap' moves "
                   "them onto the lattice)";
        } else if (const TurnedLattice turned = looks_like_grid(lattice, count) ? TurnedLattice{}
                                                                                : estimate_turned_lattice(data);
                   turned.found) {
            // Steps and offset must come from the turned lattice here, since those fitted along X,
            // Y and Z do not describe it.
            text = cells + ": the true positions lie near a lattice turned " + check_number(turned.degrees) +
                   " degrees against the axes (steps " + lattice_steps(turned.lattice) + " along its own axes), up to " +
                   check_number(turned.lattice.largest_offset) +
                   " from it, and the grid model matches corners within 0.01 only; a grid model cannot correct with it";
        } else if (!looks_like_grid(lattice, count)) {
            text = cells + ": the true positions are not on a grid (the nearest lattice, steps " +
                   lattice_steps(lattice) + ", leaves them up to " + check_number(lattice.largest_offset) +
                   " away" + where + ", more than a quarter step); a grid model cannot correct with it";
        } else {
            text = cells + ": a grid model cannot correct with it";
        }
        // More than half decides: 5 flat cells of 9 give VARNHOLT_CHECK_FLAT_MOST, 4 of 8 give
        // VARNHOLT_CHECK_FLAT_CELLS. Only the first of these makes varnholt_finding_falls_short
        // return 1.
        const int code = model.cell_count == 0          ? VARNHOLT_CHECK_NO_CELL
                         : 2L * flat > model.cell_count ? VARNHOLT_CHECK_FLAT_MOST
                                                        : VARNHOLT_CHECK_FLAT_CELLS;
        findings.add(code, VARNHOLT_WARNING,
                     lattice.worst_entry >= 0 ? lattice.worst_entry : -1, 0, text);
    }
    // Without cells every point would be unused, which the finding above already implies.
    if (model.cell_count > 0) {
        const int unused = points_in_no_cell(model);
        // Exactly half unused is still accepted: 4 of 8 adds nothing, 5 of 8 adds a warning.
        if (2L * unused > static_cast<long>(model.count))
            findings.add(VARNHOLT_CHECK_CELLS_UNUSED, VARNHOLT_WARNING, -1, 0,
                         std::to_string(unused) + " of " + std::to_string(model.count) +
                             " calibration points are the corner of no complete grid cell (a cube of eight grid "
                             "points): the grid model corrects with the other " +
                             std::to_string(model.count - unused) + " only");
    }
}

}  // namespace varnholt

extern "C" int varnholt_check_itp(const CalibData *data, const ItpModel *model, VarnholtFindings *findings)
{
    if (!data || !model || !findings) return 0;
    try {
        varnholt::check_grid(*data, *model, nullptr, *findings);
        // The 1 tells that the check ran, not that it found nothing.
        return 1;
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

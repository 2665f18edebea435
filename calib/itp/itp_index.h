// The prepared form of a grid model: a compact copy of what its corrections
// read, with search tables over its cells, so that a correction neither tests
// every cell nor touches the model record.
//
// Storage: every point once (its measured position, its correction), and
// every cell as the numbers of its eight corner points with its radius. Cells
// and points are stored in a spatial order, so that the cells a search looks
// at lie close together in memory; each stored cell keeps its number in the
// model, by which the lowest-index rules are decided. A cell corner whose
// values are no point's (a record filled by hand) is stored as a point of its
// own after the model's.
//
// Containment: every cell gets a box that provably holds every point its ten
// tetrahedron tests can accept (see cell_reach.h). Cells are sorted into
// levels by the size of their box and, within a level, into a uniform bucket
// grid by the bucket of the box's lowest corner; the buckets of a level are
// at least as wide as every box of it, so a point's candidates are the cells
// of the 2 x 2 x 2 buckets at and below its own. They are tested in
// increasing cell number, so the first that contains the point is the first
// containing cell of the whole model. Cells whose tetrahedra admit no box are
// tested for every point.
//
// Nearest face centre: every face centre whose coordinates are finite, once
// for each distinct value with the lowest numbered of the cells that have it
// (kept as that cell's stored position and face, its coordinates computed
// again from the corners when it is searched), in a bucket grid of slabs per axis whose float bounds hold the centres
// they are given. The rounded squared distance never decreases when a centre
// moves away from the point along an axis, so the distance from the point to
// the nearest point of a bucket (or of every bucket beyond a ring around the
// point's own) bounds that of each of its centres from below, rounding
// included: the buckets are searched in rings outward and one is skipped only
// when its bound cannot beat or tie the best so far. A position outside the
// grid takes the bucket its coordinates clamp to, so that its search stays in
// the layer of buckets on the grid's face.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "itp/itp.h"

struct ItpIndex {
    // The model's point count, kept as built (a negative count is a model of
    // no points).
    std::int32_t point_count = 0;

    // Points in storage order, ten floats each: mx my mz, q w x y z, dx dy
    // dz; and each point's number in the model (point_count and above: a
    // corner of no point).
    std::vector<float> points;
    std::vector<std::uint32_t> point_numbers;

    // Cells in storage order: the reach box (lo x y z, hi x y z; empty when
    // the cell contains no point, infinite when it is tested for every
    // point), the cell's number in the model, the stored numbers of corners
    // 0 to 7, and R^2 and R (itp_cell_radius). A search reads the boxes of
    // its candidates and then the corners of the same records.
    struct Cell {
        float lo[3], hi[3];
        std::uint32_t number;
        std::uint32_t corners[8];
        float r2, r;
    };
    std::vector<Cell> cells;

    struct Level {
        double origin[3] = {0, 0, 0}, size[3] = {1, 1, 1};
        std::int64_t dims[3] = {1, 1, 1};
        // Per bucket (x major, z minor) and one more: where its cells begin
        // in storage; they follow in increasing cell number.
        std::vector<std::uint32_t> start;
    };
    std::vector<Level> levels;
    // Stored cells [everywhere_begin, everywhere_end) are tested for every
    // point, in increasing cell number; the cells after them contain no point.
    std::uint32_t everywhere_begin = 0, everywhere_end = 0;
    // Where the cell numbered 0 is stored.
    std::uint32_t cell_zero = 0;

    // The face-centre search (itp_index_centres.cpp).
    struct CentreGrid {
        std::int32_t dims[3] = {0, 0, 0};
        // The slabs of each axis, dims + 1 bounds: slab k holds the centres
        // with bound[k] <= c < bound[k + 1], the last also those at its upper
        // bound, the first and last bounds the lowest and highest centre. The
        // first guess of a slab is floor((c - origin) * scale) + 1.
        std::vector<float> bounds[3];
        double origin[3] = {0, 0, 0}, scale[3] = {0, 0, 0};
        // Per bucket (x major, z minor) and one more: where its centres begin.
        std::vector<std::uint32_t> start;
        // Each centre as 8 s + face, s the stored position of its cell. The
        // index is built only for 8 * cells + points <= 2^32 - 2, so 8 s + 7
        // fits.
        std::vector<std::uint32_t> centres;
    };
    CentreGrid centres;

    std::size_t cell_count() const { return cells.size(); }
    std::size_t stored_points() const { return points.size() / 10; }
    std::uint32_t cell_number(std::size_t s) const { return cells[s].number; }
    const float *position(std::size_t j) const { return &points[10 * j]; }
    const float *correction(std::size_t j) const { return &points[10 * j + 3]; }
};

namespace varnholt {

// The centre of a face of the stored cell s: itp_face_centre's arithmetic on
// the same corners in the same order, so the same bits.
inline void itp_index_face_centre(const ItpIndex &index, std::size_t s, int face, float centre[3])
{
    const int *k = kCellFaces[face];
    const std::uint32_t *corner = index.cells[s].corners;
    const float *p0 = index.position(corner[k[0]]), *p1 = index.position(corner[k[1]]);
    const float *p2 = index.position(corner[k[2]]), *p3 = index.position(corner[k[3]]);
    for (int a = 0; a < 3; ++a)
        centre[a] = static_cast<float>((static_cast<double>(p0[a]) + p1[a] + p2[a] + p3[a]) / 4);
}

// The index of a model's cells and points (itp_index_build.cpp): the corners
// matched to the lowest point with the same ten values. Throws std::bad_alloc
// when memory runs out.
void itp_index_build(ItpIndex &index, const ItpModel &model);

// The search tables (levels, buckets, face centres) of an index whose points and
// cells are stored already in the model's order; sorts them into storage
// order. Throws std::bad_alloc.
void itp_index_arrange(ItpIndex &index);

// The stored cell s as a GridCell: positions only, or every field.
void itp_index_positions(const ItpIndex &index, std::size_t s, GridCell &cell);
void itp_index_cell(const ItpIndex &index, std::size_t s, GridCell &cell);

// The stored cell that locate_cell would give, with its inside flag, found
// through the index. The index must hold at least one cell.
std::size_t itp_index_locate_stored(const ItpIndex &index, float x, float y, float z, int *inside);

// Asks the memory for what the search for a point will read, a stage at a
// time: 0 the bucket offsets, 1 the records of the cells there
// (needs stage 0's), 2 the corner points of the cells whose box holds the
// point (needs stage 1's). It changes no result.
void itp_index_prefetch(const ItpIndex &index, int stage, float x, float y, float z);

// The cell number that locate_cell would give, with its inside flag.
int itp_index_locate(const ItpIndex &index, float x, float y, float z, int *inside);

// The first containing cell through the index (stored position), or -1.
std::ptrdiff_t itp_index_containing_cell(const ItpIndex &index, float x, float y, float z);

// The stored cell that nearest_cell would give, through the index.
std::size_t itp_index_nearest_cell(const ItpIndex &index, float x, float y, float z);

// The face-centre search of an index whose cells and points are in storage
// order (itp_index_centres.cpp). Throws std::bad_alloc.
void itp_index_centres(ItpIndex &index);

// The ItpModel record of an index, as itp_initialize or a model file made
// it: the points in their numbering, the cells in theirs. Returns false, the
// record untouched, when memory runs out.
bool itp_index_record(const ItpIndex &index, ItpModel *model);

// Corrects n poses in the given frame (itp_evaluate_batch's layout; in
// place allowed) on up to `threads` threads; each pose gets exactly the
// results and flag of itp_evaluate_prepared_in. Returns the number inside.
std::size_t itp_correct_batch(const ItpIndex &index, int weighting, int frame, std::size_t n, const float *poses,
                              float *corrected, int *inside, unsigned threads);

// The number of regions a batch of n poses is taken by in
// itp_correct_batch (the last one for positions that are not numbers), or 0
// when it is taken in its own order.
std::uint32_t itp_batch_regions(const ItpIndex &index, std::size_t n, const float *poses);

// Bytes the index holds.
std::size_t itp_index_held_bytes(const ItpIndex &index);

}  // namespace varnholt

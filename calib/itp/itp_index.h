// The prepared form of a grid model: a search index over its cells, so that
// locating a measured position does not test every cell.
//
// Containment: every cell gets a box that provably holds every point its ten
// tetrahedron tests can accept (see cell_reach.h); the boxes sit
// in a uniform bucket grid. A point's bucket lists, in increasing cell index,
// every cell whose box holds it, so the first of them that contains the point
// is the first containing cell of the whole model. Cells whose tetrahedra
// admit no such box, or whose box spans too many buckets, are tested for
// every point.
//
// Nearest face centre: the finite face centres (duplicates kept once, for the
// lowest cell) in a k-d tree. A node's box gives a lower bound of the rounded
// squared distance of every centre in it, because the rounded distance never
// decreases when a centre moves away from the point along an axis; nodes are
// skipped only when that bound cannot beat or tie the best so far.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "itp/itp.h"

struct ItpIndex {
    const ItpModel *model = nullptr;

    // Per cell, lo x y z then hi x y z. A cell that contains no point has an
    // empty box (lo +inf, hi -inf); a cell tested for every point has the
    // infinite box.
    std::vector<float> boxes;

    // Bucket grid over the boxes of the registered cells.
    float region_lo[3] = {0, 0, 0}, region_hi[3] = {-1, -1, -1};
    double origin[3] = {0, 0, 0}, size[3] = {1, 1, 1};
    std::int64_t dims[3] = {0, 0, 0};
    std::vector<std::uint32_t> bucket_start;  // dims product + 1 offsets into bucket_cells
    std::vector<std::uint32_t> bucket_cells;  // per bucket, cells in increasing index
    std::vector<std::uint32_t> every_point;   // cells tested for every point, increasing

    // Per cell what depends on it alone, as the plain evaluation computes it
    // for every pose: R^2 and R (itp_cell_radius), and the determinants of
    // its ten tetrahedra (itp_cell_determinants).
    std::vector<float> radius;        // 2 per cell
    std::vector<float> determinants;  // 10 per cell

    struct Centre {
        float c[3];
        std::uint32_t cell;
    };
    struct Node {
        float lo[3], hi[3];        // box of the node's centres
        std::uint32_t begin, end;  // its centres
        std::uint32_t right;       // second child (the first follows the node); 0 for a leaf
        std::uint32_t min_cell;    // lowest cell among its centres
        std::uint32_t axis;        // split: centres of the first child lie at or below
        float split;               // `split` on this axis, those of the second at or above
    };
    // The centres in tree order, by coordinate, so that a leaf's distances
    // are computed side by side.
    std::vector<float> centre_x, centre_y, centre_z;
    std::vector<std::uint32_t> centre_cell;
    std::vector<Node> nodes;  // preorder, root first
};

namespace varnholt {

// A cell whose box spans more buckets than this is tested for every point;
// this keeps the bucket lists within a fixed size per cell.
inline constexpr std::int64_t kMaxBucketsPerCell = 27;

// Face centres per leaf of the tree.
inline constexpr std::uint32_t kLeafSize = 32;

// The boxes, buckets and every-point list of the index of index.model
// (cell_buckets.cpp). Throws std::bad_alloc when memory runs out.
void itp_build_cell_buckets(ItpIndex &index);

// The per-cell radius and determinants of the index of index.model. Throws
// std::bad_alloc when memory runs out.
void itp_build_cell_constants(ItpIndex &index);

// The face-centre tree of the index of index.model (face_centre_tree.cpp).
// Throws std::bad_alloc when memory runs out.
void itp_build_centre_tree(ItpIndex &index);

// The cell that locate_cell would give, with its inside flag, found through
// the index. The model must hold at least one cell.
int itp_index_locate(const ItpIndex &index, float x, float y, float z, int *inside);

// The first containing cell through the index, or -1.
int itp_index_containing_cell(const ItpIndex &index, float x, float y, float z);

// The cell that nearest_cell would give, through the index.
int itp_index_nearest_cell(const ItpIndex &index, float x, float y, float z);

}  // namespace varnholt

// The tetrahedralization as the scattered-data model holds it for location:
// the cells with their neighbours and each finite cell's canonical
// tetrahedron number, stored in a spatial order, and the start cells of the
// walk.
//
// Storage order is not numbering. The kept points are held in slots sorted
// along a Morton curve over their bounding box, and the cells grouped by
// their lowest slot, so that a walk and the blend after it read memory that
// lies together. Every tie-break still goes by the numbers: a cell's
// tetrahedron number, a slot's point number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "memory/default_init.h"
#include "sct/sct.h"
#include "sct/sct_mesh.h"

namespace varnholt {

// A stored cell as the walk reads it, one cache line: the measured
// positions of its corners (the point at infinity's left 0) and n[k], the
// stored cell across the face opposite corner k. The corners keep the
// build's order, so a finite cell's four have positive orientation. The
// finite cells are stored first, so that a walk knows an infinite cell by
// its number without reading it.
struct alignas(64) SctStoredCell {
    float p[4][3];
    int n[4];
};

// The slots of a stored cell's corners, in the order of its positions (-1
// the point at infinity).
struct SctCellSlots {
    int v[4];
};

// A node of the start tree: a box of the lattice or one eighth of its
// parent. child is the first of its eight children (octant bit 4 x, 2 y,
// 1 z, set for the upper half), -1 for a leaf; start a finite stored cell
// near the box's centre.
struct SctStartNode {
    int child;
    int start;
};

class SctTriangulation {
public:
    SctMesh mesh;  // the build's cells; emptied once the stored cells are made
    // Per build cell: its tetrahedron number, or for an infinite cell -2 -
    // the number of its hull face.
    std::vector<int> number;

    UninitVector<SctStoredCell> cells;
    UninitVector<SctCellSlots> cell_slots;  // per stored cell
    std::size_t finite = 0;                 // stored cells 0 .. finite-1 are the finite ones
    // Per stored cell: its tetrahedron number, or for an infinite cell
    // -2 - the number of its hull face.
    std::vector<int> cell_number;
    std::vector<int> cell_of;       // per tetrahedron number: its stored cell
    std::vector<int> slot;          // per point: its slot
    std::vector<int> point_at;      // per slot: its point
    std::vector<double> xyz;        // per slot: the measured position (float values)
    std::vector<SctCorner> corner;  // per slot: the point's values

    // Start cells: a regular lattice of boxes over the points' bounding box
    // (nodes 0 .. boxes^3 - 1), each split into eighths while it holds the
    // centres of many cells.
    double lo[3] = {}, step[3] = {};
    int boxes = 0;  // per axis
    std::vector<SctStartNode> nodes;
    // Per node: for a leaf, its place along a Morton curve over the leaves
    // (the lattice's boxes by the Morton code of their place, the eighths of
    // a box in octant order), the order in which a batch takes its poses.
    std::vector<int> leaf_rank;

    // Anchors, for a model whose thinning merged points: the measured
    // positions of the kept points before the thinning (where the poses of
    // a sensor moved along the calibration's path lie), each with a finite
    // stored cell that holds it (for one outside the hull, the cell inside
    // the hull face it lies beyond) and its leaf of the start tree, in the
    // order of their Morton codes over their own bounding box. On a path's
    // triangulation a position lies behind many thin cells from any leaf's
    // start, and a pose next to an anchor only a step or two from the
    // anchor's cell.
    struct Anchor {
        float p[3];
        int cell, leaf;
    };
    std::vector<std::uint64_t> anchor_code;
    std::vector<Anchor> anchors;
    // Per value v of a code's highest kAnchorBits bits: the first anchor
    // whose code's are v or more (and the count at the end), so that a
    // lookup searches only the codes that share them.
    static constexpr int kAnchorBits = 15;
    std::vector<std::uint32_t> anchor_first;
    double anchor_lo[3] = {}, anchor_size[3] = {};

    // The measured position of slot s, widened.
    void point(int s, double p[3]) const
    {
        const float *m = corner[static_cast<std::size_t>(s)].m;
        p[0] = m[0];
        p[1] = m[1];
        p[2] = m[2];
    }
    bool infinite(int c) const { return static_cast<std::size_t>(c) >= finite; }
    std::size_t box_of(double x, double y, double z) const;
    // The leaf of the start tree that holds the position.
    int leaf_of(double x, double y, double z) const;
    // The anchor start of a walk to p, which lies in leaf: the cell of the
    // nearer of the anchors on either side of p's Morton code when that
    // anchor lies in the same leaf, else -1.
    int anchor_start(const double p[3], int leaf) const;
    // The start of a walk to p in leaf: its anchor start, else the leaf's.
    int start_for(const double p[3], int leaf) const
    {
        const int a = anchor_start(p, leaf);
        return a >= 0 ? a : nodes[static_cast<std::size_t>(leaf)].start;
    }
};

// The Morton code of a position in the box lo + [0, size]: 21 bits a side,
// interleaved x, y, z from the highest bit.
std::uint64_t sct_morton(const double p[3], const double lo[3], const double size[3]);

// Makes the anchors of model.triangulation from the kept points' measured
// positions before the thinning (x, y, z: n each, in kept order).
void sct_prepare_anchors(SctModel &model, std::size_t n, const float *x, const float *y, const float *z);

// Places ahead that a pass reading the build cells out of their order
// fetches: enough misses of the cache under way at once to keep the memory
// busy.
inline constexpr std::size_t kSctReadAhead = 16;

// The location structures are made in parts, some of them at once on
// several threads (sct_tetrahedralize); each part writes only its own.
//
// The slots, the points' values by slot and the start lattice, from the
// points alone (while the build cells are made).
void sct_prepare_points(const SctPoints &points, SctTriangulation &t);

// The stored cells' order: the build cells grouped by their lowest slot,
// the finite groups first, in build order within a group.
struct SctStoredOrder {
    std::vector<std::uint32_t> built;  // per stored cell: its build cell
    std::vector<int> stored;           // per build cell: its stored cell
    std::size_t finite = 0;            // stored cells 0 .. finite-1 are the finite ones
};

// Orders the build cells of t (slots made) on up to `threads` threads, and
// sizes the stored cells' lists of t (t.finite set). Throws std::bad_alloc
// when memory runs out.
void sct_order_cells(SctTriangulation &t, unsigned threads, SctStoredOrder &order);

// Fills stored cells first .. last-1 from their build cells and numbers,
// and the centres of the finite ones among them (3 doubles each, by stored
// cell) and the lattice box of each centre.
void sct_store_cells(SctTriangulation &t, const SctPoints &points, const SctStoredOrder &order, std::size_t first,
                     std::size_t last, double *centre, std::uint32_t *box);

// The start tree over the finite cells' centres and boxes (sct_store_cells),
// and the leaves' ranks. Throws std::bad_alloc when memory runs out.
void sct_build_starts(SctTriangulation &t, const double *centre, const std::uint32_t *box, unsigned threads);

// A located position: the tetrahedron (-1 outside) and the stored cell that
// holds it; outside, the hull face whose plane the walk left by (-1 when it
// did not walk).
struct SctLocation {
    int tetrahedron = -1;
    int cell = -1;
    int face = -1;
};

// The visibility walk over the stored cells from finite cell start to p
// (sct_walk.h): a finite cell whose closed volume holds p, with the faces p
// lies on as bits of *on_faces, or the infinite cell of a hull face that p
// lies strictly beyond.
int sct_walk_stored(const SctTriangulation &t, const double p[3], int start, unsigned *on_faces);

// sct_locate from a given start cell (finite, stored); the located cell
// becomes the next walk's start in a stream of poses.
SctLocation sct_locate_from(const SctModel &model, const double p[3], int start);

// A position to locate (finite, inside the points' bounding box) and the
// leaf of the start tree that holds it.
struct SctWalkTask {
    double p[3];
    int leaf;
};

// Locates many positions, each as sct_locate_from would from any start
// (the result does not depend on it), with several walks under way at
// once: each takes a step in turn, and the cell it steps into is fetched
// from memory while the others step. Each lane walks a run of consecutive
// positions; a walk starts from the cell that the last walk in its lane
// ended inside found when that walk's position lies within a quarter of a
// lattice box of its own along each axis, else from its leaf's start; an
// anchor start (SctTriangulation::anchor_start) goes before both.
class SctLocator {
public:
    explicit SctLocator(const SctModel &model) : model_(model) {}
    void locate(std::size_t n, const SctWalkTask *task, SctLocation *out);

private:
    static constexpr int kLanes = 16;
    const SctModel &model_;
    int cell_[kLanes] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    double at_[kLanes][3] = {};  // the position that cell_ holds
};

// The blend corners of the poses of a batch, a group at a time: the
// positions of a group are located together (SctLocator), those that are
// not finite or lie beyond the points' bounding box as sct_blend_corners
// takes them. Every result is that of sct_blend_corners, to the bit.
class SctGroupCorners {
public:
    static constexpr std::size_t kSize = 128;
    explicit SctGroupCorners(const SctModel &model) : model_(model), locator_(model) {}
    // Locates n poses (n <= kSize, six floats each, pose j at poses + 6 j),
    // kept by reference until the next call; leaf[j] the leaf of the start
    // tree that holds pose j's position, or -1 when not known.
    void locate(std::size_t n, const float *poses, const int *leaf);
    // The corners of the group's pose j; the inside flag.
    int corners(std::size_t j, SctBlendCorners &out) const;

private:
    const SctModel &model_;
    SctLocator locator_;
    const float *poses_ = nullptr;
    int task_of_[kSize] = {};  // per pose: its walk, -1 for none
    SctWalkTask task_[kSize];
    SctLocation at_[kSize];
};

}  // namespace varnholt

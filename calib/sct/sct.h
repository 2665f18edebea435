// Internal operations of the scattered-data model: the kept calibration
// points with their corrections, the tetrahedra and hull faces of their
// Delaunay tetrahedralization in canonical numbering, location, the
// barycentric and nearest-face weights, and the blend.
//
// Points are numbered by their order in the data set among the kept ones, so
// "lowest index" is the same order as in the data set. A tetrahedron's four
// corners and a hull face's three are held in ascending point order; the
// tetrahedra (and the hull faces) are numbered in the lexicographic order of
// those corner lists.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "parallel/pose_order.h"
#include "varnholt.h"

namespace varnholt {

// Per-point values of the kept calibration points, indexed like the kept
// points (the data set's order with duplicates and unusable points left out).
struct SctPoints {
    std::vector<int> source;        // data set index of each kept point
    std::vector<float> mx, my, mz;  // measured position
    std::vector<Quaternion> q;      // inverse(true) * measured
    std::vector<float> dx, dy, dz;  // measured minus true
    std::size_t size() const { return source.size(); }
};

// One kept point's values packed together, as evaluation reads them (in
// the triangulation's slot order, sct_triangulation.h): a blend touches
// four points, one line each.
struct SctCorner {
    float m[3];  // measured position
    float d[3];  // offset
    Quaternion q;
    int point;  // its number
};

// A located measured position: the blend's corners and weights.
struct SctBlendCorners {
    int count = 0;       // 0 (nothing to blend), 3 (hull face) or 4 (tetrahedron)
    int corner[4] = {};  // point indices, ascending
    float weight[4] = {};
    int slot[4] = {};  // where each corner's values are stored
};

class SctTriangulation;  // the cells of the tetrahedralization, sct_triangulation.h

// One bounding box node of the hull-face search tree.
struct SctHullNode {
    double lo[3], hi[3];
    int first, count;  // a leaf: faces order[first .. first+count-1]
    int left, right;   // an inner node: children (count == 0)
};

// One hull face as the lattice search reads it: the measured positions of
// its corners A, B, C and their bounding box, and for a lower bound of its
// distance the unit normal n of its plane, the unit
// normals side[k] in that plane of its edges AB, BC, CA (pointing away from
// the face), and how far the corners stray from the plane and the edges'
// lines by those vectors' rounding (flat, off[k]).
struct alignas(64) SctHullFace {
    float a[3], b[3], c[3];
    float lo[3], hi[3];
    double spread;  // twice the sum of the box's sides
    double n[3], side[3][3];
    double flat, off[3];
};

// A face in a lattice cell's list: its bounding box, and a lower bound of
// its distance from every position in the cell, rounded down.
struct SctHullEntry {
    float lo[3], hi[3];
    float near;
    int face;
};

// A lattice of cells over the points' bounding box widened on each side by
// half its largest extent. Cell c lists, by ascending lower bound (then face
// number), every face whose bound comes within reach of the nearest face of
// a position in the cell (entries[first[c] .. first[c+1]-1]); every face
// left out is at least cover[c] from each position in the cell.
struct SctHullCells {
    double lo[3] = {}, step[3] = {};
    double margin = 0;  // each cell's box is taken this much wider on each side
    int per_axis = 0;
    std::vector<int> first;
    std::vector<float> cover;
    std::vector<int> start;  // per cell: the face nearest to its centre, taken first
    std::vector<SctHullEntry> entries;
    std::vector<SctHullFace> faces;  // per face number
};

struct SctHullTree {
    SctHullCells cells;
    std::vector<SctHullNode> nodes;
    std::vector<int> order;  // face numbers, grouped by leaf
    double slack = 0;        // distance margin of the pruning bound
    // A lattice of buckets over the points' bounding box, each listing the
    // faces whose bounding boxes reach into it (bucket b: faces
    // listed[first[b] .. first[b+1]-1]), for positions near the hull.
    double lo[3] = {}, step[3] = {};
    int buckets = 0;  // per axis
    std::vector<int> first, listed;
};

}  // namespace varnholt

// The model behind the public handle.
struct SctModel {
    varnholt::SctPoints points;
    std::vector<std::array<int, 4>> tetrahedra;  // canonical order
    std::vector<signed char> orientation;        // exact orientation sign of each corner list
    std::vector<int> first_tetrahedron;          // per point: the lowest-numbered tetrahedron at it
    std::vector<std::array<int, 3>> faces;       // hull faces, canonical order
    varnholt::SctHullTree hull;
    float lo[3] = {}, hi[3] = {};                               // bounding box of the kept measured positions
    double resolution = 0;                                      // the thinning's h, 0 without thinning
    int merged = 0;                                             // kept points merged away by the thinning
    std::unique_ptr<varnholt::SctTriangulation> triangulation;  // null below three dimensions
    SctModel();
    ~SctModel();  // where the triangulation is complete
};

namespace varnholt {

// The kept points: in data set order, a point is left out when a measured
// coordinate, an offset or a correction component is not finite, or when an
// earlier kept point lies within the grid build's corner tolerance of it on
// each measured axis, compared at the data set's tolerance scale
// (ScaledPositions).
void sct_keep_points(const CalibData *data, SctPoints &points, int frame = VARNHOLT_FRAME_SENSOR);

// Data point i's corrections (q = inverse(true) * measured, d = measured
// minus true), or false when a value the model would carry is not finite
// (such a point could only spread not-a-numbers).
bool sct_correction(const CalibData *data, int i, Quaternion &q, float d[3], int frame = VARNHOLT_FRAME_SENSOR);

// Whether kept point k lies within the corner tolerance of data point i on
// each measured axis, both taken from scaled: the data set at its tolerance
// scale (ScaledPositions).
bool sct_repeats(const SctPoints &points, int k, const CalibData *scaled, int i);

// Appends data point i with its corrections to the kept points.
void sct_keep_point(const CalibData *data, int i, const Quaternion &q, const float d[3], SctPoints &points);

// A data set is dense where its kept points occupy fewer than 1/kSctDenseShare
// of the cubes of the default resolution's side (varnholt.h).
inline constexpr std::size_t kSctDenseShare = 8;

// The largest number of cells (tetrahedra and hull faces) per kept point
// that a tetrahedralization may reach while it is built.
inline constexpr std::size_t kSctCellsPerPoint = 100;

// The side d from which the default resolution of the kept points is taken
// (varnholt.h): the side of the cube of the mean volume per point in their
// bounding box when the points are dense, 0 (no thinning) otherwise. The
// default is the first of d / sqrt(8), d / 2, d / sqrt(2) and d whose
// tetrahedralization stays within kSctCellsPerPoint (sct_build).
double sct_default_resolution(const SctPoints &points);

// Merges the kept points of each cube of side h (varnholt.h) into one;
// returns the number of points merged away. Nothing changes for h <= 0.
int sct_thin_points(SctPoints &points, double h);

// Thrown by sct_tetrahedralize when the cells would pass kSctCellsPerPoint
// per kept point.
struct SctTooManyCells {};

// The reason a build past kSctCellsPerPoint is refused with.
const char *sct_too_many_cells_reason();

// The whole build of sct_initialize_resolution into model (empty): the kept
// points, thinned at h (h < 0: the default resolution), tetrahedralized.
// Throws as sct_tetrahedralize.
void sct_build(const CalibData *data, double h, SctModel &model, int frame = VARNHOLT_FRAME_SENSOR);

// Tetrahedralizes the kept points and fills the tetrahedra, orientations,
// hull faces and the location hints. Leaves the lists empty when the points
// do not span three dimensions. Throws std::bad_alloc when memory runs out,
// SctTooManyCells past the bound. The parts of the work that do not depend
// on each other run at once on up to `threads` threads; the model is the
// same for every count, to the last stored cell.
void sct_tetrahedralize(SctModel &model, unsigned threads);

// sct_tetrahedralize on sct_build_threads of the kept points.
void sct_tetrahedralize(SctModel &model);

// The threads a build of that many kept points uses: one per
// kSctPointsPerBuildThread points, at most kSctMostBuildThreads and the
// machine's hardware threads, at least one.
inline constexpr std::size_t kSctPointsPerBuildThread = 4096;
inline constexpr unsigned kSctMostBuildThreads = 8;
unsigned sct_build_threads(std::size_t points);

// The containing tetrahedron (lowest number among those whose closed volume
// holds the point, exact predicates), or -1 when the point is outside the
// hull. Walks from a hint.
int sct_locate(const SctModel &model, float x, float y, float z);

// The barycentric weights of tetrahedron t at the point.
void sct_tetrahedron_weights(const SctModel &model, int t, float x, float y, float z, SctBlendCorners &out);

// The same weights from the stored cell of the tetrahedron (sct_triangulation.h):
// its corners put in ascending point order, the sign from the number of swaps.
void sct_cell_weights(const SctModel &model, int cell, float x, float y, float z, SctBlendCorners &out);

// Closest point of triangle a, b, c to p (all double): its barycentric
// coordinates and the squared distance.
double sct_triangle_closest(const double a[3], const double b[3], const double c[3], const double p[3],
                            double bary[3]);

// The search tree over the hull faces.
void sct_build_hull_tree(SctModel &model);

// The reach of the face search's pruning bound around p when the best face
// so far lies at squared distance d2: a face whose box lies farther than it
// cannot come out nearer, nor as near, in the computed distances. It is
// wider than the distance by more than their rounding could make up: a few
// units in the last place of the distance itself and of the coordinates'
// magnitude.
double sct_hull_reach(const SctHullTree &tree, double d2);

// Squared distance from p to the box lo .. hi of a hull node or face, each
// gap taken in double.
template <typename Box>
double sct_box_distance(const Box &box, const double p[3])
{
    double s = 0;
    for (int a = 0; a < 3; ++a) {
        double g = 0;
        if (p[a] < box.lo[a])
            g = box.lo[a] - p[a];
        else if (p[a] > box.hi[a])
            g = p[a] - box.hi[a];
        s += g * g;
    }
    return s;
}

// The nearest hull face (lowest number on equal distance) with its squared
// distance, -1 when there is none. Searches the tree.
int sct_nearest_face(const SctModel &model, float x, float y, float z, double *distance2);

// sct_nearest_face with face near (-1: none) taken first: a face near the
// point lets the search skip the far part of the tree at once. The result
// does not depend on near.
int sct_nearest_face_from(const SctModel &model, float x, float y, float z, int near, double *distance2);

// The squared distance from p to the closest point of hull face f.
double sct_face_distance(const SctModel &model, int f, const double p[3]);

// The lattice of the hull faces (model.hull.cells), from the search tree.
void sct_build_hull_cells(SctModel &model);

// The nearest hull face by the lattice, with its squared distance, as
// sct_nearest_face finds it; -1 when p lies beyond the lattice or its cell's
// list cannot rule out the faces it leaves out.
int sct_nearest_face_in_cells(const SctModel &model, const double p[3], double *distance2);

// The clamped barycentric weights of hull face f's closest point.
void sct_face_weights(const SctModel &model, int f, float x, float y, float z, SctBlendCorners &out);

// The corners and weights for a measured position by the given location
// (as sct_locate) and face search (as sct_nearest_face); returns the inside
// flag. Nothing to blend without tetrahedra or at a position not finite.
template <typename Locate, typename Nearest>
int sct_blend_corners_by(const SctModel &model, float x, float y, float z, SctBlendCorners &out, Locate locate,
                         Nearest nearest)
{
    out = SctBlendCorners{};
    if (model.tetrahedra.empty() || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return 0;
    const int t = locate(model, x, y, z);
    if (t >= 0) {
        sct_tetrahedron_weights(model, t, x, y, z, out);
        return 1;
    }
    const int face = nearest(model, x, y, z, nullptr);
    if (face >= 0) sct_face_weights(model, face, x, y, z, out);
    return 0;
}

// sct_blend_corners_by with sct_locate and sct_nearest_face.
int sct_blend_corners(const SctModel &model, float x, float y, float z, SctBlendCorners &out);

// The order in which a batch of n poses (6 floats each) is taken: leaf by
// leaf of the start tree, the leaves along their Morton curve, in the
// batch's order within a leaf. Both lists are empty (the batch's own order)
// below 256 poses or from 2^32, without tetrahedra, or when there is no
// room for them.
// The leaves are found, and the poses
// counted and placed, on up to `threads` threads; the order is the same.
struct SctBatchOrder {
    PoseOrder order;         // the poses' indices in the order taken
    UninitVector<int> leaf;  // per pose (by index): the leaf of its position
};
SctBatchOrder sct_batch_order(const SctModel &model, std::size_t n, const float *poses, unsigned threads = 1);

// Corrects the poses at places first .. last-1 of the order (of the batch's
// own order when it is empty), located a group at a time (SctGroupCorners,
// sct_triangulation.h), each pose's result that of sct_correct; returns the
// number inside. A pose is read only by the call that writes it, so calls
// on different places may run at once on different threads, in place too.
std::size_t sct_correct_ordered(const SctModel &model, int frame, const SctBatchOrder &order, std::size_t first,
                                std::size_t last, const float *poses, float *corrected, int *inside);

// Corrects n poses (6 floats each; in place allowed) in the given frame,
// in the order of sct_batch_order (sct_correct_ordered), each pose's result
// that of sct_correct; returns the number inside. With threads > 1 the
// order is made on that many threads, which then take its places in
// run_in_blocks' blocks.
std::size_t sct_correct_batch(const SctModel &model, int frame, std::size_t n, const float *poses, float *corrected,
                              int *inside, unsigned threads = 1);

// Applies the blend of the corners to a measured pose (six floats out).
void sct_apply(const SctModel &model, const SctBlendCorners &corners, const float pose[6], float out[6],
               int frame = VARNHOLT_FRAME_SENSOR);

// sct_evaluate of pose (read whole before out is written) applying the
// correction in the given frame; the inside flag.
int sct_correct(const SctModel &model, int frame, const float pose[6], float out[6]);

}  // namespace varnholt

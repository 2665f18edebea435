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
#include <cstddef>
#include <memory>
#include <vector>

#include "varnholt.h"

namespace varnholt {

// Per-point values of the kept calibration points, indexed like the kept
// points (the data set's order with duplicates and unusable points left out).
struct SctPoints {
    std::vector<int> source;              // data set index of each kept point
    std::vector<float> mx, my, mz;        // measured position
    std::vector<Quaternion> q;            // inverse(true) * measured
    std::vector<float> dx, dy, dz;        // measured minus true
    std::size_t size() const { return source.size(); }
};

// One kept point's values packed together, as evaluation reads them: a
// blend touches four points scattered over the arrays, one line each.
struct SctCorner {
    float m[3];  // measured position
    float d[3];  // offset
    Quaternion q;
};

// A located measured position: the blend's corners and weights.
struct SctBlendCorners {
    int count = 0;      // 0 (nothing to blend), 3 (hull face) or 4 (tetrahedron)
    int corner[4] = {};  // point indices, ascending
    float weight[4] = {};
};

class SctTriangulation;  // the geometry library's triangulation, sct_delaunay.cpp

// One bounding box node of the hull-face search tree.
struct SctHullNode {
    double lo[3], hi[3];
    int first, count;  // a leaf: faces order[first .. first+count-1]
    int left, right;   // an inner node: children (count == 0)
};

struct SctHullTree {
    std::vector<SctHullNode> nodes;
    std::vector<int> order;  // face numbers, grouped by leaf
    double slack = 0;        // distance margin of the pruning bound
};

}  // namespace varnholt

// The model behind the public handle.
struct SctModel {
    varnholt::SctPoints points;
    std::vector<std::array<int, 4>> tetrahedra;  // canonical order
    std::vector<signed char> orientation;      // exact orientation sign of each corner list
    std::vector<int> first_tetrahedron;         // per point: the lowest-numbered tetrahedron at it
    std::vector<varnholt::SctCorner> corners;   // per point, copies of its values (with tetrahedra only)
    std::vector<std::array<int, 3>> faces;      // hull faces, canonical order
    varnholt::SctHullTree hull;
    float lo[3] = {}, hi[3] = {};  // bounding box of the kept measured positions
    std::unique_ptr<varnholt::SctTriangulation> triangulation;  // null below three dimensions
    SctModel();
    ~SctModel();  // where the triangulation is complete
};

namespace varnholt {

// The kept points: in data set order, a point is left out when a measured
// coordinate, an offset or a correction component is not finite, or when an
// earlier kept point lies within the grid build's corner tolerance of it on
// each measured axis. sct_keep_points_reference is the plain scan over all
// earlier kept points that the hashed one must equal.
void sct_keep_points(const CalibData *data, SctPoints &points);
void sct_keep_points_reference(const CalibData *data, SctPoints &points);

// Tetrahedralizes the kept points and fills the tetrahedra, orientations,
// hull faces and the location hints. Leaves the lists empty when the points
// do not span three dimensions. Throws std::bad_alloc when memory runs out.
void sct_tetrahedralize(SctModel &model);

// The number of the walk's start box of a position (0 without tetrahedra):
// positions in one box share the start of their walk.
std::size_t sct_start_box(const SctModel &model, float x, float y, float z);

// The containing tetrahedron (lowest number among those whose closed volume
// holds the point, exact predicates), or -1 when the point is outside the
// hull. The fast one walks from a hint; the reference tests every tetrahedron.
int sct_locate(const SctModel &model, float x, float y, float z);
int sct_locate_reference(const SctModel &model, float x, float y, float z);

// The barycentric weights of tetrahedron t at the point.
void sct_tetrahedron_weights(const SctModel &model, int t, float x, float y, float z, SctBlendCorners &out);

// Closest point of triangle a, b, c to p (all double): its barycentric
// coordinates and the squared distance.
double sct_triangle_closest(const double a[3], const double b[3], const double c[3], const double p[3],
                            double bary[3]);

// The search tree over the hull faces.
void sct_build_hull_tree(SctModel &model);

// The nearest hull face (lowest number on equal distance) with its squared
// distance, -1 when there is none. The fast one searches the tree, the
// reference tests every face.
int sct_nearest_face(const SctModel &model, float x, float y, float z, double *distance2);
int sct_nearest_face_reference(const SctModel &model, float x, float y, float z, double *distance2);

// The clamped barycentric weights of hull face f's closest point.
void sct_face_weights(const SctModel &model, int f, float x, float y, float z, SctBlendCorners &out);

// The corners and weights for a measured position; returns the inside flag.
// The reference form uses the reference location and face search.
int sct_blend_corners(const SctModel &model, float x, float y, float z, SctBlendCorners &out);
int sct_blend_corners_reference(const SctModel &model, float x, float y, float z, SctBlendCorners &out);

// Applies the blend of the corners to a measured pose (six floats out).
void sct_apply(const SctModel &model, const SctBlendCorners &corners, const float pose[6], float out[6]);

}  // namespace varnholt

// Internal operations of the grid interpolation model: the corner, face and
// tetrahedron tables, the grid spacing and corner search of the build, cell
// location, and the blend of one located cell.
//
// All arithmetic here is single precision: every named quantity is a float
// whose expression is evaluated in double from float operands and rounded
// once when stored; comparisons use the stored floats.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include "varnholt.h"

namespace varnholt {

// Grid steps (X, Y, Z) of corner k from corner 0. Corners 0-3 run around the
// face at the lower Y, corners 4-7 are the same one step higher in Y.
extern const int kCornerOffsets[8][3];

// The six faces of a cell, four corners each: X=0, X=1, Z=1, Z=0, Y=1, Y=0.
extern const int kCellFaces[6][4];

// The ten tetrahedra tested for containment, in test order; the first corner
// of a row is its vertex P0. Rows 0-4 divide the cube into five tetrahedra,
// rows 5-8 are the corner tetrahedra of corners 1, 4, 6 and 3, row 9 is
// 5, 1, 7, 2 as listed.
extern const int kCellTetrahedra[10][4];

// The corner search tolerance, in position units, compared as a double with
// the float absolute difference of each coordinate.
inline constexpr double kCornerTolerance = 0.01;

// Spacing start value: an axis without a smaller non-zero difference keeps it.
inline constexpr float kNoSpacing = 100000.0f;

// Face-centre search start: farther cells are never chosen over cell 0.
inline constexpr float kNearestStart = 10000000.0f;

// The target position of corner k of the cell with origin point i.
void itp_corner_target(const CalibData *data, int i, int k, const float spacing[3], float target[3]);

// Whether one true coordinate lies within the tolerance of the target's: the
// absolute difference rounded to float, compared strictly as a double.
inline bool itp_within_tolerance(float target, float coordinate)
{
    const float d = static_cast<float>(std::fabs(static_cast<double>(target) - static_cast<double>(coordinate)));
    return d < kCornerTolerance;
}

// Whether true position j lies within the tolerance of a target, strictly,
// on each axis.
bool itp_matches_target(const CalibData *data, int j, const float target[3]);

// The corners of a tetrahedron (a row of kCellTetrahedra) of a cell, P0 first.
void itp_tetrahedron_corners(const GridCell &cell, const int row[4], float px[4], float py[4], float pz[4]);

// The edge vectors P1 - P0, P2 - P0, P3 - P0 (each coordinate rounded to
// float) and their determinant D, exactly as the containment test forms them.
float itp_tetrahedron_edges(const float px[4], const float py[4], const float pz[4], float e[3][3]);

// The correction a calibration point carries: q = inverse(qt) * qm of its
// true and measured orientations (qm * inverse(qt) in the world frame),
// d = measured minus true position, each component rounded to float from the
// double difference.
void itp_point_correction(const CalibData *data, int i, Quaternion &q, float d[3], int frame = VARNHOLT_FRAME_SENSOR);

// Allocates the record's seven per-point arrays for `points` points and room
// for `cell_room` cells, all zeroed (at least one element each), leaving the
// other fields as they are. Returns false, nothing left allocated and every
// array pointer NULL, when an allocation fails.
bool itp_allocate_record(ItpModel *model, std::size_t points, std::size_t cell_room);

// The first part of a build: the record filled from scratch with every
// point's corrections, room for a cell per point and no cell yet. Returns
// false, nothing left allocated, for a NULL argument or a failed allocation.
bool itp_build_points(const CalibData *data, ItpModel *model, int frame = VARNHOLT_FRAME_SENSOR);

// The build of itp_initialize with the corrections in the given frame.
int itp_build(const CalibData *data, ItpModel *model, int frame);

// Appends the cell whose corner k is point corner[k] of the model.
void itp_append_cell(ItpModel *model, const int corner[8]);

// Appends, in index order of the origins, the cell of every origin whose
// eight corners were found (corners as a corner search leaves them).
void itp_fill_cells(ItpModel *model, const std::vector<int> &corners);

// The corner search of the build through the hash of the true positions,
// as a CornerSearch (lattice_frame.h) gives it. Throws std::bad_alloc.
void itp_search_corners(const CalibData *grid, const float spacing[3], std::vector<int> &corners);

// 1 when (x, y, z) lies in the closed tetrahedron P0..P3 (barycentric test,
// false for a degenerate one), else 0.
int point_in_tetrahedron(const float px[4], const float py[4], const float pz[4], float x, float y, float z);

// 1 when any of the cell's ten tetrahedra contains the point.
int cell_contains_point(const ItpModel *model, int cell, float x, float y, float z);

// cell_contains_point on a cell given by its corners.
int itp_cell_contains(const GridCell &cell, float x, float y, float z);

// The test of point_in_tetrahedron with the tetrahedron's P0, edges and D
// as itp_tetrahedron_edges forms them.
int itp_tetrahedron_accepts(float p0x, float p0y, float p0z, const float e[3][3], float D, float x, float y, float z);

// Centre of face f of a cell: per coordinate the four corners summed in the
// order of the face's row, divided by 4, rounded to float.
void itp_face_centre(const GridCell &cell, int face, float centre[3]);

// Squared distance from a face centre to the point, rounded to float. Every
// step is monotone in |centre - point| per axis, which the prepared index
// relies on for its distance bounds.
inline float itp_face_distance(const float centre[3], float x, float y, float z)
{
    const double gx = static_cast<double>(centre[0]) - x, gy = static_cast<double>(centre[1]) - y,
                 gz = static_cast<double>(centre[2]) - z;
    return static_cast<float>(gx * gx + gy * gy + gz * gz);
}

// The squared distance from the point to the nearest face centre of a cell
// (kNearestStart when none is closer).
float itp_nearest_face_distance(const GridCell &cell, float x, float y, float z);

// The cell with the closest face centre (earliest cell on equal distance),
// 0 when none is closer than kNearestStart. Cells whose corner box is too far
// to hold a closer centre are passed over.
int nearest_cell(const ItpModel *model, float x, float y, float z);

// The first cell in index order that contains the point (*inside = 1), else
// the nearest cell (*inside = 0). Needs at least one cell. Cells that
// itp_cell_excludes rules out are not tested.
int locate_cell(const ItpModel *model, float x, float y, float z, int *inside);

// M of the cell radius: the largest of the 56 squared distances between the
// measured positions of two distinct corners that are numbers (each rounded
// to float; a not-a-number distance is passed over), 0 when none is.
// R^2 = M / 4 and R = sqrt(M / 4).
float itp_largest_corner_distance(const GridCell &cell);

// A corner's correction as it enters the blend, aligned to the first
// contributing corner's: negated in all four components when their dot
// product first.w*q.w + first.x*q.x + first.y*q.y + first.z*q.z, each
// product in double and summed left to right, is below 0 (strictly: a zero
// or not-a-number product leaves it as stored). Negation is exact, and q and
// -q are the same rotation; the first corner itself always enters as stored.
inline Quaternion itp_aligned_correction(Quaternion first, Quaternion q)
{
    const double side = static_cast<double>(first.w) * q.w + static_cast<double>(first.x) * q.x +
                        static_cast<double>(first.y) * q.y + static_cast<double>(first.z) * q.z;
    if (side < 0.0) return {-q.w, -q.x, -q.y, -q.z};
    return q;
}

// Corrects a measured pose from one located cell: radius, corner distances,
// the two-pass blend under the weighting, and its application. A blend that
// is exactly zero (no contributing corner, an unknown weighting code) leaves
// the position as measured and gives the measured orientation.
void itp_blend(const GridCell &cell, int weighting,
               float x, float y, float z, float az, float el, float rl,
               float *xc, float *yc, float *zc, float *azc, float *elc, float *rlc);

// The cell radius R^2 = M / 4 and R = sqrt(M / 4), each rounded to float, M
// from itp_largest_corner_distance.
void itp_cell_radius(const GridCell &cell, float *r2, float *r);

// itp_blend with the cell's radius given as itp_cell_radius forms it.
void itp_blend_radius(const GridCell &cell, float r2, float r, int weighting,
                      float x, float y, float z, float az, float el, float rl,
                      float *xc, float *yc, float *zc, float *azc, float *elc, float *rlc,
                      int frame = VARNHOLT_FRAME_SENSOR);

// itp_evaluate and itp_evaluate_prepared applying the correction in the
// given frame.
int itp_evaluate_in(const ItpModel *model, int weighting, int frame, const float pose[6], float out[6]);
int itp_evaluate_prepared_in(const ItpIndex *index, int weighting, int frame, const float pose[6], float out[6]);

// Applies a blended correction to a measured pose: the position less the
// offset, the orientation qm * inverse(normalised blend), in the world frame
// inverse(normalised blend) * qm. A blend that is exactly zero has no
// direction and gives the measured orientation.
void itp_apply_blend(Quaternion qm, Quaternion blend, const float offset[3], float x, float y, float z,
                     float *xc, float *yc, float *zc, float *azc, float *elc, float *rlc, int frame = VARNHOLT_FRAME_SENSOR);

}  // namespace varnholt

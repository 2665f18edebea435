// Finding the cell of a measured position: containment by ten tetrahedra,
// else the nearest face centre.
#include "itp/itp.h"

#include <algorithm>
#include <limits>

#include "itp/cell_reach.h"

namespace varnholt {

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

float f(double v) { return static_cast<float>(v); }

// Determinant of the matrix with columns a, b, c: a . (b x c).
float determinant(const float a[3], const float b[3], const float c[3])
{
    const double ax = a[0], ay = a[1], az = a[2];
    const double bx = b[0], by = b[1], bz = b[2];
    const double cx = c[0], cy = c[1], cz = c[2];
    return f(ax * (by * cz - bz * cy) + ay * (bz * cx - bx * cz) + az * (bx * cy - by * cx));
}

}  // namespace

float itp_tetrahedron_edges(const float px[4], const float py[4], const float pz[4], float e[3][3])
{
    for (int v = 0; v < 3; ++v) {
        e[v][0] = f(static_cast<double>(px[v + 1]) - px[0]);
        e[v][1] = f(static_cast<double>(py[v + 1]) - py[0]);
        e[v][2] = f(static_cast<double>(pz[v + 1]) - pz[0]);
    }
    return determinant(e[0], e[1], e[2]);
}

void itp_tetrahedron_corners(const GridCell &c, const int row[4], float px[4], float py[4], float pz[4])
{
    for (int v = 0; v < 4; ++v) {
        px[v] = c.mx[row[v]];
        py[v] = c.my[row[v]];
        pz[v] = c.mz[row[v]];
    }
}

int point_in_tetrahedron(const float px[4], const float py[4], const float pz[4], float x, float y, float z)
{
    float e[3][3];  // edge vectors P1 - P0, P2 - P0, P3 - P0
    const float D = itp_tetrahedron_edges(px, py, pz, e);
    return itp_tetrahedron_accepts(px[0], py[0], pz[0], e, D, x, y, z);
}

int itp_tetrahedron_accepts(float p0x, float p0y, float p0z, const float e[3][3], float D, float x, float y, float z)
{
    const float d[3] = {f(static_cast<double>(x) - p0x), f(static_cast<double>(y) - p0y),
                        f(static_cast<double>(z) - p0z)};
    // Cramer's rule: d in place of each edge in turn. D = 0 gives infinities
    // or non-numbers, for which the tests below fail. A weight is tested as
    // soon as it is known: the later ones cannot change a failed test.
    const float u1 = f(static_cast<double>(determinant(d, e[1], e[2])) / D);
    if (!(u1 >= 0.0f)) return 0;
    const float u2 = f(static_cast<double>(determinant(e[0], d, e[2])) / D);
    if (!(u2 >= 0.0f)) return 0;
    const float u3 = f(static_cast<double>(determinant(e[0], e[1], d)) / D);
    const float u0 = f(1.0 - u1 - u2 - u3);
    return u3 >= 0.0f && u0 >= 0.0f;
}

int cell_contains_point(const ItpModel *model, int cell, float x, float y, float z)
{
    return itp_cell_contains(model->cells[cell], x, y, z);
}

int itp_cell_contains(const GridCell &c, float x, float y, float z)
{
    for (const int *row : kCellTetrahedra) {
        float px[4], py[4], pz[4];
        itp_tetrahedron_corners(c, row, px, py, pz);
        if (point_in_tetrahedron(px, py, pz, x, y, z)) return 1;
    }
    return 0;
}

void itp_face_centre(const GridCell &c, int face, float centre[3])
{
    const int *k = kCellFaces[face];
    centre[0] = f((static_cast<double>(c.mx[k[0]]) + c.mx[k[1]] + c.mx[k[2]] + c.mx[k[3]]) / 4);
    centre[1] = f((static_cast<double>(c.my[k[0]]) + c.my[k[1]] + c.my[k[2]] + c.my[k[3]]) / 4);
    centre[2] = f((static_cast<double>(c.mz[k[0]]) + c.mz[k[1]] + c.mz[k[2]] + c.mz[k[3]]) / 4);
}

float itp_nearest_face_distance(const GridCell &c, float x, float y, float z)
{
    float best = kNearestStart;
    for (int face = 0; face < 6; ++face) {
        float centre[3];
        itp_face_centre(c, face, centre);
        const float d2 = itp_face_distance(centre, x, y, z);
        if (d2 < best) best = d2;
    }
    return best;
}

namespace {

// Each face centre that is not a NaN lies in the box of the corners that are
// not NaNs (the average of four values between two bounds stays between them
// under rounding), so the distance to the nearest point of that box bounds
// its rounded distance from below: a cell whose bound cannot beat the best
// so far is passed over. corners gives the box when they are all finite.
void nearer_cell(const GridCell &cell, const CellCorners *corners, int c, float x, float y, float z, float &best,
                 int &best_cell)
{
    float near[3];
    const float point[3] = {x, y, z};
    const float *axes[3] = {cell.mx, cell.my, cell.mz};
    for (int a = 0; a < 3; ++a) {
        float lo = kInfinity, hi = -kInfinity;
        if (corners && corners->finite) {
            lo = corners->lo[a];
            hi = corners->hi[a];
        } else {
            for (int k = 0; k < 8; ++k) {
                const float v = axes[a][k];
                if (v < lo) lo = v;
                if (v > hi) hi = v;
            }
        }
        near[a] = std::min(std::max(point[a], lo), hi);
    }
    if (!(itp_face_distance(near, x, y, z) < best)) return;
    const float d2 = itp_nearest_face_distance(cell, x, y, z);
    if (d2 < best) {
        best = d2;
        best_cell = c;
    }
}

}  // namespace

int nearest_cell(const ItpModel *model, float x, float y, float z)
{
    int best_cell = 0;
    float best = kNearestStart;
    for (int c = 0; c < model->cell_count; ++c) {
        const GridCell &cell = model->cells[c];
        CellCorners corners;
        itp_cell_box(cell, corners);
        nearer_cell(cell, &corners, c, x, y, z, best, best_cell);
    }
    return best_cell;
}

int locate_cell(const ItpModel *model, float x, float y, float z, int *inside)
{
    for (int c = 0; c < model->cell_count; ++c) {
        const GridCell &cell = model->cells[c];
        CellCorners corners;
        itp_cell_corners(cell, corners);
        if (!itp_cell_excludes(cell, corners, x, y, z) && cell_contains_point(model, c, x, y, z)) {
            *inside = 1;
            return c;
        }
    }
    *inside = 0;
    return nearest_cell(model, x, y, z);
}

}  // namespace varnholt

// Barycentric weights of a tetrahedron at a point, from the four signed
// volumes with the point in place of each corner.
#include <utility>

#include "sct/sct_triangulation.h"

namespace varnholt {

namespace {

// (a - d) . ((b - d) x (c - d)), each difference of floats taken in double,
// the terms left to right: the negated orientation of a, b, c, d. Every
// product holds a difference with d, so a corner repeated gives exactly 0.
double volume(const double a[3], const double b[3], const double c[3], const double d[3])
{
    const double ux = a[0] - d[0], uy = a[1] - d[1], uz = a[2] - d[2];
    const double vx = b[0] - d[0], vy = b[1] - d[1], vz = b[2] - d[2];
    const double wx = c[0] - d[0], wy = c[1] - d[1], wz = c[2] - d[2];
    return ux * (vy * wz - vz * wy) + uy * (vz * wx - vx * wz) + uz * (vx * wy - vy * wx);
}

// The weights of the corners (points in ascending order, their slots) of a
// tetrahedron whose orientation sign is s.
void weights(const SctTriangulation &t, const int point[4], const int slot[4], int s, float x, float y, float z,
             SctBlendCorners &out)
{
    const double p[3] = {x, y, z};
    const double sign = -s;
    double corner[4][3];
    for (int k = 0; k < 4; ++k) t.point(slot[k], corner[k]);
    double e[4], sum = 0;
    for (int k = 0; k < 4; ++k) {
        const double *q[4] = {corner[0], corner[1], corner[2], corner[3]};
        q[k] = p;
        const double v = sign * volume(q[0], q[1], q[2], q[3]);
        e[k] = v > 0 ? v : 0.0;
        sum += e[k];
    }
    out.count = 4;
    for (int k = 0; k < 4; ++k) {
        out.corner[k] = point[k];
        out.slot[k] = slot[k];
        // Rounding can leave no positive volume in a flat tetrahedron.
        out.weight[k] = sum > 0 ? static_cast<float>(e[k] / sum) : 0.25f;
    }
}

}  // namespace

void sct_tetrahedron_weights(const SctModel &model, int t, float x, float y, float z, SctBlendCorners &out)
{
    const SctTriangulation &tr = *model.triangulation;
    const std::array<int, 4> &v = model.tetrahedra[static_cast<std::size_t>(t)];
    int slot[4];
    for (int k = 0; k < 4; ++k) slot[k] = tr.slot[static_cast<std::size_t>(v[k])];
    weights(tr, v.data(), slot, model.orientation[static_cast<std::size_t>(t)], x, y, z, out);
}

void sct_cell_weights(const SctModel &model, int cell, float x, float y, float z, SctBlendCorners &out)
{
    const SctTriangulation &tr = *model.triangulation;
    const SctCellSlots &c = tr.cell_slots[static_cast<std::size_t>(cell)];
    int slot[4], point[4];
    for (int k = 0; k < 4; ++k) {
        slot[k] = c.v[k];
        point[k] = tr.corner[static_cast<std::size_t>(c.v[k])].point;
    }
    // The build's corners have positive orientation: each swap of the sort
    // into ascending point order turns the sign, as the build counts it.
    int sign = 1;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j + 1 < 4 - i; ++j)
            if (point[j] > point[j + 1]) {
                std::swap(point[j], point[j + 1]);
                std::swap(slot[j], slot[j + 1]);
                sign = -sign;
            }
    weights(tr, point, slot, sign, x, y, z, out);
}

}  // namespace varnholt

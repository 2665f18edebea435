// Barycentric weights of a tetrahedron at a point, from the four signed
// volumes with the point in place of each corner.
#include "sct/sct.h"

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

}  // namespace

void sct_tetrahedron_weights(const SctModel &model, int t, float x, float y, float z, SctBlendCorners &out)
{
    const std::array<int, 4> &v = model.tetrahedra[static_cast<std::size_t>(t)];
    double corner[4][3];
    for (int k = 0; k < 4; ++k) {
        const SctCorner &c = model.corners[static_cast<std::size_t>(v[k])];
        for (int a = 0; a < 3; ++a) corner[k][a] = c.m[a];
    }
    const double p[3] = {x, y, z};
    const double sign = -model.orientation[static_cast<std::size_t>(t)];
    double e[4], sum = 0;
    for (int k = 0; k < 4; ++k) {
        const double *q[4] = {corner[0], corner[1], corner[2], corner[3]};
        q[k] = p;
        const double s = sign * volume(q[0], q[1], q[2], q[3]);
        e[k] = s > 0 ? s : 0.0;
        sum += e[k];
    }
    out.count = 4;
    for (int k = 0; k < 4; ++k) {
        out.corner[k] = v[k];
        // Rounding can leave no positive volume in a flat tetrahedron.
        out.weight[k] = sum > 0 ? static_cast<float>(e[k] / sum) : 0.25f;
    }
}

}  // namespace varnholt

// The scattered-data model the plain way: every earlier kept point for each
// point, every tetrahedron and every hull face for each pose.
#include "reference/sct_reference.h"

#include <cmath>

#include "data/position_scale.h"
#include "sct/sct_predicates.h"

namespace varnholt {

void sct_keep_points_reference(const CalibData *data, SctPoints &points)
{
    const ScaledPositions view(data);
    for (int i = 0; i < data->count; ++i) {
        Quaternion q;
        float d[3];
        if (!sct_correction(data, i, q, d)) continue;
        bool repeated = false;
        // Only kept points are compared, so a dropped point cannot drop a later one. Were the
        // tolerance 1, points at 0, 0.8 and 1.6 along one axis would keep the first and the third.
        for (std::size_t k = 0; k < points.size() && !repeated; ++k) {
            repeated = sct_repeats(points, static_cast<int>(k), view.get(), i);
        }
        if (!repeated) sct_keep_point(data, i, q, d, points);
    }
}

int sct_locate_reference(const SctModel &model, float x, float y, float z)
{
    const SctPoints &points = model.points;
    const double p[3] = {x, y, z};
    for (std::size_t t = 0; t < model.tetrahedra.size(); ++t) {
        const std::array<int, 4> &v = model.tetrahedra[t];
        double corner[4][3];
        for (int k = 0; k < 4; ++k) {
            corner[k][0] = points.mx[static_cast<std::size_t>(v[k])];
            corner[k][1] = points.my[static_cast<std::size_t>(v[k])];
            corner[k][2] = points.mz[static_cast<std::size_t>(v[k])];
        }
        bool inside = true;
        for (int k = 0; k < 4 && inside; ++k) {
            const double *q[4] = {corner[0], corner[1], corner[2], corner[3]};
            // Putting p in place of corner k keeps the tetrahedron's orientation sign exactly when
            // p is on corner k's side of the opposite face. Sign 0 means p is in that face's plane
            // and passes, so a point on a shared face goes to the lower-numbered tetrahedron.
            q[k] = p;
            const int o = sct_orient(q[0], q[1], q[2], q[3]);
            inside = o == 0 || o == model.orientation[t];
        }
        if (inside) return static_cast<int>(t);
    }
    return -1;
}

int sct_nearest_face_reference(const SctModel &model, float x, float y, float z, double *distance2)
{
    const double p[3] = {x, y, z};
    int best = -1;
    double best_d2 = INFINITY;
    for (std::size_t f = 0; f < model.faces.size(); ++f) {
        const double d2 = sct_face_distance(model, static_cast<int>(f), p);
        // best < 0 takes the first face whatever its distance; after that only a strictly nearer
        // one replaces it, so ties keep the lower number. Without faces the result is -1 with an
        // infinite distance.
        if (best < 0 || d2 < best_d2) {
            best = static_cast<int>(f);
            best_d2 = d2;
        }
    }
    if (distance2) *distance2 = best_d2;
    return best;
}

int sct_blend_corners_reference(const SctModel &model, float x, float y, float z, SctBlendCorners &out)
{
    // The face scan runs only for a finite position that the tetrahedron scan places outside.
    return sct_blend_corners_by(model, x, y, z, out, sct_locate_reference, sct_nearest_face_reference);
}

}  // namespace varnholt

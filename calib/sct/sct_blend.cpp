// Locating a measured position for the blend, and applying the blend of its
// corners as the grid model applies the blend of a cell.
#include <cmath>

#include "itp/itp.h"
#include "orient/quaternion.h"
#include "sct/sct.h"

namespace varnholt {

namespace {

float f(double v) { return static_cast<float>(v); }

}  // namespace

int sct_blend_corners(const SctModel &model, float x, float y, float z, SctBlendCorners &out)
{
    return sct_blend_corners_by(model, x, y, z, out, sct_locate, sct_nearest_face);
}

void sct_apply(const SctModel &model, const SctBlendCorners &corners, const float pose[6], float out[6], int frame)
{
    const Quaternion qm = quat_from_euler({pose[3], pose[4], pose[5]});
    float qw = 0.0f, qx = 0.0f, qy = 0.0f, qz = 0.0f, ox = 0.0f, oy = 0.0f, oz = 0.0f;
    const Quaternion first =
        corners.count > 0 ? model.corners[static_cast<std::size_t>(corners.corner[0])].q : Quaternion{};
    for (int k = 0; k < corners.count; ++k) {
        const SctCorner &point = model.corners[static_cast<std::size_t>(corners.corner[k])];
        Quaternion c = point.q;
        // q and -q are one rotation: turn each onto the first corner's side
        // so that corrections near a half turn do not cancel.
        const double side = static_cast<double>(c.w) * first.w + static_cast<double>(c.x) * first.x +
                            static_cast<double>(c.y) * first.y + static_cast<double>(c.z) * first.z;
        if (side < 0) c = {-c.w, -c.x, -c.y, -c.z};
        const double n = corners.weight[k];
        qw = f(qw + n * c.w);
        qx = f(qx + n * c.x);
        qy = f(qy + n * c.y);
        qz = f(qz + n * c.z);
        ox = f(ox + n * point.d[0]);
        oy = f(oy + n * point.d[1]);
        oz = f(oz + n * point.d[2]);
    }
    const float offset[3] = {ox, oy, oz};
    itp_apply_blend(qm, {qw, qx, qy, qz}, offset, pose[0], pose[1], pose[2], &out[0], &out[1], &out[2], &out[3],
                    &out[4], &out[5], frame);
}

}  // namespace varnholt

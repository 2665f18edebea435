// Locating a measured position for the blend, and applying the blend of its
// corners as the grid model applies the blend of a cell.
#include <cmath>

#include "itp/itp.h"
#include "orient/quaternion.h"
#include "sct/sct_triangulation.h"

namespace varnholt {

namespace {

// Narrows a double to float. The sums in sct_apply pass through it at each step, so every partial
// sum is rounded to float before the next corner is added.
float f(double v) { return static_cast<float>(v); }

// The corners of a finite position inside the points' bounding box at its
// location.
int corners_at(const SctModel &model, const SctLocation &at, float x, float y, float z, SctBlendCorners &out)
{
    if (at.tetrahedron >= 0) {
        sct_cell_weights(model, at.cell, x, y, z, out);
        return 1;
    }
    // In no tetrahedron: the search for the nearest face starts from the one the location names.
    // The weights are filled, yet the result is still 0.
    const int face = sct_nearest_face_from(model, x, y, z, at.face, nullptr);
    if (face >= 0) sct_face_weights(model, face, x, y, z, out);
    return 0;
}

bool in_box(const SctModel &model, float x, float y, float z)
{
    // Positions on the box's own faces count as inside. A NaN fails every comparison and would
    // count as inside too, so callers test for finite coordinates first.
    return !(x < model.lo[0] || x > model.hi[0] || y < model.lo[1] || y > model.hi[1] || z < model.lo[2] ||
             z > model.hi[2]);
}

}  // namespace

// Returns 1 only for a position in a tetrahedron. A 0 can still come with corners, those of the
// nearest hull face, so whether there is a blend is told by out.count and not by the result.
int sct_blend_corners(const SctModel &model, float x, float y, float z, SctBlendCorners &out)
{
    out = SctBlendCorners{};
    if (model.tetrahedra.empty() || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return 0;
    if (!in_box(model, x, y, z)) {
        // Beyond the points' bounding box no tetrahedron can hold the point.
        const int face = sct_nearest_face(model, x, y, z, nullptr);
        if (face >= 0) sct_face_weights(model, face, x, y, z, out);
        return 0;
    }
    const SctTriangulation &t = *model.triangulation;
    const double p[3] = {x, y, z};
    return corners_at(model, sct_locate_from(model, p, t.start_for(p, t.leaf_of(p[0], p[1], p[2]))), x, y, z, out);
}

// Packs the poses that need a walk into consecutive tasks and notes each pose's task, or -1. With
// the second of three poses outside the box, task_of_ becomes 0, -1, 1. Only the pointer to the
// poses is kept, so they must stay unchanged until corners() has been called for them.
void SctGroupCorners::locate(std::size_t n, const float *poses, const int *leaf)
{
    poses_ = poses;
    std::size_t tasks = 0;
    for (std::size_t j = 0; j < n; ++j) {
        const float x = poses[6 * j], y = poses[6 * j + 1], z = poses[6 * j + 2];
        task_of_[j] = -1;
        if (model_.tetrahedra.empty() || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) ||
            !in_box(model_, x, y, z))
            continue;
        SctWalkTask &w = task_[tasks];
        w.p[0] = x;
        w.p[1] = y;
        w.p[2] = z;
        w.leaf = leaf && leaf[j] >= 0 ? leaf[j] : model_.triangulation->leaf_of(w.p[0], w.p[1], w.p[2]);
        task_of_[j] = static_cast<int>(tasks++);
    }
    if (tasks > 0) locator_.locate(tasks, task_, at_);
}

int SctGroupCorners::corners(std::size_t j, SctBlendCorners &out) const
{
    const float x = poses_[6 * j], y = poses_[6 * j + 1], z = poses_[6 * j + 2];
    const int w = task_of_[j];
    // A pose without a task takes the single-pose path, which repeats the tests and handles an
    // empty model, non-finite coordinates and positions beyond the box.
    if (w < 0) return sct_blend_corners(model_, x, y, z, out);
    out = SctBlendCorners{};
    return corners_at(model_, at_[w], x, y, z, out);
}

void sct_apply(const SctModel &model, const SctBlendCorners &corners, const float pose[6], float out[6], int frame)
{
    const Quaternion qm = quat_from_euler({pose[3], pose[4], pose[5]});
    float qw = 0.0f, qx = 0.0f, qy = 0.0f, qz = 0.0f, ox = 0.0f, oy = 0.0f, oz = 0.0f;
    // Without corners the quaternion and the offset both stay zero and are passed on like that.
    if (corners.count > 0) {
        const SctCorner *stored = model.triangulation->corner.data();
        const Quaternion first = stored[corners.slot[0]].q;
        for (int k = 0; k < corners.count; ++k) {
            const SctCorner &point = stored[corners.slot[k]];
            Quaternion c = point.q;
            // q and -q are one rotation: turn each onto the first corner's side
            // so that corrections near a half turn do not cancel.
            const double side = static_cast<double>(c.w) * first.w + static_cast<double>(c.x) * first.x +
                                static_cast<double>(c.y) * first.y + static_cast<double>(c.z) * first.z;
            // With first (1, 0, 0, 0) and c (-0.8, 0.6, 0, 0), side is -0.8 and c becomes (0.8,
            // -0.6, 0, 0).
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
    }
    const float offset[3] = {ox, oy, oz};
    // The blended quaternion is handed over as summed, not normalized here.
    itp_apply_blend(qm, {qw, qx, qy, qz}, offset, pose[0], pose[1], pose[2], &out[0], &out[1], &out[2], &out[3],
                    &out[4], &out[5], frame);
}

}  // namespace varnholt

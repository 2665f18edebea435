// The exported entry points of the scattered-data model.
#include <new>

#include "sct/sct.h"

using namespace varnholt;

extern "C" SctModel *sct_initialize(const CalibData *data)
{
    if (!data) return nullptr;
    try {
        auto model = std::make_unique<SctModel>();
        sct_keep_points(data, model->points);
        sct_tetrahedralize(*model);
        return model.release();
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

extern "C" int sct_describe(const SctModel *model, int *points, int *tetrahedra, int *hull_faces)
{
    if (!model) return 0;
    if (points) *points = static_cast<int>(model->points.size());
    if (tetrahedra) *tetrahedra = static_cast<int>(model->tetrahedra.size());
    if (hull_faces) *hull_faces = static_cast<int>(model->faces.size());
    return model->tetrahedra.empty() ? 0 : 1;
}

extern "C" int sct_evaluate(const SctModel *model, float x, float y, float z, float az, float el, float rl,
                            float *xc, float *yc, float *zc, float *azc, float *elc, float *rlc)
{
    const float pose[6] = {x, y, z, az, el, rl};
    float out[6];
    SctBlendCorners corners;
    const int inside = sct_blend_corners(*model, x, y, z, corners);
    sct_apply(*model, corners, pose, out);
    *xc = out[0];
    *yc = out[1];
    *zc = out[2];
    *azc = out[3];
    *elc = out[4];
    *rlc = out[5];
    return inside;
}

extern "C" size_t sct_evaluate_batch(const SctModel *model, size_t n, const float *poses, float *corrected,
                                     int *inside)
{
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) {
        // Read before writing: corrected may be poses itself.
        const float pose[6] = {poses[6 * i], poses[6 * i + 1], poses[6 * i + 2],
                               poses[6 * i + 3], poses[6 * i + 4], poses[6 * i + 5]};
        SctBlendCorners corners;
        const int in = sct_blend_corners(*model, pose[0], pose[1], pose[2], corners);
        sct_apply(*model, corners, pose, corrected + 6 * i);
        if (inside) inside[i] = in;
        count += static_cast<size_t>(in);
    }
    return count;
}

extern "C" void sct_release(SctModel *model) { delete model; }

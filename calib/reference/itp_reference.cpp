// The grid model the plain way: every point for each corner of the build,
// every cell for each pose.
#include "reference/reference.h"

#include <cmath>

#include "data/position_scale.h"
#include "orient/quaternion.h"

namespace varnholt {

void itp_grid_spacing(const CalibData *data, float spacing[3])
{
    const float *axes[3] = {data->Xt, data->Yt, data->Zt};
    for (int a = 0; a < 3; ++a) {
        float s = kNoSpacing;
        const float *v = axes[a];
        for (int i = 0; i < data->count; ++i) {
            for (int j = 0; j < data->count; ++j) {
                const float g = static_cast<float>(std::fabs(static_cast<double>(v[i]) - static_cast<double>(v[j])));
                if (g != 0.0f && g < s) s = g;
            }
        }
        spacing[a] = s;
    }
}

int itp_find_corner(const CalibData *data, const float target[3])
{
    for (int j = 0; j < data->count; ++j) {
        if (itp_matches_target(data, j, target)) return j;
    }
    return -1;
}

int itp_initialize_reference(const CalibData *data, ItpModel *model)
{
    if (!itp_build_points(data, model)) return 0;
    const ScaledPositions scaled(data);
    const CalibData *grid = scaled.get();
    float spacing[3];
    itp_grid_spacing(grid, spacing);
    for (int i = 0; i < data->count; ++i) {
        int corner[8];
        bool complete = true;
        for (int k = 0; k < 8 && complete; ++k) {
            float target[3];
            itp_corner_target(grid, i, k, spacing, target);
            corner[k] = itp_find_corner(grid, target);
            complete = corner[k] >= 0;
        }
        if (complete) itp_append_cell(model, corner);
    }
    return 1;
}

int nearest_cell_reference(const ItpModel *model, float x, float y, float z)
{
    int best_cell = 0;
    float best = kNearestStart;
    for (int c = 0; c < model->cell_count; ++c) {
        const float d2 = itp_nearest_face_distance(model->cells[c], x, y, z);
        if (d2 < best) {
            best = d2;
            best_cell = c;
        }
    }
    return best_cell;
}

int locate_cell_reference(const ItpModel *model, float x, float y, float z, int *inside)
{
    for (int c = 0; c < model->cell_count; ++c) {
        if (cell_contains_point(model, c, x, y, z)) {
            *inside = 1;
            return c;
        }
    }
    *inside = 0;
    return nearest_cell_reference(model, x, y, z);
}

int itp_evaluate_reference(const ItpModel *model, int weighting,
                           float x, float y, float z,
                           float az, float el, float rl,
                           float *xc, float *yc, float *zc,
                           float *azc, float *elc, float *rlc)
{
    if (model->cell_count <= 0) {
        return itp_evaluate(model, weighting, x, y, z, az, el, rl, xc, yc, zc, azc, elc, rlc);
    }
    int inside = 0;
    const int cell = locate_cell_reference(model, x, y, z, &inside);
    itp_blend(model->cells[cell], weighting, x, y, z, az, el, rl, xc, yc, zc, azc, elc, rlc);
    return inside;
}

std::size_t itp_index_bytes(const ItpIndex &index) { return itp_index_held_bytes(index); }

std::size_t itp_model_bytes(const ItpModel &model)
{
    const std::size_t n = model.count > 0 ? static_cast<std::size_t>(model.count) : 0;
    return sizeof(ItpModel) + n * (6 * sizeof(float) + sizeof(Quaternion) + sizeof(GridCell));
}

}  // namespace varnholt

// The grid model the plain way: every point for each corner of the build,
// every cell for each pose.
#include "reference/reference.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "data/position_scale.h"
#include "itp/lattice_frame.h"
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
                // The difference is taken in double and rounded once. Equal coordinates give 0 and
                // are skipped, and a not-a-number fails g < s, so neither sets the spacing: values
                // 0, 10, 10, 25 give 10.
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

void itp_search_corners_plain(const CalibData *grid, const float spacing[3], std::vector<int> &corners)
{
    // A negative count becomes 0 here, before the cast to size_t could turn it into a huge size.
    const int n = grid->count > 0 ? grid->count : 0;
    corners.assign(8 * static_cast<std::size_t>(n), -1);
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < 8; ++k) {
            float target[3];
            itp_corner_target(grid, i, k, spacing, target);
            const int j = itp_find_corner(grid, target);
            corners[8 * static_cast<std::size_t>(i) + k] = j;
            // The first missing corner ends the search for this origin. Its later entries keep the
            // -1 they were filled with, whether or not a matching point exists.
            if (j < 0) break;
        }
    }
}

void itp_nearest_plain(const std::vector<FramePoint> &points, std::uint32_t p, int k,
                       std::vector<std::uint32_t> &out)
{
    std::vector<std::pair<double, std::uint32_t>> all;
    for (std::uint32_t q = 0; q < points.size(); ++q) {
        if (q != p) all.emplace_back(frame_distance2(points[p], points[q]), q);
    }
    const std::size_t taken = std::min(all.size(), static_cast<std::size_t>(k > 0 ? k : 0));
    // Pairs compare by distance, then by number, so ties go to the lower point: with point 5 at
    // distance 1 and points 7 and 2 at distance 4, k = 2 gives 5, 2. Only the first taken entries
    // are put in order.
    std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(taken), all.end());
    out.clear();
    for (std::size_t i = 0; i < taken; ++i) out.push_back(all[i].second);
}

bool itp_lattice_frame_plain(const CalibData *data, ItpLatticeFrame &frame)
{
    const std::vector<FramePoint> points = itp_distinct_positions(data);
    // Every query takes the kFrameNeighbours nearest and hands on the first
    // k of them: the same as the k nearest.
    return itp_estimate_frame(
        points,
        [&](std::uint32_t p, int k, std::vector<std::uint32_t> &out) {
            itp_nearest_plain(points, p, kFrameNeighbours, out);
            // Cutting the list down equals a direct search only for k up to kFrameNeighbours; a
            // larger k gets no more than that many.
            if (out.size() > static_cast<std::size_t>(k)) out.resize(static_cast<std::size_t>(k));
        },
        frame);
}

int itp_initialize_reference(const CalibData *data, ItpModel *model)
{
    // The model's points come first; if that fails, nothing further is built and 0 is returned.
    if (!itp_build_points(data, model)) return 0;
    const ScaledPositions scaled(data);
    const CalibData *grid = scaled.get();
    float spacing[3];
    itp_grid_spacing(grid, spacing);
    std::vector<int> corners;
    itp_search_corners_plain(grid, spacing, corners);
    // Receives the plain corner search and the plain frame estimate as callbacks, and may change
    // corners, so it must run before the cells are filled from them.
    itp_turned_corners(grid, corners, itp_search_corners_plain, itp_lattice_frame_plain);
    itp_fill_cells(model, corners);
    return 1;
}

int nearest_cell_reference(const ItpModel *model, float x, float y, float z)
{
    int best_cell = 0;
    float best = kNearestStart;
    for (int c = 0; c < model->cell_count; ++c) {
        // The strict comparison keeps the lowest-numbered cell on equal distance. Cell 0 is
        // returned when no distance falls below kNearestStart, and also when there are no cells,
        // so callers must check cell_count first.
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
    // Where several cells contain the point, the lowest number wins. The nearest-cell scan runs
    // only after every cell has failed.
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
    // Without cells the search below would still answer 0 and cells[0] would be read, so this case
    // goes to itp_evaluate.
    if (model->cell_count <= 0) {
        return itp_evaluate(model, weighting, x, y, z, az, el, rl, xc, yc, zc, azc, elc, rlc);
    }
    int inside = 0;
    const int cell = locate_cell_reference(model, x, y, z, &inside);
    // A position outside every cell is blended too, from the nearest cell; only the returned flag
    // tells the difference.
    itp_blend(model->cells[cell], weighting, x, y, z, az, el, rl, xc, yc, zc, azc, elc, rlc);
    return inside;
}

std::size_t itp_index_bytes(const ItpIndex &index) { return itp_index_held_bytes(index); }

std::size_t itp_model_bytes(const ItpModel &model)
{
    // Cell storage is counted per point, not by cell_count, and a negative count as 0.
    const std::size_t n = model.count > 0 ? static_cast<std::size_t>(model.count) : 0;
    return sizeof(ItpModel) + n * (6 * sizeof(float) + sizeof(Quaternion) + sizeof(GridCell));
}

}  // namespace varnholt

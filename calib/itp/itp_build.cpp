// Building the grid model: per-point corrections, the grid spacing and the
// cells, and the release of a model.
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "data/position_scale.h"
#include "itp/lattice_frame.h"
#include "itp/point_hash.h"
#include "error/last_error.h"
#include "itp/itp.h"
#include "orient/quaternion.h"

namespace varnholt {

namespace {

float f(double v) { return static_cast<float>(v); }

template <typename T>
T *zeroed(std::size_t n)
{
    return static_cast<T *>(std::calloc(n > 0 ? n : 1, sizeof(T)));
}

template <typename T>
void release(T *&p)
{
    std::free(p);
    p = nullptr;
}

}  // namespace

void itp_corner_target(const CalibData *data, int i, int k, const float spacing[3], float target[3])
{
    const float *axes[3] = {data->Xt, data->Yt, data->Zt};
    for (int a = 0; a < 3; ++a) {
        target[a] = f(static_cast<double>(axes[a][i]) + kCornerOffsets[k][a] * static_cast<double>(spacing[a]));
    }
}

bool itp_matches_target(const CalibData *data, int j, const float target[3])
{
    return itp_within_tolerance(target[0], data->Xt[j]) && itp_within_tolerance(target[1], data->Yt[j]) &&
           itp_within_tolerance(target[2], data->Zt[j]);
}

void itp_point_correction(const CalibData *data, int i, Quaternion &q, float d[3], int frame)
{
    const Quaternion qt = quat_from_euler({data->AZt[i], data->ELt[i], data->RLt[i]});
    const Quaternion qm = quat_from_euler({data->AZm[i], data->ELm[i], data->RLm[i]});
    q = frame == VARNHOLT_FRAME_WORLD ? quat_multiply(qm, quat_inverse(qt)) : quat_multiply(quat_inverse(qt), qm);
    d[0] = f(static_cast<double>(data->Xm[i]) - static_cast<double>(data->Xt[i]));
    d[1] = f(static_cast<double>(data->Ym[i]) - static_cast<double>(data->Yt[i]));
    d[2] = f(static_cast<double>(data->Zm[i]) - static_cast<double>(data->Zt[i]));
}

bool itp_allocate_record(ItpModel *model, std::size_t points, std::size_t cell_room)
{
    model->mx = zeroed<float>(points);
    model->my = zeroed<float>(points);
    model->mz = zeroed<float>(points);
    model->q = zeroed<Quaternion>(points);
    model->dx = zeroed<float>(points);
    model->dy = zeroed<float>(points);
    model->dz = zeroed<float>(points);
    model->cells = zeroed<GridCell>(cell_room);
    if (!model->mx || !model->my || !model->mz || !model->q || !model->dx || !model->dy || !model->dz ||
        !model->cells) {
        deleteitpmodel(model);
        return false;
    }
    return true;
}

bool itp_build_points(const CalibData *data, ItpModel *model, int frame)
{
    if (!data || !model) return false;
    const int n = data->count > 0 ? data->count : 0;
    model->count = data->count;
    model->cell_count = 0;
    if (!itp_allocate_record(model, static_cast<std::size_t>(n), static_cast<std::size_t>(n))) return false;

    for (int i = 0; i < n; ++i) {
        model->mx[i] = data->Xm[i];
        model->my[i] = data->Ym[i];
        model->mz[i] = data->Zm[i];
        float d[3];
        itp_point_correction(data, i, model->q[i], d, frame);
        model->dx[i] = d[0];
        model->dy[i] = d[1];
        model->dz[i] = d[2];
    }
    return true;
}

void itp_append_cell(ItpModel *model, const int corner[8])
{
    GridCell &cell = model->cells[model->cell_count++];
    for (int k = 0; k < 8; ++k) {
        const int j = corner[k];
        cell.mx[k] = model->mx[j];
        cell.my[k] = model->my[j];
        cell.mz[k] = model->mz[j];
        cell.q[k] = model->q[j];
        cell.dx[k] = model->dx[j];
        cell.dy[k] = model->dy[j];
        cell.dz[k] = model->dz[j];
    }
}

void itp_search_corners(const CalibData *grid, const float spacing[3], std::vector<int> &corners)
{
    const int n = grid->count > 0 ? grid->count : 0;
    // A grid step per bucket puts each grid line in the middle of a bucket of
    // its own; a target then looks at one bucket per axis.
    const double widths[3] = {spacing[0], spacing[1], spacing[2]};
    const ItpPointHash hash(grid, widths);
    corners.assign(8 * static_cast<std::size_t>(n), -1);
    // The corners of all origins are searched origin by origin in the hash's
    // spatial order, which keeps its lookups close together; the cells are
    // then filled in index order all the same.
    for (std::uint32_t i : hash.spatial_order()) {
        int *corner = &corners[8 * static_cast<std::size_t>(i)];
        for (int k = 0; k < 8; ++k) {
            float target[3];
            itp_corner_target(grid, static_cast<int>(i), k, spacing, target);
            corner[k] = hash.find(target);
            if (corner[k] < 0) break;
        }
    }
}

void itp_fill_cells(ItpModel *model, const std::vector<int> &corners)
{
    const int n = model->count > 0 ? model->count : 0;
    for (int i = 0; i < n; ++i) {
        const int *corner = &corners[8 * static_cast<std::size_t>(i)];
        bool complete = true;
        for (int k = 0; k < 8; ++k) complete = complete && corner[k] >= 0;
        if (complete) itp_append_cell(model, corner);
    }
}

// The spacing comes from sorted coordinates and the corners from a hash of
// the true positions, which give what the plain scans over all pairs would
// give; so do the lattice frame's k-d tree and the corner search in that
// frame. When the memory for them cannot be had the build fails: the plain
// scans would take quadratic time on just the sets that are too large.
// Spacing and corners are found on the positions at the data set's
// tolerance scale; the cells take the data set's own values.
int itp_build(const CalibData *data, ItpModel *model, int frame)
{
    if (!itp_build_points(data, model, frame)) return 0;
    std::vector<int> corners;
    try {
        const ScaledPositions scaled(data);
        const CalibData *grid = scaled.get();
        float spacing[3];
        itp_grid_spacing_sorted(grid, spacing);
        itp_search_corners(grid, spacing, corners);
        itp_turned_corners(grid, corners, itp_search_corners, itp_lattice_frame);
    } catch (const std::bad_alloc &) {
        deleteitpmodel(model);
        return 0;
    }
    itp_fill_cells(model, corners);
    return 1;
}

}  // namespace varnholt

extern "C" int itp_initialize(const CalibData *data, ItpModel *model)
{
    const int built = varnholt::itp_build(data, model, VARNHOLT_FRAME_SENSOR);
    if (!built)
        varnholt::set_last_error(!data || !model ? "itp_initialize: no data set or model record (NULL)"
                                                 : "itp_initialize: out of memory");
    return built;
}

extern "C" void deleteitpmodel(ItpModel *model)
{
    varnholt::release(model->mx);
    varnholt::release(model->my);
    varnholt::release(model->mz);
    varnholt::release(model->q);
    varnholt::release(model->dx);
    varnholt::release(model->dy);
    varnholt::release(model->dz);
    varnholt::release(model->cells);
}

// The prepared grid model's exported calls: itp_prepare, the corrections
// through the index one pose and many at a time, and itp_release.
#include "error/last_error.h"
#include "itp/itp_index.h"

#include <limits>
#include <memory>
#include <new>

namespace varnholt {

int itp_index_locate(const ItpIndex &index, float x, float y, float z, int *inside)
{
    const int cell = itp_index_containing_cell(index, x, y, z);
    if (cell >= 0) {
        *inside = 1;
        return cell;
    }
    *inside = 0;
    return itp_index_nearest_cell(index, x, y, z);
}

void itp_build_cell_constants(ItpIndex &index)
{
    const ItpModel &model = *index.model;
    const std::size_t cells = model.cell_count > 0 ? static_cast<std::size_t>(model.cell_count) : 0;
    index.radius.resize(2 * cells);
    index.determinants.resize(10 * cells);
    for (std::size_t c = 0; c < cells; ++c) {
        itp_cell_radius(model.cells[c], &index.radius[2 * c], &index.radius[2 * c + 1]);
        itp_cell_determinants(model.cells[c], &index.determinants[10 * c]);
    }
}

}  // namespace varnholt

extern "C" ItpIndex *itp_prepare(const ItpModel *model)
{
    if (!model) {
        varnholt::set_last_error("itp_prepare: no model (NULL)");
        return nullptr;
    }
    // The index numbers its entries (up to 27 bucket entries and 6 face
    // centres a cell) in 32 bits.
    if (model->cell_count > static_cast<int>(std::numeric_limits<std::uint32_t>::max() / varnholt::kMaxBucketsPerCell)) {
        varnholt::set_last_error("itp_prepare: more cells than an index can number");
        return nullptr;
    }
    try {
        auto index = std::make_unique<ItpIndex>();
        index->model = model;
        varnholt::itp_build_cell_constants(*index);
        varnholt::itp_build_cell_buckets(*index);
        varnholt::itp_build_centre_tree(*index);
        return index.release();
    } catch (const std::bad_alloc &) {
        varnholt::set_last_error("itp_prepare: out of memory");
        return nullptr;
    }
}

extern "C" int itp_evaluate_prepared(const ItpIndex *index, int weighting,
                                     float x, float y, float z,
                                     float az, float el, float rl,
                                     float *xc, float *yc, float *zc,
                                     float *azc, float *elc, float *rlc)
{
    const ItpModel *model = index->model;
    if (model->cell_count <= 0) return itp_evaluate(model, weighting, x, y, z, az, el, rl, xc, yc, zc, azc, elc, rlc);
    int inside = 0;
    const int cell = varnholt::itp_index_locate(*index, x, y, z, &inside);
    const float *radius = &index->radius[2 * static_cast<std::size_t>(cell)];
    varnholt::itp_blend_radius(model->cells[cell], radius[0], radius[1], weighting, x, y, z, az, el, rl, xc, yc, zc,
                               azc, elc, rlc);
    return inside;
}

int varnholt::itp_evaluate_prepared_in(const ItpIndex *index, int weighting, int frame, const float p[6],
                                       float out[6])
{
    const ItpModel *model = index->model;
    if (model->cell_count <= 0) return itp_evaluate_in(model, weighting, frame, p, out);
    int inside = 0;
    const int cell = varnholt::itp_index_locate(*index, p[0], p[1], p[2], &inside);
    const float *radius = &index->radius[2 * static_cast<std::size_t>(cell)];
    varnholt::itp_blend_radius(model->cells[cell], radius[0], radius[1], weighting, p[0], p[1], p[2], p[3], p[4],
                               p[5], &out[0], &out[1], &out[2], &out[3], &out[4], &out[5], frame);
    return inside;
}

extern "C" void itp_release(ItpIndex *index)
{
    delete index;
}

extern "C" size_t itp_evaluate_batch(const ItpIndex *index, int weighting, size_t n,
                                     const float *poses, float *corrected, int *inside)
{
    if (!poses || !corrected) return 0;
    size_t in_cells = 0;
    for (size_t i = 0; i < n; ++i) {
        // The pose is read whole before its results are written, which
        // allows correcting in place.
        const float *p = poses + 6 * i;
        const float x = p[0], y = p[1], z = p[2], az = p[3], el = p[4], rl = p[5];
        float *r = corrected + 6 * i;
        // Without an index, as without a model: the measured pose back.
        const int flag = index ? itp_evaluate_prepared(index, weighting, x, y, z, az, el, rl, &r[0], &r[1], &r[2],
                                                       &r[3], &r[4], &r[5])
                               : itp_evaluate(nullptr, weighting, x, y, z, az, el, rl, &r[0], &r[1], &r[2], &r[3],
                                              &r[4], &r[5]);
        if (inside) inside[i] = flag;
        in_cells += static_cast<size_t>(flag);
    }
    return in_cells;
}

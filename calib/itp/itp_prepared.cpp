// The prepared grid model's exported calls: itp_prepare, the correction
// of one pose through the index, and itp_release; and the
// model record made back from an index.
#include "error/last_error.h"
#include "itp/itp_index.h"

#include <memory>
#include <new>

namespace varnholt {

namespace {

// The index numbers its points (the model's and corners of none) and cells
// in 32 bits, one value kept free.
constexpr double kMostNumbered = 4294967294.0;

// Corrects through the located stored cell with its stored radius.
int evaluate_stored(const ItpIndex &index, int weighting, int frame, float x, float y, float z, float az, float el,
                    float rl, float *xc, float *yc, float *zc, float *azc, float *elc, float *rlc)
{
    int inside = 0;
    const std::size_t s = itp_index_locate_stored(index, x, y, z, &inside);
    GridCell cell;
    itp_index_cell(index, s, cell);
    itp_blend_radius(cell, index.cells[s].r2, index.cells[s].r, weighting, x, y, z, az, el, rl, xc, yc, zc,
                     azc, elc, rlc, frame);
    return inside;
}

}  // namespace

bool itp_index_record(const ItpIndex &index, ItpModel *model)
{
    const std::size_t n = index.point_count > 0 ? static_cast<std::size_t>(index.point_count) : 0;
    const std::size_t cells = index.cell_count();
    ItpModel m{};
    m.count = index.point_count;
    // Room for a cell per point, as the build leaves it.
    if (!itp_allocate_record(&m, n, std::max(n, cells))) return false;
    for (std::size_t s = 0; s < index.point_numbers.size(); ++s) {
        const std::uint32_t j = index.point_numbers[s];
        if (j >= n) continue;
        const float *p = index.position(s);
        m.mx[j] = p[0];
        m.my[j] = p[1];
        m.mz[j] = p[2];
        m.q[j] = {p[3], p[4], p[5], p[6]};
        m.dx[j] = p[7];
        m.dy[j] = p[8];
        m.dz[j] = p[9];
    }
    for (std::size_t s = 0; s < cells; ++s) itp_index_cell(index, s, m.cells[index.cell_number(s)]);
    m.cell_count = static_cast<int>(cells);
    *model = m;
    return true;
}

int itp_evaluate_prepared_in(const ItpIndex *index, int weighting, int frame, const float p[6], float out[6])
{
    if (index->cell_count() == 0) return itp_evaluate_in(nullptr, weighting, frame, p, out);
    return evaluate_stored(*index, weighting, frame, p[0], p[1], p[2], p[3], p[4], p[5], &out[0], &out[1], &out[2],
                           &out[3], &out[4], &out[5]);
}

}  // namespace varnholt

extern "C" ItpIndex *itp_prepare(const ItpModel *model)
{
    if (!model) {
        varnholt::set_last_error("itp_prepare: no model (NULL)");
        return nullptr;
    }
    const double cells = model->cell_count > 0 ? model->cell_count : 0;
    const double points = model->count > 0 ? model->count : 0;
    if (8 * cells + points > varnholt::kMostNumbered) {
        varnholt::set_last_error("itp_prepare: more cells than an index can number");
        return nullptr;
    }
    try {
        auto index = std::make_unique<ItpIndex>();
        varnholt::itp_index_build(*index, *model);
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
    // Without cells, as a model without cells: the measured pose back.
    if (index->cell_count() == 0) return itp_evaluate(nullptr, weighting, x, y, z, az, el, rl, xc, yc, zc, azc, elc, rlc);
    return varnholt::evaluate_stored(*index, weighting, VARNHOLT_FRAME_SENSOR, x, y, z, az, el, rl, xc, yc, zc, azc,
                                     elc, rlc);
}

extern "C" void itp_release(ItpIndex *index)
{
    delete index;
}

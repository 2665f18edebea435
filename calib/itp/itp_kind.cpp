// The grid interpolation model behind the model handle, and its sections of
// a model file:
//   "PNTS"  i32 count, then per point mx my mz, q w x y z, dx dy dz (floats)
//   "CELL"  i32 cell count, u32 layout; layout 0: per cell the eight corner
//           point numbers (i32), corner k's values being point's values;
//           layout 1: per cell the whole GridCell as floats in field order
//   "INDX"  u32 0: the index is made on loading (it depends on the cells
//           alone); files of the first index layout hold u32 1 and its
//           tables (itp_index_file.cpp), which are checked and left
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "itp/itp.h"
#include "itp/itp_index.h"
#include "itp/itp_index_file.h"
#include "itp/weighting_code.h"
#include "model/model_file.h"
#include "model/model_kind.h"

namespace varnholt {

namespace {

template <typename T>
T *zeroed(std::size_t n)
{
    T *p = static_cast<T *>(std::calloc(n > 0 ? n : 1, sizeof(T)));
    if (!p) throw std::bad_alloc();
    return p;
}

// The model is held as its prepared index alone, which keeps every point
// and cell; the record (with a copy of every corner in every cell) is made
// from it the first time it is asked for. The record is taken from the C
// heap, as the plug-in has always taken it.
class ItpBody : public ModelBody {
public:
    ItpBody() : record_(zeroed<ItpModel>(1)) {}
    ~ItpBody() override
    {
        deleteitpmodel(record_);
        std::free(record_);
    }
    ItpBody(const ItpBody &) = delete;
    ItpBody &operator=(const ItpBody &) = delete;

    // The record being built or read, before adopt.
    ItpModel &loading() { return *record_; }

    // Takes the model from the record filled by a build or a file: the
    // index is made from it and the record's arrays are released.
    void adopt()
    {
        const double cells = record_->cell_count > 0 ? record_->cell_count : 0;
        const double points = record_->count > 0 ? record_->count : 0;
        if (8 * cells + points > 4294967294.0) throw ModelError("more cells than an index can number");
        itp_index_build(index_, *record_);
        deleteitpmodel(record_);
        *record_ = ItpModel{};
        CorrectedComponents corrected;
        for (const ItpIndex::Cell &cell : index_.cells)
            for (std::uint32_t j : cell.corners) {
                const float *c = index_.correction(j);
                const float d[3] = {c[4], c[5], c[6]};
                corrected.add(d, Quaternion{c[0], c[1], c[2], c[3]});
            }
        corrected_ = corrected.bits();
    }

    int evaluate(int weights, const float p[6], float out[6]) const override
    {
        const int code = itp_weighting_code(weights);
        if (frame != VARNHOLT_FRAME_SENSOR) return itp_evaluate_prepared_in(&index_, code, frame, p, out);
        return itp_evaluate_prepared(&index_, code, p[0], p[1], p[2], p[3], p[4], p[5], &out[0], &out[1], &out[2],
                                     &out[3], &out[4], &out[5]);
    }

    std::size_t evaluate_batch(int weights, std::size_t n, const float *poses, float *out,
                               int *inside) const override
    {
        return itp_correct_batch(index_, itp_weighting_code(weights), frame, n, poses, out, inside, 1);
    }

    std::size_t evaluate_batch_threads(int weights, std::size_t n, const float *poses, float *out, int *inside,
                                       unsigned threads) const override
    {
        return itp_correct_batch(index_, itp_weighting_code(weights), frame, n, poses, out, inside, threads);
    }

    void info(VarnholtModelInfo &info) const override
    {
        info.points = index_.point_count;
        info.elements = static_cast<int>(index_.cell_count());
        info.hull_faces = 0;
        info.corrected = corrected_;
    }

    void write(ModelWriter &out) const override;

    // Made once, by whichever thread asks first; null when memory runs out.
    const void *record() const override
    {
        std::call_once(made_, [this] { record_made_ = itp_index_record(index_, record_); });
        return record_made_ ? record_ : nullptr;
    }

    const ItpIndex &index() const { return index_; }

private:
    ItpModel *record_;
    ItpIndex index_;
    mutable std::once_flag made_;
    mutable bool record_made_ = false;
    int corrected_ = 0;
};

void ItpBody::write(ModelWriter &out) const
{
    const ItpIndex &x = index_;
    const std::size_t n = x.point_count > 0 ? static_cast<std::size_t>(x.point_count) : 0;
    // Where each point of the model is stored.
    std::vector<std::uint32_t> stored(n);
    for (std::size_t s = 0; s < x.point_numbers.size(); ++s)
        if (x.point_numbers[s] < n) stored[x.point_numbers[s]] = static_cast<std::uint32_t>(s);
    out.begin_section("PNTS");
    out.i32(x.point_count);
    for (std::size_t j = 0; j < n; ++j) {
        const float *p = x.position(stored[j]);
        for (int k = 0; k < 10; ++k) out.f32(p[k]);
    }
    out.end_section();

    // The cells in their numbering: a corner that is a point by the point's
    // number (the lowest point with the corner's values), else every cell
    // as its values.
    const std::size_t cells = x.cell_count();
    std::vector<std::uint32_t> by_number(cells);
    for (std::size_t s = 0; s < cells; ++s) by_number[x.cell_number(s)] = static_cast<std::uint32_t>(s);
    bool by_point = true;
    for (const ItpIndex::Cell &cell : x.cells)
        for (std::uint32_t j : cell.corners) by_point = by_point && x.point_numbers[j] < n;
    out.begin_section("CELL");
    out.i32(static_cast<std::int32_t>(cells));
    out.u32(by_point ? 0 : 1);
    for (std::uint32_t s : by_number) {
        if (by_point) {
            for (int k = 0; k < 8; ++k) out.i32(static_cast<std::int32_t>(x.point_numbers[x.cells[s].corners[k]]));
            continue;
        }
        GridCell cell;
        itp_index_cell(x, s, cell);
        for (int k = 0; k < 8; ++k) out.f32(cell.mx[k]);
        for (int k = 0; k < 8; ++k) out.f32(cell.my[k]);
        for (int k = 0; k < 8; ++k) out.f32(cell.mz[k]);
        for (int k = 0; k < 8; ++k)
            for (float v : {cell.q[k].w, cell.q[k].x, cell.q[k].y, cell.q[k].z}) out.f32(v);
        for (int k = 0; k < 8; ++k) out.f32(cell.dx[k]);
        for (int k = 0; k < 8; ++k) out.f32(cell.dy[k]);
        for (int k = 0; k < 8; ++k) out.f32(cell.dz[k]);
    }
    out.end_section();

    out.begin_section("INDX");
    out.u32(0);
    out.end_section();
}

std::unique_ptr<ModelBody> read_itp(ModelReader &in, int)
{
    auto body = std::make_unique<ItpBody>();
    ItpModel &m = body->loading();
    in.begin_section("PNTS");
    const std::int32_t count = in.i32();
    // A negative count is kept as built: a model of no points.
    const std::size_t n = count > 0 ? in.count(count, 40, "points") : 0;
    m.count = count;
    if (!itp_allocate_record(&m, n, n)) throw std::bad_alloc();
    for (std::size_t j = 0; j < n; ++j) {
        m.mx[j] = in.f32();
        m.my[j] = in.f32();
        m.mz[j] = in.f32();
        m.q[j].w = in.f32();
        m.q[j].x = in.f32();
        m.q[j].y = in.f32();
        m.q[j].z = in.f32();
        m.dx[j] = in.f32();
        m.dy[j] = in.f32();
        m.dz[j] = in.f32();
    }
    in.end_section();

    in.begin_section("CELL");
    const std::int32_t cells = in.i32();
    const std::uint32_t layout = in.u32();
    if (layout > 1) in.damaged("unknown cell layout " + std::to_string(layout));
    const std::size_t c_count = in.count(cells, layout == 0 ? 32 : sizeof(GridCell), "cells");
    if (c_count > n) in.damaged("more cells than points");
    for (std::size_t c = 0; c < c_count; ++c) {
        if (layout == 0) {
            int corner[8];
            for (int &j : corner) {
                j = in.i32();
                if (j < 0 || static_cast<std::size_t>(j) >= n) in.damaged("a corner names no point");
            }
            itp_append_cell(&m, corner);
        } else {
            GridCell &cell = m.cells[m.cell_count++];
            for (float &v : cell.mx) v = in.f32();
            for (float &v : cell.my) v = in.f32();
            for (float &v : cell.mz) v = in.f32();
            for (Quaternion &q : cell.q) {
                q.w = in.f32();
                q.x = in.f32();
                q.y = in.f32();
                q.z = in.f32();
            }
            for (float &v : cell.dx) v = in.f32();
            for (float &v : cell.dy) v = in.f32();
            for (float &v : cell.dz) v = in.f32();
        }
    }
    in.end_section();

    // Files written before the index was kept end with the cells.
    if (in.more_sections()) {
        in.begin_section("INDX");
        const std::uint32_t stored = in.u32();
        if (stored > 1) in.damaged("unknown index flag " + std::to_string(stored));
        if (stored == 1) itp_skip_index_v1(in, &m);
        in.end_section();
    }
    body->adopt();
    return body;
}

std::unique_ptr<ModelBody> build_itp(const CalibData &data, int, double, int frame)
{
    auto body = std::make_unique<ItpBody>();
    if (!itp_build(&data, &body->loading(), frame)) throw std::bad_alloc();
    body->adopt();
    return body;
}

const char *refuse_itp(int weights)
{
    return weights >= 1 && weights <= 3 ? nullptr
                                        : "the weights type of a grid model is 1 (linear), 2 (quadratic) or 3 "
                                          "(logarithmic)";
}

const char *itp_weights_word(int weights)
{
    static const char *const kWords[3] = {"linear", "quadratic", "logarithmic"};
    return weights >= 1 && weights <= 3 ? kWords[weights - 1] : nullptr;
}

int check_itp(const CalibData *data, const void *record, int, VarnholtFindings *findings)
{
    return varnholt_check_itp(data, static_cast<const ItpModel *>(record), findings);
}

}  // namespace

const ModelKind kItpModelKind = {
    VARNHOLT_MODEL_ITP,
    "ITP",
    "grid interpolation",
    "weights",
    "cells",
    "a position in no cell takes the correction of the cell with the nearest face centre",
    true,
    refuse_itp,
    itp_weights_word,
    build_itp,
    false,
    read_itp,
    check_itp,
};

}  // namespace varnholt

// The grid interpolation model behind the model handle, and its sections of
// a model file:
//   "PNTS"  i32 count, then per point mx my mz, q w x y z, dx dy dz (floats)
//   "CELL"  i32 cell count, u32 layout; layout 0: per cell the eight corner
//           point numbers (i32), corner k's values being point's values;
//           layout 1: per cell the whole GridCell as floats in field order
//   "INDX"  u32 1 and the prepared index's tables (itp_index_file.cpp), or
//           u32 0 when the model had none (itp_prepare then makes it on
//           loading; it depends on the cells alone)
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "itp/itp.h"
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

// The record is taken from the C heap, as the plug-in has always taken it.
class ItpBody : public ModelBody {
public:
    ItpBody() : record_(zeroed<ItpModel>(1)), model_(*record_) {}
    ~ItpBody() override
    {
        itp_release(index_);
        deleteitpmodel(&model_);
        std::free(record_);
    }
    ItpBody(const ItpBody &) = delete;
    ItpBody &operator=(const ItpBody &) = delete;

    ItpModel &model() { return model_; }

    // After the model is complete: the index (none when it cannot be made:
    // the plain search gives the same bits) unless one is given, and the
    // corrected components.
    void prepare(ItpIndex *index = nullptr)
    {
        index_ = index ? index : itp_prepare(&model_);
        CorrectedComponents corrected;
        for (int c = 0; c < model_.cell_count; ++c)
            for (int k = 0; k < 8; ++k) {
                const GridCell &cell = model_.cells[c];
                const float d[3] = {cell.dx[k], cell.dy[k], cell.dz[k]};
                corrected.add(d, cell.q[k]);
            }
        corrected_ = corrected.bits();
    }

    int evaluate(int weights, const float p[6], float out[6]) const override
    {
        const int code = itp_weighting_code(weights);
        if (frame != VARNHOLT_FRAME_SENSOR)
            return index_ ? itp_evaluate_prepared_in(index_, code, frame, p, out)
                          : itp_evaluate_in(&model_, code, frame, p, out);
        if (index_)
            return itp_evaluate_prepared(index_, code, p[0], p[1], p[2], p[3], p[4], p[5], &out[0], &out[1],
                                         &out[2], &out[3], &out[4], &out[5]);
        return itp_evaluate(&model_, code, p[0], p[1], p[2], p[3], p[4], p[5], &out[0], &out[1], &out[2], &out[3],
                            &out[4], &out[5]);
    }

    std::size_t evaluate_batch(int weights, std::size_t n, const float *poses, float *out,
                               int *inside) const override
    {
        if (index_ && frame == VARNHOLT_FRAME_SENSOR)
            return itp_evaluate_batch(index_, itp_weighting_code(weights), n, poses, out, inside);
        std::size_t count = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const float pose[6] = {poses[6 * i], poses[6 * i + 1], poses[6 * i + 2],
                                   poses[6 * i + 3], poses[6 * i + 4], poses[6 * i + 5]};
            const int flag = evaluate(weights, pose, out + 6 * i);
            if (inside) inside[i] = flag;
            count += static_cast<std::size_t>(flag);
        }
        return count;
    }

    void info(VarnholtModelInfo &info) const override
    {
        info.points = model_.count;
        info.elements = model_.cell_count;
        info.hull_faces = 0;
        info.corrected = corrected_;
    }

    void write(ModelWriter &out) const override;
    const void *record() const override { return &model_; }

private:
    ItpModel *record_;
    ItpModel &model_;
    ItpIndex *index_ = nullptr;
    int corrected_ = 0;
};

// Corner k of a cell as the values of one point: equal bits in all ten.
bool same_values(const ItpModel &m, int j, const GridCell &cell, int k)
{
    const float a[10] = {m.mx[j], m.my[j], m.mz[j], m.q[j].w, m.q[j].x, m.q[j].y, m.q[j].z, m.dx[j], m.dy[j], m.dz[j]};
    const float b[10] = {cell.mx[k], cell.my[k], cell.mz[k], cell.q[k].w, cell.q[k].x,
                         cell.q[k].y, cell.q[k].z, cell.dx[k], cell.dy[k], cell.dz[k]};
    return std::memcmp(a, b, sizeof a) == 0;
}

std::uint64_t position_key(float x, float y, float z)
{
    std::uint32_t b[3];
    std::memcpy(&b[0], &x, 4);
    std::memcpy(&b[1], &y, 4);
    std::memcpy(&b[2], &z, 4);
    return (static_cast<std::uint64_t>(b[0]) * 0x9E3779B97F4A7C15ull) ^ (static_cast<std::uint64_t>(b[1]) << 21) ^
           (static_cast<std::uint64_t>(b[2]) * 0xC2B2AE3D27D4EB4Full);
}

// The point of every cell corner, or an empty list when some corner is not
// a copy of any point.
std::vector<std::int32_t> corner_points(const ItpModel &m)
{
    const int n = m.count > 0 ? m.count : 0;
    std::unordered_map<std::uint64_t, std::vector<int>> points;
    points.reserve(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) points[position_key(m.mx[j], m.my[j], m.mz[j])].push_back(j);
    std::vector<std::int32_t> corners(8 * static_cast<std::size_t>(m.cell_count));
    for (int c = 0; c < m.cell_count; ++c)
        for (int k = 0; k < 8; ++k) {
            const GridCell &cell = m.cells[c];
            const auto found = points.find(position_key(cell.mx[k], cell.my[k], cell.mz[k]));
            int point = -1;
            if (found != points.end())
                for (int j : found->second)
                    if (same_values(m, j, cell, k)) {
                        point = j;
                        break;
                    }
            if (point < 0) return {};
            corners[8 * static_cast<std::size_t>(c) + k] = point;
        }
    return corners;
}

void ItpBody::write(ModelWriter &out) const
{
    const ItpModel &m = model_;
    const int n = m.count > 0 ? m.count : 0;
    out.begin_section("PNTS");
    out.i32(m.count);
    for (int j = 0; j < n; ++j) {
        for (float v : {m.mx[j], m.my[j], m.mz[j], m.q[j].w, m.q[j].x, m.q[j].y, m.q[j].z, m.dx[j], m.dy[j], m.dz[j]})
            out.f32(v);
    }
    out.end_section();

    const std::vector<std::int32_t> corners = corner_points(m);
    const bool by_point = m.cell_count == 0 || !corners.empty();
    out.begin_section("CELL");
    out.i32(m.cell_count);
    out.u32(by_point ? 0 : 1);
    if (by_point) {
        for (std::int32_t j : corners) out.i32(j);
    } else {
        for (int c = 0; c < m.cell_count; ++c) {
            const GridCell &cell = m.cells[c];
            for (int k = 0; k < 8; ++k) out.f32(cell.mx[k]);
            for (int k = 0; k < 8; ++k) out.f32(cell.my[k]);
            for (int k = 0; k < 8; ++k) out.f32(cell.mz[k]);
            for (int k = 0; k < 8; ++k)
                for (float v : {cell.q[k].w, cell.q[k].x, cell.q[k].y, cell.q[k].z}) out.f32(v);
            for (int k = 0; k < 8; ++k) out.f32(cell.dx[k]);
            for (int k = 0; k < 8; ++k) out.f32(cell.dy[k]);
            for (int k = 0; k < 8; ++k) out.f32(cell.dz[k]);
        }
    }
    out.end_section();

    out.begin_section("INDX");
    out.u32(index_ ? 1 : 0);
    if (index_) itp_write_index(*index_, out);
    out.end_section();
}

std::unique_ptr<ModelBody> read_itp(ModelReader &in, int)
{
    auto body = std::make_unique<ItpBody>();
    ItpModel &m = body->model();
    in.begin_section("PNTS");
    const std::int32_t count = in.i32();
    // A negative count is kept as built: a model of no points.
    const std::size_t n = count > 0 ? in.count(count, 40, "points") : 0;
    m.count = count;
    m.mx = zeroed<float>(n);
    m.my = zeroed<float>(n);
    m.mz = zeroed<float>(n);
    m.q = zeroed<Quaternion>(n);
    m.dx = zeroed<float>(n);
    m.dy = zeroed<float>(n);
    m.dz = zeroed<float>(n);
    m.cells = zeroed<GridCell>(n);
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
    std::unique_ptr<ItpIndex, void (*)(ItpIndex *)> index(nullptr, itp_release);
    if (in.more_sections()) {
        in.begin_section("INDX");
        const std::uint32_t stored = in.u32();
        if (stored > 1) in.damaged("unknown index flag " + std::to_string(stored));
        if (stored) index.reset(itp_read_index(in, &m));
        in.end_section();
    }
    body->prepare(index.release());
    return body;
}

std::unique_ptr<ModelBody> build_itp(const CalibData &data, int, double, int frame)
{
    auto body = std::make_unique<ItpBody>();
    if (!itp_build(&data, &body->model(), frame)) throw std::bad_alloc();
    body->prepare();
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

// The scattered-data model behind the model handle, and its section of a
// model file:
//   "PNTS"  i32 kept points, then per point its data set index (i32) and
//           mx my mz, q w x y z, dx dy dz (floats)
// The tetrahedralization is not stored: it depends on the kept points alone
// and is made again from them, which gives the model that was built.
#include <algorithm>
#include <cmath>
#include <new>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "model/model_file.h"
#include "model/model_kind.h"
#include "sct/sct.h"

namespace varnholt {

namespace {

class SctBody : public ModelBody {
public:
    explicit SctBody(std::unique_ptr<SctModel> model) : model_(std::move(model))
    {
        CorrectedComponents corrected;
        if (!model_->tetrahedra.empty())
            for (std::size_t i = 0; i < model_->points.size(); ++i) {
                const SctPoints &p = model_->points;
                const float d[3] = {p.dx[i], p.dy[i], p.dz[i]};
                corrected.add(d, p.q[i]);
            }
        corrected_ = corrected.bits();
    }

    int evaluate(int, const float p[6], float out[6]) const override
    {
        return sct_evaluate(model_.get(), p[0], p[1], p[2], p[3], p[4], p[5], &out[0], &out[1], &out[2], &out[3],
                            &out[4], &out[5]);
    }

    std::size_t evaluate_batch(int, std::size_t n, const float *poses, float *out, int *inside) const override
    {
        return sct_evaluate_batch(model_.get(), n, poses, out, inside);
    }

    void info(VarnholtModelInfo &info) const override
    {
        info.points = static_cast<int>(model_->points.size());
        info.elements = static_cast<int>(model_->tetrahedra.size());
        info.hull_faces = static_cast<int>(model_->faces.size());
        info.corrected = corrected_;
    }

    void write(ModelWriter &out) const override
    {
        const SctPoints &p = model_->points;
        out.begin_section("PNTS");
        out.i32(static_cast<std::int32_t>(p.size()));
        for (std::size_t i = 0; i < p.size(); ++i) {
            out.i32(p.source[i]);
            for (float v : {p.mx[i], p.my[i], p.mz[i], p.q[i].w, p.q[i].x, p.q[i].y, p.q[i].z, p.dx[i], p.dy[i],
                            p.dz[i]})
                out.f32(v);
        }
        out.end_section();
    }

    const void *record() const override { return model_.get(); }

private:
    std::unique_ptr<SctModel> model_;
    int corrected_ = 0;
};

// Whether two kept points lie within the corner tolerance of each other on
// every axis, which the build never keeps (sct_repeats' rule).
bool close(const SctPoints &p, std::size_t a, std::size_t b)
{
    const float u[3] = {p.mx[a], p.my[a], p.mz[a]}, v[3] = {p.mx[b], p.my[b], p.mz[b]};
    for (int k = 0; k < 3; ++k) {
        const float d = static_cast<float>(std::fabs(static_cast<double>(u[k]) - static_cast<double>(v[k])));
        if (!(d < 0.01)) return false;
    }
    return true;
}

// What the build guarantees of kept points, tested on points read from a
// file: indices rising, every value finite, no two points within the
// tolerance. The tetrahedralization relies on the last two.
const char *unlike_kept_points(const SctPoints &p)
{
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (i > 0 && p.source[i] <= p.source[i - 1]) return "the points' data set indices do not rise";
        const float values[10] = {p.mx[i], p.my[i], p.mz[i], p.q[i].w, p.q[i].x, p.q[i].y, p.q[i].z, p.dx[i], p.dy[i], p.dz[i]};
        for (float v : values)
            if (!std::isfinite(v)) return "a point holds a value that is not finite";
    }
    // Buckets twice the tolerance wide: two points within it lie in the same
    // or neighbouring buckets on every axis.
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> buckets;
    buckets.reserve(p.size());
    // Far coordinates share the outermost buckets, which only adds candidates.
    auto bucket = [](float v) {
        return static_cast<std::int64_t>(std::clamp(std::floor(static_cast<double>(v) / 0.02), -4e18, 4e18));
    };
    auto key = [](std::int64_t x, std::int64_t y, std::int64_t z) {
        return static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full ^
               static_cast<std::uint64_t>(z) * 0x165667B19E3779F9ull;
    };
    for (std::size_t i = 0; i < p.size(); ++i) {
        const std::int64_t bx = bucket(p.mx[i]), by = bucket(p.my[i]), bz = bucket(p.mz[i]);
        for (int ox = -1; ox <= 1; ++ox)
            for (int oy = -1; oy <= 1; ++oy)
                for (int oz = -1; oz <= 1; ++oz) {
                    const auto found = buckets.find(key(bx + ox, by + oy, bz + oz));
                    if (found == buckets.end()) continue;
                    for (std::size_t j : found->second)
                        if (close(p, i, j)) return "two points lie within the corner tolerance of each other";
                }
        buckets[key(bx, by, bz)].push_back(i);
    }
    return nullptr;
}

std::unique_ptr<ModelBody> read_sct(ModelReader &in, int)
{
    auto model = std::make_unique<SctModel>();
    SctPoints &p = model->points;
    in.begin_section("PNTS");
    const std::size_t n = in.count(in.i32(), 44, "points");
    p.source.resize(n);
    for (auto *v : {&p.mx, &p.my, &p.mz, &p.dx, &p.dy, &p.dz}) v->resize(n);
    p.q.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        p.source[i] = in.i32();
        p.mx[i] = in.f32();
        p.my[i] = in.f32();
        p.mz[i] = in.f32();
        p.q[i].w = in.f32();
        p.q[i].x = in.f32();
        p.q[i].y = in.f32();
        p.q[i].z = in.f32();
        p.dx[i] = in.f32();
        p.dy[i] = in.f32();
        p.dz[i] = in.f32();
    }
    if (const char *why = unlike_kept_points(p)) in.damaged(why);
    in.end_section();
    sct_tetrahedralize(*model);
    return std::make_unique<SctBody>(std::move(model));
}

std::unique_ptr<ModelBody> build_sct(const CalibData &data, int)
{
    auto model = std::make_unique<SctModel>();
    sct_keep_points(&data, model->points);
    sct_tetrahedralize(*model);
    return std::make_unique<SctBody>(std::move(model));
}

const char *refuse_sct(int weighting)
{
    return weighting == 1 ? nullptr : "the weighting of a scattered-data model is 1 (barycentric)";
}

const char *sct_weighting_word(int weighting) { return weighting == 1 ? "barycentric" : nullptr; }

}  // namespace

const ModelKind kSctModelKind = {
    VARNHOLT_MODEL_SCT,
    "SCT",
    "scattered-data interpolation",
    "weighting",
    "tetrahedra",
    "a position outside the hull takes the correction of the nearest point of the hull",
    true,
    refuse_sct,
    sct_weighting_word,
    build_sct,
    read_sct,
};

}  // namespace varnholt

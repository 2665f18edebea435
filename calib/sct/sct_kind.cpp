// The scattered-data model behind the model handle, and its section of a
// model file:
//   "PNTS"  i32 kept points, then per point its data set index (i32) and
//           mx my mz, q w x y z, dx dy dz (floats)
//   "THIN"  the thinning: f64 resolution h (0: none), i32 points merged away
//   "ANCH"  when the thinning merged points: i32 count, then per point before
//           the thinning its mx my mz (floats), the anchors of the walks
// The points are those after the thinning. The tetrahedralization is not
// stored: it depends on the kept points alone and is made again from them,
// which gives the model that was built.
#include <algorithm>
#include <cmath>
#include <new>
#include <cstdint>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/model_file.h"
#include "model/model_kind.h"
#include "sct/sct.h"
#include "sct/sct_triangulation.h"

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
        if (frame != VARNHOLT_FRAME_SENSOR) return sct_correct(*model_, frame, p, out);
        return sct_evaluate(model_.get(), p[0], p[1], p[2], p[3], p[4], p[5], &out[0], &out[1], &out[2], &out[3],
                            &out[4], &out[5]);
    }

    std::size_t evaluate_batch(int, std::size_t n, const float *poses, float *out, int *inside) const override
    {
        if (frame != VARNHOLT_FRAME_SENSOR) return sct_correct_batch(*model_, frame, n, poses, out, inside);
        return sct_evaluate_batch(model_.get(), n, poses, out, inside);
    }

    std::size_t evaluate_batch_threads(int, std::size_t n, const float *poses, float *out, int *inside,
                                       unsigned threads) const override
    {
        return sct_correct_batch(*model_, frame, n, poses, out, inside, threads);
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
        out.begin_section("THIN");
        out.f64(model_->resolution);
        out.i32(model_->merged);
        out.end_section();
        const SctTriangulation *t = model_->triangulation.get();
        if (t && !t->anchors.empty()) {
            out.begin_section("ANCH");
            out.i32(static_cast<std::int32_t>(t->anchors.size()));
            for (const SctTriangulation::Anchor &a : t->anchors)
                for (float v : a.p) out.f32(v);
            out.end_section();
        }
    }

    const void *record() const override { return model_.get(); }

    std::string points_note() const override
    {
        double h = 0;
        int merged = 0;
        if (!sct_describe_thinning(model_.get(), &h, &merged)) return {};
        char side[32];
        std::snprintf(side, sizeof side, "%.6g", h);
        return " (" + std::to_string(merged) + " more merged by the thinning into cubes of side " + side + ")";
    }

private:
    std::unique_ptr<SctModel> model_;
    int corrected_ = 0;
};

// A measured position as a key: equal floats give equal keys (-0 is 0).
std::array<std::uint32_t, 3> position_key(const SctPoints &p, std::size_t i)
{
    std::array<std::uint32_t, 3> key;
    const float v[3] = {p.mx[i] + 0.0f, p.my[i] + 0.0f, p.mz[i] + 0.0f};
    std::memcpy(key.data(), v, sizeof v);
    return key;
}

struct KeyHash {
    std::size_t operator()(const std::array<std::uint32_t, 3> &k) const
    {
        return static_cast<std::size_t>((k[0] * 0x9E3779B97F4A7C15ull) ^ (k[1] * 0xC2B2AE3D27D4EB4Full) ^ k[2]);
    }
};

// What the build guarantees of kept points and the tetrahedralization
// relies on, tested on points read from a file: data set indices rising,
// every value finite, no two points at one position (the build keeps one of
// the points within its repeat tolerance, whatever the scale).
const char *unlike_kept_points(const SctPoints &p)
{
    std::unordered_set<std::array<std::uint32_t, 3>, KeyHash> positions;
    positions.reserve(p.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (i > 0 && p.source[i] <= p.source[i - 1]) return "the points' data set indices do not rise";
        const float values[10] = {p.mx[i], p.my[i], p.mz[i], p.q[i].w, p.q[i].x, p.q[i].y, p.q[i].z, p.dx[i], p.dy[i], p.dz[i]};
        for (float v : values)
            if (!std::isfinite(v)) return "a point holds a value that is not finite";
        if (!positions.insert(position_key(p, i)).second) return "two points lie at one position";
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
    // Files written before the thinning was kept end with the points.
    if (in.more_sections()) {
        in.begin_section("THIN");
        model->resolution = in.f64();
        model->merged = in.i32();
        if (!(model->resolution >= 0) || model->merged < 0) in.damaged("the thinning is out of range");
        in.end_section();
    }
    // The anchors only shorten the walks: files without them (written before
    // them, or of a model that merged nothing) locate the same, more slowly.
    std::vector<float> anchor[3];
    if (in.next_is("ANCH")) {
        in.begin_section("ANCH");
        const std::size_t m = in.count(in.i32(), 12, "anchors");
        for (std::vector<float> &a : anchor) a.resize(m);
        for (std::size_t i = 0; i < m; ++i)
            for (std::vector<float> &a : anchor) {
                a[i] = in.f32();
                if (!std::isfinite(a[i])) in.damaged("an anchor is not finite");
            }
        in.end_section();
    }
    try {
        sct_tetrahedralize(*model);
    } catch (const SctTooManyCells &) {
        throw ModelError(sct_too_many_cells_reason());
    }
    if (!anchor[0].empty())
        sct_prepare_anchors(*model, anchor[0].size(), anchor[0].data(), anchor[1].data(), anchor[2].data());
    return std::make_unique<SctBody>(std::move(model));
}

// The model description's resolution: 0 the default thinning (as sct_initialize), above 0
// the cube side, below 0 none.
std::unique_ptr<ModelBody> build_sct(const CalibData &data, int, double resolution, int frame)
{
    const double h = resolution == 0 ? -1.0 : resolution < 0 ? 0.0
                                                             : resolution;
    auto model = std::make_unique<SctModel>();
    try {
        sct_build(&data, h, *model, frame);  // as sct_initialize_resolution
    } catch (const SctTooManyCells &) {
        throw ModelError(sct_too_many_cells_reason());
    }
    return std::make_unique<SctBody>(std::move(model));
}

const char *refuse_sct(int weighting)
{
    return weighting == 1 ? nullptr : "the weighting of a scattered-data model is 1 (barycentric)";
}

const char *sct_weighting_word(int weighting) { return weighting == 1 ? "barycentric" : nullptr; }

int check_sct(const CalibData *data, const void *record, int, VarnholtFindings *findings)
{
    return varnholt_check_sct(data, static_cast<const SctModel *>(record), findings);
}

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
    true,
    read_sct,
    check_sct,
};

}  // namespace varnholt

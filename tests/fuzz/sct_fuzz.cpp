// Fuzz target of the scattered-data model: bytes decoded as up to 44
// calibration points (on a coarse lattice, where faces, edges, vertices and
// spheres of many points coincide, or as raw floats) and up to 16 poses.
// Checks: the hashed point filter keeps what the plain scan keeps; the fast
// location and face search give the plain scans' corners and weights to the
// bit, for the poses and for every calibration point's own position; a batch
// gives the single calls' bits; the tetrahedra and hull faces are CGAL's
// (where the fuzz build has CGAL); with every input finite and at most 1e6 in
// size no corrected value is a not-a-number.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "reference/sct_reference.h"
#include "sct/sct.h"
#include "varnholt.h"
#if defined(VARNHOLT_FUZZ_CGAL)
#include <algorithm>

#include "cgal_delaunay.h"
#endif

using namespace varnholt;

namespace {

struct Bytes {
    const uint8_t *data;
    size_t size, at = 0;
    uint8_t next() { return at < size ? data[at++] : 0; }
    float raw()
    {
        uint8_t b[4] = {next(), next(), next(), next()};
        float f;
        std::memcpy(&f, b, sizeof f);
        return f;
    }
};

void check_at(bool ok, int line)
{
    if (ok) return;
    std::fprintf(stderr, "sct_fuzz: check on line %d failed\n", line);
    std::abort();
}
#define check(ok) check_at((ok), __LINE__)

bool tame(float v)
{
    return std::isfinite(v) && std::fabs(v) <= 1e6f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Bytes in{data, size};
    const int n = 4 + in.next() % 41;
    const uint8_t mode = in.next();
    const bool raw = (mode & 3) == 3;
    // A value of the lattice (steps of 0.5, a few places), or a raw float.
    auto value = [&](float scale) { return raw ? in.raw() : scale * static_cast<float>(in.next() % 6) * 0.5f; };
    std::vector<float> column[12];
    bool finite = true;
    for (int i = 0; i < n; ++i) {
        float v[12];
        for (int k = 0; k < 3; ++k) v[3 + k] = value(1.0f);                                        // measured
        for (int k = 0; k < 3; ++k) v[k] = v[3 + k] - (raw ? in.raw() : 0.01f * (in.next() % 7));  // true
        for (int k = 6; k < 12; ++k) v[k] = raw ? in.raw() : 0.7f * static_cast<float>(in.next() % 10) - 3.1f;
        for (int k = 0; k < 12; ++k) {
            column[k].push_back(v[k]);
            finite = finite && tame(v[k]);
        }
    }
    CalibData d{};
    d.count = n;
    float **field[12] = {&d.Xt, &d.Yt, &d.Zt, &d.Xm, &d.Ym, &d.Zm, &d.AZt, &d.ELt, &d.RLt, &d.AZm, &d.ELm, &d.RLm};
    for (int k = 0; k < 12; ++k) *field[k] = column[k].data();

    SctPoints fast, plain;
    sct_keep_points(&d, fast);
    sct_keep_points_reference(&d, plain);
    check(fast.source == plain.source);

    SctModel *model = sct_initialize(&d);
    check(model != nullptr);
#if defined(VARNHOLT_FUZZ_CGAL)
    // The same tetrahedra and hull faces as CGAL's on the kept points.
    {
        std::vector<double> xyz;
        for (std::size_t i = 0; i < fast.size(); ++i)
            for (float v : {fast.mx[i], fast.my[i], fast.mz[i]}) xyz.push_back(v);
        const testing_support::Tetrahedralization cgal = testing_support::cgal_tetrahedralization(xyz);
        check(model->tetrahedra == cgal.tetrahedra);
        check(model->faces == cgal.faces);
    }
#endif

    std::vector<float> poses;
    const int queries = in.next() % 17;
    for (int q = 0; q < queries; ++q) {
        for (int k = 0; k < 3; ++k) poses.push_back(raw ? in.raw() : static_cast<float>(in.next() % 15) * 0.25f - 0.75f);
        for (int k = 0; k < 3; ++k) poses.push_back(raw ? in.raw() : 0.5f * static_cast<float>(in.next() % 13) - 3.0f);
    }
    for (int i = 0; i < n; ++i) {
        const float p[6] = {d.Xm[i], d.Ym[i], d.Zm[i], d.AZm[i], d.ELm[i], d.RLm[i]};
        poses.insert(poses.end(), p, p + 6);
    }
    const size_t count = poses.size() / 6;
    std::vector<float> single(poses.size()), batch(poses.size());
    std::vector<int> flags(count), batch_flags(count);
    for (size_t i = 0; i < count; ++i) {
        const float *p = &poses[6 * i];
        SctBlendCorners a, b;
        const int fa = sct_blend_corners(*model, p[0], p[1], p[2], a);
        const int fb = sct_blend_corners_reference(*model, p[0], p[1], p[2], b);
        check(fa == fb && a.count == b.count);
        if (std::getenv("SCT_FUZZ_DEBUG")) {
            std::fprintf(stderr, "pose %.9g %.9g %.9g flag %d/%d count %d\n", p[0], p[1], p[2], fa, fb, a.count);
            for (int k = 0; k < a.count; ++k)
                std::fprintf(stderr, "  %d %.9g | %d %.9g\n", a.corner[k], a.weight[k], b.corner[k], b.weight[k]);
        }
        for (int k = 0; k < a.count; ++k)
            check(a.corner[k] == b.corner[k] && std::memcmp(&a.weight[k], &b.weight[k], sizeof(float)) == 0);
        float *c = &single[6 * i];
        flags[i] = sct_evaluate(model, p[0], p[1], p[2], p[3], p[4], p[5], &c[0], &c[1], &c[2], &c[3], &c[4], &c[5]);
        check(flags[i] == fa);
        bool pose_tame = true;
        for (int k = 0; k < 6; ++k) pose_tame = pose_tame && tame(p[k]);
        if (finite && pose_tame)
            for (int k = 0; k < 6; ++k) check(!std::isnan(c[k]));
    }
    sct_evaluate_batch(model, count, poses.data(), batch.data(), batch_flags.data());
    check(flags == batch_flags);
    check(std::memcmp(single.data(), batch.data(), single.size() * sizeof(float)) == 0);
    sct_release(model);
    return 0;
}

// Bounds on the points a cell's tetrahedron tests can accept.
#include "itp/cell_reach.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnholt {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

float round_down(double v)
{
    float r = static_cast<float>(v);
    if (static_cast<double>(r) > v) r = std::nextafter(r, -kInf);
    return r;
}

float round_up(double v)
{
    float r = static_cast<float>(v);
    if (static_cast<double>(r) < v) r = std::nextafter(r, kInf);
    return r;
}

// What a tetrahedron's test can accept: nothing (D = 0 makes every weight
// infinite or not a number, and the last weight then fails; a non-number
// fails every test), points near its corners' box, or anything (no bound).
enum class Tetrahedron {
    kFlat,
    kBounded,
    kUnbounded
};

// The class of a tetrahedron and, when it is bounded, the margin of its box
// on each axis (see kMinConditioning).
Tetrahedron classify(const float px[4], const float py[4], const float pz[4], double margin[3])
{
    float e[3][3];
    const float D = itp_tetrahedron_edges(px, py, pz, e);
    if (std::isnan(D) || D == 0.0f) return Tetrahedron::kFlat;
    double E = 0.0, axis_E[3] = {0.0, 0.0, 0.0};
    for (const float *edge : e) {
        for (int a = 0; a < 3; ++a) axis_E[a] = std::max(axis_E[a], std::fabs(static_cast<double>(edge[a])));
    }
    for (double v : axis_E) E = std::max(E, v);
    const double size = std::fabs(static_cast<double>(D));
    const double cube = E * E * E;
    if (std::isinf(D) || size < kMinDeterminant || size < kMinConditioning * cube) return Tetrahedron::kUnbounded;
    const double s = std::max(1.0, kFullConditioning * cube / size);
    for (int a = 0; a < 3; ++a) margin[a] = kMarginFactor * s * axis_E[a];
    return Tetrahedron::kBounded;
}

}  // namespace

Reach itp_cell_reach(const GridCell &c, float lo[3], float hi[3])
{
    double vmin[3] = {kInf, kInf, kInf}, vmax[3] = {-kInf, -kInf, -kInf};
    double margin[3] = {0.0, 0.0, 0.0};
    bool bounded = false;
    for (const int *row : kCellTetrahedra) {
        float px[4], py[4], pz[4];
        itp_tetrahedron_corners(c, row, px, py, pz);
        double m[3];
        const Tetrahedron kind = classify(px, py, pz, m);
        if (kind == Tetrahedron::kFlat) continue;
        if (kind == Tetrahedron::kUnbounded) return Reach::kEverywhere;
        bounded = true;
        for (int a = 0; a < 3; ++a) margin[a] = std::max(margin[a], m[a]);
        for (int v = 0; v < 4; ++v) {
            const float p[3] = {px[v], py[v], pz[v]};
            for (int a = 0; a < 3; ++a) {
                vmin[a] = std::min(vmin[a], static_cast<double>(p[a]));
                vmax[a] = std::max(vmax[a], static_cast<double>(p[a]));
            }
        }
    }
    if (!bounded) return Reach::kNothing;
    for (int a = 0; a < 3; ++a) {
        const double m = margin[a] + kBoundSlack * std::max(std::fabs(vmin[a]), std::fabs(vmax[a])) + 1e-30;
        lo[a] = round_down(vmin[a] - m);
        hi[a] = round_up(vmax[a] + m);
        if (!std::isfinite(lo[a]) || !std::isfinite(hi[a])) return Reach::kEverywhere;
    }
    return Reach::kBox;
}

bool itp_cell_excludes_exactly(const GridCell &c, float x, float y, float z)
{
    float lo[3], hi[3];
    switch (itp_cell_reach(c, lo, hi)) {
    case Reach::kNothing: return true;
    case Reach::kEverywhere: return false;
    case Reach::kBox: break;
    }
    return !(x >= lo[0] && y >= lo[1] && z >= lo[2] && x <= hi[0] && y <= hi[1] && z <= hi[2]);
}

}  // namespace varnholt

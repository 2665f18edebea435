// Thinning of the kept points at a resolution h: the points of one cube of
// side h (of the lattice through the origin) merged into one, and the
// default h taken from the data (the rules in varnholt.h).
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "orient/quaternion.h"
#include "sct/sct.h"

namespace varnholt {

namespace {

struct CellKey {
    double i, j, k;
    bool operator==(const CellKey &o) const { return i == o.i && j == o.j && k == o.k; }
};

struct CellHash {
    std::size_t operator()(const CellKey &c) const
    {
        std::uint64_t h = std::hash<double>()(c.i) * 0x9E3779B97F4A7C15ull;
        h ^= std::hash<double>()(c.j) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
        h ^= std::hash<double>()(c.k) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
        return static_cast<std::size_t>(h);
    }
};

CellKey cell_of(const SctPoints &p, std::size_t n, double h)
{
    return {std::floor(static_cast<double>(p.mx[n]) / h), std::floor(static_cast<double>(p.my[n]) / h),
            std::floor(static_cast<double>(p.mz[n]) / h)};
}

// The points of each occupied cube in kept order, the cubes in the order of
// their first points.
std::vector<std::vector<int>> groups_of(const SctPoints &points, double h)
{
    std::unordered_map<CellKey, int, CellHash> index;
    index.reserve(points.size());
    std::vector<std::vector<int>> groups;
    for (std::size_t n = 0; n < points.size(); ++n) {
        const CellKey key = cell_of(points, n, h);
        // A quotient past the largest double would put far-apart points in
        // one cube at infinity: such a point stays alone.
        if (!std::isfinite(key.i) || !std::isfinite(key.j) || !std::isfinite(key.k)) {
            groups.emplace_back(1, static_cast<int>(n));
            continue;
        }
        const auto found = index.emplace(key, static_cast<int>(groups.size()));
        if (found.second) groups.emplace_back();
        groups[static_cast<std::size_t>(found.first->second)].push_back(static_cast<int>(n));
    }
    return groups;
}

float f(double v) { return static_cast<float>(v); }

}  // namespace

double sct_default_resolution(const SctPoints &points)
{
    const std::size_t n = points.size();
    if (n < 4) return 0;
    double lo[3] = {points.mx[0], points.my[0], points.mz[0]}, hi[3] = {lo[0], lo[1], lo[2]};
    for (std::size_t i = 0; i < n; ++i) {
        const double p[3] = {points.mx[i], points.my[i], points.mz[i]};
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::fmin(lo[a], p[a]);
            hi[a] = std::fmax(hi[a], p[a]);
        }
    }
    const double volume = (hi[0] - lo[0]) * (hi[1] - lo[1]) * (hi[2] - lo[2]);
    if (!(volume > 0) || !std::isfinite(volume)) return 0;
    const double d = std::cbrt(volume / static_cast<double>(n));
    if (!(d > 0) || !std::isfinite(d)) return 0;
    // The cubes are counted only until they are too many for a dense set.
    std::unordered_set<CellKey, CellHash> seen;
    seen.reserve(n / kSctDenseShare + 1);
    std::size_t occupied = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const CellKey key = cell_of(points, i, d);
        // As in groups_of, a point whose cube lies at infinity is one alone.
        if (!std::isfinite(key.i) || !std::isfinite(key.j) || !std::isfinite(key.k) || seen.insert(key).second)
            ++occupied;
        if (occupied * kSctDenseShare >= n) return 0;
    }
    return d;
}

int sct_thin_points(SctPoints &points, double h)
{
    if (!(h > 0) || points.size() == 0) return 0;
    const std::vector<std::vector<int>> groups = groups_of(points, h);
    if (groups.size() == points.size()) return 0;
    SctPoints out;
    for (const std::vector<int> &g : groups) {
        const std::size_t first = static_cast<std::size_t>(g[0]);
        out.source.push_back(points.source[first]);
        if (g.size() == 1) {
            out.mx.push_back(points.mx[first]);
            out.my.push_back(points.my[first]);
            out.mz.push_back(points.mz[first]);
            out.q.push_back(points.q[first]);
            out.dx.push_back(points.dx[first]);
            out.dy.push_back(points.dy[first]);
            out.dz.push_back(points.dz[first]);
            continue;
        }
        const double w = f(1.0 / static_cast<double>(g.size()));
        const Quaternion q0 = points.q[first];
        float s[10] = {};
        for (int k : g) {
            const std::size_t i = static_cast<std::size_t>(k);
            Quaternion c = points.q[i];
            const double side = static_cast<double>(c.w) * q0.w + static_cast<double>(c.x) * q0.x +
                                static_cast<double>(c.y) * q0.y + static_cast<double>(c.z) * q0.z;
            if (side < 0) c = {-c.w, -c.x, -c.y, -c.z};
            const float v[10] = {points.mx[i], points.my[i], points.mz[i], points.dx[i], points.dy[i],
                                 points.dz[i], c.w, c.x, c.y, c.z};
            for (int a = 0; a < 10; ++a) s[a] = f(s[a] + w * v[a]);
        }
        out.mx.push_back(s[0]);
        out.my.push_back(s[1]);
        out.mz.push_back(s[2]);
        out.dx.push_back(s[3]);
        out.dy.push_back(s[4]);
        out.dz.push_back(s[5]);
        const Quaternion sum = {s[6], s[7], s[8], s[9]};
        out.q.push_back(sum.w == 0 && sum.x == 0 && sum.y == 0 && sum.z == 0 ? q0 : quat_normalize(sum));
    }
    const int merged = static_cast<int>(points.size() - out.size());
    points = std::move(out);
    return merged;
}

}  // namespace varnholt

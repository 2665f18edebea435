// The face-centre search of the prepared index: the distinct face centres in
// a bucket grid, searched in rings of buckets around the point's own.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "itp/itp_index.h"

namespace varnholt {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Centres per bucket on the average: a grid has about three per cell, so a
// bucket is a little narrower than a cell.
constexpr double kCentresPerBucket = 2.0;

// Of the centres on each axis, this share at either end may lie in a slab of
// its own, so that a few far corners do not widen every bucket.
constexpr double kOutlierShare = 0.01;
constexpr double kOutlierSlabs = 4.0;

using CentreGrid = ItpIndex::CentreGrid;

// A face centre while the grid is built: its coordinates, its cell's number
// and its reference (8 s + face).
struct Centre {
    float c[3];
    std::uint32_t cell;
    std::uint32_t ref;
};

// The slab of axis a that holds v: bound[k] <= v < bound[k + 1], the last
// slab for v at or above its lower bound, the first for v below every bound.
std::int32_t slab(const CentreGrid &g, int a, float v)
{
    const std::vector<float> &b = g.bounds[a];
    const std::int32_t last = g.dims[a] - 1;
    const double guess = std::floor((static_cast<double>(v) - g.origin[a]) * g.scale[a]) + 1.0;
    std::int32_t k = guess >= 0.0 ? (guess <= last ? static_cast<std::int32_t>(guess) : last) : 0;
    while (k > 0 && v < b[static_cast<std::size_t>(k)]) --k;
    while (k < last && v >= b[static_cast<std::size_t>(k) + 1]) ++k;
    return k;
}

// The slabs of one axis over the centres' coordinates c (reordered here):
// the lowest and highest as the outer bounds, and equal slabs of about the
// given side between, except that the few outliers at either end lie in a
// slab of their own when it would be wider than kOutlierSlabs inner ones.
void shape_axis(CentreGrid &g, int a, std::vector<float> &c, double inner_side)
{
    const std::size_t n = c.size();
    const auto skip = static_cast<std::size_t>(static_cast<double>(n) * kOutlierShare);
    std::nth_element(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(skip), c.end());
    float q_lo = c[skip];
    std::nth_element(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(n - 1 - skip), c.end());
    float q_hi = c[n - 1 - skip];
    const float lo = *std::min_element(c.begin(), c.end()), hi = *std::max_element(c.begin(), c.end());
    const bool low_slab = static_cast<double>(q_lo) - lo > kOutlierSlabs * inner_side;
    const bool high_slab = static_cast<double>(hi) - q_hi > kOutlierSlabs * inner_side;
    if (!low_slab) q_lo = lo;
    if (!high_slab) q_hi = hi;
    const double extent = static_cast<double>(q_hi) - q_lo;
    const double inner = extent > 0 ? std::max(1.0, std::ceil(extent / inner_side)) : 1.0;
    const double side = extent > 0 ? extent / inner : 1.0;
    std::vector<float> &b = g.bounds[a];
    b.clear();
    if (low_slab) b.push_back(lo);
    for (double k = 0; k < inner; ++k) b.push_back(std::min(static_cast<float>(q_lo + k * side), q_hi));
    b.push_back(q_hi);
    if (high_slab) b.push_back(hi);
    g.dims[a] = static_cast<std::int32_t>(b.size() - 1);
    g.origin[a] = q_lo;
    g.scale[a] = 1.0 / side;
    if (!low_slab) g.origin[a] += side;  // no low slab: the guess's + 1 is taken back
}

// The number of inner slabs of an axis of extent e at side h.
double slabs(double e, double h) { return e > 0 ? std::max(1.0, std::ceil(e / h)) : 1.0; }

}  // namespace

void itp_index_centres(ItpIndex &index)
{
    CentreGrid &g = index.centres;
    g = CentreGrid{};
    const std::size_t cells = index.cell_count();
    std::vector<Centre> all;
    all.reserve(6 * cells);
    for (std::size_t s = 0; s < cells; ++s) {
        for (int face = 0; face < 6; ++face) {
            Centre e;
            itp_index_face_centre(index, s, face, e.c);
            // A centre with a coordinate that is not finite is at an infinite
            // or undefined distance from every finite point: never nearest.
            if (!(std::isfinite(e.c[0]) && std::isfinite(e.c[1]) && std::isfinite(e.c[2]))) continue;
            e.cell = index.cells[s].number;
            e.ref = static_cast<std::uint32_t>(8 * s + static_cast<std::size_t>(face));
            all.push_back(e);
        }
    }
    if (all.empty()) return;
    // Of equal values (bit for bit) the lowest cell number stands for all.
    auto bits = [](const Centre &e, int a) {
        std::uint32_t u;
        std::memcpy(&u, &e.c[a], 4);
        return u;
    };
    std::sort(all.begin(), all.end(), [&](const Centre &p, const Centre &q) {
        for (int a = 0; a < 3; ++a)
            if (bits(p, a) != bits(q, a)) return bits(p, a) < bits(q, a);
        return p.cell < q.cell;
    });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (kept > 0 && std::memcmp(all[kept - 1].c, all[i].c, sizeof all[i].c) == 0) continue;
        all[kept++] = all[i];
    }
    all.resize(kept);
    // Within a bucket in storage order, so that a search reads the cells
    // forward; the rule on equal distances does not depend on the order.
    std::sort(all.begin(), all.end(), [](const Centre &p, const Centre &q) { return p.ref < q.ref; });

    // The side of the inner slabs: about kCentresPerBucket centres a bucket
    // over the extents that hold all but the outliers.
    double extent[3];
    std::vector<float> c(kept);
    for (int a = 0; a < 3; ++a) {
        for (std::size_t i = 0; i < kept; ++i) c[i] = all[i].c[a];
        const auto skip = static_cast<std::size_t>(static_cast<double>(kept) * kOutlierShare);
        std::nth_element(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(skip), c.end());
        const double q_lo = c[skip];
        std::nth_element(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(kept - 1 - skip), c.end());
        extent[a] = static_cast<double>(c[kept - 1 - skip]) - q_lo;
    }
    const double target = std::max(1.0, static_cast<double>(kept) / kCentresPerBucket);
    double side = std::max({extent[0], extent[1], extent[2]});
    if (side > 0) {
        for (int step = 0; step < 400; ++step) {
            const double next = side * 0.95;
            if (slabs(extent[0], next) * slabs(extent[1], next) * slabs(extent[2], next) > target) break;
            side = next;
        }
    }
    for (int a = 0; a < 3; ++a) {
        for (std::size_t i = 0; i < kept; ++i) c[i] = all[i].c[a];
        shape_axis(g, a, c, side > 0 ? side : 1.0);
    }

    // Counting sort by bucket, keeping the order of equal ones.
    const std::size_t buckets = static_cast<std::size_t>(g.dims[0]) * g.dims[1] * g.dims[2];
    std::vector<std::uint32_t> key(kept);
    g.start.assign(buckets + 1, 0);
    for (std::size_t i = 0; i < kept; ++i) {
        const Centre &e = all[i];
        const std::size_t k = (static_cast<std::size_t>(slab(g, 0, e.c[0])) * g.dims[1] + slab(g, 1, e.c[1])) *
                                  g.dims[2] +
                              slab(g, 2, e.c[2]);
        key[i] = static_cast<std::uint32_t>(k);
        ++g.start[k + 1];
    }
    for (std::size_t b = 0; b < buckets; ++b) g.start[b + 1] += g.start[b];
    g.centres.resize(kept);
    std::vector<std::uint32_t> next(g.start.begin(), g.start.end() - 1);
    for (std::size_t i = 0; i < kept; ++i) g.centres[next[key[i]]++] = all[i].ref;
}

std::size_t itp_index_nearest_cell(const ItpIndex &index, float x, float y, float z)
{
    const CentreGrid &g = index.centres;
    // A non-finite point is at an infinite or undefined distance from every
    // centre, which never beats the start bound: cell 0.
    if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(z)) || g.centres.empty()) return index.cell_zero;
    const float p[3] = {x, y, z};
    // Equal distances go to the lower cell; the start bound itself is never
    // taken. Until a centre is taken best_cell is 0, below which no cell
    // lies, so that a tie with the start bound is not taken either.
    float best = kNearestStart;
    std::uint32_t best_cell = 0;
    std::size_t best_stored = index.cell_zero;
    // A bound admits a bucket whose centres could still be taken.
    auto admits = [&](float bound) { return bound <= best && bound < kNearestStart; };
    const std::vector<float> *b = g.bounds;
    // The squared difference on axis a from the point to the nearest
    // coordinate of slab k; summed over the axes in the order x, y, z and
    // rounded it is itp_face_distance of the bucket's nearest point.
    auto gap = [&](int a, std::int32_t k) {
        const auto u = static_cast<std::size_t>(k);
        const double d = static_cast<double>(std::min(std::max(p[a], b[a][u]), b[a][u + 1])) - p[a];
        return d * d;
    };
    auto bound = [](double gx, double gy, double gz) { return static_cast<float>(gx + gy + gz); };
    std::int32_t own[3];
    double own_gap[3];
    for (int a = 0; a < 3; ++a) {
        own[a] = slab(g, a, p[a]);
        own_gap[a] = gap(a, own[a]);
    }
    const std::size_t dy = static_cast<std::size_t>(g.dims[2]), dx = dy * static_cast<std::size_t>(g.dims[1]);
    auto scan = [&](std::size_t bucket) {
        for (std::uint32_t i = g.start[bucket], end = g.start[bucket + 1]; i < end; ++i) {
            const std::size_t s = g.centres[i] >> 3;
            float c[3];
            itp_index_face_centre(index, s, static_cast<int>(g.centres[i] & 7), c);
            const float d2 = itp_face_distance(c, x, y, z);
            if (d2 < best || (d2 == best && index.cells[s].number < best_cell)) {
                best = d2;
                best_cell = index.cells[s].number;
                best_stored = s;
            }
        }
    };
    // The buckets of the rings r in [r0, r1] around the point's own, each
    // passed over when its bound, or its slab's or row's, cannot win.
    auto rings = [&](std::int32_t r0, std::int32_t r1) {
        const std::int32_t x0 = std::max(own[0] - r1, 0), x1 = std::min(own[0] + r1, g.dims[0] - 1);
        const std::int32_t y0 = std::max(own[1] - r1, 0), y1 = std::min(own[1] + r1, g.dims[1] - 1);
        const std::int32_t z0 = std::max(own[2] - r1, 0), z1 = std::min(own[2] + r1, g.dims[2] - 1);
        for (std::int32_t kx = x0; kx <= x1; ++kx) {
            const double gx = gap(0, kx);
            if (!admits(bound(gx, own_gap[1], own_gap[2]))) continue;
            const std::int32_t rx = std::abs(kx - own[0]);
            for (std::int32_t ky = y0; ky <= y1; ++ky) {
                const double gy = gap(1, ky);
                if (!admits(bound(gx, gy, own_gap[2]))) continue;
                const std::int32_t rxy = std::max(rx, std::abs(ky - own[1]));
                const std::size_t row = static_cast<std::size_t>(kx) * dx + static_cast<std::size_t>(ky) * dy;
                // Outward from the point's slab on both sides: the bounds
                // grow away from it. Only the buckets of rings r0 to r1.
                for (std::int32_t kz = own[2]; kz >= z0; --kz) {
                    if (std::max(rxy, own[2] - kz) < r0) continue;
                    if (!admits(bound(gx, gy, gap(2, kz)))) break;
                    scan(row + static_cast<std::size_t>(kz));
                }
                for (std::int32_t kz = own[2] + 1; kz <= z1; ++kz) {
                    if (std::max(rxy, kz - own[2]) < r0) continue;
                    if (!admits(bound(gx, gy, gap(2, kz)))) break;
                    scan(row + static_cast<std::size_t>(kz));
                }
            }
        }
    };
    // The point's own bucket first, for a bound, then the 26 around it (ring
    // 1), with the gaps of the three slabs about the point's own on each
    // axis at hand; a slab beyond the grid has an infinite gap.
    const auto own_bucket = static_cast<std::ptrdiff_t>(static_cast<std::size_t>(own[0]) * dx +
                                                        static_cast<std::size_t>(own[1]) * dy +
                                                        static_cast<std::size_t>(own[2]));
    scan(static_cast<std::size_t>(own_bucket));
    double near_gap[3][3];
    for (int a = 0; a < 3; ++a) {
        near_gap[a][0] = own[a] > 0 ? gap(a, own[a] - 1) : kInfinity;
        near_gap[a][1] = own_gap[a];
        near_gap[a][2] = own[a] + 1 < g.dims[a] ? gap(a, own[a] + 1) : kInfinity;
    }
    const std::ptrdiff_t step[3] = {static_cast<std::ptrdiff_t>(dx), static_cast<std::ptrdiff_t>(dy), 1};
    for (int i = 0; i < 3; ++i) {
        const double gx = near_gap[0][i];
        if (!admits(bound(gx, own_gap[1], own_gap[2]))) continue;
        for (int j = 0; j < 3; ++j) {
            const double gy = near_gap[1][j];
            if (!admits(bound(gx, gy, own_gap[2]))) continue;
            const std::ptrdiff_t row = own_bucket + (i - 1) * step[0] + (j - 1) * step[1];
            for (int k = 0; k < 3; ++k) {
                if (i == 1 && j == 1 && k == 1) continue;
                if (admits(bound(gx, gy, near_gap[2][k]))) scan(static_cast<std::size_t>(row + k - 1));
            }
        }
    }
    const std::int32_t reach = std::max({g.dims[0], g.dims[1], g.dims[2]});
    for (std::int32_t r = 2; r < reach; ++r) {
        // Every bucket of ring r or beyond lies r slabs or more from the
        // point's own on some axis, and no nearer on the others.
        float ring = kInf;
        for (int a = 0; a < 3; ++a) {
            double q[3] = {own_gap[0], own_gap[1], own_gap[2]};
            if (own[a] - r >= 0) {
                q[a] = gap(a, own[a] - r);
                ring = std::min(ring, bound(q[0], q[1], q[2]));
            }
            if (own[a] + r < g.dims[a]) {
                q[a] = gap(a, own[a] + r);
                ring = std::min(ring, bound(q[0], q[1], q[2]));
            }
        }
        if (!admits(ring)) break;
        rings(r, r);
    }
    // No centre closer than the start bound: the cell numbered 0.
    return best_stored;
}

}  // namespace varnholt

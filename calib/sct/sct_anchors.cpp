// The anchors of a thinned model's walks (sct_triangulation.h): the kept
// points before the thinning, each with a stored cell at it, found by walks
// in kept order, and the lookup of the anchor beside a position.
// Which cell a walk starts from changes no location, so the anchors only
// shorten walks.
#include <algorithm>
#include <cmath>
#include <utility>

#include "sct/sct_triangulation.h"

namespace varnholt {

namespace {

// A Morton code's highest SctTriangulation::kAnchorBits bits (of its 63).
std::uint64_t top_bits(std::uint64_t code) { return code >> (63 - SctTriangulation::kAnchorBits); }

double distance2(const float a[3], const double p[3])
{
    const double dx = a[0] - p[0], dy = a[1] - p[1], dz = a[2] - p[2];
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

void sct_prepare_anchors(SctModel &model, std::size_t n, const float *x, const float *y, const float *z)
{
    if (!model.triangulation || n == 0) return;
    SctTriangulation &t = *model.triangulation;
    double lo[3] = {x[0], y[0], z[0]}, hi[3] = {lo[0], lo[1], lo[2]};
    for (std::size_t i = 0; i < n; ++i) {
        const double p[3] = {x[i], y[i], z[i]};
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    }
    for (int a = 0; a < 3; ++a) {
        t.anchor_lo[a] = lo[a];
        t.anchor_size[a] = hi[a] - lo[a];
    }
    // In kept order each walk starts where the one before ended (inside, or
    // at the hull face it left by), a short way for samples along a path.
    std::vector<std::pair<std::uint64_t, SctTriangulation::Anchor>> found;
    found.reserve(n);
    int start = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double p[3] = {x[i], y[i], z[i]};
        unsigned on = 0;
        int c = sct_walk_stored(t, p, start, &on);
        if (c < 0) continue;
        if (t.infinite(c)) {
            // The finite cell across the hull face: opposite the point at
            // infinity.
            const SctCellSlots &slots = t.cell_slots[static_cast<std::size_t>(c)];
            int k = 0;
            while (k < 3 && slots.v[k] >= 0) ++k;
            c = t.cells[static_cast<std::size_t>(c)].n[k];
        }
        start = c;
        found.push_back({sct_morton(p, t.anchor_lo, t.anchor_size), {{x[i], y[i], z[i]}, c, t.leaf_of(p[0], p[1], p[2])}});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    t.anchor_code.resize(found.size());
    t.anchors.resize(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        t.anchor_code[i] = found[i].first;
        t.anchors[i] = found[i].second;
    }
    const std::size_t buckets = std::size_t{1} << SctTriangulation::kAnchorBits;
    t.anchor_first.assign(buckets + 1, 0);
    for (std::uint64_t code : t.anchor_code) ++t.anchor_first[static_cast<std::size_t>(top_bits(code)) + 1];
    for (std::size_t b = 0; b < buckets; ++b) t.anchor_first[b + 1] += t.anchor_first[b];
}

int SctTriangulation::anchor_start(const double p[3], int leaf) const
{
    if (anchors.empty()) return -1;
    const std::uint64_t code = sct_morton(p, anchor_lo, anchor_size);
    const std::size_t b = static_cast<std::size_t>(top_bits(code));
    const auto begin = anchor_code.begin();
    const std::size_t at = static_cast<std::size_t>(
        std::lower_bound(begin + anchor_first[b], begin + anchor_first[b + 1], code) - begin);
    int best = -1;
    double nearest = 0;
    for (std::size_t i = at == 0 ? 0 : at - 1; i <= at && i < anchors.size(); ++i) {
        const double d = distance2(anchors[i].p, p);
        if (best < 0 || d < nearest) {
            best = static_cast<int>(i);
            nearest = d;
        }
    }
    const Anchor &a = anchors[static_cast<std::size_t>(best)];
    return a.leaf == leaf ? a.cell : -1;
}

}  // namespace varnholt

// Build-time searches of the grid model: spacing from sorted coordinates and
// corner lookup through a hash of the true positions.
#include "itp/point_hash.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace varnholt {

namespace {

float f(double v) { return static_cast<float>(v); }

// A coordinate within this bound is keyed by its bucket; keys then stay far
// inside 64 bits, and the search range of a target (see find) is wider than
// a match by much more than the rounding of its bounds. Beyond it floats lie
// at least 512 apart and a match within the tolerance is equality (on an
// axis where either value is beyond the bound, both are, and equal): such a
// coordinate is keyed by its own value, in a range of keys no bucket has.
constexpr double kHashBound = 4294967296.0;  // 2^32

// The keys of coordinates beyond the bound: kBeyond plus the float's bits
// taken as an ordered integer. Bucket keys stay below 2^40 in magnitude.
constexpr std::int64_t kBeyond = std::int64_t(1) << 62;

bool beyond_bound(double value) { return std::fabs(value) > kHashBound; }

std::int64_t beyond_key(float value)
{
    std::int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // Negative floats in reverse order of their bits: -0 and 0 are not both
    // beyond the bound, so no two equal floats get two keys.
    const std::int64_t ordered = bits >= 0 ? std::int64_t(bits) : std::int64_t(INT32_MIN) - std::int64_t(bits);
    return kBeyond + ordered;
}

// Half-width of a target's search range. A match has each rounded |t - x|
// below 0.01, so the exact difference is below 0.01000001; computing
// t -/+ kReach in double near 2^32 errs by less than 1e-6.
constexpr double kReach = 0.011;

// The floats x that match t on an axis, [low, high]: the rounded difference
// only grows with |t - x|, so they form one range, whose ends are found from
// t -/+ the tolerance a float step or two at a time. t itself matches.
void matching_range(float t, double &low, double &high)
{
    const float down = -std::numeric_limits<float>::infinity(), up = -down;
    float lo = f(static_cast<double>(t) - kCornerTolerance);
    float hi = f(static_cast<double>(t) + kCornerTolerance);
    while (itp_within_tolerance(t, std::nextafter(lo, down))) lo = std::nextafter(lo, down);
    while (!itp_within_tolerance(t, lo)) lo = std::nextafter(lo, up);
    while (itp_within_tolerance(t, std::nextafter(hi, up))) hi = std::nextafter(hi, up);
    while (!itp_within_tolerance(t, hi)) hi = std::nextafter(hi, down);
    low = lo;
    high = hi;
}

std::uint64_t mix(const std::int64_t k[3])
{
    std::uint64_t h = static_cast<std::uint64_t>(k[0]);
    h = h * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(k[1]);
    h = h * 0xC2B2AE3D27D4EB4Full + static_cast<std::uint64_t>(k[2]);
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 31;
    return h;
}

}  // namespace

void itp_grid_spacing_sorted(const CalibData *data, float spacing[3])
{
    // The rounded difference |a - b| only grows with the exact difference, so
    // the smallest non-zero one over all pairs is found among neighbours in
    // sorted order. Non-finite coordinates never give a difference below
    // kNoSpacing (inf - x is inf, inf - inf and NaN - x are NaN) and are left
    // out, which also keeps NaN away from the sort.
    const float *axes[3] = {data->Xt, data->Yt, data->Zt};
    const int n = data->count > 0 ? data->count : 0;
    std::vector<float> values;
    values.reserve(static_cast<std::size_t>(n));
    for (int a = 0; a < 3; ++a) {
        values.clear();
        for (int i = 0; i < n; ++i) {
            if (std::isfinite(axes[a][i])) values.push_back(axes[a][i]);
        }
        std::sort(values.begin(), values.end());
        float s = kNoSpacing;
        for (std::size_t i = 1; i < values.size(); ++i) {
            const float g = f(std::fabs(static_cast<double>(values[i]) - static_cast<double>(values[i - 1])));
            if (g != 0.0f && g < s) s = g;
        }
        spacing[a] = s;
    }
}

ItpPointHash::ItpPointHash(const CalibData *data, const double widths[3]) : data_(data)
{
    for (int a = 0; a < 3; ++a) widths_[a] = std::max(widths[a], kMinBucketWidth);
    const int n = data->count > 0 ? data->count : 0;

    std::vector<std::uint32_t> hashed;
    hashed.reserve(static_cast<std::size_t>(n));
    double low[3] = {0, 0, 0};
    bool any[3] = {false, false, false};
    for (int i = 0; i < n; ++i) {
        const double c[3] = {data->Xt[i], data->Yt[i], data->Zt[i]};
        // A point with a non-finite coordinate matches no target.
        if (!std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2])) continue;
        for (int a = 0; a < 3; ++a) {
            if (beyond_bound(c[a])) continue;
            low[a] = any[a] ? std::min(low[a], c[a]) : c[a];
            any[a] = true;
        }
        hashed.push_back(static_cast<std::uint32_t>(i));
    }
    // Bucket edges half a width off the lowest coordinate: on a grid whose
    // step is the width, every grid line runs through the middle of its
    // buckets and a target's search range stays in one bucket per axis.
    for (int a = 0; a < 3; ++a) origin_[a] = low[a] - widths_[a] / 2;

    struct Entry {
        std::int64_t key[3];
        Point point;
    };
    std::vector<Entry> entries;
    entries.reserve(hashed.size());
    for (std::uint32_t i : hashed) {
        const float c[3] = {data->Xt[i], data->Yt[i], data->Zt[i]};
        entries.push_back({{coordinate_key(0, c[0]), coordinate_key(1, c[1]), coordinate_key(2, c[2])},
                           {{c[0], c[1], c[2]}, i}});
    }
    std::vector<std::uint32_t>().swap(hashed);
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.key[0] != b.key[0]) return a.key[0] < b.key[0];
        if (a.key[1] != b.key[1]) return a.key[1] < b.key[1];
        if (a.key[2] != b.key[2]) return a.key[2] < b.key[2];
        return a.point.index < b.point.index;
    });

    std::size_t distinct = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i == 0 || !std::equal(entries[i].key, entries[i].key + 3, entries[i - 1].key)) ++distinct;
    }
    points_.resize(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) points_[i] = entries[i].point;
    // A crowded bucket (points closer than a bucket apart, by the thousand)
    // is searched as a tree, not point by point.
    for (std::size_t i = 0; i < entries.size();) {
        std::size_t j = i;
        while (j < entries.size() && std::equal(entries[j].key, entries[j].key + 3, entries[i].key)) ++j;
        if (j - i > kTreeBucket) {
            if (nodes_.empty()) nodes_.resize(points_.size());
            build_tree(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), 0);
        }
        i = j;
    }

    // A regular grid fills its box of keys: then a plain table of offsets
    // replaces the hash, and neighbouring keys sit side by side.
    double box = 1.0;
    for (int a = 0; a < 3 && !entries.empty(); ++a) {
        std::int64_t lo = entries[0].key[a], hi = lo;
        for (const Entry &e : entries) {
            lo = std::min(lo, e.key[a]);
            hi = std::max(hi, e.key[a]);
        }
        key_low_[a] = lo;
        key_span_[a] = hi - lo + 1;
        box *= static_cast<double>(key_span_[a]);
    }
    if (!entries.empty() && box <= 2.0 * static_cast<double>(entries.size()) + 64.0) {
        dense_start_.assign(static_cast<std::size_t>(box) + 1, 0);
        for (const Entry &e : entries) {
            const std::size_t at = static_cast<std::size_t>(
                ((e.key[0] - key_low_[0]) * key_span_[1] + (e.key[1] - key_low_[1])) * key_span_[2] +
                (e.key[2] - key_low_[2]));
            ++dense_start_[at + 1];
        }
        for (std::size_t k = 1; k < dense_start_.size(); ++k) dense_start_[k] += dense_start_[k - 1];
        return;
    }

    std::size_t size = 16;
    while (size < 2 * distinct) size *= 2;
    buckets_.assign(size, Bucket{{0, 0, 0}, 0, 0});
    mask_ = size - 1;
    for (std::size_t i = 0; i < entries.size();) {
        std::size_t j = i;
        while (j < entries.size() && std::equal(entries[j].key, entries[j].key + 3, entries[i].key)) ++j;
        std::uint64_t slot = mix(entries[i].key) & mask_;
        while (buckets_[slot].begin != buckets_[slot].end) slot = (slot + 1) & mask_;
        Bucket &b = buckets_[slot];
        std::copy(entries[i].key, entries[i].key + 3, b.key);
        b.begin = static_cast<std::uint32_t>(i);
        b.end = static_cast<std::uint32_t>(j);
        i = j;
    }
}

std::vector<std::uint32_t> ItpPointHash::spatial_order() const
{
    const int n = data_->count > 0 ? data_->count : 0;
    std::vector<std::uint32_t> order;
    order.reserve(static_cast<std::size_t>(n));
    std::vector<bool> seen(static_cast<std::size_t>(n), false);
    for (const Point &p : points_) {
        order.push_back(p.index);
        seen[p.index] = true;
    }
    for (int i = 0; i < n; ++i) {
        if (!seen[static_cast<std::size_t>(i)]) order.push_back(static_cast<std::uint32_t>(i));
    }
    return order;
}

void ItpPointHash::build_tree(std::uint32_t begin, std::uint32_t end, int axis)
{
    if (begin >= end) return;
    const std::uint32_t middle = begin + (end - begin) / 2;
    std::nth_element(points_.begin() + begin, points_.begin() + middle, points_.begin() + end,
                     [axis](const Point &p, const Point &q) {
                         return p.c[axis] < q.c[axis] || (p.c[axis] == q.c[axis] && p.index < q.index);
                     });
    build_tree(begin, middle, (axis + 1) % 3);
    build_tree(middle + 1, end, (axis + 1) % 3);
    Node &node = nodes_[middle];
    const Point &p = points_[middle];
    for (int a = 0; a < 3; ++a) node.low[a] = node.high[a] = p.c[a];
    node.lowest = p.index;
    const std::uint32_t children[2] = {middle > begin ? begin + (middle - begin) / 2 : end,
                                       end > middle + 1 ? middle + 1 + (end - middle - 1) / 2 : end};
    for (std::uint32_t c : children) {
        if (c == end) continue;
        const Node &child = nodes_[c];
        for (int a = 0; a < 3; ++a) {
            node.low[a] = std::min(node.low[a], child.low[a]);
            node.high[a] = std::max(node.high[a], child.high[a]);
        }
        node.lowest = std::min(node.lowest, child.lowest);
    }
}

void ItpPointHash::search_tree(std::uint32_t begin, std::uint32_t end, const float target[3], const Box &match,
                               int &best) const
{
    if (begin >= end) return;
    const std::uint32_t middle = begin + (end - begin) / 2;
    const Node &node = nodes_[middle];
    if (best >= 0 && node.lowest >= static_cast<std::uint32_t>(best)) return;
    bool within = true;
    for (int a = 0; a < 3; ++a) {
        if (node.high[a] < match.low[a] || node.low[a] > match.high[a]) return;
        within = within && node.low[a] >= match.low[a] && node.high[a] <= match.high[a];
    }
    // Every point of the subtree matches: its lowest index is its answer.
    if (within) {
        best = static_cast<int>(node.lowest);
        return;
    }
    const Point &p = points_[middle];
    if ((best < 0 || p.index < static_cast<std::uint32_t>(best)) && itp_within_tolerance(target[0], p.c[0]) &&
        itp_within_tolerance(target[1], p.c[1]) && itp_within_tolerance(target[2], p.c[2]))
        best = static_cast<int>(p.index);
    search_tree(begin, middle, target, match, best);
    search_tree(middle + 1, end, target, match, best);
}

std::int64_t ItpPointHash::coordinate_key(int axis, float value) const
{
    return beyond_bound(value) ? beyond_key(value) : key(axis, value);
}

std::int64_t ItpPointHash::key(int axis, double value) const
{
    // floor((value - origin) / width) never decreases as value grows, so
    // every value between two bounds gets a key between theirs.
    return static_cast<std::int64_t>(std::floor((value - origin_[axis]) / widths_[axis]));
}

void ItpPointHash::lookup(const std::int64_t k[3], std::uint32_t *begin, std::uint32_t *end) const
{
    *begin = *end = 0;
    if (!dense_start_.empty()) {
        std::int64_t offset[3];
        for (int a = 0; a < 3; ++a) {
            offset[a] = k[a] - key_low_[a];
            if (offset[a] < 0 || offset[a] >= key_span_[a]) return;
        }
        const auto at = static_cast<std::size_t>((offset[0] * key_span_[1] + offset[1]) * key_span_[2] + offset[2]);
        *begin = dense_start_[at];
        *end = dense_start_[at + 1];
        return;
    }
    for (std::uint64_t slot = mix(k) & mask_;; slot = (slot + 1) & mask_) {
        const Bucket &b = buckets_[slot];
        if (b.begin == b.end) return;
        if (std::equal(k, k + 3, b.key)) {
            *begin = b.begin;
            *end = b.end;
            return;
        }
    }
}

template <typename Visit>
void ItpPointHash::for_each_bucket(const float target[3], Visit &&visit) const
{
    std::int64_t lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        if (beyond_bound(target[a])) {
            lo[a] = hi[a] = beyond_key(target[a]);
            continue;
        }
        lo[a] = key(a, static_cast<double>(target[a]) - kReach);
        hi[a] = key(a, static_cast<double>(target[a]) + kReach);
    }
    std::int64_t k[3];
    for (k[0] = lo[0]; k[0] <= hi[0]; ++k[0]) {
        for (k[1] = lo[1]; k[1] <= hi[1]; ++k[1]) {
            for (k[2] = lo[2]; k[2] <= hi[2]; ++k[2]) {
                std::uint32_t begin, end;
                lookup(k, &begin, &end);
                visit(begin, end);
            }
        }
    }
}

int ItpPointHash::find(const float target[3]) const
{
    // A non-finite target is at an infinite or undefined distance from every
    // point, so it matches none.
    for (int a = 0; a < 3; ++a) {
        if (!std::isfinite(target[a])) return -1;
    }
    int best = -1;
    // A crowded bucket's tree is searched for the box of the coordinates
    // that match, exactly: a point matches if and only if it lies in it.
    Box match;
    bool crowded = false;
    for_each_bucket(target, [&](std::uint32_t begin, std::uint32_t end) {
        if (end - begin > kTreeBucket) {
            if (!crowded)
                for (int a = 0; a < 3; ++a) matching_range(target[a], match.low[a], match.high[a]);
            crowded = true;
            search_tree(begin, end, target, match, best);
            return;
        }
        // A bucket lists its points by index: its first match is its lowest,
        // and nothing after a better one can win. The copies are the data
        // set's coordinates, so the test is the same.
        for (std::uint32_t e = begin; e < end; ++e) {
            const Point &p = points_[e];
            if (best >= 0 && p.index >= static_cast<std::uint32_t>(best)) break;
            if (itp_within_tolerance(target[0], p.c[0]) && itp_within_tolerance(target[1], p.c[1]) &&
                itp_within_tolerance(target[2], p.c[2])) {
                best = static_cast<int>(p.index);
                break;
            }
        }
    });
    return best;
}

void ItpPointHash::near_points(const float target[3], std::vector<std::uint32_t> &out) const
{
    out.clear();
    for (int a = 0; a < 3; ++a) {
        if (!std::isfinite(target[a])) return;
    }
    for_each_bucket(target, [&](std::uint32_t begin, std::uint32_t end) {
        for (std::uint32_t e = begin; e < end; ++e) out.push_back(points_[e].index);
    });
}

}  // namespace varnholt

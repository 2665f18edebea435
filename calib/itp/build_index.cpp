// Build-time searches of the grid model: spacing from sorted coordinates and
// corner lookup through a hash of the true positions.
#include "itp/build_index.h"

#include <algorithm>
#include <cmath>

namespace {

float f(double v) { return static_cast<float>(v); }

// Points with every coordinate within this bound are hashed; keys then stay
// far inside 64 bits, and the search range of a target (see find) is wider
// than a match by much more than the rounding of its bounds.
constexpr double kHashBound = 4294967296.0;  // 2^32

// Half-width of a target's search range. A match has each rounded |t - x|
// below 0.01, so the exact difference is below 0.01000001; computing
// t -/+ kReach in double near 2^32 errs by less than 1e-6.
constexpr double kReach = 0.011;

std::uint64_t mix(const std::int64_t k[3])
{
    std::uint64_t h = static_cast<std::uint64_t>(k[0]) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(k[1]) * 0xC2B2AE3D27D4EB4Full;
    h ^= static_cast<std::uint64_t>(k[2]) * 0x165667B19E3779F9ull;
    h ^= h >> 31;
    h *= 0xD6E8FEB86659FD93ull;
    h ^= h >> 29;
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

    struct Entry {
        std::int64_t key[3];
        std::uint32_t index;
    };
    std::vector<Entry> entries;
    entries.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double c[3] = {data->Xt[i], data->Yt[i], data->Zt[i]};
        // A point with a non-finite coordinate matches no target.
        if (!std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2])) continue;
        if (std::fabs(c[0]) > kHashBound || std::fabs(c[1]) > kHashBound || std::fabs(c[2]) > kHashBound) {
            outliers_.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        entries.push_back({{key(0, c[0]), key(1, c[1]), key(2, c[2])}, static_cast<std::uint32_t>(i)});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.key[0] != b.key[0]) return a.key[0] < b.key[0];
        if (a.key[1] != b.key[1]) return a.key[1] < b.key[1];
        if (a.key[2] != b.key[2]) return a.key[2] < b.key[2];
        return a.index < b.index;
    });

    std::size_t distinct = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i == 0 || !std::equal(entries[i].key, entries[i].key + 3, entries[i - 1].key)) ++distinct;
    }
    std::size_t size = 16;
    while (size < 2 * distinct) size *= 2;
    buckets_.assign(size, Bucket{{0, 0, 0}, 0, 0});
    mask_ = size - 1;
    order_.resize(entries.size());
    for (std::size_t i = 0; i < entries.size();) {
        std::size_t j = i;
        for (; j < entries.size() && std::equal(entries[j].key, entries[j].key + 3, entries[i].key); ++j) {
            order_[j] = entries[j].index;
        }
        std::uint64_t slot = mix(entries[i].key) & mask_;
        while (buckets_[slot].begin != buckets_[slot].end) slot = (slot + 1) & mask_;
        Bucket &b = buckets_[slot];
        std::copy(entries[i].key, entries[i].key + 3, b.key);
        b.begin = static_cast<std::uint32_t>(i);
        b.end = static_cast<std::uint32_t>(j);
        i = j;
    }
}

std::int64_t ItpPointHash::key(int axis, double value) const
{
    // floor(value / width) never decreases as value grows, so every value
    // between two bounds gets a key between theirs.
    return static_cast<std::int64_t>(std::floor(value / widths_[axis]));
}

const ItpPointHash::Bucket *ItpPointHash::lookup(const std::int64_t k[3]) const
{
    for (std::uint64_t slot = mix(k) & mask_;; slot = (slot + 1) & mask_) {
        const Bucket &b = buckets_[slot];
        if (b.begin == b.end) return nullptr;
        if (std::equal(k, k + 3, b.key)) return &b;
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
    for (std::uint32_t j : outliers_) {
        if (itp_matches_target(data_, static_cast<int>(j), target)) {
            best = static_cast<int>(j);
            break;
        }
    }
    // A target more than one unit beyond the hash bound is out of reach of
    // every hashed point.
    for (int a = 0; a < 3; ++a) {
        if (std::fabs(static_cast<double>(target[a])) > kHashBound + 1.0) return best;
    }
    std::int64_t lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = key(a, static_cast<double>(target[a]) - kReach);
        hi[a] = key(a, static_cast<double>(target[a]) + kReach);
    }
    std::int64_t k[3];
    for (k[0] = lo[0]; k[0] <= hi[0]; ++k[0]) {
        for (k[1] = lo[1]; k[1] <= hi[1]; ++k[1]) {
            for (k[2] = lo[2]; k[2] <= hi[2]; ++k[2]) {
                const Bucket *b = lookup(k);
                if (!b) continue;
                // A bucket lists its points by index: its first match is its
                // lowest, and nothing after a better one can win.
                for (std::uint32_t e = b->begin; e < b->end; ++e) {
                    const int j = static_cast<int>(order_[e]);
                    if (best >= 0 && j >= best) break;
                    if (itp_matches_target(data_, j, target)) {
                        best = j;
                        break;
                    }
                }
            }
        }
    }
    return best;
}

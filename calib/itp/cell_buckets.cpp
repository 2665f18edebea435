// The containment half of the prepared index: every cell's reach box, the
// uniform bucket grid over the boxes, and the search for the first cell that
// contains a point.
#include "itp/itp_index.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "itp/cell_reach.h"

namespace varnholt {

namespace {

// Turns each cell's reach into a box and sorts the boxes into a uniform grid of buckets, so that a
// point is tested against a few candidate cells instead of the whole model. A cell with a bounded
// reach is listed in the buckets its box overlaps; one with no bound, or whose box overlaps too
// many buckets, goes into every_point instead. The search merges the point's bucket with
// every_point in increasing cell index, so both lists must stay sorted. The build must run before
// the search, which reads the grid, the lists and the boxes from the same index.
constexpr float kInf = std::numeric_limits<float>::infinity();

std::int64_t bucket_key(const ItpIndex &index, int axis, float v)
{
    // Monotone in v: a value between two bounds gets a key between theirs.
    const double q = std::floor((static_cast<double>(v) - index.origin[axis]) / index.size[axis]);
    // The negated test also catches a NaN, which would otherwise reach the integer cast. Values
    // past either end are clamped: with origin 0, size 2 and 5 buckets, v = 10 gives q = 5 and key
    // 4.
    if (!(q >= 0.0)) return 0;
    if (q >= static_cast<double>(index.dims[axis])) return index.dims[axis] - 1;
    return static_cast<std::int64_t>(q);
}

std::int64_t bucket_of(const ItpIndex &index, const std::int64_t k[3])
{
    // The last axis varies fastest: with dims 4, 3, 5 the key (1, 2, 3) gives (1 * 3 + 2) * 5 + 3
    // = 28.
    return (k[0] * index.dims[1] + k[1]) * index.dims[2] + k[2];
}

// Also an output: cells refused by the grid are marked in everywhere, which the caller turns into
// every_point.
void build_buckets(ItpIndex &index, const std::vector<std::uint32_t> &boxed, std::vector<bool> &everywhere)
{
    if (boxed.empty()) return;
    const float *box = index.boxes.data();
    for (int a = 0; a < 3; ++a) {
        index.region_lo[a] = kInf;
        index.region_hi[a] = -kInf;
    }
    std::vector<double> extent[3];
    for (auto &e : extent) e.reserve(boxed.size());
    for (std::uint32_t c : boxed) {
        const float *b = box + 6 * static_cast<std::size_t>(c);
        for (int a = 0; a < 3; ++a) {
            index.region_lo[a] = std::min(index.region_lo[a], b[a]);
            index.region_hi[a] = std::max(index.region_hi[a], b[3 + a]);
            extent[a].push_back(static_cast<double>(b[3 + a]) - b[a]);
        }
    }
    // Buckets as wide as the median box, so that a typical box spans two per
    // axis; no more buckets than about twice the boxes.
    double dims[3];
    const double cap = 2.0 * static_cast<double>(boxed.size()) + 1.0;
    for (int a = 0; a < 3; ++a) {
        auto mid = extent[a].begin() + static_cast<std::ptrdiff_t>(extent[a].size() / 2);
        std::nth_element(extent[a].begin(), mid, extent[a].end());
        index.origin[a] = index.region_lo[a];
        // The floor keeps the divisions by size defined when the median box has no width on this
        // axis.
        index.size[a] = std::max(*mid, 1e-30);
    }
    for (;;) {
        double product = 1.0;
        for (int a = 0; a < 3; ++a) {
            const double span = static_cast<double>(index.region_hi[a]) - index.region_lo[a];
            dims[a] = std::min(std::max(1.0, std::ceil(span / index.size[a])), 1e7);
            product *= dims[a];
        }
        if (product <= cap) break;
        // Growing all three sizes by the cube root of the excess brings the product near the cap:
        // 1608 buckets against a cap of 201 is 8 times too many, so sizes grow by 2.02. Rounding
        // up and the clamps can leave it above, hence the loop.
        const double grow = std::cbrt(product / cap) * 1.01;
        for (double &s : index.size) s *= grow;
    }
    for (int a = 0; a < 3; ++a) index.dims[a] = static_cast<std::int64_t>(dims[a]);
    const std::size_t buckets = static_cast<std::size_t>(index.dims[0] * index.dims[1] * index.dims[2]);

    // Two passes in increasing cell order: count, then fill, so that every
    // bucket lists its cells in increasing index.
    std::vector<std::uint32_t> start(buckets + 1, 0);
    // Both passes go through this one walk, so the slots counted are exactly the slots filled. It
    // returns false before any action when the box covers too many buckets.
    auto visit = [&](std::uint32_t c, auto &&action) {
        const float *b = box + 6 * static_cast<std::size_t>(c);
        std::int64_t lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            lo[a] = bucket_key(index, a, b[a]);
            hi[a] = bucket_key(index, a, b[3 + a]);
        }
        if ((hi[0] - lo[0] + 1) * (hi[1] - lo[1] + 1) * (hi[2] - lo[2] + 1) > kMaxBucketsPerCell) return false;
        std::int64_t k[3];
        for (k[0] = lo[0]; k[0] <= hi[0]; ++k[0]) {
            for (k[1] = lo[1]; k[1] <= hi[1]; ++k[1]) {
                for (k[2] = lo[2]; k[2] <= hi[2]; ++k[2]) action(static_cast<std::size_t>(bucket_of(index, k)));
            }
        }
        return true;
    };
    std::size_t refs = 0;
    for (std::uint32_t c : boxed) {
        if (!visit(c, [&](std::size_t b) { ++start[b + 1]; ++refs; })) everywhere[c] = true;
    }
    // Counts were stored one slot late, so the running sum gives each bucket's start: counts 2, 0,
    // 3 become 0, 2, 2, 5.
    for (std::size_t b = 0; b < buckets; ++b) start[b + 1] += start[b];
    index.bucket_cells.resize(refs);
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (std::uint32_t c : boxed) {
        if (everywhere[c]) continue;
        visit(c, [&](std::size_t b) { index.bucket_cells[fill[b]++] = c; });
    }
    index.bucket_start = std::move(start);
}

bool in_box(const float *b, float x, float y, float z)
{
    return x >= b[0] && y >= b[1] && z >= b[2] && x <= b[3] && y <= b[4] && z <= b[5];
}

}  // namespace

void itp_build_cell_buckets(ItpIndex &index)
{
    const ItpModel &model = *index.model;
    const std::size_t cells = model.cell_count > 0 ? static_cast<std::size_t>(model.cell_count) : 0;
    index.boxes.assign(6 * cells, 0.0f);
    std::vector<std::uint32_t> boxed;
    std::vector<bool> everywhere(cells, false);
    for (std::size_t c = 0; c < cells; ++c) {
        float *b = &index.boxes[6 * c];
        switch (itp_cell_reach(model.cells[c], b, b + 3)) {
        case Reach::kNothing:
            // An inverted box, which no point can pass.
            std::fill(b, b + 3, kInf);
            std::fill(b + 3, b + 6, -kInf);
            break;
        case Reach::kEverywhere:
            std::fill(b, b + 3, -kInf);
            std::fill(b + 3, b + 6, kInf);
            everywhere[c] = true;
            break;
        case Reach::kBox:
            boxed.push_back(static_cast<std::uint32_t>(c));
            break;
        }
    }
    build_buckets(index, boxed, everywhere);
    // Runs after build_buckets, which may mark more cells. The ascending scan gives the sorted
    // order the merge relies on.
    for (std::size_t c = 0; c < cells; ++c) {
        if (everywhere[c]) index.every_point.push_back(static_cast<std::uint32_t>(c));
    }
    index.every_point.shrink_to_fit();
}

int itp_index_containing_cell(const ItpIndex &index, float x, float y, float z)
{
    const std::uint32_t *a = nullptr, *a_end = nullptr;
    // A NaN coordinate fails these comparisons, and later in_box, so the result is then -1.
    if (!index.bucket_start.empty() && x >= index.region_lo[0] && x <= index.region_hi[0] &&
        y >= index.region_lo[1] && y <= index.region_hi[1] && z >= index.region_lo[2] && z <= index.region_hi[2]) {
        const std::int64_t k[3] = {bucket_key(index, 0, x), bucket_key(index, 1, y), bucket_key(index, 2, z)};
        const auto b = static_cast<std::size_t>(bucket_of(index, k));
        a = index.bucket_cells.data() + index.bucket_start[b];
        a_end = index.bucket_cells.data() + index.bucket_start[b + 1];
    }
    // The bucket's cells and the cells tested everywhere, merged in
    // increasing index: the first that contains the point is the first of
    // the whole model.
    const std::uint32_t *g = index.every_point.data(), *g_end = g + index.every_point.size();
    while (a != a_end || g != g_end) {
        // No cell is in both lists, so ties cannot occur: bucket cells 2, 7 and every_point 5 are
        // tried as 2, 5, 7.
        const std::uint32_t c = (g == g_end || (a != a_end && *a < *g)) ? *a++ : *g++;
        // The box check comes first because it is far cheaper than the tetrahedron tests.
        if (in_box(&index.boxes[6 * static_cast<std::size_t>(c)], x, y, z) &&
            itp_cell_accepts(index.model->cells[c], &index.determinants[10 * static_cast<std::size_t>(c)], x, y,
                             z)) {
            return static_cast<int>(c);
        }
    }
    return -1;
}

}  // namespace varnholt

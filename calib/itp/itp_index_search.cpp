// The searches of the prepared index: the first cell that contains a point,
// and the cell with the nearest face centre.
#include <algorithm>
#include <cmath>
#include <limits>

#include "itp/itp_index.h"
#include "memory/prefetch.h"

namespace varnholt {

namespace {

// Candidates gathered on the stack; more than this go to the heap.
constexpr std::size_t kFewCandidates = 64;

bool in_box(const ItpIndex::Cell &b, float x, float y, float z)
{
    return x >= b.lo[0] && y >= b.lo[1] && z >= b.lo[2] && x <= b.hi[0] && y <= b.hi[1] && z <= b.hi[2];
}

bool contains(const ItpIndex &index, std::size_t s, float x, float y, float z)
{
    GridCell cell;
    itp_index_positions(index, s, cell);
    return itp_cell_contains(cell, x, y, z) != 0;
}

// For each row of buckets of each level that can hold a box holding the
// point, row(level, first bucket, last bucket); a box lies in the bucket of
// its lowest corner, and so its point in that bucket or the next one up.
template <typename Row>
void level_rows(const ItpIndex &index, float x, float y, float z, Row row)
{
    const float point[3] = {x, y, z};
    for (const ItpIndex::Level &level : index.levels) {
        std::int64_t lo[3], hi[3];
        bool empty = false;
        for (int a = 0; a < 3 && !empty; ++a) {
            const double q = std::floor((static_cast<double>(point[a]) - level.origin[a]) / level.size[a]);
            if (!(q >= 0.0 && q <= static_cast<double>(level.dims[a]))) {
                empty = true;
                break;
            }
            const auto k = static_cast<std::int64_t>(q);
            lo[a] = k > 0 ? k - 1 : 0;
            hi[a] = k < level.dims[a] ? k : level.dims[a] - 1;
        }
        if (empty) continue;
        for (std::int64_t kx = lo[0]; kx <= hi[0]; ++kx) {
            for (std::int64_t ky = lo[1]; ky <= hi[1]; ++ky) {
                const std::int64_t first = (kx * level.dims[1] + ky) * level.dims[2];
                row(level, static_cast<std::size_t>(first + lo[2]), static_cast<std::size_t>(first + hi[2]));
            }
        }
    }
}

// The candidates of the levels: the cells whose box holds the point, as cell
// number (high half) and stored position (low half), in no order.
template <typename Add>
void level_candidates(const ItpIndex &index, float x, float y, float z, Add add)
{
    level_rows(index, x, y, z, [&](const ItpIndex::Level &level, std::size_t first, std::size_t last) {
        for (std::uint32_t s = level.start[first], end = level.start[last + 1]; s < end; ++s) {
            const ItpIndex::Cell &b = index.cells[s];
            if (in_box(b, x, y, z)) add(static_cast<std::uint64_t>(b.number) << 32 | s);
        }
    });
}

// Every cache line of [begin, end).
void prefetch_range(const void *begin, const void *end)
{
    const char *b = static_cast<const char *>(begin), *e = static_cast<const char *>(end);
    for (; b < e; b += 64) prefetch(b);
    prefetch(e - 1);
}

// Tests the candidates in increasing cell number, merged with the cells
// tested everywhere (already in that order); the first that contains the
// point, or -1.
std::ptrdiff_t first_containing(const ItpIndex &index, std::uint64_t *c, std::size_t count, float x, float y,
                                float z)
{
    if (count > 16) {
        std::sort(c, c + count);
    } else {
        for (std::size_t i = 1; i < count; ++i)
            for (std::size_t j = i; j > 0 && c[j] < c[j - 1]; --j) std::swap(c[j], c[j - 1]);
    }
    std::size_t i = 0;
    std::uint32_t g = index.everywhere_begin;
    const std::uint32_t g_end = index.everywhere_end;
    while (i < count || g < g_end) {
        std::size_t s;
        if (g == g_end || (i < count && (c[i] >> 32) < index.cells[g].number)) {
            s = static_cast<std::size_t>(c[i++] & 0xFFFFFFFFu);
        } else {
            s = g++;
        }
        if (contains(index, s, x, y, z)) return static_cast<std::ptrdiff_t>(s);
    }
    return -1;
}

}  // namespace

void itp_index_prefetch(const ItpIndex &index, int stage, float x, float y, float z)
{
    if (stage == 0) {
        level_rows(index, x, y, z, [&](const ItpIndex::Level &level, std::size_t first, std::size_t last) {
            prefetch(&level.start[first]);
            prefetch(&level.start[last + 1]);
        });
    } else if (stage == 1) {
        level_rows(index, x, y, z, [&](const ItpIndex::Level &level, std::size_t first, std::size_t last) {
            const std::uint32_t begin = level.start[first], end = level.start[last + 1];
            if (begin == end) return;
            prefetch_range(index.cells.data() + begin, index.cells.data() + end);
        });
    } else {
        level_rows(index, x, y, z, [&](const ItpIndex::Level &level, std::size_t first, std::size_t last) {
            for (std::uint32_t s = level.start[first], end = level.start[last + 1]; s < end; ++s) {
                if (!in_box(index.cells[s], x, y, z)) continue;
                for (std::uint32_t j : index.cells[s].corners) {
                    prefetch(index.position(j));
                    prefetch(index.position(j) + 9);
                }
            }
        });
    }
}

std::ptrdiff_t itp_index_containing_cell(const ItpIndex &index, float x, float y, float z)
{
    std::uint64_t few[kFewCandidates];
    std::size_t count = 0;
    std::vector<std::uint64_t> many;
    level_candidates(index, x, y, z, [&](std::uint64_t c) {
        if (count < kFewCandidates) {
            few[count++] = c;
            return;
        }
        if (many.empty()) many.assign(few, few + count);
        many.push_back(c);
    });
    if (!many.empty()) return first_containing(index, many.data(), many.size(), x, y, z);
    return first_containing(index, few, count, x, y, z);
}

std::size_t itp_index_nearest_cell(const ItpIndex &index, float x, float y, float z)
{
    // A non-finite point is at an infinite or undefined distance from every
    // centre, which never beats the start bound: cell 0.
    std::uint32_t best_cell = 0;
    std::size_t best_stored = 0;
    bool found = false;
    if (std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && !index.nodes.empty()) {
        float best = kNearestStart;
        // The distance to the nearest point of a node's box bounds the
        // distance of each of its face centres from below, rounding included.
        auto bound = [&](const ItpIndex::Node &n) {
            const float near[3] = {std::min(std::max(x, n.lo[0]), n.hi[0]), std::min(std::max(y, n.lo[1]), n.hi[1]),
                                   std::min(std::max(z, n.lo[2]), n.hi[2])};
            return itp_face_distance(near, x, y, z);
        };
        // Equal distances go to the lower cell; the start bound itself is
        // never taken.
        auto better = [&](float d2, std::uint32_t cell) {
            return d2 < best || (found && d2 == best && cell < best_cell);
        };
        // Depth first, into the child whose box is nearer first; the other
        // waits on the stack and is looked at only if it can still win.
        struct Pending {
            std::uint32_t node, begin, end;
        };
        Pending stack[128];
        int top = 0;
        stack[top++] = {0, 0, static_cast<std::uint32_t>(index.cell_count())};
        while (top > 0) {
            Pending p = stack[--top];
            const ItpIndex::Node *n = &index.nodes[p.node];
            if (!better(bound(*n), n->min_cell)) continue;
            while (n->right != 0) {
                const std::uint32_t mid =
                    p.begin + ((p.end - p.begin) / kLeafCells + 1) / 2 * kLeafCells;
                const Pending left = {p.node + 1, p.begin, mid}, right = {n->right, mid, p.end};
                const float dl = bound(index.nodes[left.node]), dr = bound(index.nodes[right.node]);
                const bool left_first = !(dr < dl);
                const Pending first = left_first ? left : right, second = left_first ? right : left;
                stack[top++] = second;
                p = first;
                n = &index.nodes[p.node];
                if (!better(left_first ? dl : dr, n->min_cell)) {
                    n = nullptr;
                    break;
                }
            }
            if (!n) continue;
            for (std::uint32_t s = p.begin; s < p.end; ++s) {
                GridCell cell;
                itp_index_positions(index, s, cell);
                const float d2 = itp_nearest_face_distance(cell, x, y, z);
                if (better(d2, index.cells[s].number)) {
                    best = d2;
                    best_cell = index.cells[s].number;
                    best_stored = s;
                    found = true;
                }
            }
        }
    }
    // No centre closer than the start bound: the cell numbered 0.
    return found ? best_stored : index.cell_zero;
}

std::size_t itp_index_locate_stored(const ItpIndex &index, float x, float y, float z, int *inside)
{
    const std::ptrdiff_t cell = itp_index_containing_cell(index, x, y, z);
    if (cell >= 0) {
        *inside = 1;
        return static_cast<std::size_t>(cell);
    }
    *inside = 0;
    return itp_index_nearest_cell(index, x, y, z);
}

int itp_index_locate(const ItpIndex &index, float x, float y, float z, int *inside)
{
    return static_cast<int>(index.cells[itp_index_locate_stored(index, x, y, z, inside)].number);
}

}  // namespace varnholt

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

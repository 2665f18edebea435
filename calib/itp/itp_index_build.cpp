// Making the prepared index of a grid model: the points once, the cells as
// corner numbers with their radius and reach box, then the storage order and
// the search tables.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>

#include "itp/cell_reach.h"
#include "itp/itp_index.h"

namespace varnholt {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// Slack of a bucket over the widest box of its level, far above the rounding
// of the bucket keys, so that a box never spans more than two buckets.
constexpr double kBucketSlack = 0x1p-12;

// A level holds boxes up to this many times the median extent on each axis,
// then twice as much per level.
constexpr double kFirstLevel = 2.0;

void point_values(const ItpModel &m, std::size_t j, float v[10])
{
    const float a[10] = {m.mx[j], m.my[j], m.mz[j], m.q[j].w, m.q[j].x, m.q[j].y, m.q[j].z, m.dx[j], m.dy[j], m.dz[j]};
    std::memcpy(v, a, sizeof a);
}

void corner_values(const GridCell &c, int k, float v[10])
{
    const float a[10] = {c.mx[k], c.my[k], c.mz[k], c.q[k].w, c.q[k].x, c.q[k].y, c.q[k].z, c.dx[k], c.dy[k], c.dz[k]};
    std::memcpy(v, a, sizeof a);
}

std::uint64_t position_key(const float v[3])
{
    std::uint32_t b[3];
    std::memcpy(b, v, sizeof b);
    return (static_cast<std::uint64_t>(b[0]) * 0x9E3779B97F4A7C15ull) ^ (static_cast<std::uint64_t>(b[1]) << 21) ^
           (static_cast<std::uint64_t>(b[2]) * 0xC2B2AE3D27D4EB4Full);
}

// The stored points by their ten values' bits: an open-addressing table in
// which equal values are met in the order they were added, so that a
// corner finds the lowest point with its values.
class PointTable {
public:
    explicit PointTable(std::size_t expected)
    {
        std::size_t size = 16;
        while (size < 2 * expected) size *= 2;
        slots_.assign(size, kEmpty);
    }
    // The point with values v, or kEmpty.
    std::uint32_t find(const ItpIndex &index, const float v[10]) const
    {
        for (std::size_t s = slot(v);; s = (s + 1) & (slots_.size() - 1)) {
            const std::uint32_t j = slots_[s];
            if (j == kEmpty || same(index, j, v)) return j;
        }
    }
    void add(const ItpIndex &index, std::uint32_t j)
    {
        if (2 * (used_ + 1) > slots_.size()) grow(index);
        std::size_t s = slot(index.position(j));
        while (slots_[s] != kEmpty) s = (s + 1) & (slots_.size() - 1);
        slots_[s] = j;
        ++used_;
    }
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;

private:
    std::size_t slot(const float v[3]) const
    {
        return static_cast<std::size_t>(position_key(v) >> 20) & (slots_.size() - 1);
    }
    static bool same(const ItpIndex &index, std::uint32_t j, const float v[10])
    {
        return std::memcmp(index.position(j), v, 40) == 0;
    }
    void grow(const ItpIndex &index)
    {
        std::vector<std::uint32_t> old;
        old.swap(slots_);
        slots_.assign(2 * old.size(), kEmpty);
        // Re-added in increasing point number, which keeps the order of
        // equal values.
        std::vector<std::uint32_t> points;
        for (std::uint32_t j : old)
            if (j != kEmpty) points.push_back(j);
        std::sort(points.begin(), points.end());
        used_ = 0;
        for (std::uint32_t j : points) add(index, j);
    }
    std::vector<std::uint32_t> slots_;
    std::size_t used_ = 0;
};

void add_point(ItpIndex &index, const float v[10])
{
    index.points.insert(index.points.end(), v, v + 10);
}

template <typename T>
void permute(std::vector<T> &v, const std::vector<std::uint32_t> &order, std::size_t width)
{
    std::vector<T> out(v.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        std::copy_n(&v[width * order[i]], width, &out[width * i]);
    v.swap(out);
}

double extent(const ItpIndex::Cell &box, int a) { return static_cast<double>(box.hi[a]) - box.lo[a]; }

// The bucket of a box's lowest coordinate on one axis of a level.
std::int64_t low_key(const ItpIndex::Level &level, int a, float v)
{
    const double q = std::floor((static_cast<double>(v) - level.origin[a]) / level.size[a]);
    if (!(q >= 0.0)) return 0;
    if (q >= static_cast<double>(level.dims[a])) return level.dims[a] - 1;
    return static_cast<std::int64_t>(q);
}

// The level's bucket grid over its cells' boxes: buckets as wide as the
// widest box, no more of them than about twice the cells.
void shape_level(ItpIndex::Level &level, const std::vector<ItpIndex::Cell> &boxes,
                 const std::vector<std::uint32_t> &cells)
{
    double lo[3] = {kInf, kInf, kInf}, top[3] = {-kInf, -kInf, -kInf}, widest[3] = {0, 0, 0};
    for (std::uint32_t c : cells) {
        const ItpIndex::Cell &b = boxes[c];
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], static_cast<double>(b.lo[a]));
            top[a] = std::max(top[a], static_cast<double>(b.lo[a]));
            widest[a] = std::max(widest[a], extent(b, a));
        }
    }
    for (int a = 0; a < 3; ++a) {
        level.origin[a] = lo[a];
        level.size[a] = std::max(widest[a] * (1 + kBucketSlack), 1e-30);
    }
    const double cap = 2.0 * static_cast<double>(cells.size()) + 8.0;
    for (;;) {
        double dims[3], product = 1.0;
        for (int a = 0; a < 3; ++a) {
            dims[a] = std::floor((top[a] - lo[a]) / level.size[a]) + 1;
            product *= dims[a];
        }
        if (product <= cap) {
            for (int a = 0; a < 3; ++a) level.dims[a] = static_cast<std::int64_t>(dims[a]);
            return;
        }
        const double grow = std::cbrt(product / cap) * 1.01;
        for (double &s : level.size) s *= grow;
    }
}

}  // namespace

void itp_index_positions(const ItpIndex &index, std::size_t s, GridCell &cell)
{
    const std::uint32_t *k = index.cells[s].corners;
    for (int c = 0; c < 8; ++c) {
        const float *v = index.position(k[c]);
        cell.mx[c] = v[0];
        cell.my[c] = v[1];
        cell.mz[c] = v[2];
    }
}

void itp_index_cell(const ItpIndex &index, std::size_t s, GridCell &cell)
{
    const std::uint32_t *k = index.cells[s].corners;
    for (int c = 0; c < 8; ++c) {
        const float *v = index.position(k[c]);
        cell.mx[c] = v[0];
        cell.my[c] = v[1];
        cell.mz[c] = v[2];
        cell.q[c] = {v[3], v[4], v[5], v[6]};
        cell.dx[c] = v[7];
        cell.dy[c] = v[8];
        cell.dz[c] = v[9];
    }
}

void itp_index_build(ItpIndex &index, const ItpModel &m)
{
    const std::size_t n = m.count > 0 ? static_cast<std::size_t>(m.count) : 0;
    const std::size_t cells = m.cell_count > 0 ? static_cast<std::size_t>(m.cell_count) : 0;
    index.point_count = m.count;
    index.points.reserve(10 * n);
    PointTable table(n);
    for (std::size_t j = 0; j < n; ++j) {
        float v[10];
        point_values(m, j, v);
        add_point(index, v);
    }
    // Added in increasing number: of equal values the lowest is met first.
    for (std::size_t j = 0; j < n; ++j) table.add(index, static_cast<std::uint32_t>(j));
    index.cells.resize(cells);
    for (std::size_t c = 0; c < cells; ++c) {
        const GridCell &cell = m.cells[c];
        for (int k = 0; k < 8; ++k) {
            float v[10];
            corner_values(cell, k, v);
            std::uint32_t j = table.find(index, v);
            if (j == PointTable::kEmpty) {
                j = static_cast<std::uint32_t>(index.stored_points());
                add_point(index, v);
                table.add(index, j);
            }
            index.cells[c].corners[k] = j;
        }
        itp_cell_radius(cell, &index.cells[c].r2, &index.cells[c].r);
        ItpIndex::Cell &b = index.cells[c];
        b.number = static_cast<std::uint32_t>(c);
        switch (itp_cell_reach(cell, b.lo, b.hi)) {
        case Reach::kNothing:
            std::fill(b.lo, b.lo + 3, kInf);
            std::fill(b.hi, b.hi + 3, -kInf);
            break;
        case Reach::kEverywhere:
            std::fill(b.lo, b.lo + 3, -kInf);
            std::fill(b.hi, b.hi + 3, kInf);
            break;
        case Reach::kBox: break;
        }
    }
    index.point_numbers.resize(index.stored_points());
    std::iota(index.point_numbers.begin(), index.point_numbers.end(), 0u);
    itp_index_arrange(index);
}

void itp_index_arrange(ItpIndex &index)
{
    const std::size_t cells = index.cell_count();
    // Kinds of cell: boxed (in a level), tested everywhere, containing nothing.
    std::vector<std::uint32_t> boxed, everywhere, nothing;
    for (std::uint32_t c = 0; c < cells; ++c) {
        const ItpIndex::Cell &b = index.cells[c];
        if (b.lo[0] > b.hi[0]) {
            nothing.push_back(c);
        } else if (std::isinf(b.lo[0]) || std::isinf(b.lo[1]) || std::isinf(b.lo[2]) || std::isinf(b.hi[0]) ||
                   std::isinf(b.hi[1]) || std::isinf(b.hi[2])) {
            everywhere.push_back(c);
        } else {
            boxed.push_back(c);
        }
    }
    // The level of each boxed cell, from its extents against the median's.
    double base[3] = {1, 1, 1};
    if (!boxed.empty()) {
        std::vector<double> e(boxed.size());
        for (int a = 0; a < 3; ++a) {
            for (std::size_t i = 0; i < boxed.size(); ++i) e[i] = extent(index.cells[boxed[i]], a);
            auto mid = e.begin() + static_cast<std::ptrdiff_t>(e.size() / 2);
            std::nth_element(e.begin(), mid, e.end());
            base[a] = std::max(*mid * kFirstLevel, 1e-30);
        }
    }
    std::map<int, std::vector<std::uint32_t>> by_level;
    for (std::uint32_t c : boxed) {
        const ItpIndex::Cell &b = index.cells[c];
        int level = 0;
        for (int a = 0; a < 3; ++a) {
            const double r = extent(b, a) / base[a];
            if (r > 1.0) {
                int e = 0;
                const double m = std::frexp(r, &e);
                level = std::max(level, m == 0.5 ? e - 1 : e);
            }
        }
        by_level[level].push_back(c);
    }
    // Storage order: level by level, bucket by bucket, then the cells tested
    // everywhere and those containing nothing, each run in increasing number.
    std::vector<std::uint32_t> order;
    order.reserve(cells);
    index.levels.clear();
    for (auto &entry : by_level) {
        std::vector<std::uint32_t> &members = entry.second;
        ItpIndex::Level level;
        shape_level(level, index.cells, members);
        const std::size_t buckets = static_cast<std::size_t>(level.dims[0] * level.dims[1] * level.dims[2]);
        std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed;
        keyed.reserve(members.size());
        for (std::uint32_t c : members) {
            const ItpIndex::Cell &b = index.cells[c];
            const std::int64_t k[3] = {low_key(level, 0, b.lo[0]), low_key(level, 1, b.lo[1]),
                                       low_key(level, 2, b.lo[2])};
            const auto bucket = static_cast<std::uint64_t>((k[0] * level.dims[1] + k[1]) * level.dims[2] + k[2]);
            keyed.push_back({bucket, b.number});
        }
        std::vector<std::uint32_t> by_key(members.size());
        std::iota(by_key.begin(), by_key.end(), 0u);
        std::sort(by_key.begin(), by_key.end(), [&](std::uint32_t a, std::uint32_t b) { return keyed[a] < keyed[b]; });
        level.start.assign(buckets + 1, 0);
        for (const auto &k : keyed) ++level.start[k.first + 1];
        const auto first = static_cast<std::uint32_t>(order.size());
        level.start[0] = first;
        for (std::size_t b = 0; b < buckets; ++b) level.start[b + 1] += level.start[b];
        for (std::uint32_t i : by_key) order.push_back(members[i]);
        index.levels.push_back(std::move(level));
    }
    auto by_number = [&](std::uint32_t a, std::uint32_t b) { return index.cells[a].number < index.cells[b].number; };
    std::sort(everywhere.begin(), everywhere.end(), by_number);
    std::sort(nothing.begin(), nothing.end(), by_number);
    index.everywhere_begin = static_cast<std::uint32_t>(order.size());
    order.insert(order.end(), everywhere.begin(), everywhere.end());
    index.everywhere_end = static_cast<std::uint32_t>(order.size());
    order.insert(order.end(), nothing.begin(), nothing.end());

    permute(index.cells, order, 1);
    index.cell_zero = 0;
    for (std::uint32_t s = 0; s < cells; ++s)
        if (index.cells[s].number == 0) index.cell_zero = s;

    // Points in the order the stored cells first name them, then the rest in
    // their order.
    const std::size_t points = index.point_numbers.size();
    std::vector<std::uint32_t> place(points, PointTable::kEmpty), point_order;
    point_order.reserve(points);
    for (ItpIndex::Cell &cell : index.cells) {
        for (std::uint32_t &j : cell.corners) {
            if (place[j] == PointTable::kEmpty) {
                place[j] = static_cast<std::uint32_t>(point_order.size());
                point_order.push_back(j);
            }
            j = place[j];
        }
    }
    for (std::uint32_t j = 0; j < points; ++j)
        if (place[j] == PointTable::kEmpty) point_order.push_back(j);
    permute(index.points, point_order, 10);
    permute(index.point_numbers, point_order, 1);

    itp_index_centres(index);
}

std::size_t itp_index_held_bytes(const ItpIndex &index)
{
    std::size_t bytes = sizeof(ItpIndex) + index.points.capacity() * 4 + index.point_numbers.capacity() * 4 +
                        index.cells.capacity() * sizeof(ItpIndex::Cell) +
                        index.levels.capacity() * sizeof(ItpIndex::Level) +
                        index.centres.start.capacity() * 4 +
                        index.centres.centres.capacity() * 4;
    for (const std::vector<float> &b : index.centres.bounds) bytes += b.capacity() * 4;
    for (const ItpIndex::Level &level : index.levels) bytes += level.start.capacity() * 4;
    return bytes;
}

}  // namespace varnholt

// Finding the tetrahedron of a measured position: the lowest-numbered one
// whose closed volume holds it. A walk over the stored cells finds one
// tetrahedron and the faces of it the point lies on: none (inside it), one
// (on a facet), two (on an edge) or three (on a vertex); all the tetrahedra
// that share that facet, edge or vertex hold it too, and the lowest number
// among them is taken. Which cell the walk starts from, and so which
// containing cell it finds first, changes no result.
//
// The walk is the visibility walk of sct_walk.h. Only reading is done, so
// any number of threads may locate at once.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "memory/prefetch.h"
#include "parallel/parts.h"
#include "parallel/pose_blocks.h"
#include "parallel/pose_order.h"
#include "sct/sct_predicates.h"
#include "sct/sct_triangulation.h"
#include "sct/sct_walk.h"

namespace varnholt {

namespace {

// About one point per lattice box (a walk from the start of a box of two
// runs about half a step longer), at most 64 boxes a side; a box is split
// into eighths while it holds the centres of more than kSplitCells cells,
// at most kSplitDepth times, so that densely meshed parts (points along a
// curve: many thin cells) get starts near every position.
int boxes_per_axis(std::size_t points)
{
    const double b = std::cbrt(static_cast<double>(points));
    return static_cast<int>(std::clamp(std::floor(b), 1.0, 64.0));
}
constexpr int kSplitCells = 24;
constexpr int kSplitDepth = 7;

int box_index(double v, double lo, double step, int boxes)
{
    if (!(step > 0)) return 0;
    const double b = std::floor((v - lo) / step);
    if (!(b >= 0)) return 0;
    if (b >= boxes) return boxes - 1;
    return static_cast<int>(b);
}

}  // namespace

std::uint64_t sct_morton(const double p[3], const double lo[3], const double size[3])
{
    std::uint64_t q[3];
    for (int a = 0; a < 3; ++a) {
        double t = size[a] > 0 ? std::floor((p[a] - lo[a]) / size[a] * 2097152.0) : 0.0;
        if (!(t >= 0)) t = 0;
        if (t > 2097151.0) t = 2097151.0;
        q[a] = static_cast<std::uint64_t>(t);
    }
    std::uint64_t code = 0;
    for (int bit = 20; bit >= 0; --bit)
        for (int a = 0; a < 3; ++a) code = (code << 1) | ((q[a] >> bit) & 1u);
    return code;
}

namespace {

// The stored cells as the walk reads them (sct_walk.h): a cell's corners'
// positions in its own line, widened.
struct StoredCells {
    const SctTriangulation &t;
    std::size_t size() const { return t.cells.size(); }
    bool infinite(int c) const { return t.infinite(c); }
    const int *neighbours(int c) const { return t.cells[static_cast<std::size_t>(c)].n; }
    SctCellSides sides(int c, double q[4][3]) const
    {
        const SctStoredCell &cell = t.cells[static_cast<std::size_t>(c)];
        for (int i = 0; i < 4; ++i)
            for (int a = 0; a < 3; ++a) q[i][a] = cell.p[i][a];
        return {{q[0], q[1], q[2], q[3]}};
    }
};

// The stored cells for a single walk: as a cell's corners are read, its
// neighbours are fetched, so that the next step's cell is on its way while
// the orientations are taken, and its number and slots, which the location
// reads next should the walk end there.
struct FetchingCells : StoredCells {
    const int *neighbours(int c) const
    {
        const std::size_t at = static_cast<std::size_t>(c);
        const int *n = t.cells[at].n;
        for (int k = 0; k < 4; ++k) prefetch(&t.cells[static_cast<std::size_t>(n[k])]);
        prefetch(&t.cell_number[at]);
        prefetch(&t.cell_slots[at]);
        return n;
    }
};

int walk(const SctTriangulation &t, const double p[3], int start, unsigned *on_faces)
{
    return sct_walk_cells(FetchingCells{{t}}, p, start, on_faces);
}

// The lowest tetrahedron number around the edge of corners s and u of
// stored cell c, turning from cell to cell across the faces that hold the
// edge.
int lowest_around_edge(const SctTriangulation &t, int c, int s, int u)
{
    const SctCellSlots &first = t.cell_slots[static_cast<std::size_t>(c)];
    const int vs = first.v[s], vt = first.v[u];
    int across = -1, keep = -1;  // the vertex whose face is crossed next, and the other one off the edge
    for (int k = 0; k < 4; ++k) {
        if (k == s || k == u) continue;
        if (across < 0)
            across = first.v[k];
        else
            keep = first.v[k];
    }
    int best = INT_MAX, cur = c;
    do {
        const int n = t.cell_number[static_cast<std::size_t>(cur)];
        if (n >= 0) best = std::min(best, n);
        const SctCellSlots &cell = t.cell_slots[static_cast<std::size_t>(cur)];
        int next = -1;
        for (int k = 0; k < 4; ++k)
            if (cell.v[k] == across) next = t.cells[static_cast<std::size_t>(cur)].n[k];
        const SctCellSlots &nc = t.cell_slots[static_cast<std::size_t>(next)];
        // Across the face s t keep: the new cell's fourth vertex is crossed
        // from next, after keep.
        int fresh = -1;
        for (int k = 0; k < 4; ++k)
            if (nc.v[k] != vs && nc.v[k] != vt && nc.v[k] != keep) fresh = nc.v[k];
        across = keep;
        keep = fresh;
        cur = next;
    } while (cur != c);
    return best;
}

// The start tree's nodes below node (a box lo + [0, size]) over the cells
// ids[first .. last-1], whose centres lie in it. The lattice's boxes are
// nodes[0 .. roots-1]; the nodes made are appended to added, numbered from
// roots on.
void split(std::vector<SctStartNode> &nodes, std::size_t roots, std::vector<SctStartNode> &added, int node,
           const double lo[3], const double size[3], std::vector<std::uint32_t> &ids, const double *centre,
           std::size_t first, std::size_t last, int depth)
{
    if (last - first <= static_cast<std::size_t>(kSplitCells) || depth >= kSplitDepth) return;
    double mid[3], half[3];
    for (int a = 0; a < 3; ++a) {
        half[a] = size[a] / 2;
        mid[a] = lo[a] + half[a];
    }
    auto octant = [&](std::uint32_t cell) {
        const double *c = &centre[3 * static_cast<std::size_t>(cell)];
        return (c[0] >= mid[0] ? 4 : 0) | (c[1] >= mid[1] ? 2 : 0) | (c[2] >= mid[2] ? 1 : 0);
    };
    std::size_t begin[9] = {};
    for (std::size_t i = first; i < last; ++i) ++begin[octant(ids[i]) + 1];
    begin[0] = first;
    for (int o = 1; o <= 8; ++o) begin[o] += begin[o - 1];
    std::vector<std::uint32_t> sorted(last - first);
    std::size_t at[8];
    for (int o = 0; o < 8; ++o) at[o] = begin[o] - first;
    for (std::size_t i = first; i < last; ++i) sorted[at[octant(ids[i])]++] = ids[i];
    std::copy(sorted.begin(), sorted.end(), ids.begin() + static_cast<std::ptrdiff_t>(first));
    const int child = static_cast<int>(roots + added.size());
    const std::size_t n = static_cast<std::size_t>(node);
    (n < roots ? nodes[n] : added[n - roots]).child = child;
    for (int o = 0; o < 8; ++o) added.push_back({-1, -1});
    for (int o = 0; o < 8; ++o) {
        const double clo[3] = {(o & 4) ? mid[0] : lo[0], (o & 2) ? mid[1] : lo[1], (o & 1) ? mid[2] : lo[2]};
        split(nodes, roots, added, child + o, clo, half, ids, centre, begin[o], begin[o + 1], depth + 1);
    }
}

// Walks to the centre of each leaf below node (a float, as the predicates
// take), from the start of the leaf before: any finite cell is a valid
// start, one near the centre makes walks short.
void fill_starts(SctTriangulation &t, int node, const double lo[3], const double size[3], int &hint)
{
    const int child = t.nodes[static_cast<std::size_t>(node)].child;
    if (child < 0) {
        const double c[3] = {static_cast<float>(lo[0] + size[0] / 2), static_cast<float>(lo[1] + size[1] / 2),
                             static_cast<float>(lo[2] + size[2] / 2)};
        unsigned on = 0;
        const int found = walk(t, c, hint, &on);
        if (!t.infinite(found)) hint = found;
        t.nodes[static_cast<std::size_t>(node)].start = hint;
        return;
    }
    const double half[3] = {size[0] / 2, size[1] / 2, size[2] / 2};
    for (int o = 0; o < 8; ++o) {
        const double clo[3] = {(o & 4) ? lo[0] + half[0] : lo[0], (o & 2) ? lo[1] + half[1] : lo[1],
                               (o & 1) ? lo[2] + half[2] : lo[2]};
        fill_starts(t, child + o, clo, half, hint);
    }
    t.nodes[static_cast<std::size_t>(node)].start = t.nodes[static_cast<std::size_t>(child)].start;
}

// Numbers the leaves below node in octant order from next on.
void rank_leaves(SctTriangulation &t, int node, int &next)
{
    const int child = t.nodes[static_cast<std::size_t>(node)].child;
    if (child < 0) {
        t.leaf_rank[static_cast<std::size_t>(node)] = next++;
        return;
    }
    for (int o = 0; o < 8; ++o) rank_leaves(t, child + o, next);
}

// The Morton code of a lattice box (i, j, k), below 64 a side.
std::uint32_t box_code(int i, int j, int k)
{
    std::uint32_t code = 0;
    for (int bit = 5; bit >= 0; --bit)
        code = (code << 3) | ((static_cast<std::uint32_t>(i) >> bit & 1u) << 2) |
               ((static_cast<std::uint32_t>(j) >> bit & 1u) << 1) | (static_cast<std::uint32_t>(k) >> bit & 1u);
    return code;
}

}  // namespace

std::size_t SctTriangulation::box_of(double x, double y, double z) const
{
    const int i = box_index(x, lo[0], step[0], boxes), j = box_index(y, lo[1], step[1], boxes),
              k = box_index(z, lo[2], step[2], boxes);
    return (static_cast<std::size_t>(i) * boxes + j) * boxes + k;
}

int SctTriangulation::leaf_of(double x, double y, double z) const
{
    const int i = box_index(x, lo[0], step[0], boxes), j = box_index(y, lo[1], step[1], boxes),
              k = box_index(z, lo[2], step[2], boxes);
    int node = (i * boxes + j) * boxes + k;
    double b[3] = {lo[0] + i * step[0], lo[1] + j * step[1], lo[2] + k * step[2]};
    double size[3] = {step[0], step[1], step[2]};
    const double p[3] = {x, y, z};
    while (nodes[static_cast<std::size_t>(node)].child >= 0) {
        int o = 0;
        for (int a = 0; a < 3; ++a) {
            size[a] /= 2;
            const double mid = b[a] + size[a];
            if (p[a] >= mid) {
                o |= 4 >> a;
                b[a] = mid;
            }
        }
        node = nodes[static_cast<std::size_t>(node)].child + o;
    }
    return node;
}

void sct_prepare_points(const SctPoints &points, SctTriangulation &t)
{
    const std::size_t n = points.size();
    double lo[3] = {points.mx[0], points.my[0], points.mz[0]}, hi[3] = {lo[0], lo[1], lo[2]};
    for (std::size_t i = 0; i < n; ++i) {
        const double p[3] = {points.mx[i], points.my[i], points.mz[i]};
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    }
    const double extent[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};

    // Slots: the points along the Morton curve, ties by point number.
    std::vector<std::pair<std::uint64_t, int>> keyed(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double p[3] = {points.mx[i], points.my[i], points.mz[i]};
        keyed[i] = {sct_morton(p, lo, extent), static_cast<int>(i)};
    }
    std::sort(keyed.begin(), keyed.end());
    t.slot.assign(n, 0);
    t.corner.resize(n);
    for (std::size_t s = 0; s < n; ++s) {
        const std::size_t i = static_cast<std::size_t>(keyed[s].second);
        t.slot[i] = static_cast<int>(s);
        t.corner[s] = {{points.mx[i], points.my[i], points.mz[i]},
                       {points.dx[i], points.dy[i], points.dz[i]},
                       points.q[i],
                       static_cast<int>(i)};
    }

    t.boxes = boxes_per_axis(n);
    for (int a = 0; a < 3; ++a) {
        t.lo[a] = lo[a];
        t.step[a] = extent[a] / t.boxes;
    }
}

void sct_order_cells(SctTriangulation &t, unsigned threads, SctStoredOrder &order)
{
    const std::vector<SctCell> &built = t.mesh.cells;
    const std::size_t n = t.slot.size(), cells = built.size();
    // Finite groups 0 .. n-1, then the infinite ones.
    const auto group = [&](std::size_t c) {
        const SctCell &cell = built[c];
        int s = INT_MAX;
        for (int k = 0; k < 4; ++k)
            if (cell.v[k] >= 0) s = std::min(s, t.slot[static_cast<std::size_t>(cell.v[k])]);
        return static_cast<std::uint32_t>((cell.infinite() ? n : 0) + static_cast<std::size_t>(s));
    };
    if (!order_by_key(cells, static_cast<std::uint32_t>(2 * n), threads, group, order.built)) throw std::bad_alloc();
    order.stored.resize(cells);
    const std::size_t parts = std::max(1u, threads);
    run_each(parts, threads, [&](std::size_t k) {
        for (std::size_t s = part_begin(cells, parts, k), end = part_begin(cells, parts, k + 1); s < end; ++s)
            order.stored[order.built[s]] = static_cast<int>(s);
    });
    order.finite = static_cast<std::size_t>(
        std::partition_point(order.built.begin(), order.built.end(), [&](std::uint32_t c) { return !built[c].infinite(); }) -
        order.built.begin());
    t.finite = order.finite;
    t.cells.resize(cells);
    t.cell_slots.resize(cells);
    t.cell_number.resize(cells);
    t.cell_of.resize(order.finite);
}

void sct_store_cells(SctTriangulation &t, const SctPoints &points, const SctStoredOrder &order, std::size_t first,
                     std::size_t last, double *centre, std::uint32_t *box)
{
    const std::vector<SctCell> &built = t.mesh.cells;
    for (std::size_t at = first; at < last; ++at) {
        // The build cells are read out of order: those a few places on are
        // fetched meanwhile.
        if (at + kSctReadAhead < last) prefetch(&built[order.built[at + kSctReadAhead]]);
        const std::size_t c = order.built[at];
        const SctCell &b = built[c];
        SctStoredCell &s = t.cells[at];
        SctCellSlots &v = t.cell_slots[at];
        for (int k = 0; k < 4; ++k) {
            const int point = b.v[k];
            v.v[k] = point < 0 ? -1 : t.slot[static_cast<std::size_t>(point)];
            s.n[k] = order.stored[static_cast<std::size_t>(b.n[k])];
            const std::size_t i = static_cast<std::size_t>(point < 0 ? 0 : point);
            s.p[k][0] = point < 0 ? 0.0f : points.mx[i];
            s.p[k][1] = point < 0 ? 0.0f : points.my[i];
            s.p[k][2] = point < 0 ? 0.0f : points.mz[i];
        }
        const int number = t.number[c];
        t.cell_number[at] = number;
        if (number < 0) continue;
        t.cell_of[static_cast<std::size_t>(number)] = static_cast<int>(at);
        double *m = &centre[3 * at], q[4][3];
        StoredCells{t}.sides(static_cast<int>(at), q);
        for (int a = 0; a < 3; ++a) m[a] = (q[0][a] + q[1][a] + q[2][a] + q[3][a]) / 4;
        box[at] = static_cast<std::uint32_t>(t.box_of(m[0], m[1], m[2]));
    }
}

void sct_build_starts(SctTriangulation &t, const double *centre, const std::uint32_t *box, unsigned threads)
{
    const int b = t.boxes;
    const std::size_t roots = static_cast<std::size_t>(b) * b * b;
    t.nodes.assign(roots, {-1, -1});
    // The finite cells by the box of their centre, in stored order within
    // a box.
    std::vector<std::uint32_t> ids;
    if (!order_by_key(
            t.finite, static_cast<std::uint32_t>(roots), threads, [&](std::size_t c) { return box[c]; },
            ids))
        throw std::bad_alloc();
    std::vector<std::size_t> in_box(roots + 1, 0);
    for (std::size_t c = 0; c < t.finite; ++c) ++in_box[box[c] + 1];
    for (std::size_t r = 1; r <= roots; ++r) in_box[r] += in_box[r - 1];
    const auto root = [&](int i, int j, int k) { return (static_cast<std::size_t>(i) * b + j) * b + k; };
    const auto corner = [&](int i, int j, int k, double blo[3]) {
        blo[0] = t.lo[0] + i * t.step[0];
        blo[1] = t.lo[1] + j * t.step[1];
        blo[2] = t.lo[2] + k * t.step[2];
    };

    // The boxes are split plane by plane (of one first index) at once; the
    // nodes are numbered as one pass over the boxes in order would number
    // them: each plane's after those of the planes before it.
    const std::size_t planes = static_cast<std::size_t>(b);
    std::vector<std::vector<SctStartNode>> added(planes);
    run_parts(planes, threads, [&](std::size_t i) {
        for (int j = 0; j < b; ++j)
            for (int k = 0; k < b; ++k) {
                const std::size_t r = root(static_cast<int>(i), j, k);
                double blo[3];
                corner(static_cast<int>(i), j, k, blo);
                split(t.nodes, roots, added[i], static_cast<int>(r), blo, t.step, ids, centre, in_box[r],
                      in_box[r + 1], 0);
            }
    });
    {
        std::size_t total = roots;
        for (const std::vector<SctStartNode> &a : added) total += a.size();
        t.nodes.reserve(total);
    }
    for (std::size_t i = 0; i < planes; ++i) {
        const int shift = static_cast<int>(t.nodes.size() - roots);
        for (int j = 0; j < b; ++j)
            for (int k = 0; k < b; ++k) {
                SctStartNode &r = t.nodes[root(static_cast<int>(i), j, k)];
                if (r.child >= 0) r.child += shift;
            }
        for (SctStartNode node : added[i]) {
            if (node.child >= 0) node.child += shift;
            t.nodes.push_back(node);
        }
        std::vector<SctStartNode>().swap(added[i]);
    }

    // Each box's walks start from the box before it in its row, the first
    // box of a row from the first of the row before, the first box of a
    // plane from the first of the plane before: the first boxes of the
    // planes are walked to in turn, then the planes at once.
    std::vector<int> plane_hint(planes, 0);
    for (int i = 0, hint = 0; i + 1 < b; ++i) {
        double blo[3];
        corner(i, 0, 0, blo);
        int h = hint;
        fill_starts(t, static_cast<int>(root(i, 0, 0)), blo, t.step, h);
        hint = t.nodes[root(i, 0, 0)].start;
        plane_hint[static_cast<std::size_t>(i + 1)] = hint;
    }
    run_parts(planes, threads, [&](std::size_t plane) {
        const int i = static_cast<int>(plane);
        int hint = 0, row_hint = 0;
        for (int j = 0; j < b; ++j)
            for (int k = 0; k < b; ++k) {
                if (k == 0) hint = j == 0 ? plane_hint[plane] : row_hint;
                double blo[3];
                corner(i, j, k, blo);
                fill_starts(t, static_cast<int>(root(i, j, k)), blo, t.step, hint);
                if (k == 0) row_hint = t.nodes[root(i, j, 0)].start;
            }
    });

    std::vector<std::pair<std::uint32_t, int>> by_code;
    by_code.reserve(roots);
    for (int i = 0; i < b; ++i)
        for (int j = 0; j < b; ++j)
            for (int k = 0; k < b; ++k) by_code.emplace_back(box_code(i, j, k), (i * b + j) * b + k);
    std::sort(by_code.begin(), by_code.end());
    t.leaf_rank.assign(t.nodes.size(), 0);
    int next = 0;
    for (const auto &root : by_code) rank_leaves(t, root.second, next);
}

namespace {

// The location of a walk's end: c a finite cell holding the point, with
// the faces it lies on as bits of on, or the infinite cell of the hull
// face it lies beyond, or -1.
SctLocation resolve(const SctModel &model, int c, unsigned on)
{
    const SctTriangulation &t = *model.triangulation;
    SctLocation out;
    if (c < 0) return out;
    const int number = t.cell_number[static_cast<std::size_t>(c)];
    if (number < 0) {
        out.face = -2 - number;
        return out;
    }
    int zero[4], n = 0, off = 0;
    for (int k = 0; k < 4; ++k) {
        if (on & (1u << k))
            zero[n++] = k;
        else
            off = k;
    }
    int best = number;
    switch (n) {
    case 0:
        break;
    case 1: {
        const int other = t.cell_number[static_cast<std::size_t>(t.cells[static_cast<std::size_t>(c)].n[zero[0]])];
        if (other >= 0) best = std::min(best, other);
        break;
    }
    case 2: {
        // On the two faces opposite zero[0] and zero[1]: on the edge of the
        // other two corners.
        int e[2], m = 0;
        for (int k = 0; k < 4; ++k)
            if (k != zero[0] && k != zero[1]) e[m++] = k;
        best = lowest_around_edge(t, c, e[0], e[1]);
        break;
    }
    default: {
        const int slot = t.cell_slots[static_cast<std::size_t>(c)].v[off];
        best = model.first_tetrahedron[static_cast<std::size_t>(t.corner[static_cast<std::size_t>(slot)].point)];
        break;
    }
    }
    out.tetrahedron = best;
    out.cell = best == number ? c : t.cell_of[static_cast<std::size_t>(best)];
    return out;
}

// The lines of a stored point's values (a point may straddle two).
inline void prefetch_corner(const SctTriangulation &t, int slot)
{
    const char *at = reinterpret_cast<const char *>(&t.corner[static_cast<std::size_t>(slot)]);
    prefetch(at);
    prefetch(at + sizeof(SctCorner) - 1);
}

}  // namespace

int sct_walk_stored(const SctTriangulation &t, const double p[3], int start, unsigned *on_faces)
{
    return walk(t, p, start, on_faces);
}

SctLocation sct_locate_from(const SctModel &model, const double p[3], int start)
{
    unsigned on = 0;
    const int c = walk(*model.triangulation, p, start, &on);
    return resolve(model, c, on);
}

void SctLocator::locate(std::size_t n, const SctWalkTask *task, SctLocation *out)
{
    const SctTriangulation &t = *model_.triangulation;
    // A walk under way: its task, cell, the cell it came from, its turn and
    // steps; once ended (ended), the faces its point lies on.
    struct Walk {
        std::size_t task;
        int cell, previous;
        unsigned turn, on;
        std::size_t steps;
        bool ended;
    };
    Walk walks[kLanes];
    bool busy[kLanes] = {};
    // Each lane takes a run of consecutive tasks, so that in a stream of
    // positions each walk but a run's first starts from the cell of the
    // position before it.
    std::size_t next[kLanes], end[kLanes];
    for (int l = 0; l < kLanes; ++l) {
        next[l] = n * static_cast<std::size_t>(l) / kLanes;
        end[l] = n * static_cast<std::size_t>(l + 1) / kLanes;
    }
    int under_way = 0;
    auto begin = [&](int l) {
        busy[l] = next[l] < end[l];
        if (!busy[l]) return;
        const SctWalkTask &w = task[next[l]];
        // The start of a leaf lies about a quarter of a box from the
        // leaf's positions along each axis, or nearer in split boxes.
        const double *last = at_[l];
        const bool near = cell_[l] >= 0 && std::fabs(w.p[0] - last[0]) <= 0.25 * t.step[0] &&
                          std::fabs(w.p[1] - last[1]) <= 0.25 * t.step[1] &&
                          std::fabs(w.p[2] - last[2]) <= 0.25 * t.step[2];
        int start = t.anchor_start(w.p, w.leaf);
        if (start < 0) start = near ? cell_[l] : t.nodes[static_cast<std::size_t>(w.leaf)].start;
        walks[l] = {next[l]++, start, -1, 0, 0, 0, false};
        prefetch(&t.cells[static_cast<std::size_t>(start)]);
        ++under_way;
    };
    for (int l = 0; l < kLanes; ++l) begin(l);
    const std::size_t limit = t.cells.size();
    while (under_way > 0) {
        for (int l = 0; l < kLanes; ++l) {
            if (!busy[l]) continue;
            Walk &w = walks[l];
            const double *p = task[w.task].p;
            if (w.ended) {
                // The cell's number and slots have been fetched meanwhile;
                // the blend reads its corners' values next.
                const SctLocation at = resolve(model_, w.cell, w.on);
                out[w.task] = at;
                if (at.cell >= 0) {
                    cell_[l] = at.cell;
                    for (int a = 0; a < 3; ++a) at_[l][a] = p[a];
                    for (int s : t.cell_slots[static_cast<std::size_t>(at.cell)].v) prefetch_corner(t, s);
                }
                --under_way;
                begin(l);
                continue;
            }
            unsigned on = 0;
            const int to = sct_walk_step(StoredCells{t}, w.cell, p, w.previous, w.turn, &on);
            if (to < 0) {
                w.on = on;
                w.ended = true;
            } else if (t.infinite(to)) {
                w.cell = to;
                w.ended = true;
            } else if (++w.steps > limit) {
                w.cell = sct_scan_cells(StoredCells{t}, p, &w.on);
                w.ended = true;
            } else {
                w.previous = w.cell;
                w.cell = to;
                ++w.turn;
                prefetch(&t.cells[static_cast<std::size_t>(to)]);
                continue;
            }
            if (w.cell >= 0) {
                prefetch(&t.cell_number[static_cast<std::size_t>(w.cell)]);
                prefetch(&t.cell_slots[static_cast<std::size_t>(w.cell)]);
            }
        }
    }
}

int sct_locate(const SctModel &model, float x, float y, float z)
{
    // Beyond the points' bounding box no tetrahedron can hold the point.
    if (x < model.lo[0] || x > model.hi[0] || y < model.lo[1] || y > model.hi[1] || z < model.lo[2] ||
        z > model.hi[2])
        return -1;
    const SctTriangulation &t = *model.triangulation;
    const double p[3] = {x, y, z};
    return sct_locate_from(model, p, t.start_for(p, t.leaf_of(p[0], p[1], p[2]))).tetrahedron;
}

}  // namespace varnholt

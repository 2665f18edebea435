// Incremental Delaunay tetrahedralization (Bowyer-Watson): each point is
// located by a walk from a cell of the point inserted before it, the cells
// whose circumsphere holds it (its cavity, found from the located cell
// across faces) are removed, and the cavity is filled with the cells that
// join the point to the cavity's boundary faces.
//
// Symbolic perturbation. Each point is lifted by an infinitesimal that is
// larger for a point later in lexicographic order (x, then y, then z), the
// last point's the largest. The in-sphere test of a cell a b c d and a point
// q that lie exactly on one sphere is then settled by the five points taken
// from the last down: the first of them that decides settles it. If it is q,
// q is outside. If it is a corner, q is inside exactly when the orientation
// of the cell with that corner replaced by q is positive (q lies on that
// corner's side of the opposite face) and the next point is taken when that
// orientation is zero; two points always decide. For an infinite cell the
// sphere is the half-space beyond its hull face: q is in conflict when it
// lies strictly beyond the face and, when it lies in the face's plane, when
// it is inside the face's circumcircle, settled on the circle by the same
// rule among the face's three corners and q. The perturbed points have no
// five on one sphere, so the tetrahedralization is the unique Delaunay one
// of the perturbed set: it does not depend on the insertion order.
#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#include "memory/prefetch.h"
#include "sct/sct.h"
#include "sct/sct_mesh.h"
#include "sct/sct_predicates.h"

namespace varnholt {

namespace {

bool lexicographic_less(const double *a, const double *b)
{
    if (a[0] != b[0]) return a[0] < b[0];
    if (a[1] != b[1]) return a[1] < b[1];
    return a[2] < b[2];
}

struct Boundary {
    int v[4];      // the new cell's vertices
    int local[4];  // their numbers on the boundary (not at face)
    int outside;   // the cell across the boundary face
    int mirror;    // that face's index in the outside cell
    int face;      // the index of the new point in the new cell
};

// The two corners other than j and f (j != f) of a cell: the edge that the
// face opposite corner j shares with the face opposite corner f.
constexpr int kEdge[4][4][2] = {
    {{0, 0}, {2, 3}, {1, 3}, {1, 2}},
    {{2, 3}, {0, 0}, {0, 3}, {0, 2}},
    {{1, 3}, {0, 3}, {0, 0}, {0, 1}},
    {{1, 2}, {0, 2}, {0, 1}, {0, 0}},
};

class Builder {
public:
    Builder(SctMesh &out, std::size_t max_cells) : out_(out), max_cells_(max_cells) {}

    // The points are renumbered in the order of insertion while they are
    // inserted, so that the points and cells of one part of space lie close
    // together in memory; the result takes the given numbers again.
    bool run()
    {
        order_ = sct_insertion_order(out_);
        const std::size_t n = order_.size();
        mesh_.xyz.resize(3 * n);
        std::vector<int> local(n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t from = 3 * static_cast<std::size_t>(order_[i]);
            for (int a = 0; a < 3; ++a) mesh_.xyz[3 * i + a] = out_.xyz[from + a];
            local[i] = static_cast<int>(i);
        }
        int first[4];
        if (!initial_simplex(local, first)) return false;
        vertex_stamp_.assign(n + 1, 0);
        vertex_local_.assign(n + 1, 0);
        // Points in three dimensions end with some 6.5 cells each, the hull's
        // included; room for 7 saves the copies of growing.
        const std::size_t expected = 7 * n + 16;
        mesh_.cells.reserve(max_cells_ ? std::min(expected, max_cells_ + 16) : expected);
        mark_.reserve(mesh_.cells.capacity());
        for (int p : local) {
            if (p == first[0] || p == first[1] || p == first[2] || p == first[3]) continue;
            insert(p);
        }
        compact();
        return true;
    }

private:
    SctMesh &out_;
    SctMesh mesh_;            // the points in insertion order, and the cells
    std::vector<int> order_;  // the given number of each point of mesh_
    std::size_t max_cells_;
    std::vector<int> free_;
    std::vector<unsigned> mark_;  // per cell, the visit stamp of the cavity search
    unsigned epoch_ = 0;
    int last_ = 0;  // a finite cell of the last inserted point
    std::vector<int> conflict_;
    std::vector<Boundary> boundary_;
    std::vector<std::int64_t> edge_key_;
    std::vector<int> edge_cell_, made_;
    // The boundary's vertices by point number + 1 (the point at infinity at
    // 0): the insertion that numbered them, and their numbers.
    static constexpr int kLocal = 64;
    std::vector<unsigned> vertex_stamp_;
    std::vector<int> vertex_local_;
    int local_count_ = 0;
    std::vector<int> edge_table_ = std::vector<int>(static_cast<std::size_t>(kLocal) * kLocal, -1);

    const double *pt(int i) const { return mesh_.point(i); }

    // The points' ranks in lexicographic order, made at the first test that
    // needs them (data without degenerate cases never do). Points at one
    // position share no test: only one of them is inserted.
    mutable std::vector<int> rank_;

    // The points sorted from the highest rank down.
    template <int N>
    void sort_by_rank(int (&points)[N]) const
    {
        if (rank_.empty()) {
            const std::size_t n = mesh_.points();
            std::vector<int> order(n);
            for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<int>(i);
            std::sort(order.begin(), order.end(), [&](int a, int b) { return lexicographic_less(pt(a), pt(b)); });
            rank_.resize(n);
            for (std::size_t i = 0; i < n; ++i) rank_[static_cast<std::size_t>(order[i])] = static_cast<int>(i);
        }
        // Insertion sort on the ranks, which are distinct within a test.
        int rank[N];
        for (int i = 0; i < N; ++i) {
            const int p = points[i], r = rank_[static_cast<std::size_t>(p)];
            int j = i;
            for (; j > 0 && rank[j - 1] < r; --j) {
                rank[j] = rank[j - 1];
                points[j] = points[j - 1];
            }
            rank[j] = r;
            points[j] = p;
        }
    }

    // Perturbed in-sphere of finite cell c and point q.
    [[gnu::noinline]] bool perturbed_inside(const SctCell &c, int q) const
    {
        int rank[5] = {c.v[0], c.v[1], c.v[2], c.v[3], q};
        sort_by_rank(rank);
        for (int r : rank) {
            if (r == q) return false;
            const double *x[4];
            for (int i = 0; i < 4; ++i) x[i] = c.v[i] == r ? pt(q) : pt(c.v[i]);
            const int o = sct_orient(x[0], x[1], x[2], x[3]);
            if (o != 0) return o > 0;
        }
        return false;
    }

    // Whether cell ci's circumsphere (the half-space beyond its hull face
    // for an infinite cell) holds q, perturbed.
    SCT_PREDICATE_INLINE bool in_conflict(int ci, int q) const
    {
        const SctCell &c = mesh_.cells[static_cast<std::size_t>(ci)];
        // A negative vertex (the point at infinity) sets the sign bit.
        if ((c.v[0] | c.v[1] | c.v[2] | c.v[3]) < 0) return hull_conflict(ci, q);
        const int s = sct_insphere(pt(c.v[0]), pt(c.v[1]), pt(c.v[2]), pt(c.v[3]), pt(q));
        if (s != 0) return s > 0;
        return perturbed_inside(c, q);
    }

    bool hull_conflict(int ci, int q) const
    {
        const SctCell &c = mesh_.cells[static_cast<std::size_t>(ci)];
        const double *p = pt(q);
        int inf = -1;
        for (int i = 0; i < 4; ++i)
            if (c.v[i] < 0) inf = i;
        const double *x[4];
        for (int i = 0; i < 4; ++i) x[i] = i == inf ? p : pt(c.v[i]);
        const int o = sct_orient(x[0], x[1], x[2], x[3]);
        if (o != 0) return o > 0;
        // q in the plane of the hull face: the finite cell on the face's
        // other side has a sphere that meets this plane in the face's
        // circumcircle, and its fourth corner r lies off the plane.
        const SctCell &f = mesh_.cells[static_cast<std::size_t>(c.n[inf])];
        const int s = sct_insphere(pt(f.v[0]), pt(f.v[1]), pt(f.v[2]), pt(f.v[3]), p);
        if (s != 0) return s > 0;
        int rank[4], n = 0;
        for (int i = 0; i < 4; ++i)
            if (i != inf) rank[n++] = c.v[i];
        rank[3] = q;
        sort_by_rank(rank);
        for (int r : rank) {
            if (r == q) return false;
            // The in-plane orientation of the face with r replaced by q,
            // against the face's own: taken as the orientation of the
            // finite cell with r replaced by q.
            for (int i = 0; i < 4; ++i) x[i] = f.v[i] == r ? p : pt(f.v[i]);
            const int t = sct_orient(x[0], x[1], x[2], x[3]);
            if (t != 0) return t > 0;
        }
        return false;
    }

    // The four neighbours of a cell of the cavity are tested next: their
    // loads, mostly misses of the cache, are started together.
    void prefetch_neighbours(int c) const
    {
        const SctCell &cell = mesh_.cells[static_cast<std::size_t>(c)];
        for (int k = 0; k < 4; ++k) {
            prefetch(&mesh_.cells[static_cast<std::size_t>(cell.n[k])]);
            prefetch(&mark_[static_cast<std::size_t>(cell.n[k])]);
        }
    }

    int new_cell()
    {
        if (!free_.empty()) {
            const int c = free_.back();
            free_.pop_back();
            return c;
        }
        mesh_.cells.push_back(SctCell{});
        mark_.push_back(0);
        return static_cast<int>(mesh_.cells.size() - 1);
    }

    bool initial_simplex(const std::vector<int> &order, int first[4])
    {
        const std::size_t n = order.size();
        std::size_t i = 0;
        if (n < 4) return false;
        first[0] = order[0];
        const double *a = pt(first[0]);
        for (i = 1; i < n; ++i) {
            const double *b = pt(order[i]);
            if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) break;
        }
        if (i >= n) return false;
        first[1] = order[i];
        for (++i; i < n && sct_collinear(a, pt(first[1]), pt(order[i])); ++i) {
        }
        if (i >= n) return false;
        first[2] = order[i];
        int o = 0;
        for (++i; i < n; ++i) {
            o = sct_orient(a, pt(first[1]), pt(first[2]), pt(order[i]));
            if (o != 0) break;
        }
        if (i >= n) return false;
        first[3] = order[i];
        if (o < 0) std::swap(first[2], first[3]);

        mesh_.cells.assign(5, SctCell{});
        mark_.assign(5, 0);
        SctCell &t = mesh_.cells[0];
        for (int k = 0; k < 4; ++k) t.v[k] = first[k];
        for (int k = 0; k < 4; ++k) {
            SctCell &c = mesh_.cells[static_cast<std::size_t>(k + 1)];
            for (int j = 0; j < 4; ++j) c.v[j] = t.v[j];
            c.v[k] = -1;
            // Two corners swapped: p beyond the face turns positive.
            std::swap(c.v[(k + 1) % 4], c.v[(k + 2) % 4]);
            t.n[k] = k + 1;
        }
        // Neighbours of the infinite cells by their shared faces.
        for (int a1 = 1; a1 <= 4; ++a1) {
            SctCell &c = mesh_.cells[static_cast<std::size_t>(a1)];
            for (int k = 0; k < 4; ++k) {
                if (c.v[k] < 0) {
                    c.n[k] = 0;
                    continue;
                }
                // The face without c.v[k]: the cell holding those three.
                for (int b1 = 1; b1 <= 4; ++b1) {
                    if (b1 == a1) continue;
                    const SctCell &d = mesh_.cells[static_cast<std::size_t>(b1)];
                    int shared = 0;
                    for (int j = 0; j < 4; ++j)
                        if (j != k)
                            for (int l = 0; l < 4; ++l) shared += c.v[j] == d.v[l];
                    if (shared == 3) c.n[k] = b1;
                }
            }
        }
        last_ = 0;
        return true;
    }

    std::int64_t edge_key(int a, int b) const
    {
        const std::int64_t n = static_cast<std::int64_t>(mesh_.points()) + 1;
        const std::int64_t x = a + 1, y = b + 1;  // the point at infinity as 0
        return x < y ? x * n + y : y * n + x;
    }

    void insert(int q)
    {
        const double *p = pt(q);
        unsigned on = 0;
        const int start = sct_walk(mesh_, p, last_, &on);
        const SctCell &s = mesh_.cells[static_cast<std::size_t>(start)];
        if (!s.infinite())
            for (int k = 0; k < 4; ++k) {
                const double *v = pt(s.v[k]);
                if (v[0] == p[0] && v[1] == p[1] && v[2] == p[2]) return;  // a repeated point
            }
        ++epoch_;
        const unsigned in = 2 * epoch_, out = 2 * epoch_ + 1;
        conflict_.assign(1, start);
        boundary_.clear();
        local_count_ = 0;
        mark_[static_cast<std::size_t>(start)] = in;
        prefetch_neighbours(start);
        // The cavity is searched breadth first, the list of its cells the
        // queue: a cell's neighbours are fetched when it joins, and tested
        // only after the cells before it.
        for (std::size_t next = 0; next < conflict_.size(); ++next) {
            const int c = conflict_[next];
            for (int k = 0; k < 4; ++k) {
                const int nb = mesh_.cells[static_cast<std::size_t>(c)].n[k];
                // Stamps: 2 e in conflict, 2 e + 1 not, e the insertion's epoch.
                unsigned &m = mark_[static_cast<std::size_t>(nb)];
                if (m == in) continue;
                if (m != out) {
                    if (in_conflict(nb, q)) {
                        m = in;
                        conflict_.push_back(nb);
                        prefetch_neighbours(nb);
                        continue;
                    }
                    m = out;
                }
                boundary_.emplace_back();
                Boundary &b = boundary_.back();
                const SctCell &cc = mesh_.cells[static_cast<std::size_t>(c)];
                for (int j = 0; j < 4; ++j) b.v[j] = cc.v[j];
                b.v[k] = q;
                b.face = k;
                b.outside = nb;
                const SctCell &o = mesh_.cells[static_cast<std::size_t>(nb)];
                b.mirror = o.n[0] == c ? 0 : o.n[1] == c ? 1
                                         : o.n[2] == c   ? 2
                                                         : 3;
                for (int j = 0; j < 4; ++j) {
                    if (j == k) continue;
                    const std::size_t v = static_cast<std::size_t>(b.v[j] + 1);
                    if (vertex_stamp_[v] != epoch_) {
                        vertex_stamp_[v] = epoch_;
                        vertex_local_[v] = local_count_++;
                    }
                    b.local[j] = vertex_local_[v];
                }
            }
        }
        for (int c : conflict_) {
            mesh_.cells[static_cast<std::size_t>(c)].v[0] = -2;  // free: passed over by the scan
            free_.push_back(c);
        }

        // The cavity's cells (now free) are replaced by one per boundary face.
        if (max_cells_ && mesh_.cells.size() - free_.size() + boundary_.size() > max_cells_) throw SctTooManyCells{};
        made_.resize(boundary_.size());
        for (std::size_t i = 0; i < boundary_.size(); ++i) {
            const Boundary &b = boundary_[i];
            const int c = new_cell();
            made_[i] = c;
            SctCell &cell = mesh_.cells[static_cast<std::size_t>(c)];
            for (int j = 0; j < 4; ++j) cell.v[j] = b.v[j];
            cell.n[b.face] = b.outside;
            mesh_.cells[static_cast<std::size_t>(b.outside)].n[b.mirror] = c;
            mark_[static_cast<std::size_t>(c)] = 0;
            if (!cell.infinite()) last_ = c;
        }
        if (!link_by_table()) link_by_hash();
    }

    // Each edge of the cavity's boundary is shared by two of its faces, so
    // two new cells meet across the face that joins q to it. The boundary's
    // vertices are numbered 0, 1, ... for the insertion, and a table over
    // pairs of those numbers pairs the cells; every pair is seen exactly
    // twice, which leaves the table empty again. False, with nothing linked,
    // for a boundary of more vertices than the table holds.
    bool link_by_table()
    {
        if (local_count_ > kLocal) return false;
        for (std::size_t i = 0; i < boundary_.size(); ++i) {
            const Boundary &b = boundary_[i];
            const int c = made_[i];
            for (int j = 0; j < 4; ++j) {
                if (j == b.face) continue;
                // The face opposite v[j] holds q and the edge of the other two.
                const int e0 = b.local[kEdge[j][b.face][0]], e1 = b.local[kEdge[j][b.face][1]];
                const int lo = e0 < e1 ? e0 : e1, hi = e0 < e1 ? e1 : e0;
                int &slot = edge_table_[static_cast<std::size_t>(lo * kLocal + hi)];
                if (slot < 0) {
                    slot = c * 4 + j;
                } else {
                    const int other = slot >> 2, oj = slot & 3;
                    mesh_.cells[static_cast<std::size_t>(c)].n[j] = other;
                    mesh_.cells[static_cast<std::size_t>(other)].n[oj] = c;
                    slot = -1;
                }
            }
        }
        return true;
    }

    // The same pairing by open addressing over the edges' point numbers.
    void link_by_hash()
    {
        std::size_t size = 16;
        while (size < 4 * boundary_.size()) size *= 2;
        edge_key_.assign(size, -1);
        edge_cell_.resize(size);
        for (std::size_t i = 0; i < boundary_.size(); ++i) {
            const Boundary &b = boundary_[i];
            const int c = made_[i];
            for (int j = 0; j < 4; ++j) {
                if (j == b.face) continue;
                int e[2], n = 0;
                for (int l = 0; l < 4; ++l)
                    if (l != j && l != b.face) e[n++] = b.v[l];
                const std::int64_t key = edge_key(e[0], e[1]);
                std::size_t h = static_cast<std::size_t>((static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> 20) & (size - 1);
                while (edge_key_[h] != -1 && edge_key_[h] != key) h = (h + 1) & (size - 1);
                if (edge_key_[h] == key) {
                    const int other = edge_cell_[h] >> 2, oj = edge_cell_[h] & 3;
                    mesh_.cells[static_cast<std::size_t>(c)].n[j] = other;
                    mesh_.cells[static_cast<std::size_t>(other)].n[oj] = c;
                    edge_key_[h] = -2;  // used; keeps the probe chains intact
                } else {
                    edge_key_[h] = key;
                    edge_cell_[h] = c * 4 + j;
                }
            }
        }
    }

    // Drops the free cells, renumbering the neighbours, into the result with
    // the points' given numbers. Cells only move down, so in place.
    void compact()
    {
        std::vector<SctCell> &cells = mesh_.cells;
        std::vector<int> to(cells.size(), -1);
        for (int c : free_) to[static_cast<std::size_t>(c)] = -2;
        int n = 0;
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (to[i] != -2) to[i] = n++;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (to[i] < 0) continue;
            SctCell c = cells[i];
            for (int k = 0; k < 4; ++k) {
                c.n[k] = to[static_cast<std::size_t>(c.n[k])];
                if (c.v[k] >= 0) c.v[k] = order_[static_cast<std::size_t>(c.v[k])];
            }
            cells[static_cast<std::size_t>(to[i])] = c;
        }
        cells.resize(static_cast<std::size_t>(n));
        out_.cells.swap(cells);
        free_.clear();
    }
};

}  // namespace

bool sct_delaunay(SctMesh &mesh, std::size_t max_cells)
{
    mesh.cells.clear();
    Builder builder(mesh, max_cells);
    if (!builder.run()) {
        mesh.cells.clear();
        return false;
    }
    return true;
}

}  // namespace varnholt

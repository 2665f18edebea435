// The nearest hull face by a lattice of cells around the hull: each cell
// lists the faces that can be the nearest to a position in it, ordered by a
// lower bound of their distance from the cell, so that a search reads the
// nearest candidates first and stops at the first whose bound lies beyond
// the reach of the best face found (sct_hull_reach).
//
// Nothing here decides which face is the nearest: every face taken is
// measured with sct_triangle_closest and compared as the plain scan compares
// (the smaller squared distance, the lower number on equal ones). A face is
// passed over only when a lower bound of its true distance lies beyond the
// reach, as the tree passes over a box; a face left out of a cell's list is
// at least the cell's cover away, and a search whose reach is not below the
// cover gives way to the tree.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "sct/sct_triangulation.h"

namespace varnholt {

namespace {

// The lattice: about four cells per face, between 4 and 16 a side, over the
// points' bounding box widened by half its largest extent on each side
// (positions outside the hull lie mostly within that of it).
constexpr int kFewestCells = 4;
constexpr int kMostCells = 16;
constexpr double kCellsPerFace = 4;
constexpr double kWidening = 0.5;
// A cell lists at most this many faces, the nearest by their bounds; the
// cover is then at most the bound of the first one left out. A hull of more
// faces than kMostFaces (points on a surface, each a corner of the hull) has
// no lattice: its cells would hold long lists and take long to fill.
constexpr std::size_t kListed = 64;
constexpr std::size_t kMostFaces = 512;

// The largest float not above v (v >= 0), so that a stored bound stays a
// lower bound.
float below(double v)
{
    float f = static_cast<float>(v);
    if (static_cast<double>(f) > v) f = std::nextafter(f, 0.0f);
    return f;
}

// A lower bound of the distance between the box lo .. hi and each position
// in the box cell_lo .. cell_hi. The computed sum of squares lies within a
// few units in its last place of the true one, which the factor takes off;
// a sum too small for that (the squares below the normal range) is taken as
// nothing.
template <typename Lo, typename Hi>
double box_gap(const Lo &lo, const Hi &hi, const double cell_lo[3], const double cell_hi[3])
{
    double s = 0;
    for (int a = 0; a < 3; ++a) {
        double g = 0;
        if (cell_hi[a] < lo[a])
            g = lo[a] - cell_hi[a];
        else if (cell_lo[a] > hi[a])
            g = cell_lo[a] - hi[a];
        s += g * g;
    }
    if (!(s > 1e-280)) return 0;
    return std::sqrt(s) * (1 - 1e-12);
}

// The faces below node of the tree whose boxes lie within limit of the cell
// (each with its bound), and the least bound of those left out.
void collect(const SctHullTree &tree, int node, const double cell_lo[3], const double cell_hi[3], double limit,
             std::vector<std::pair<double, int>> &listed, double &cover)
{
    const SctHullNode &n = tree.nodes[static_cast<std::size_t>(node)];
    const double gap = box_gap(n.lo, n.hi, cell_lo, cell_hi);
    if (gap > limit) {
        cover = std::min(cover, gap);
        return;
    }
    if (n.count == 0) {
        collect(tree, n.left, cell_lo, cell_hi, limit, listed, cover);
        collect(tree, n.right, cell_lo, cell_hi, limit, listed, cover);
        return;
    }
    for (int i = n.first; i < n.first + n.count; ++i) {
        const int f = tree.order[static_cast<std::size_t>(i)];
        const SctHullFace &face = tree.cells.faces[static_cast<std::size_t>(f)];
        const double d = box_gap(face.lo, face.hi, cell_lo, cell_hi);
        if (d > limit)
            cover = std::min(cover, d);
        else
            listed.emplace_back(d, f);
    }
}

double dot(const double u[3], const double v[3]) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; }

void cross(const double u[3], const double v[3], double out[3])
{
    out[0] = u[1] * v[2] - u[2] * v[1];
    out[1] = u[2] * v[0] - u[0] * v[2];
    out[2] = u[0] * v[1] - u[1] * v[0];
}

// u scaled to unit length, or nothing when its length is not a positive
// number.
void unit(double u[3])
{
    const double length = std::sqrt(dot(u, u));
    for (int a = 0; a < 3; ++a) u[a] = length > 0 && std::isfinite(length) ? u[a] / length : 0.0;
}

// How far the corners lie beyond v . (x - base) = 0 as computed, taken up
// by more than that computation's own rounding.
double stray(const double v[3], const double base[3], const double corner[3][3], double spread, bool both_sides)
{
    double most = 0;
    for (int k = 0; k < 3; ++k) {
        const double d[3] = {corner[k][0] - base[0], corner[k][1] - base[1], corner[k][2] - base[2]};
        const double s = dot(v, d);
        most = std::max(most, both_sides ? std::fabs(s) : s);
    }
    return most * (1 + 1e-12) + 1e-14 * spread;
}

void prepare_face(const SctModel &model, int f, SctHullFace &face)
{
    const SctTriangulation &t = *model.triangulation;
    float *corner[3] = {face.a, face.b, face.c};
    double v[3][3];
    for (int k = 0; k < 3; ++k) {
        const float *m =
            t.corner[static_cast<std::size_t>(t.slot[static_cast<std::size_t>(model.faces[static_cast<std::size_t>(f)][k])])]
                .m;
        for (int a = 0; a < 3; ++a) {
            corner[k][a] = m[a];
            v[k][a] = m[a];
        }
    }
    face.spread = 0;
    for (int a = 0; a < 3; ++a) {
        face.lo[a] = std::min({face.a[a], face.b[a], face.c[a]});
        face.hi[a] = std::max({face.a[a], face.b[a], face.c[a]});
        face.spread += 2 * (static_cast<double>(face.hi[a]) - face.lo[a]);
    }
    const double ab[3] = {v[1][0] - v[0][0], v[1][1] - v[0][1], v[1][2] - v[0][2]};
    const double ac[3] = {v[2][0] - v[0][0], v[2][1] - v[0][1], v[2][2] - v[0][2]};
    cross(ab, ac, face.n);
    unit(face.n);
    face.flat = stray(face.n, v[0], v, face.spread, true);
    for (int k = 0; k < 3; ++k) {
        const double *from = v[k], *to = v[(k + 1) % 3], *other = v[(k + 2) % 3];
        const double edge[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
        double *s = face.side[k];
        cross(face.n, edge, s);
        unit(s);
        const double away[3] = {other[0] - from[0], other[1] - from[1], other[2] - from[2]};
        if (dot(s, away) > 0)
            for (int a = 0; a < 3; ++a) s[a] = -s[a];
        face.off[k] = stray(s, from, v, face.spread, false);
    }
}

// A lower bound of the squared distance from p to the face: for a position
// x of the face, |p - x|^2 is at least (n . (p - x))^2 + (side . (p - x))^2
// (n and side at right angles, unit length), and each of those at least the
// part of n . (p - A) and side[k] . (p - corner k) that lies beyond the
// corners' stray and the rounding of the products, at most some units in
// the last place of |p - A| and the face's size, here taken as a hundred
// times that; the factor takes off the vectors' departure from unit length
// and right angles and the rounding of the squares.
double face_bound(const SctHullFace &face, const double p[3])
{
    const double pa[3] = {p[0] - face.a[0], p[1] - face.a[1], p[2] - face.a[2]};
    const double pb[3] = {p[0] - face.b[0], p[1] - face.b[1], p[2] - face.b[2]};
    const double pc[3] = {p[0] - face.c[0], p[1] - face.c[1], p[2] - face.c[2]};
    const double rounding = 1e-14 * (std::fabs(pa[0]) + std::fabs(pa[1]) + std::fabs(pa[2]) + face.spread);
    const double h = std::max(0.0, std::fabs(dot(face.n, pa)) - face.flat - rounding);
    const double e = std::max({0.0, dot(face.side[0], pa) - face.off[0], dot(face.side[1], pb) - face.off[1],
                               dot(face.side[2], pc) - face.off[2]}) -
                     rounding;
    const double s = e > 0 ? e : 0.0;
    return (h * h + s * s) * (1 - 1e-12);
}

// The cell of p along one axis, -1 beyond the lattice.
int cell_index(double v, double lo, double step, int cells)
{
    const double c = std::floor((v - lo) / step);
    if (!(c >= 0) || !(c < cells)) return -1;
    return static_cast<int>(c);
}

}  // namespace

void sct_build_hull_cells(SctModel &model)
{
    SctHullTree &tree = model.hull;
    SctHullCells &cells = tree.cells;
    cells = SctHullCells{};
    if (model.faces.empty() || tree.nodes.empty() || model.faces.size() > kMostFaces) return;
    cells.faces.resize(model.faces.size());
    for (std::size_t f = 0; f < model.faces.size(); ++f) prepare_face(model, static_cast<int>(f), cells.faces[f]);

    double widest = 0, extent = 0;
    for (int a = 0; a < 3; ++a) widest = std::max(widest, static_cast<double>(model.hi[a]) - model.lo[a]);
    if (!(widest > 0) || !std::isfinite(widest)) return;
    const int n = static_cast<int>(std::clamp(std::ceil(std::cbrt(kCellsPerFace * static_cast<double>(model.faces.size()))),
                                              double{kFewestCells}, double{kMostCells}));
    for (int a = 0; a < 3; ++a) {
        cells.lo[a] = model.lo[a] - kWidening * widest;
        const double hi = model.hi[a] + kWidening * widest;
        cells.step[a] = (hi - cells.lo[a]) / n;
        extent = std::max({extent, std::fabs(cells.lo[a]), std::fabs(hi)});
    }
    // A position may be put into the cell beside its own by the rounding of
    // its index, by a few units in the last place of the coordinates: each
    // cell's bounds are taken wider by far more than that.
    cells.margin = extent * 1e-9;

    const std::size_t total = static_cast<std::size_t>(n) * n * n;
    cells.first.assign(total + 1, 0);
    cells.cover.assign(total, 0.0f);
    cells.start.assign(total, -1);
    std::vector<std::pair<double, int>> listed;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                const std::size_t c = (static_cast<std::size_t>(i) * n + j) * n + k;
                const int at[3] = {i, j, k};
                double lo[3], hi[3], centre[3], far2 = 0;
                for (int a = 0; a < 3; ++a) {
                    lo[a] = cells.lo[a] + at[a] * cells.step[a] - cells.margin;
                    hi[a] = cells.lo[a] + (at[a] + 1) * cells.step[a] + cells.margin;
                    centre[a] = static_cast<float>((lo[a] + hi[a]) / 2);
                    const double reach = std::max(centre[a] - lo[a], hi[a] - centre[a]);
                    far2 += reach * reach;
                }
                // Every position in the cell lies within the centre's nearest
                // distance and the cell's far corner of that face: the faces
                // within that of the cell are listed, with some room, so that
                // a search in it rarely finds its reach beyond the cover.
                double d2 = 0;
                cells.start[c] = sct_nearest_face(model, static_cast<float>(centre[0]), static_cast<float>(centre[1]),
                                                  static_cast<float>(centre[2]), &d2);
                const double limit = (std::sqrt(d2) + std::sqrt(far2)) * (1 + 1e-6) + 4 * tree.slack;
                double cover = INFINITY;
                listed.clear();
                collect(tree, 0, lo, hi, limit, listed, cover);
                if (listed.size() > kListed) {
                    std::nth_element(listed.begin(), listed.begin() + kListed, listed.end());
                    cover = std::min(cover, listed[kListed].first);
                    listed.resize(kListed);
                }
                std::sort(listed.begin(), listed.end());
                for (const auto &e : listed) {
                    const SctHullFace &face = cells.faces[static_cast<std::size_t>(e.second)];
                    cells.entries.push_back({{face.lo[0], face.lo[1], face.lo[2]},
                                             {face.hi[0], face.hi[1], face.hi[2]},
                                             below(e.first),
                                             e.second});
                }
                cells.first[c + 1] = static_cast<int>(cells.entries.size());
                cells.cover[c] = below(cover);
            }
    // Searches take the lattice from here on (the build's own searches went
    // to the tree).
    cells.per_axis = n;
}

int sct_nearest_face_in_cells(const SctModel &model, const double p[3], double *distance2)
{
    const SctHullTree &tree = model.hull;
    const SctHullCells &cells = tree.cells;
    const int n = cells.per_axis;
    if (n == 0) return -1;
    int at[3];
    for (int a = 0; a < 3; ++a) {
        at[a] = cell_index(p[a], cells.lo[a], cells.step[a], n);
        if (at[a] < 0) return -1;
    }
    const std::size_t c = (static_cast<std::size_t>(at[0]) * n + at[1]) * n + at[2];
    const SctHullEntry *entry = cells.entries.data() + cells.first[c];
    const SctHullEntry *const end = cells.entries.data() + cells.first[c + 1];
    int best = -1;
    double best_d2 = INFINITY, reach = INFINITY, reach2 = INFINITY;
    auto measure = [&](int f) {
        const SctHullFace &face = cells.faces[static_cast<std::size_t>(f)];
        const double a[3] = {face.a[0], face.a[1], face.a[2]}, b[3] = {face.b[0], face.b[1], face.b[2]},
                     cc[3] = {face.c[0], face.c[1], face.c[2]};
        double bary[3];
        const double d2 = sct_triangle_closest(a, b, cc, p, bary);
        if (best < 0 || d2 < best_d2 || (d2 == best_d2 && f < best)) {
            best = f;
            best_d2 = d2;
            reach = sct_hull_reach(tree, d2);
            reach2 = reach * reach;
        }
    };
    // The face nearest to the cell's centre first: its reach prunes nearly
    // all of the list.
    const int start = cells.start[c];
    if (start >= 0) measure(start);
    for (; entry != end; ++entry) {
        // The rest of the list lies at least as far as this entry's bound.
        if (best >= 0 && entry->near > reach) break;
        if (entry->face == start) continue;
        if (best >= 0) {
            double box = 0;
            for (int a = 0; a < 3; ++a) {
                const double g = std::max({entry->lo[a] - p[a], p[a] - entry->hi[a], 0.0});
                box += g * g;
            }
            if (box > reach2) continue;
        }
        if (best >= 0 && face_bound(cells.faces[static_cast<std::size_t>(entry->face)], p) > reach2) continue;
        measure(entry->face);
    }
    // The faces left out lie at least the cover away.
    if (best < 0 || !(reach < cells.cover[c])) return -1;
    if (distance2) *distance2 = best_d2;
    return best;
}

}  // namespace varnholt

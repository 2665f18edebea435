// The Delaunay tetrahedralization of the kept points and its canonical
// numbering. The tetrahedralization resolves five or more points on one
// sphere by a symbolic perturbation that depends on the points alone, so the
// tetrahedra do not depend on the order of insertion; numbering them by their
// sorted corner lists makes every later tie-break independent of it too.
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "sct/sct_mesh.h"
#include "sct/sct_triangulation.h"
namespace varnholt {

namespace {

// About two points per start box, at most 64 boxes a side.
int boxes_per_axis(std::size_t points)
{
    const double b = std::cbrt(static_cast<double>(points) / 2.0);
    return static_cast<int>(std::clamp(std::floor(b), 1.0, 64.0));
}

int box_index(double v, double lo, double step, int boxes)
{
    if (!(step > 0)) return 0;
    const double b = std::floor((v - lo) / step);
    if (!(b >= 0)) return 0;
    if (b >= boxes) return boxes - 1;
    return static_cast<int>(b);
}

void fill_start_cells(SctTriangulation &t, const SctPoints &points)
{
    double lo[3] = {points.mx[0], points.my[0], points.mz[0]}, hi[3] = {lo[0], lo[1], lo[2]};
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double p[3] = {points.mx[i], points.my[i], points.mz[i]};
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    }
    t.boxes = boxes_per_axis(points.size());
    for (int a = 0; a < 3; ++a) {
        t.lo[a] = lo[a];
        t.step[a] = (hi[a] - lo[a]) / t.boxes;
    }
    const int b = t.boxes;
    t.start.assign(static_cast<std::size_t>(b) * b * b, 0);
    // Any finite cell is a valid start; the walk to each box's centre (a
    // float, as the predicates take) finds one near it. Each walk starts
    // from the box before it in its row, the first box of a row from the
    // first of the row before, so that every walk is short.
    int hint = 0;
    while (t.number[static_cast<std::size_t>(hint)] < 0) ++hint;
    int plane_hint = hint, row_hint = hint;
    for (int i = 0; i < b; ++i)
        for (int j = 0; j < b; ++j)
            for (int k = 0; k < b; ++k) {
                if (k == 0) hint = j == 0 ? plane_hint : row_hint;
                const double c[3] = {static_cast<float>(t.lo[0] + (i + 0.5) * t.step[0]),
                                     static_cast<float>(t.lo[1] + (j + 0.5) * t.step[1]),
                                     static_cast<float>(t.lo[2] + (k + 0.5) * t.step[2])};
                unsigned on = 0;
                const int found = sct_walk(t.mesh, c, hint, &on);
                if (t.number[static_cast<std::size_t>(found)] >= 0) hint = found;
                t.start[(static_cast<std::size_t>(i) * b + j) * b + k] = hint;
                if (k == 0) {
                    row_hint = hint;
                    if (j == 0) plane_hint = hint;
                }
            }
}

// A finite cell's corners in ascending order, with whether that order has
// the cell's (positive) orientation: the parity of the inversions.
struct Sorted {
    std::array<int, 4> v;
    int cell;
    bool positive;
};

Sorted sorted_corners(const SctCell &c)
{
    const int a = c.v[0], b = c.v[1], d = c.v[2], e = c.v[3];
    const int inversions = (a > b) + (a > d) + (a > e) + (b > d) + (b > e) + (d > e);
    // A sorting network of five compare-exchanges.
    const int l1 = std::min(a, b), h1 = std::max(a, b), l2 = std::min(d, e), h2 = std::max(d, e);
    const int lo = std::min(l1, l2), m1 = std::max(l1, l2), m2 = std::min(h1, h2), hi = std::max(h1, h2);
    Sorted s;
    s.v = {lo, std::min(m1, m2), std::max(m1, m2), hi};
    s.cell = 0;
    s.positive = (inversions & 1) == 0;
    return s;
}

}  // namespace

std::size_t SctTriangulation::box_of(double x, double y, double z) const
{
    const int i = box_index(x, lo[0], step[0], boxes), j = box_index(y, lo[1], step[1], boxes),
              k = box_index(z, lo[2], step[2], boxes);
    return (static_cast<std::size_t>(i) * boxes + j) * boxes + k;
}

std::size_t sct_start_box(const SctModel &model, float x, float y, float z)
{
    return model.triangulation ? model.triangulation->box_of(x, y, z) : 0;
}

}  // namespace varnholt

SctModel::SctModel() = default;
SctModel::~SctModel() = default;

namespace varnholt {

void sct_tetrahedralize(SctModel &model)
{
    const SctPoints &points = model.points;
    if (points.size() < 4) return;
    auto t = std::make_unique<SctTriangulation>();
    SctMesh &mesh = t->mesh;
    mesh.xyz.resize(3 * points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        mesh.xyz[3 * i] = points.mx[i];
        mesh.xyz[3 * i + 1] = points.my[i];
        mesh.xyz[3 * i + 2] = points.mz[i];
    }
    if (!sct_delaunay(mesh, kSctCellsPerPoint * points.size())) return;

    // The finite cells' corner lists in ascending order, each with its cell
    // and whether the sort kept the orientation (the cell's vertices have
    // positive orientation, and an odd permutation turns the sign). A
    // counting sort on the first corner, then each run of one first corner
    // (a few cells) by the other three.
    std::size_t hull = 0;
    std::vector<int> start(points.size() + 1, 0);
    for (const SctCell &c : mesh.cells) {
        if (c.infinite()) {
            ++hull;
            continue;
        }
        ++start[static_cast<std::size_t>(std::min(std::min(c.v[0], c.v[1]), std::min(c.v[2], c.v[3]))) + 1];
    }
    for (std::size_t i = 0; i < points.size(); ++i) start[i + 1] += start[i];
    const std::size_t finite = mesh.cells.size() - hull;
    std::vector<Sorted> ordered(finite);
    {
        std::vector<int> next(start.begin(), start.end() - 1);
        for (std::size_t i = 0; i < mesh.cells.size(); ++i) {
            const SctCell &c = mesh.cells[i];
            if (c.infinite()) continue;
            Sorted s = sorted_corners(c);
            s.cell = static_cast<int>(i);
            ordered[static_cast<std::size_t>(next[static_cast<std::size_t>(s.v[0])]++)] = s;
        }
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Insertion sort: a run holds some six cells.
        for (int a = start[i] + 1; a < start[i + 1]; ++a) {
            const Sorted s = ordered[static_cast<std::size_t>(a)];
            int b = a;
            for (; b > start[i] && s.v < ordered[static_cast<std::size_t>(b - 1)].v; --b)
                ordered[static_cast<std::size_t>(b)] = ordered[static_cast<std::size_t>(b - 1)];
            ordered[static_cast<std::size_t>(b)] = s;
        }
    }
    t->number.assign(mesh.cells.size(), -1);
    model.tetrahedra.resize(finite);
    model.orientation.resize(finite);
    for (std::size_t n = 0; n < finite; ++n) {
        t->number[static_cast<std::size_t>(ordered[n].cell)] = static_cast<int>(n);
        model.tetrahedra[n] = ordered[n].v;
        model.orientation[n] = ordered[n].positive ? 1 : -1;
    }
    std::vector<Sorted>().swap(ordered);

    model.corners.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        model.corners[i] = {{points.mx[i], points.my[i], points.mz[i]}, {points.dx[i], points.dy[i], points.dz[i]}, points.q[i]};

    // Tetrahedra are visited in number order, so the first seen at a point
    // is its lowest-numbered one.
    model.first_tetrahedron.assign(points.size(), -1);
    for (std::size_t n = 0; n < model.tetrahedra.size(); ++n)
        for (int v : model.tetrahedra[n])
            if (model.first_tetrahedron[static_cast<std::size_t>(v)] < 0)
                model.first_tetrahedron[static_cast<std::size_t>(v)] = static_cast<int>(n);

    // A hull face is the finite face of an infinite cell.
    model.faces.reserve(hull);
    for (const SctCell &c : mesh.cells) {
        if (!c.infinite()) continue;
        std::array<int, 3> v{};
        int n = 0;
        for (int k = 0; k < 4; ++k)
            if (c.v[k] >= 0) v[n++] = c.v[k];
        std::sort(v.begin(), v.end());
        model.faces.push_back(v);
    }
    std::sort(model.faces.begin(), model.faces.end());

    fill_start_cells(*t, points);
    const std::vector<float> *axis[3] = {&points.mx, &points.my, &points.mz};
    for (int a = 0; a < 3; ++a) {
        const auto range = std::minmax_element(axis[a]->begin(), axis[a]->end());
        model.lo[a] = *range.first;
        model.hi[a] = *range.second;
    }
    model.triangulation = std::move(t);
    sct_build_hull_tree(model);
}

}  // namespace varnholt

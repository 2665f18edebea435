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

// Whether a's corner list comes after b's, of one first corner.
bool later_corners(const Sorted &a, const Sorted &b)
{
    if (a.v[1] != b.v[1]) return a.v[1] > b.v[1];
    if (a.v[2] != b.v[2]) return a.v[2] > b.v[2];
    return a.v[3] > b.v[3];
}

}  // namespace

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
    // (a few cells) by the other three. A hull face is the finite face of
    // an infinite cell.
    std::vector<int> start(points.size() + 1, 0);
    for (const SctCell &c : mesh.cells) {
        if (c.infinite()) {
            std::array<int, 3> v{};
            int n = 0;
            for (int k = 0; k < 4; ++k)
                if (c.v[k] >= 0) v[n++] = c.v[k];
            std::sort(v.begin(), v.end());
            model.faces.push_back(v);
            continue;
        }
        ++start[static_cast<std::size_t>(std::min(std::min(c.v[0], c.v[1]), std::min(c.v[2], c.v[3]))) + 1];
    }
    for (std::size_t i = 0; i < points.size(); ++i) start[i + 1] += start[i];
    const std::size_t finite = mesh.cells.size() - model.faces.size();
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
    t->number.assign(mesh.cells.size(), -1);
    model.tetrahedra.resize(finite);
    model.orientation.resize(finite);
    // Tetrahedra are visited in number order, so the first seen at a point
    // is its lowest-numbered one.
    model.first_tetrahedron.assign(points.size(), -1);
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Insertion sort: a run holds some six cells.
        for (int a = start[i] + 1; a < start[i + 1]; ++a) {
            const Sorted s = ordered[static_cast<std::size_t>(a)];
            int b = a;
            for (; b > start[i] && later_corners(ordered[static_cast<std::size_t>(b - 1)], s); --b)
                ordered[static_cast<std::size_t>(b)] = ordered[static_cast<std::size_t>(b - 1)];
            ordered[static_cast<std::size_t>(b)] = s;
        }
        for (int a = start[i]; a < start[i + 1]; ++a) {
            const std::size_t n = static_cast<std::size_t>(a);
            t->number[static_cast<std::size_t>(ordered[n].cell)] = a;
            model.tetrahedra[n] = ordered[n].v;
            model.orientation[n] = ordered[n].positive ? 1 : -1;
            for (int v : ordered[n].v)
                if (model.first_tetrahedron[static_cast<std::size_t>(v)] < 0)
                    model.first_tetrahedron[static_cast<std::size_t>(v)] = a;
        }
    }
    std::vector<Sorted>().swap(ordered);
    std::sort(model.faces.begin(), model.faces.end());

    const std::vector<float> *axis[3] = {&points.mx, &points.my, &points.mz};
    for (int a = 0; a < 3; ++a) {
        const auto range = std::minmax_element(axis[a]->begin(), axis[a]->end());
        model.lo[a] = *range.first;
        model.hi[a] = *range.second;
    }
    model.triangulation = std::move(t);
    sct_prepare_location(model);
    sct_build_hull_tree(model);
}

}  // namespace varnholt

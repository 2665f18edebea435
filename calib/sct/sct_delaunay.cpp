// The Delaunay tetrahedralization of the kept points and its canonical
// numbering. The tetrahedralization resolves five or more points on one
// sphere by a symbolic perturbation that depends on the points alone, so the
// tetrahedra do not depend on the order of insertion; numbering them by their
// sorted corner lists makes every later tie-break independent of it too.
#include <algorithm>
#include <cmath>
#include <utility>

#include "sct/sct_mesh.h"
#include "sct/sct_triangulation.h"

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

    std::vector<std::pair<std::array<int, 4>, int>> cells;
    std::size_t hull = 0;
    for (const SctCell &c : mesh.cells) hull += c.infinite();
    cells.reserve(mesh.cells.size() - hull);
    for (std::size_t i = 0; i < mesh.cells.size(); ++i) {
        const SctCell &c = mesh.cells[i];
        if (c.infinite()) continue;
        cells.emplace_back(std::array<int, 4>{c.v[0], c.v[1], c.v[2], c.v[3]}, static_cast<int>(i));
    }
    t->number.assign(mesh.cells.size(), -1);
    model.tetrahedra.reserve(cells.size());
    model.orientation.reserve(cells.size());
    for (auto &cell : cells) {
        // The cell's vertices have positive orientation: each swap of the
        // sort into ascending order turns the sign.
        std::array<int, 4> &v = cell.first;
        int sign = 1;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j + 1 < 4 - i; ++j)
                if (v[j] > v[j + 1]) {
                    std::swap(v[j], v[j + 1]);
                    sign = -sign;
                }
        cell.second = cell.second * 2 + (sign > 0);
    }
    std::sort(cells.begin(), cells.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (std::size_t n = 0; n < cells.size(); ++n) {
        t->number[static_cast<std::size_t>(cells[n].second >> 1)] = static_cast<int>(n);
        model.tetrahedra.push_back(cells[n].first);
        model.orientation.push_back((cells[n].second & 1) ? 1 : -1);
    }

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

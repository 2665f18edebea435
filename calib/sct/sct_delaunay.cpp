// The Delaunay tetrahedralization of the kept points and its canonical
// numbering. The geometry library resolves five or more points on one sphere
// by a symbolic perturbation that depends on the points alone, so the
// tetrahedra do not depend on the order of insertion; numbering them by their
// sorted corner lists makes every later tie-break independent of it too.
#include <algorithm>
#include <cmath>
#include <utility>

#include "sct/sct_cgal.h"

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
    t.start.assign(static_cast<std::size_t>(b) * b * b, SctDelaunay::Cell_handle());
    SctDelaunay::Cell_handle hint;
    for (int i = 0; i < b; ++i)
        for (int j = 0; j < b; ++j)
            for (int k = 0; k < b; ++k) {
                const SctPoint c(t.lo[0] + (i + 0.5) * t.step[0], t.lo[1] + (j + 0.5) * t.step[1],
                                 t.lo[2] + (k + 0.5) * t.step[2]);
                hint = t.delaunay.locate(c, hint);
                t.start[(static_cast<std::size_t>(i) * b + j) * b + k] = hint;
            }
}

}  // namespace

std::size_t SctTriangulation::box_of(double x, double y, double z) const
{
    const int i = box_index(x, lo[0], step[0], boxes), j = box_index(y, lo[1], step[1], boxes),
              k = box_index(z, lo[2], step[2], boxes);
    return (static_cast<std::size_t>(i) * boxes + j) * boxes + k;
}

SctDelaunay::Cell_handle SctTriangulation::start_cell(double x, double y, double z) const
{
    return start[box_of(x, y, z)];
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
    std::vector<std::pair<SctPoint, int>> input;
    input.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        input.emplace_back(sct_point(points, static_cast<int>(i)), static_cast<int>(i));
    t->delaunay.insert(input.begin(), input.end());
    if (t->delaunay.dimension() < 3) return;

    SctDelaunay &dt = t->delaunay;
    std::vector<std::pair<std::array<int, 4>, SctDelaunay::Cell_handle>> cells;
    cells.reserve(dt.number_of_finite_cells());
    for (auto c = dt.finite_cells_begin(); c != dt.finite_cells_end(); ++c) {
        std::array<int, 4> v = {c->vertex(0)->info(), c->vertex(1)->info(), c->vertex(2)->info(),
                                c->vertex(3)->info()};
        std::sort(v.begin(), v.end());
        cells.emplace_back(v, c);
    }
    std::sort(cells.begin(), cells.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    model.tetrahedra.reserve(cells.size());
    model.orientation.reserve(cells.size());
    for (std::size_t n = 0; n < cells.size(); ++n) {
        const std::array<int, 4> &v = cells[n].first;
        cells[n].second->info() = static_cast<int>(n);
        model.tetrahedra.push_back(v);
        const CGAL::Orientation o = CGAL::orientation(sct_point(points, v[0]), sct_point(points, v[1]), sct_point(points, v[2]),
                                                      sct_point(points, v[3]));
        model.orientation.push_back(o == CGAL::POSITIVE ? 1 : -1);
    }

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

    // A hull face is the finite facet of an infinite cell.
    for (auto c = dt.all_cells_begin(); c != dt.all_cells_end(); ++c) {
        if (!dt.is_infinite(c)) continue;
        const int inf = c->index(dt.infinite_vertex());
        std::array<int, 3> v{};
        int n = 0;
        for (int k = 0; k < 4; ++k)
            if (k != inf) v[n++] = c->vertex(k)->info();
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

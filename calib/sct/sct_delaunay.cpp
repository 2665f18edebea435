// The Delaunay tetrahedralization of the kept points and its canonical
// numbering. The tetrahedralization resolves five or more points on one
// sphere by a symbolic perturbation that depends on the points alone, so the
// tetrahedra do not depend on the order of insertion; numbering them by their
// sorted corner lists makes every later tie-break independent of it too.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "memory/prefetch.h"
#include "memory/default_init.h"
#include "parallel/parts.h"
#include "parallel/pose_order.h"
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

namespace {

// The tetrahedra's numbers (by_first: the build cells by first corner, the
// finite ones first), the points' lowest-numbered tetrahedra, the stored
// cells and the start tree; frees the build cells.
void number_and_store(SctModel &model, SctTriangulation &t, std::vector<std::uint32_t> &by_first, std::size_t finite,
                      unsigned threads)
{
    const std::vector<SctCell> &cells = t.mesh.cells;
    const std::size_t n = model.points.size();
    const auto first_corner = [&](std::size_t c) {
        const SctCell &x = cells[c];
        return static_cast<std::uint32_t>(std::min(std::min(x.v[0], x.v[1]), std::min(x.v[2], x.v[3])));
    };
    // The first place of the run that holds place a, or the place after it
    // when a run begins there: parts split the places between runs.
    const auto run_begin = [&](std::size_t a) {
        if (a == 0 || a >= finite) return std::min(a, finite);
        while (a < finite && first_corner(by_first[a]) == first_corner(by_first[a - 1])) ++a;
        return a;
    };
    const std::size_t parts = threads;
    run_parts(parts, threads, [&](std::size_t k) {
        std::vector<Sorted> run;
        const std::size_t end = run_begin(part_begin(finite, parts, k + 1));
        for (std::size_t a = run_begin(part_begin(finite, parts, k)); a < end;) {
            const std::uint32_t first = first_corner(by_first[a]);
            run.clear();
            // Insertion sort: a run holds some six cells.
            for (; a < finite && first_corner(by_first[a]) == first; ++a) {
                // The cells of one first corner lie apart: those some places
                // on are fetched while these are sorted.
                if (a + kSctReadAhead < finite) prefetch(&cells[by_first[a + kSctReadAhead]]);
                Sorted s = sorted_corners(cells[by_first[a]]);
                s.cell = static_cast<int>(by_first[a]);
                run.push_back(s);
                std::size_t b = run.size() - 1;
                for (; b > 0 && later_corners(run[b - 1], s); --b) run[b] = run[b - 1];
                run[b] = s;
            }
            for (std::size_t r = 0, at = a - run.size(); r < run.size(); ++r, ++at) {
                t.number[static_cast<std::size_t>(run[r].cell)] = static_cast<int>(at);
                model.tetrahedra[at] = run[r].v;
                model.orientation[at] = run[r].positive ? 1 : -1;
            }
        }
    });
    std::vector<std::uint32_t>().swap(by_first);

    // The stored cells and the points' lowest-numbered tetrahedra at once.
    SctStoredOrder order;
    sct_order_cells(t, threads, order);
    UninitVector<double> centre(3 * order.finite);
    UninitVector<std::uint32_t> box(order.finite);
    run_parts(parts + 1, threads, [&](std::size_t k) {
        if (k == parts) {
            // Tetrahedra in number order: the first seen at a point is its
            // lowest-numbered one.
            model.first_tetrahedron.assign(n, -1);
            for (std::size_t a = 0; a < finite; ++a)
                for (int v : model.tetrahedra[a])
                    if (model.first_tetrahedron[static_cast<std::size_t>(v)] < 0)
                        model.first_tetrahedron[static_cast<std::size_t>(v)] = static_cast<int>(a);
            return;
        }
        const std::size_t all = t.cells.size();
        sct_store_cells(t, model.points, order, part_begin(all, parts, k), part_begin(all, parts, k + 1),
                        centre.data(), box.data());
    });
    order = SctStoredOrder{};
    t.mesh = SctMesh{};
    t.number = std::vector<int>{};
    sct_build_starts(t, centre.data(), box.data(), threads);
}

}  // namespace

unsigned sct_build_threads(std::size_t points)
{
    std::size_t threads = std::thread::hardware_concurrency();
    threads = std::min({threads, std::size_t{kSctMostBuildThreads}, points / kSctPointsPerBuildThread});
    return threads < 1 ? 1u : static_cast<unsigned>(threads);
}

void sct_tetrahedralize(SctModel &model) { sct_tetrahedralize(model, sct_build_threads(model.points.size())); }

void sct_tetrahedralize(SctModel &model, unsigned threads)
{
    const SctPoints &points = model.points;
    const std::size_t n = points.size();
    if (n < 4) return;
    if (threads < 1) threads = 1;
    auto t = std::make_unique<SctTriangulation>();
    SctMesh &mesh = t->mesh;
    mesh.xyz.resize(3 * n);
    for (std::size_t i = 0; i < n; ++i) {
        mesh.xyz[3 * i] = points.mx[i];
        mesh.xyz[3 * i + 1] = points.my[i];
        mesh.xyz[3 * i + 2] = points.mz[i];
    }
    // The slots and the start lattice depend on the points alone: they are
    // made while the cells are built.
    bool spans = false;
    run_parts(2, threads, [&](std::size_t k) {
        if (k == 0)
            spans = sct_delaunay(mesh, kSctCellsPerPoint * n);
        else
            sct_prepare_points(points, *t);
    });
    if (!spans) return;

    // The finite cells' corner lists in ascending order, each with its cell
    // and whether the sort kept the orientation (the cell's vertices have
    // positive orientation, and an odd permutation turns the sign). A
    // counting sort on the first corner (the infinite cells after all
    // finite ones), then each run of one first corner (a few cells) by the
    // other three. A hull face is the finite face of an infinite cell.
    const std::vector<SctCell> &cells = mesh.cells;
    const auto first_corner = [&](std::size_t c) {
        const SctCell &x = cells[c];
        if (x.infinite()) return static_cast<std::uint32_t>(n);
        return static_cast<std::uint32_t>(std::min(std::min(x.v[0], x.v[1]), std::min(x.v[2], x.v[3])));
    };
    std::vector<std::uint32_t> by_first;
    if (!order_by_key(cells.size(), static_cast<std::uint32_t>(n + 1), threads, first_corner, by_first))
        throw std::bad_alloc();
    const std::size_t finite = static_cast<std::size_t>(
        std::partition_point(by_first.begin(), by_first.end(), [&](std::uint32_t c) { return !cells[c].infinite(); }) -
        by_first.begin());
    t->number.resize(cells.size());
    model.tetrahedra.resize(finite);
    model.orientation.resize(finite);

    // Hull faces in their canonical order; an infinite cell's number names
    // its face.
    {
        std::vector<std::pair<std::array<int, 3>, int>> hull(cells.size() - finite);
        for (std::size_t f = 0; f < hull.size(); ++f) {
            const int c = static_cast<int>(by_first[finite + f]);
            std::array<int, 3> v{};
            int m = 0;
            for (int j = 0; j < 4; ++j)
                if (cells[static_cast<std::size_t>(c)].v[j] >= 0) v[m++] = cells[static_cast<std::size_t>(c)].v[j];
            std::sort(v.begin(), v.end());
            hull[f] = {v, c};
        }
        std::sort(hull.begin(), hull.end());
        model.faces.resize(hull.size());
        for (std::size_t f = 0; f < hull.size(); ++f) {
            model.faces[f] = hull[f].first;
            t->number[static_cast<std::size_t>(hull[f].second)] = -2 - static_cast<int>(f);
        }
    }
    const std::vector<float> *axis[3] = {&points.mx, &points.my, &points.mz};
    for (int a = 0; a < 3; ++a) {
        const auto range = std::minmax_element(axis[a]->begin(), axis[a]->end());
        model.lo[a] = *range.first;
        model.hi[a] = *range.second;
    }
    SctTriangulation &stored = *t;
    model.triangulation = std::move(t);

    // The hull's search structures need the faces and the points alone: they
    // are built while the tetrahedra are numbered and the stored cells and
    // start tree made.
    run_parts(2, threads, [&](std::size_t part) {
        if (part == 0)
            sct_build_hull_tree(model);
        else
            number_and_store(model, stored, by_first, finite, threads);
    });
}

}  // namespace varnholt

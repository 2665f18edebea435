// Finding the tetrahedron of a measured position: the lowest-numbered one
// whose closed volume holds it. The walk of the geometry library finds one
// tetrahedron and says whether the point lies inside it or on a facet, edge
// or vertex; all the tetrahedra that share that facet, edge or vertex hold it
// too, and the lowest number among them is taken. Only reading queries are
// used (the walk, neighbours, the circulator around an edge), so any number
// of threads may locate at once.
#include <algorithm>
#include <climits>

#include "sct/sct_cgal.h"

namespace varnholt {

int sct_locate(const SctModel &model, float x, float y, float z)
{
    // Beyond the points' bounding box no tetrahedron can hold the point.
    if (x < model.lo[0] || x > model.hi[0] || y < model.lo[1] || y > model.hi[1] || z < model.lo[2] ||
        z > model.hi[2])
        return -1;
    const SctTriangulation &t = *model.triangulation;
    const SctDelaunay &dt = t.delaunay;
    const SctPoint p(x, y, z);
    SctDelaunay::Locate_type type;
    int li = 0, lj = 0;
    const SctDelaunay::Cell_handle c = dt.locate(p, type, li, lj, t.start_cell(x, y, z));
    int best = INT_MAX;
    auto take = [&](SctDelaunay::Cell_handle h) {
        if (!dt.is_infinite(h)) best = std::min(best, h->info());
    };
    switch (type) {
    case SctDelaunay::CELL:
        take(c);
        break;
    case SctDelaunay::FACET:
        take(c);
        take(c->neighbor(li));
        break;
    case SctDelaunay::EDGE: {
        auto first = dt.incident_cells(c, li, lj), around = first;
        do {
            take(around);
        } while (++around != first);
        break;
    }
    case SctDelaunay::VERTEX:
        // From the model's own table: the geometry library's search of the
        // cells around a vertex marks cells as it goes, which concurrent
        // evaluations must not do.
        best = model.first_tetrahedron[static_cast<std::size_t>(c->vertex(li)->info())];
        break;
    default:
        break;
    }
    return best == INT_MAX ? -1 : best;
}

}  // namespace varnholt

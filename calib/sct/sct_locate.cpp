// Finding the tetrahedron of a measured position: the lowest-numbered one
// whose closed volume holds it. The walk finds one tetrahedron and the faces
// of it the point lies on: none (inside it), one (on a facet), two (on an
// edge) or three (on a vertex); all the tetrahedra that share that facet,
// edge or vertex hold it too, and the lowest number among them is taken.
// Only reading is done, so any number of threads may locate at once.
#include <algorithm>
#include <climits>

#include "sct/sct_triangulation.h"

namespace varnholt {

namespace {

// The lowest tetrahedron number around the edge s t of cell c, turning
// from cell to cell across the faces that hold the edge.
int lowest_around_edge(const SctTriangulation &t, int c, int s, int u)
{
    const SctMesh &mesh = t.mesh;
    const SctCell &first = mesh.cells[static_cast<std::size_t>(c)];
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
        const int n = t.number[static_cast<std::size_t>(cur)];
        if (n >= 0) best = std::min(best, n);
        const SctCell &cell = mesh.cells[static_cast<std::size_t>(cur)];
        int next = -1;
        for (int k = 0; k < 4; ++k)
            if (cell.v[k] == across) next = cell.n[k];
        const SctCell &nc = mesh.cells[static_cast<std::size_t>(next)];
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

}  // namespace

int sct_locate(const SctModel &model, float x, float y, float z)
{
    // Beyond the points' bounding box no tetrahedron can hold the point.
    if (x < model.lo[0] || x > model.hi[0] || y < model.lo[1] || y > model.hi[1] || z < model.lo[2] ||
        z > model.hi[2])
        return -1;
    const SctTriangulation &t = *model.triangulation;
    const double p[3] = {x, y, z};
    unsigned on = 0;
    const int c = sct_walk(t.mesh, p, t.start_cell(x, y, z), &on);
    if (c < 0 || t.number[static_cast<std::size_t>(c)] < 0) return -1;
    const SctCell &cell = t.mesh.cells[static_cast<std::size_t>(c)];
    int zero[4], n = 0, off = 0;
    for (int k = 0; k < 4; ++k) {
        if (on & (1u << k))
            zero[n++] = k;
        else
            off = k;
    }
    switch (n) {
    case 0:
        return t.number[static_cast<std::size_t>(c)];
    case 1: {
        int best = t.number[static_cast<std::size_t>(c)];
        const int other = t.number[static_cast<std::size_t>(cell.n[zero[0]])];
        if (other >= 0) best = std::min(best, other);
        return best;
    }
    case 2: {
        // On the two faces opposite zero[0] and zero[1]: on the edge of the
        // other two corners.
        int e[2], m = 0;
        for (int k = 0; k < 4; ++k)
            if (k != zero[0] && k != zero[1]) e[m++] = k;
        return lowest_around_edge(t, c, e[0], e[1]);
    }
    default:
        return model.first_tetrahedron[static_cast<std::size_t>(cell.v[off])];
    }
}

}  // namespace varnholt

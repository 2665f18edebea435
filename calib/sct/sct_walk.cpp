// The visibility walk. In a Delaunay tetrahedralization the relation "lies
// in front of, seen from p" between cells has no cycle, so a walk that
// crosses only faces p lies strictly beyond ends; the faces of a cell are
// tried in an order that turns with every step, which keeps walks short.
// A scan of all cells stands behind it should a walk ever run longer than
// there are cells.
#include <cstddef>

#include "sct/sct_mesh.h"
#include "sct/sct_predicates.h"

namespace varnholt {

namespace {

// The orientation of cell c with p in place of v[k] (+1: p on v[k]'s side).
inline int side(const SctMesh &mesh, const SctCell &c, int k, const double p[3])
{
    const double *q[4];
    for (int i = 0; i < 4; ++i) q[i] = i == k ? p : mesh.point(c.v[i]);
    return sct_orient(q[0], q[1], q[2], q[3]);
}

// The orientations of the cell's faces as the walk takes them, all four
// corners read once.
struct CellSides {
    const double *q[4];
    CellSides(const SctMesh &mesh, const SctCell &c)
    {
        for (int i = 0; i < 4; ++i) q[i] = mesh.point(c.v[i]);
    }
    int side(int k, const double p[3]) const
    {
        switch (k) {
        case 0: return sct_orient(p, q[1], q[2], q[3]);
        case 1: return sct_orient(q[0], p, q[2], q[3]);
        case 2: return sct_orient(q[0], q[1], p, q[3]);
        default: return sct_orient(q[0], q[1], q[2], p);
        }
    }
};

int scan(const SctMesh &mesh, const double p[3], unsigned *on_faces)
{
    int beyond = -1;
    for (std::size_t i = 0; i < mesh.cells.size(); ++i) {
        const SctCell &c = mesh.cells[i];
        if (c.infinite()) continue;
        unsigned zero = 0;
        bool inside = true;
        for (int k = 0; k < 4 && inside; ++k) {
            const int o = side(mesh, c, k, p);
            if (o < 0) {
                inside = false;
                if (beyond < 0 && mesh.cells[static_cast<std::size_t>(c.n[k])].infinite()) beyond = c.n[k];
            }
            if (o == 0) zero |= 1u << k;
        }
        if (inside) {
            *on_faces = zero;
            return static_cast<int>(i);
        }
    }
    *on_faces = 0;
    return beyond;
}

}  // namespace

int sct_walk(const SctMesh &mesh, const double p[3], int start, unsigned *on_faces)
{
    int c = start, previous = -1;
    unsigned turn = 0;
    for (std::size_t steps = 0; steps <= mesh.cells.size(); ++steps) {
        const SctCell &cell = mesh.cells[static_cast<std::size_t>(c)];
        const CellSides sides(mesh, cell);
        unsigned zero = 0;
        int next = -1;
        for (int i = 0; i < 4; ++i) {
            const int k = static_cast<int>((static_cast<unsigned>(i) + turn) & 3u);
            // Entered from there: p lies strictly on this side of that face.
            if (cell.n[k] == previous) continue;
            const int o = sides.side(k, p);
            if (o < 0) {
                next = cell.n[k];
                break;
            }
            if (o == 0) zero |= 1u << k;
        }
        if (next < 0) {
            *on_faces = zero;
            return c;
        }
        previous = c;
        c = next;
        if (mesh.cells[static_cast<std::size_t>(c)].infinite()) {
            *on_faces = 0;
            return c;
        }
        ++turn;
    }
    return scan(mesh, p, on_faces);
}

}  // namespace varnholt

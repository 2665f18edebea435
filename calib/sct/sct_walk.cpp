// The visibility walk (sct_walk.h) over the build's cells.
#include "sct/sct_walk.h"

#include "sct/sct_mesh.h"

namespace varnholt {

namespace {

// The build's cells as the walk reads them: corners as indices into the
// points' positions.
struct MeshCells {
    const SctMesh &mesh;
    std::size_t size() const { return mesh.cells.size(); }
    bool infinite(int c) const { return mesh.cells[static_cast<std::size_t>(c)].infinite(); }
    const int *neighbours(int c) const { return mesh.cells[static_cast<std::size_t>(c)].n; }
    SctCellSides sides(int c, double[4][3]) const
    {
        const SctCell &cell = mesh.cells[static_cast<std::size_t>(c)];
        return {{mesh.point(cell.v[0]), mesh.point(cell.v[1]), mesh.point(cell.v[2]), mesh.point(cell.v[3])}};
    }
};

}  // namespace

int sct_walk(const SctMesh &mesh, const double p[3], int start, unsigned *on_faces)
{
    return sct_walk_cells(MeshCells{mesh}, p, start, on_faces);
}

}  // namespace varnholt

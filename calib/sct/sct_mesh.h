// The Delaunay tetrahedralization as cells and their neighbours. The convex
// hull is closed by a point at infinity (vertex -1): each hull face is the
// finite face of one infinite cell, so every cell has four neighbours.
//
// Cell convention: neighbour n[k] lies across the face opposite vertex v[k].
// A finite cell's vertices have positive orientation (sct_predicates.h). An
// infinite cell's vertices, with a point p put in place of the point at
// infinity, have positive orientation exactly when p lies beyond its hull
// face (on the side away from the points).
#pragma once

#include <cstddef>
#include <vector>

namespace varnholt {

struct SctCell {
    int v[4];
    int n[4];
    bool infinite() const { return v[0] < 0 || v[1] < 0 || v[2] < 0 || v[3] < 0; }
};

struct SctMesh {
    std::vector<double> xyz;  // point i at xyz[3 i .. 3 i + 2], float values
    std::vector<SctCell> cells;
    const double *point(int i) const { return &xyz[3 * static_cast<std::size_t>(i)]; }
    std::size_t points() const { return xyz.size() / 3; }
};

// The order in which the points are inserted: rounds of growing size, each
// twice the one before (the points dealt into them by a fixed pseudo-random
// permutation), each round along a Hilbert curve over the points' bounding
// box. Depends only on the points' coordinates and their numbering.
std::vector<int> sct_insertion_order(const SctMesh &mesh);

// Tetrahedralizes mesh.xyz (distinct points) into mesh.cells, every cell in
// use. Returns false, with no cells, when the points do not span three
// dimensions. The result depends on the set of points alone (five or more
// points on one sphere, or four or more on one hull plane and one circle,
// are resolved by the symbolic perturbation of sct_delaunay.cpp).
// Throws std::bad_alloc when memory runs out, and SctTooManyCells (sct.h)
// when max_cells is not 0 and the cells in use would pass it.
bool sct_delaunay(SctMesh &mesh, std::size_t max_cells = 0);

// Walks from cell start (finite) towards p, crossing a face only when p lies
// strictly beyond it. Returns a finite cell whose closed volume holds p, with
// the faces p lies on as bits of *on_faces (bit k: the face opposite v[k]),
// or the infinite cell of a hull face that p lies strictly beyond.
int sct_walk(const SctMesh &mesh, const double p[3], int start, unsigned *on_faces);

}  // namespace varnholt

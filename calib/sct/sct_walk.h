// The visibility walk, over any storage of the cells. In a Delaunay
// tetrahedralization the relation "lies in front of, seen from p" between
// cells has no cycle, so a walk that crosses only faces p lies strictly
// beyond ends; the faces of a cell are tried in an order that turns with
// every step, which keeps walks short. A scan of all cells stands behind it
// should a walk ever run longer than there are cells.
//
// Cells is a view of the cells with
//   std::size_t size() const                  the number of cells
//   bool infinite(int c) const                whether c holds the point at infinity
//   const int *neighbours(int c) const        n[k]: the cell across the face opposite corner k
//   SctCellSides sides(int c, double q[4][3]) const
//                                             the positions of a finite cell's corners
//                                             (q: room for them, if they must be widened)
#pragma once

#include <cstddef>

#include "sct/sct_predicates.h"

namespace varnholt {

// The orientations of a cell's faces seen from p, q[k] the position of
// corner k: side(k, p) is the orientation with p in place of corner k (+1:
// p on that corner's side of the opposite face).
struct SctCellSides {
    const double *q[4];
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

// One step of the walk in finite cell c entered from previous (-1 at the
// start), its faces tried from turn on: the cell across the first face p
// lies strictly beyond, or -1 when there is none, with the faces p lies on
// as bits of *on_faces (bit k: the face opposite corner k).
template <typename Cells>
inline int sct_walk_step(const Cells &cells, int c, const double p[3], int previous, unsigned turn,
                         unsigned *on_faces)
{
    double q[4][3];
    const SctCellSides sides = cells.sides(c, q);
    const int *n = cells.neighbours(c);
    unsigned zero = 0;
    for (int i = 0; i < 4; ++i) {
        const int k = static_cast<int>((static_cast<unsigned>(i) + turn) & 3u);
        // Entered from there: p lies strictly on this side of that face.
        if (n[k] == previous) continue;
        const int o = sides.side(k, p);
        if (o < 0) return n[k];
        if (o == 0) zero |= 1u << k;
    }
    *on_faces = zero;
    return -1;
}

// The first finite cell whose closed volume holds p, with the faces p lies
// on as bits of *on_faces; else an infinite cell beside a finite one that p
// lies strictly beyond a face of, or -1.
template <typename Cells>
int sct_scan_cells(const Cells &cells, const double p[3], unsigned *on_faces)
{
    int beyond = -1;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const int c = static_cast<int>(i);
        if (cells.infinite(c)) continue;
        double q[4][3];
        const SctCellSides sides = cells.sides(c, q);
        const int *n = cells.neighbours(c);
        unsigned zero = 0;
        bool inside = true;
        for (int k = 0; k < 4 && inside; ++k) {
            const int o = sides.side(k, p);
            if (o < 0) {
                inside = false;
                if (beyond < 0 && cells.infinite(n[k])) beyond = n[k];
            }
            if (o == 0) zero |= 1u << k;
        }
        if (inside) {
            *on_faces = zero;
            return c;
        }
    }
    *on_faces = 0;
    return beyond;
}

// Walks from finite cell start towards p: a finite cell whose closed volume
// holds p, with the faces p lies on as bits of *on_faces, or the infinite
// cell of a hull face that p lies strictly beyond.
template <typename Cells>
int sct_walk_cells(const Cells &cells, const double p[3], int start, unsigned *on_faces)
{
    int c = start, previous = -1;
    unsigned turn = 0;
    for (std::size_t steps = 0; steps <= cells.size(); ++steps) {
        const int next = sct_walk_step(cells, c, p, previous, turn, on_faces);
        if (next < 0) return c;
        previous = c;
        c = next;
        if (cells.infinite(c)) {
            *on_faces = 0;
            return c;
        }
        ++turn;
    }
    return sct_scan_cells(cells, p, on_faces);
}

}  // namespace varnholt

// The nearest-face half of the prepared index: the finite face centres in a
// k-d tree, and the search for the cell with the nearest centre.
#include "itp/itp_index.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnholt {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

std::uint32_t build_tree(ItpIndex &index, std::vector<ItpIndex::Centre> &centres, std::uint32_t begin,
                         std::uint32_t end)
{
    const auto at = static_cast<std::uint32_t>(index.nodes.size());
    ItpIndex::Node node{};
    for (int a = 0; a < 3; ++a) {
        node.lo[a] = kInf;
        node.hi[a] = -kInf;
    }
    node.begin = begin;
    node.end = end;
    node.min_cell = std::numeric_limits<std::uint32_t>::max();
    for (std::uint32_t i = begin; i < end; ++i) {
        const ItpIndex::Centre &c = centres[i];
        for (int a = 0; a < 3; ++a) {
            node.lo[a] = std::min(node.lo[a], c.c[a]);
            node.hi[a] = std::max(node.hi[a], c.c[a]);
        }
        node.min_cell = std::min(node.min_cell, c.cell);
    }
    index.nodes.push_back(node);
    if (end - begin <= kLeafSize) return at;
    int axis = 0;
    for (int a = 1; a < 3; ++a) {
        if (static_cast<double>(node.hi[a]) - node.lo[a] > static_cast<double>(node.hi[axis]) - node.lo[axis]) axis = a;
    }
    const std::uint32_t mid = begin + (end - begin) / 2;
    std::nth_element(centres.begin() + begin, centres.begin() + mid, centres.begin() + end,
                     [axis](const ItpIndex::Centre &p, const ItpIndex::Centre &q) { return p.c[axis] < q.c[axis]; });
    index.nodes[at].axis = static_cast<std::uint32_t>(axis);
    index.nodes[at].split = centres[mid].c[axis];
    build_tree(index, centres, begin, mid);
    const std::uint32_t right = build_tree(index, centres, mid, end);
    index.nodes[at].right = right;
    return at;
}

}  // namespace

void itp_build_centre_tree(ItpIndex &index)
{
    const ItpModel &model = *index.model;
    std::vector<ItpIndex::Centre> all;
    all.reserve(6 * static_cast<std::size_t>(model.cell_count));
    for (int c = 0; c < model.cell_count; ++c) {
        for (int face = 0; face < 6; ++face) {
            ItpIndex::Centre centre{};
            itp_face_centre(model.cells[c], face, centre.c);
            // A centre with a non-finite coordinate is at an infinite or
            // undefined distance from every finite point: never nearest.
            if (!std::isfinite(centre.c[0]) || !std::isfinite(centre.c[1]) || !std::isfinite(centre.c[2])) continue;
            centre.cell = static_cast<std::uint32_t>(c);
            all.push_back(centre);
        }
    }
    // Centres at the same coordinates are at the same computed distance from
    // every point, so only the lowest cell's can be chosen (-0 and +0 give
    // the same distance too).
    auto same = [](const ItpIndex::Centre &p, const ItpIndex::Centre &q) {
        return p.c[0] == q.c[0] && p.c[1] == q.c[1] && p.c[2] == q.c[2];
    };
    std::sort(all.begin(), all.end(), [](const ItpIndex::Centre &p, const ItpIndex::Centre &q) {
        for (int a = 0; a < 3; ++a) {
            if (p.c[a] != q.c[a]) return p.c[a] < q.c[a];
        }
        return p.cell < q.cell;
    });
    all.erase(std::unique(all.begin(), all.end(), same), all.end());
    if (all.empty()) return;
    index.nodes.reserve(all.size() / (kLeafSize / 4) + 1);
    build_tree(index, all, 0, static_cast<std::uint32_t>(all.size()));
    index.nodes.shrink_to_fit();
    const std::size_t n = all.size();
    index.centre_x.resize(n);
    index.centre_y.resize(n);
    index.centre_z.resize(n);
    index.centre_cell.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        index.centre_x[i] = all[i].c[0];
        index.centre_y[i] = all[i].c[1];
        index.centre_z[i] = all[i].c[2];
        index.centre_cell[i] = all[i].cell;
    }
}

int itp_index_nearest_cell(const ItpIndex &index, float x, float y, float z)
{
    // A non-finite point is at an infinite or undefined distance from every
    // centre, which never beats the start bound.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || index.nodes.empty()) return 0;
    float best = kNearestStart;
    std::uint32_t best_cell = 0;
    bool found = false;
    // The distance to the nearest point of a node's box bounds the distance
    // of each of its centres from below, rounding included.
    auto bound = [&](const ItpIndex::Node &n) {
        const float near[3] = {std::min(std::max(x, n.lo[0]), n.hi[0]), std::min(std::max(y, n.lo[1]), n.hi[1]),
                               std::min(std::max(z, n.lo[2]), n.hi[2])};
        return itp_face_distance(near, x, y, z);
    };
    // Equal distances go to the lower cell; the start bound itself is never
    // taken.
    auto better = [&](float d2, std::uint32_t cell) {
        return d2 < best || (found && d2 == best && cell < best_cell);
    };
    // Depth first, into the child on the point's side of the split first;
    // the other waits on the stack and is looked at only if its box can
    // still beat the best.
    std::uint32_t stack[128];
    int top = 0;
    stack[top++] = 0;
    const float point[3] = {x, y, z};
    while (top > 0) {
        std::uint32_t at = stack[--top];
        bool open = better(bound(index.nodes[at]), index.nodes[at].min_cell);
        while (open && index.nodes[at].right != 0) {
            const ItpIndex::Node &n = index.nodes[at];
            const bool first = point[n.axis] < n.split;
            stack[top++] = first ? n.right : at + 1;
            at = first ? at + 1 : n.right;
            open = better(bound(index.nodes[at]), index.nodes[at].min_cell);
        }
        if (!open) continue;
        const ItpIndex::Node &n = index.nodes[at];
        // The leaf's distances first, each as itp_face_distance forms it (a
        // loop the compiler can run two lanes at a time), then the
        // comparisons in order.
        const std::uint32_t count = n.end - n.begin;
        const float *cx = &index.centre_x[n.begin], *cy = &index.centre_y[n.begin], *cz = &index.centre_z[n.begin];
        float d2[kLeafSize];
        for (std::uint32_t i = 0; i < count; ++i) {
            const double gx = static_cast<double>(cx[i]) - x, gy = static_cast<double>(cy[i]) - y,
                         gz = static_cast<double>(cz[i]) - z;
            d2[i] = static_cast<float>(gx * gx + gy * gy + gz * gz);
        }
        const std::uint32_t *cell = &index.centre_cell[n.begin];
        for (std::uint32_t i = 0; i < count; ++i) {
            if (better(d2[i], cell[i])) {
                best = d2[i];
                best_cell = cell[i];
                found = true;
            }
        }
    }
    return static_cast<int>(best_cell);
}

}  // namespace varnholt

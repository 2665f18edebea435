// Nearest neighbours through a k-d tree: a subtree is passed over only when
// the plane that bounds it is farther than the k-th candidate, so no point
// that the plain scan would take is missed.
#include "itp/neighbour_tree.h"

#include <algorithm>

namespace varnholt {

FrameNeighbourTree::FrameNeighbourTree(const std::vector<FramePoint> &points)
    : points_(points), order_(points.size()), axis_(points.size(), 0)
{
    for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<std::uint32_t>(i);
    build(0, static_cast<std::uint32_t>(order_.size()));
    ordered_.reserve(order_.size());
    for (const std::uint32_t i : order_) ordered_.push_back(points_[i]);
}

void FrameNeighbourTree::build(std::uint32_t begin, std::uint32_t end)
{
    if (end - begin <= kLeaf) return;
    float low[3], high[3];
    for (int a = 0; a < 3; ++a) low[a] = high[a] = points_[order_[begin]].c[a];
    for (std::uint32_t i = begin + 1; i < end; ++i) {
        for (int a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], points_[order_[i]].c[a]);
            high[a] = std::max(high[a], points_[order_[i]].c[a]);
        }
    }
    int axis = 0;
    double widest = -1;
    for (int a = 0; a < 3; ++a) {
        const double w = static_cast<double>(high[a]) - low[a];
        if (w > widest) {
            widest = w;
            axis = a;
        }
    }
    const std::uint32_t middle = begin + (end - begin) / 2;
    std::nth_element(order_.begin() + begin, order_.begin() + middle, order_.begin() + end,
                     [this, axis](std::uint32_t p, std::uint32_t q) {
                         const float a = points_[p].c[axis], b = points_[q].c[axis];
                         return a < b || (a == b && p < q);
                     });
    axis_[middle] = static_cast<std::uint8_t>(axis);
    build(begin, middle);
    build(middle + 1, end);
}

void FrameNeighbourTree::offer(const FramePoint &at, std::uint32_t e, std::uint32_t p, std::size_t k) const
{
    const std::uint32_t q = order_[e];
    if (q == p) return;
    const Candidate c{frame_distance2(at, ordered_[e]), q};
    if (heap_.size() < k) {
        heap_.push_back(c);
        std::push_heap(heap_.begin(), heap_.end());
    } else if (c < heap_.front()) {
        std::pop_heap(heap_.begin(), heap_.end());
        heap_.back() = c;
        std::push_heap(heap_.begin(), heap_.end());
    }
}

void FrameNeighbourTree::search(std::uint32_t begin, std::uint32_t end, const FramePoint &at, std::uint32_t p,
                                std::size_t k) const
{
    if (end - begin <= kLeaf) {
        for (std::uint32_t e = begin; e < end; ++e) offer(at, e, p, k);
        return;
    }
    const std::uint32_t middle = begin + (end - begin) / 2;
    offer(at, middle, p, k);
    const int axis = axis_[middle];
    // The left half holds no coordinate above the split, the right half none
    // below it; the squared difference to the split bounds the squared
    // distance of every point beyond it from below (rounding is monotone).
    const double gap = static_cast<double>(at.c[axis]) - ordered_[middle].c[axis];
    const bool left_first = gap <= 0;
    const std::uint32_t near_begin = left_first ? begin : middle + 1, near_end = left_first ? middle : end;
    const std::uint32_t far_begin = left_first ? middle + 1 : begin, far_end = left_first ? end : middle;
    search(near_begin, near_end, at, p, k);
    if (heap_.size() < k || gap * gap <= heap_.front().d2) search(far_begin, far_end, at, p, k);
}

void FrameNeighbourTree::nearest(std::uint32_t p, int k, std::vector<std::uint32_t> &out) const
{
    out.clear();
    if (k <= 0) return;
    heap_.clear();
    search(0, static_cast<std::uint32_t>(order_.size()), points_[p], p, static_cast<std::size_t>(k));
    std::sort(heap_.begin(), heap_.end());
    for (const Candidate &c : heap_) out.push_back(c.index);
}

}  // namespace varnholt

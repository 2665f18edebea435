// The nearest neighbours of distinct points through a k-d tree, as the plain
// scan over every point gives them (the lattice frame's search).
#pragma once

#include <cstdint>
#include <vector>

#include "itp/lattice_frame.h"

namespace varnholt {

class FrameNeighbourTree {
public:
    // The points must outlive the tree. Throws std::bad_alloc.
    explicit FrameNeighbourTree(const std::vector<FramePoint> &points);

    // The k nearest other points of point p, nearest first, equal squared
    // distances (frame_distance2) by the lower index. One call at a time: the
    // tree keeps its working list.
    void nearest(std::uint32_t p, int k, std::vector<std::uint32_t> &out) const;

private:
    struct Candidate {
        double d2;
        std::uint32_t index;
        bool operator<(const Candidate &o) const { return d2 < o.d2 || (d2 == o.d2 && index < o.index); }
    };
    // The subtree of order_[begin, end) is rooted at its middle element, split
    // there along axis_[middle] (the axis of the widest extent of the
    // subtree's points, by coordinate, then index); a subtree of at most
    // kLeaf points is a leaf, searched point by point.
    static constexpr std::uint32_t kLeaf = 8;
    void build(std::uint32_t begin, std::uint32_t end);
    void offer(const FramePoint &at, std::uint32_t e, std::uint32_t p, std::size_t k) const;
    void search(std::uint32_t begin, std::uint32_t end, const FramePoint &at, std::uint32_t p,
                std::size_t k) const;

    const std::vector<FramePoint> &points_;
    std::vector<std::uint32_t> order_;
    std::vector<FramePoint> ordered_;  // points_[order_[e]], side by side for the search
    std::vector<std::uint8_t> axis_;
    mutable std::vector<Candidate> heap_;
};

}  // namespace varnholt

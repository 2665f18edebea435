// Build-time searches of the grid model without scanning every pair of
// points: the grid spacing from sorted coordinates and the corner search from
// a spatial hash of the true positions. Both give exactly what the plain scans
// over every pair of points would give (itp_grid_spacing and itp_find_corner
// of the reference library, which the tests compare them with).
#pragma once

#include <cstdint>
#include <vector>

#include "itp/itp.h"

namespace varnholt {

// Per-axis spacing from the sorted finite coordinates: the smallest rounded
// difference of two neighbouring distinct values, if below kNoSpacing. Throws
// std::bad_alloc when its working storage cannot be had.
void itp_grid_spacing_sorted(const CalibData *data, float spacing[3]);

// The true positions of a data set bucketed by coordinate, for the lowest
// index within the corner tolerance of a target. The data set must outlive
// the hash. Building throws std::bad_alloc when memory runs out.
class ItpPointHash {
public:
    // widths: bucket width per axis, each at least kMinBucketWidth.
    ItpPointHash(const CalibData *data, const double widths[3]);

    // The lowest-indexed point that itp_matches_target accepts, or -1.
    int find(const float target[3]) const;

    // Replaces out by the indices of every finite point that lies within
    // 0.011 of a finite target on every axis (and possibly of other points
    // near it: those of the buckets that range touches), each once, in no
    // particular order. For searches with a test of their own within the
    // corner tolerance.
    void near_points(const float target[3], std::vector<std::uint32_t> &out) const;

    // Every point index once, the finite points bucket by bucket (a walk
    // through space when the buckets form a dense grid), then the others.
    // Searching the corners of origins in this order keeps the lookups close
    // to each other in memory.
    std::vector<std::uint32_t> spatial_order() const;

    // Bucket widths: at least twice the reach of a match (0.01 plus float
    // rounding), so that a target's search range touches at most two buckets
    // per axis.
    static constexpr double kMinBucketWidth = 0.05;

private:
    struct Bucket {
        std::int64_t key[3];
        std::uint32_t begin, end;  // range in points_; empty slot: begin == end
    };
    // A hashed point with a copy of its true position, so that a bucket's
    // candidates are tested without reaching into the data set.
    struct Point {
        float c[3];
        std::uint32_t index;
    };
    // The key of a point's coordinate: its bucket's, or beyond 2^32 its own.
    std::int64_t coordinate_key(int axis, float value) const;
    // A bucket of more points than this is laid out as a tree (build_tree).
    static constexpr std::uint32_t kTreeBucket = 32;
    // The subtree of points_[begin, end) is rooted at its middle element,
    // split there along axis (by coordinate, then index), its halves on the
    // next axis; each root's node holds the box and lowest index of its
    // subtree.
    void build_tree(std::uint32_t begin, std::uint32_t end, int axis);
    struct Box {
        double low[3], high[3];
    };
    // The lowest index below best of a point of the tree that matches the
    // target, match being the box of the coordinates that match it:
    // subtrees outside it are passed over, subtrees inside it match whole.
    void search_tree(std::uint32_t begin, std::uint32_t end, const float target[3], const Box &match,
                     int &best) const;
    // The bucket's key of a value within the bound.
    std::int64_t key(int axis, double value) const;
    // The range of points_ under a key; empty when there is none.
    void lookup(const std::int64_t key[3], std::uint32_t *begin, std::uint32_t *end) const;
    // visit(begin, end) for the range of every key that the search range of
    // a finite target touches, in key order.
    template <typename Visit>
    void for_each_bucket(const float target[3], Visit &&visit) const;

    const CalibData *data_;
    double widths_[3];
    double origin_[3] = {0, 0, 0};
    std::vector<Point> points_;    // the finite points by key, then index (or as a tree)
    std::vector<Bucket> buckets_;  // open addressing, when the keys are sparse
    std::uint64_t mask_ = 0;
    // When the keys fill most of their box: offsets into points_ for every
    // key in the box, in lexicographic key order (dense_start_[k]..[k+1]).
    std::int64_t key_low_[3] = {0, 0, 0}, key_span_[3] = {0, 0, 0};
    std::vector<std::uint32_t> dense_start_;
    struct Node {
        float low[3], high[3];
        std::uint32_t lowest;
    };
    std::vector<Node> nodes_;  // by the root's place in points_, in crowded buckets only
};

}  // namespace varnholt

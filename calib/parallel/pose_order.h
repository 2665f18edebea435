// The poses of a batch in an order that suits the cache: by a key naming a
// region of the model's domain, and in the batch's own order within a key
// (a stable counting sort). A pose's result depends on that pose and the
// read-only model alone, so the order changes no bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "memory/default_init.h"

namespace varnholt {

// Pose numbers in the order a batch is taken.
using PoseOrder = UninitVector<std::uint32_t>;

class Team;

// Fills order with the pose numbers 0 .. n-1 by increasing key(i) (each
// below key_count), equal keys in increasing number; n must be below 2^32.
// With threads > 1 the keys are formed in PoseBlocks(n, threads)' blocks
// taken in turn, then counted, and the poses placed, in up to that many
// contiguous parts of the batch at once, no more than n / key_count; the
// order is the same. key(i) is called once for each i, so it may note what
// it finds for pose i. Returns false, order empty, when memory runs out.
// key must not throw.
bool order_by_key(std::size_t n, std::uint32_t key_count, unsigned threads,
                  const std::function<std::uint32_t(std::size_t)> &key, PoseOrder &order);

// order_by_key as steps of a team's work (thread_team.h): made on the
// calling thread, with room for the order and its counters, then filled
// by every member of a team of up to `threads`. The order is that of
// order_by_key.
class KeyOrder {
public:
    KeyOrder(std::size_t n, std::uint32_t key_count, unsigned threads, PoseOrder &order);
    // false: there was no room (order is empty and must not be filled).
    bool ready() const { return ready_; }
    // Each member of the team calls it.
    void fill(Team &team, const std::function<std::uint32_t(std::size_t)> &key);

private:
    std::size_t n_;
    std::uint32_t key_count_;
    unsigned threads_;
    std::size_t parts_ = 1;
    bool ready_ = false;
    UninitVector<std::uint32_t> keys_, counts_;
    PoseOrder &order_;
};

}  // namespace varnholt

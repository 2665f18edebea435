// The poses of a batch in an order that suits the cache: by a key naming a
// region of the model's domain, and in the batch's own order within a key
// (a stable counting sort). A pose's result depends on that pose and the
// read-only model alone, so the order changes no bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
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
// order is a PoseOrder or a std::vector<std::uint32_t>.
template <class Order>
bool order_by_key(std::size_t n, std::uint32_t key_count, unsigned threads,
                  const std::function<std::uint32_t(std::size_t)> &key, Order &order);

// order_by_key as steps of a team's work (thread_team.h): made on the
// calling thread, with room for the order and its counters, then filled
// by every member of a team of up to `threads`. The order is that of
// order_by_key.
class KeyOrder {
public:
    template <class Order>
    KeyOrder(std::size_t n, std::uint32_t key_count, unsigned threads, Order &order)
        : n_(n), key_count_(key_count), threads_(threads < 1 ? 1 : threads)
    {
        try {
            order.resize(n);
            order_ = order.data();
            ready_ = make_room();
        } catch (const std::bad_alloc &) {
            ready_ = false;
        }
        if (!ready_) order.clear();
    }
    // false: there was no room (order is empty and must not be filled).
    bool ready() const { return ready_; }
    // Each member of the team calls it.
    void fill(Team &team, const std::function<std::uint32_t(std::size_t)> &key);

private:
    // The keys and counters; false when there is no room for them.
    bool make_room();

    std::size_t n_;
    std::uint32_t key_count_;
    unsigned threads_;
    std::size_t parts_ = 1;
    bool ready_ = false;
    UninitVector<std::uint32_t> keys_, counts_;
    std::uint32_t *order_ = nullptr;
};

// Runs sort.fill on a team of up to `threads`.
void fill_on_threads(KeyOrder &sort, unsigned threads, const std::function<std::uint32_t(std::size_t)> &key);

template <class Order>
bool order_by_key(std::size_t n, std::uint32_t key_count, unsigned threads,
                  const std::function<std::uint32_t(std::size_t)> &key, Order &order)
{
    KeyOrder sort(n, key_count, threads, order);
    if (!sort.ready()) return false;
    fill_on_threads(sort, threads, key);
    return true;
}

}  // namespace varnholt

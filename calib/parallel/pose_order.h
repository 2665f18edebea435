// The poses of a batch in an order that suits the cache: by a key naming a
// region of the model's domain, and in the batch's own order within a key
// (a stable counting sort). A pose's result depends on that pose and the
// read-only model alone, so the order changes no bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace varnholt {

// Fills order with the pose numbers 0 .. n-1 by increasing key(i) (each
// below key_count), equal keys in increasing number; n must be below 2^32.
// With threads > 1 the keys are formed and counted, and the poses placed,
// in up to that many contiguous parts of the batch at once (run_each), no
// more than n / key_count; the order is the same. Returns false, order empty, when memory runs out. key must
// not throw.
bool order_by_key(std::size_t n, std::uint32_t key_count, unsigned threads,
                  const std::function<std::uint32_t(std::size_t)> &key, std::vector<std::uint32_t> &order);

}  // namespace varnholt

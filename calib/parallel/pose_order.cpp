#include "parallel/pose_order.h"

#include <new>

#include "parallel/pose_blocks.h"

namespace varnholt {

bool order_by_key(std::size_t n, std::uint32_t key_count, unsigned threads,
                  const std::function<std::uint32_t(std::size_t)> &key, std::vector<std::uint32_t> &order)
{
    // Each part counts every key: no more parts than leave a pose a counter,
    // so that the counters never outnumber the poses.
    std::size_t parts = key_count > 0 ? n / key_count : 1;
    if (parts > threads) parts = threads;
    if (parts < 1) parts = 1;
    std::vector<std::uint32_t> keys, counts;
    try {
        keys.resize(n);
        counts.assign(parts * key_count, 0);
        order.resize(n);
    } catch (const std::bad_alloc &) {
        order.clear();
        return false;
    }
    auto begin_of = [&](std::size_t p) { return p * n / parts; };
    run_each(parts, threads, [&](std::size_t p) {
        std::uint32_t *count = &counts[p * key_count];
        for (std::size_t i = begin_of(p), end = begin_of(p + 1); i < end; ++i) {
            const std::uint32_t k = key(i);
            keys[i] = k;
            ++count[k];
        }
    });
    // Where each part's poses of each key begin: keys in increasing order,
    // the parts (runs of increasing pose numbers) in turn within a key.
    std::uint32_t at = 0;
    for (std::size_t k = 0; k < key_count; ++k) {
        for (std::size_t p = 0; p < parts; ++p) {
            const std::uint32_t c = counts[p * key_count + k];
            counts[p * key_count + k] = at;
            at += c;
        }
    }
    run_each(parts, threads, [&](std::size_t p) {
        std::uint32_t *next = &counts[p * key_count];
        for (std::size_t i = begin_of(p), end = begin_of(p + 1); i < end; ++i)
            order[next[keys[i]]++] = static_cast<std::uint32_t>(i);
    });
    return true;
}

}  // namespace varnholt

#include "parallel/pose_order.h"

#include <algorithm>
#include <new>

#include "parallel/pose_blocks.h"
#include "parallel/thread_team.h"

namespace varnholt {

bool KeyOrder::make_room()
{
    // Each part counts every key: no more parts than leave a pose a counter,
    // so that the counters never outnumber the poses.
    parts_ = key_count_ > 0 ? n_ / key_count_ : 1;
    if (parts_ > threads_) parts_ = threads_;
    if (parts_ < 1) parts_ = 1;
    try {
        keys_.resize(n_);
        counts_.resize(parts_ * key_count_);
        return true;
    } catch (const std::bad_alloc &) {
        keys_ = {};
        counts_ = {};
        return false;
    }
}

void KeyOrder::fill(Team &team, const std::function<std::uint32_t(std::size_t)> &key)
{
    const PoseBlocks blocks(n_, threads_);
    run_in_blocks(team, blocks, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) keys_[i] = key(i);
    });
    const auto begin_of = [&](std::size_t p) { return p * n_ / parts_; };
    team.each(parts_, [&](std::size_t p) {
        std::uint32_t *count = &counts_[p * key_count_];
        std::fill_n(count, key_count_, 0u);
        for (std::size_t i = begin_of(p), end = begin_of(p + 1); i < end; ++i) ++count[keys_[i]];
    });
    // Where each part's poses of each key begin: keys in increasing order,
    // the parts (runs of increasing pose numbers) in turn within a key.
    team.single([&] {
        std::uint32_t at = 0;
        for (std::size_t k = 0; k < key_count_; ++k) {
            for (std::size_t p = 0; p < parts_; ++p) {
                const std::uint32_t c = counts_[p * key_count_ + k];
                counts_[p * key_count_ + k] = at;
                at += c;
            }
        }
    });
    team.each(parts_, [&](std::size_t p) {
        std::uint32_t *next = &counts_[p * key_count_];
        for (std::size_t i = begin_of(p), end = begin_of(p + 1); i < end; ++i)
            order_[next[keys_[i]]++] = static_cast<std::uint32_t>(i);
    });
}

void fill_on_threads(KeyOrder &sort, unsigned threads, const std::function<std::uint32_t(std::size_t)> &key)
{
    run_team(threads, [&](Team &team) { sort.fill(team, key); });
}

}  // namespace varnholt

// The independent parts of one computation, run at once on several threads.
// Each part writes only what no other part reads or writes, so the result
// is that of running them one after another.
#pragma once

#include <cstddef>
#include <functional>

namespace varnholt {

// Runs part(k) for each k in [0, count) on up to `threads` threads, the
// calling one among them (run_each), and returns once every part has run.
// A part may throw: once the parts under way have ended, the exception of
// the lowest-numbered part that threw is thrown on the calling thread
// (parts not yet begun may then not run).
void run_parts(std::size_t count, unsigned threads, const std::function<void(std::size_t)> &part);

// The part of [0, n) that part k of count takes: [begin, end) with the
// parts in order, each n / count long or one longer.
inline std::size_t part_begin(std::size_t n, std::size_t count, std::size_t k)
{
    return n / count * k + (k < n % count ? k : n % count);
}

}  // namespace varnholt

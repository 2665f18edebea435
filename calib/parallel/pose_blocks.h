// The batch calls' use of several threads: the poses split into contiguous
// blocks, one per thread, each block corrected as the one-thread call
// corrects it. A pose's result depends on that pose and the read-only model
// alone, so the split changes no bit.
#pragma once

#include <cstddef>
#include <functional>

namespace varnholt {

// Fewest poses a thread is started for: below this a thread costs more than
// it saves.
constexpr std::size_t kPosesPerThread = 4096;

// The threads a batch of n poses uses when `requested` are asked for (0: the
// machine's hardware threads, a negative count 1): at most one per
// kPosesPerThread poses, at least 1.
unsigned batch_threads(int requested, std::size_t n);

// Runs work(begin, end) over [0, n) in `threads` contiguous blocks of equal
// size (the last ones one pose shorter), the calling thread taking the first;
// returns once every block is done. A thread that cannot be started leaves
// its block to the calling thread. work must not throw.
void run_in_blocks(std::size_t n, unsigned threads, const std::function<void(std::size_t, std::size_t)> &work);

}  // namespace varnholt

// The batch calls' use of several threads: the poses split into contiguous
// blocks, which the threads take in turn, each block corrected as the
// one-thread call corrects it. A pose's result depends on that pose and the read-only model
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

// Blocks of a batch for each thread: more blocks than threads, taken in
// turn, so that a thread the system keeps waiting (on a machine busy with
// other work) holds back a small part of the batch only.
constexpr std::size_t kBlocksPerThread = 4;

// Runs work(begin, end) over [0, n) in contiguous blocks of equal size (the
// last ones one pose shorter): kBlocksPerThread for each of `threads`
// threads, fewer where a block would hold less than kPosesPerThread poses,
// at least one a thread. The threads, the calling one among them, take the
// blocks in turn until none is left; returns once every block is done. A
// thread that cannot be started leaves its blocks to the others. work must
// not throw.
void run_in_blocks(std::size_t n, unsigned threads, const std::function<void(std::size_t, std::size_t)> &work);

}  // namespace varnholt

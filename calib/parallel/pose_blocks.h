// The batch calls' use of several threads: the poses (or the order a kind
// takes them in) split into contiguous blocks, which the threads take in
// turn. A pose's result depends on that pose and the read-only model alone,
// so the split changes no bit.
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

// Poses a block holds at least: many blocks more than threads, taken in
// turn, so that a thread the system keeps waiting (on a machine busy with
// other work) holds back a small part of the batch only, while a block is
// still long enough for its poses to share what the cache holds.
constexpr std::size_t kPosesPerBlock = 4096;

// The blocks of a batch of n poses on `threads` threads, in the order the
// threads take them. On one thread a single block. Otherwise the poses
// split into contiguous blocks of equal size (the first n % count ones a
// pose longer), as many as hold kPosesPerBlock poses each, at least one for
// each thread; when there are twice as many as threads or more, each of
// the last `threads` of them is cut into kQuarters blocks (equal to a
// pose), so that the threads finish the batch close together.
class PoseBlocks {
public:
    static constexpr std::size_t kQuarters = 4;
    PoseBlocks(std::size_t n, unsigned threads);
    std::size_t count() const { return count_; }
    // Where block b begins; block b ends where b + 1 begins, the last at n.
    std::size_t begin(std::size_t b) const;

private:
    std::size_t whole_begin(std::size_t b) const;
    std::size_t n_, whole_ = 0, cut_ = 0, count_ = 0;
};

class Team;

// Runs work(begin, end) over [0, n) in the blocks of PoseBlocks(n,
// threads). The threads, the calling one among them, take the blocks in
// turn until none is left; returns once every block is done. A thread that
// cannot be started leaves its blocks to the others. work must not throw.
void run_in_blocks(std::size_t n, unsigned threads, const std::function<void(std::size_t, std::size_t)> &work);

// The same on the members of a team (thread_team.h), as one of its steps.
void run_in_blocks(Team &team, const PoseBlocks &blocks, const std::function<void(std::size_t, std::size_t)> &work);

// Runs work(k) for each k in [0, count) on up to `threads` threads, the
// calling one among them, each taking the next k in turn; returns once all
// are done. A thread that cannot be started leaves its parts to the others.
// work must not throw.
void run_each(std::size_t count, unsigned threads, const std::function<void(std::size_t)> &work);

}  // namespace varnholt

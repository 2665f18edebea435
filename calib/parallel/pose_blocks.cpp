/*
 * Chooses how many threads a batch gets, cuts its poses into contiguous blocks and lets a thread
 * team take them. batch_threads gives the count, PoseBlocks the cuts, and run_in_blocks turns
 * neighbouring cuts into half-open ranges for the work.
 */
#include "parallel/pose_blocks.h"

#include <thread>

#include "parallel/parts.h"
#include "parallel/thread_team.h"

namespace varnholt {

unsigned batch_threads(int requested, std::size_t n)
{
    if (requested < 0) return 1;
    // hardware_concurrency may return 0 when the number is unknown; the last line makes that 1.
    // With 8 requested, 10000 poses get 10000 / 4096 = 2 threads.
    std::size_t threads = requested > 0 ? static_cast<std::size_t>(requested) : std::thread::hardware_concurrency();
    const std::size_t most = n / kPosesPerThread;
    if (threads > most) threads = most;
    return threads < 1 ? 1u : static_cast<unsigned>(threads);
}

void run_each(std::size_t count, unsigned threads, const std::function<void(std::size_t)> &work)
{
    if (threads <= 1 || count <= 1) {
        for (std::size_t k = 0; k < count; ++k) work(k);
        return;
    }
    if (threads > count) threads = static_cast<unsigned>(count);
    run_team(threads, [&](Team &team) { team.each(count, work); });
}

PoseBlocks::PoseBlocks(std::size_t n, unsigned threads) : n_(n)
{
    if (threads <= 1 || n == 0) {
        whole_ = n > 0 ? 1 : 0;
        count_ = whole_;
        return;
    }
    whole_ = n / kPosesPerBlock;
    if (whole_ < threads) whole_ = threads;
    // For 40960 poses on 4 threads whole_ is 10, at least 8, so the last 4 are quartered: 6 + 16 =
    // 22 blocks.
    cut_ = whole_ >= 2 * static_cast<std::size_t>(threads) ? threads : 0;
    count_ = whole_ + (kQuarters - 1) * cut_;
}

std::size_t PoseBlocks::whole_begin(std::size_t b) const
{
    return part_begin(n_, whole_, b);
}

std::size_t PoseBlocks::begin(std::size_t b) const
{
    const std::size_t kept = whole_ - cut_;
    if (b <= kept) return whole_begin(b);
    // In that example b = 8 gives j = 2, w = 6, q = 2: 24576 + 2048 = 26624. For b = count_, q is
    // 0 and the result n_.
    const std::size_t j = b - kept, w = kept + j / kQuarters, q = j % kQuarters;
    const std::size_t first = whole_begin(w);
    return first + q * (whole_begin(w + 1) - first) / kQuarters;
}

void run_in_blocks(Team &team, const PoseBlocks &blocks, const std::function<void(std::size_t, std::size_t)> &work)
{
    team.each(blocks.count(), [&](std::size_t b) { work(blocks.begin(b), blocks.begin(b + 1)); });
}

void run_in_blocks(std::size_t n, unsigned threads, const std::function<void(std::size_t, std::size_t)> &work)
{
    if (threads <= 1 || n == 0) {
        if (n > 0) work(0, n);
        return;
    }
    const PoseBlocks blocks(n, threads);
    run_team(threads, [&](Team &team) { run_in_blocks(team, blocks, work); });
}

}  // namespace varnholt

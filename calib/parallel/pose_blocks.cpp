#include "parallel/pose_blocks.h"

#include <atomic>
#include <thread>
#include <vector>

namespace varnholt {

unsigned batch_threads(int requested, std::size_t n)
{
    if (requested < 0) return 1;
    std::size_t threads = requested > 0 ? static_cast<std::size_t>(requested) : std::thread::hardware_concurrency();
    const std::size_t most = n / kPosesPerThread;
    if (threads > most) threads = most;
    return threads < 1 ? 1u : static_cast<unsigned>(threads);
}

void run_in_blocks(std::size_t n, unsigned threads, const std::function<void(std::size_t, std::size_t)> &work)
{
    if (threads <= 1 || n == 0) {
        if (n > 0) work(0, n);
        return;
    }
    std::size_t blocks = static_cast<std::size_t>(threads) * kBlocksPerThread;
    const std::size_t most = n / kPosesPerThread;
    if (blocks > most) blocks = most;
    if (blocks < threads) blocks = threads;
    const std::size_t base = n / blocks, extra = n % blocks;
    auto begin_of = [&](std::size_t b) { return b * base + (b < extra ? b : extra); };
    std::atomic<std::size_t> next{0};
    const auto take = [&] {
        for (std::size_t b; (b = next.fetch_add(1, std::memory_order_relaxed)) < blocks;)
            work(begin_of(b), begin_of(b + 1));
    };
    std::vector<std::thread> started;
    try {
        started.reserve(threads - 1);
        for (unsigned t = 1; t < threads; ++t) started.emplace_back(take);
    } catch (...) {  // no thread, or no memory for one: the others take its blocks
    }
    take();
    for (std::thread &thread : started) thread.join();
}

}  // namespace varnholt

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

void run_each(std::size_t count, unsigned threads, const std::function<void(std::size_t)> &work)
{
    if (threads <= 1 || count <= 1) {
        for (std::size_t k = 0; k < count; ++k) work(k);
        return;
    }
    if (threads > count) threads = static_cast<unsigned>(count);
    std::atomic<std::size_t> next{0};
    const auto take = [&] {
        for (std::size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < count;) work(k);
    };
    std::vector<std::thread> started;
    try {
        started.reserve(threads - 1);
        for (unsigned t = 1; t < threads; ++t) started.emplace_back(take);
    } catch (...) {  // no thread, or no memory for one: the others take its parts
    }
    take();
    for (std::thread &thread : started) thread.join();
}

void run_in_blocks(std::size_t n, unsigned threads, const std::function<void(std::size_t, std::size_t)> &work)
{
    if (threads <= 1 || n == 0) {
        if (n > 0) work(0, n);
        return;
    }
    std::size_t blocks = n / kPosesPerBlock;
    if (blocks < threads) blocks = threads;
    const std::size_t base = n / blocks, extra = n % blocks;
    auto begin_of = [&](std::size_t b) { return b * base + (b < extra ? b : extra); };
    run_each(blocks, threads, [&](std::size_t b) { work(begin_of(b), begin_of(b + 1)); });
}

}  // namespace varnholt

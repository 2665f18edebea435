#include "parallel/pose_blocks.h"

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
    const std::size_t base = n / threads, extra = n % threads;
    auto begin_of = [&](std::size_t t) { return t * base + (t < extra ? t : extra); };
    std::vector<std::thread> started;
    std::vector<std::size_t> left;  // blocks no thread could be started for
    try {
        started.reserve(threads - 1);
        left.reserve(threads - 1);
    } catch (...) {
        work(0, n);
        return;
    }
    for (unsigned t = 1; t < threads; ++t) {
        try {
            started.emplace_back(work, begin_of(t), begin_of(t + 1));
        } catch (...) {  // no thread, or no memory for one
            left.push_back(t);
        }
    }
    work(0, begin_of(1));
    for (std::size_t t : left) work(begin_of(t), begin_of(t + 1));
    for (std::thread &thread : started) thread.join();
}

}  // namespace varnholt

/*
 * Keeps a group of threads in step through shared work by a reusable barrier. Members draw part
 * numbers from one atomic counter, then wait until the last arrival resets it and wakes them.
 * Threads that fail to start are taken off the barrier's count.
 */
#include "parallel/thread_team.h"

#include <thread>
#include <vector>

namespace varnholt {

void Team::each(std::size_t count, const std::function<void(std::size_t)> &work)
{
    for (std::size_t k; (k = next_.fetch_add(1, std::memory_order_relaxed)) < count;) work(k);
    wait_for_all();
}

void Team::single(const std::function<void()> &work)
{
    each(1, [&](std::size_t) { work(); });
}

void Team::release()
{
    waiting_ = 0;
    next_.store(0, std::memory_order_relaxed);
    ++round_;
    all_here_.notify_all();
}

void Team::wait_for_all()
{
    std::unique_lock<std::mutex> hold(lock_);
    if (++waiting_ == members_) {
        release();
        return;
    }
    const unsigned long round = round_;
    // Waiters watch the round because waiting_ is already 0 again and may be rising for the next
    // step.
    all_here_.wait(hold, [&] { return round_ != round; });
}

void Team::leave()
{
    const std::lock_guard<std::mutex> hold(lock_);
    --members_;
    // The departing member may be the last one awaited: with 3 of 4 waiting, this releases them.
    if (waiting_ > 0 && waiting_ == members_) release();
}

void run_team(unsigned threads, const std::function<void(Team &)> &body)
{
    Team team(threads < 1 ? 1 : threads);
    if (threads <= 1) {
        body(team);
        return;
    }
    std::vector<std::thread> started;
    unsigned tried = 1;
    try {
        started.reserve(threads - 1);
        for (; tried < threads; ++tried) started.emplace_back([&] { body(team); });
    } catch (...) {  // no thread, or no memory for one: the others take its parts
    }
    for (; tried < threads; ++tried) team.leave();
    body(team);
    for (std::thread &thread : started) thread.join();
}

}  // namespace varnholt

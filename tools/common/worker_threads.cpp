/*
 * Shares out numbered tasks between the calling thread and a set of kept threads. run() publishes
 * a task and its count under the mutex and raises round_, which wakes the threads in serve(); they
 * and the caller then draw indices from next_ in take_tasks(). The run ends when the caller finds
 * no index left and busy_ is back to 0. split() turns a range of items into such tasks.
 */
#include "worker_threads.h"

#include "file_system.h"

namespace tool {

WorkerThreads::WorkerThreads(unsigned threads)
    : wanted_(threads > 0 ? threads : std::thread::hardware_concurrency())
{
    // hardware_concurrency() may return 0 when the number is not known.
    if (wanted_ < 1)
        wanted_ = 1;
}

WorkerThreads::~WorkerThreads()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so that a thread about to wait cannot miss the notification.
        ending_ = true;
    }
    wake_.notify_all();
    for (std::thread &thread : threads_)
        thread.join();
}

void WorkerThreads::start()
{
    started_ = true;
    start_without_signals([&] {
        for (unsigned t = 1; t < wanted_; ++t) {
            try {
                threads_.emplace_back([this] { serve(); });
            } catch (...) {  // no thread, or no memory for one: fewer
                break;
            }
        }
    });
}

void WorkerThreads::serve()
{
    unsigned long long seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return ending_ || round_ != seen; });
        if (ending_)
            return;
        seen = round_;
        // Counted before the lock is let go, so run() cannot see 0 while this thread may still
        // take a task.
        ++busy_;
        lock.unlock();
        take_tasks();
        lock.lock();
        if (--busy_ == 0)
            done_.notify_all();
    }
}

void WorkerThreads::take_tasks()
{
    for (;;) {
        std::size_t i;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (next_ >= count_)
                return;
            i = next_++;
        }
        // task_ needs no lock here: run() clears it only after busy_ has dropped to 0.
        try {
            (*task_)(i);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!failure_)
                failure_ = std::current_exception();
            // Leaves no index to draw, so the tasks not yet begun are dropped.
            next_ = count_;
        }
    }
}

void WorkerThreads::run(std::size_t count, const std::function<void(std::size_t)> &task)
{
    if (count == 0)
        return;
    if (count == 1 || wanted_ == 1) {
        for (std::size_t i = 0; i < count; ++i)
            task(i);
        return;
    }
    if (!started_)
        start();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        task_ = &task;
        count_ = count;
        next_ = 0;
        ++round_;
    }
    wake_.notify_all();
    take_tasks();
    // Every task is taken; the run ends when the threads that took some are
    // done. A thread that wakes only now finds none left.
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return busy_ == 0; });
    task_ = nullptr;
    count_ = 0;
    if (failure_) {
        const std::exception_ptr failure = failure_;
        failure_ = nullptr;
        lock.unlock();
        std::rethrow_exception(failure);
    }
}

std::size_t WorkerThreads::pieces(std::size_t n, std::size_t least) const
{
    std::size_t pieces = least > 0 ? n / least : n;
    if (wanted_ == 1)
        return 1;
    if (pieces > wanted_ * kPiecesPerThread)
        pieces = wanted_ * kPiecesPerThread;
    return pieces < 1 ? 1 : pieces;
}

void WorkerThreads::split(std::size_t n, std::size_t least,
                          const std::function<void(std::size_t, std::size_t, std::size_t)> &work)
{
    const std::size_t count = pieces(n, least);
    const std::size_t base = n / count, extra = n % count;
    // The first `extra` pieces get one item more: 10 items in 4 pieces begin at 0, 3, 6 and 8.
    // With n 0, work runs once on an empty range.
    auto begin_of = [&](std::size_t t) { return t * base + (t < extra ? t : extra); };
    run(count, [&](std::size_t t) { work(t, begin_of(t), begin_of(t + 1)); });
}

}  // namespace tool

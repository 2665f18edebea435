// Threads kept for the text work of the record streams (scanning and
// writing numbers), which does not depend on the order it is done in. The
// threads take no signals from outside (start_without_signals): a stop of
// the input reaches the thread that reads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tool {

class WorkerThreads {
public:
    // Up to `threads` threads in all, the calling one included (0: one per
    // hardware thread); the others start at the first run that needs them.
    explicit WorkerThreads(unsigned threads);
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads &) = delete;
    WorkerThreads &operator=(const WorkerThreads &) = delete;

    // The threads a run may use, the calling one included.
    unsigned threads() const { return wanted_; }

    // Runs task(0) ... task(count - 1), each once, on the threads and the
    // calling one, and returns when all are done. Runs everything on the
    // calling thread when no thread could be started. A task that throws
    // (out of memory) is rethrown here once all are done; the tasks not yet
    // begun are then left undone.
    void run(std::size_t count, const std::function<void(std::size_t)> &task);

    // The pieces split() cuts n items into: at least `least` items each
    // (one piece when n is smaller), at most kPiecesPerThread a thread, which
    // the threads take in turn, so that a thread the system keeps waiting
    // (on a machine busy with other work) holds back little of the run.
    static constexpr std::size_t kPiecesPerThread = 4;
    std::size_t pieces(std::size_t n, std::size_t least) const;
    // Splits [0, n) into pieces(n, least) contiguous pieces of equal size
    // (the last ones one item shorter) and runs work(piece, begin, end) on
    // each as run() does.
    void split(std::size_t n, std::size_t least,
               const std::function<void(std::size_t, std::size_t, std::size_t)> &work);

private:
    void start();
    void serve();
    // Takes tasks of the present run until none is left.
    void take_tasks();

    unsigned wanted_;
    std::vector<std::thread> threads_;
    bool started_ = false;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(std::size_t)> *task_ = nullptr;
    std::size_t count_ = 0, next_ = 0, busy_ = 0;
    unsigned long long round_ = 0;  // counts the runs, so that a thread takes each once
    std::exception_ptr failure_;    // of the present run: the first a task threw
    bool ending_ = false;
};

}  // namespace tool

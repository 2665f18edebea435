// A team of threads that stays together through the steps of one batch
// call (forming the keys, counting, placing, correcting), so that the
// threads are started once per call rather than once per step. Every
// member runs the same body; Team::each hands out the parts of a step and
// returns on every member only once the whole step is done, so a step sees
// all that the steps before it wrote.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace varnholt {

class Team {
public:
    // Runs work(k) for each k in [0, count), the members taking the next k
    // in turn; returns on each member once every k is done. Each member
    // must make the same calls of each and single, in the same order.
    void each(std::size_t count, const std::function<void(std::size_t)> &work);
    // Runs work on one member; returns on each member once it is done.
    void single(const std::function<void()> &work);

private:
    friend void run_team(unsigned, const std::function<void(Team &)> &);
    explicit Team(unsigned members) : members_(members) {}
    // Waits until every member has come here; the last one to come sets
    // the step's counter back before any leaves.
    void wait_for_all();
    // A thread that could not be started: the team is one member less.
    void leave();
    // Under lock_: lets the waiting members go on to the next step.
    void release();

    std::mutex lock_;
    std::condition_variable all_here_;
    unsigned members_, waiting_ = 0;
    unsigned long round_ = 0;
    std::atomic<std::size_t> next_{0};  // the step's next part
};

// Runs body(team) on up to `threads` threads at once, the calling one
// among them, and returns once every member has returned from it. A thread
// that cannot be started is not a member; the others share its parts.
// body must not throw.
void run_team(unsigned threads, const std::function<void(Team &)> &body);

}  // namespace varnholt

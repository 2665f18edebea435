// What the benchmark subjects share for their summaries: the reporter that
// keeps every run's time and counters, and the formatting of figures.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

using BenchClock = std::chrono::steady_clock;

// Keeps the seconds per iteration and the counters of every run, and prints
// the usual table as it goes.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    SummaryReporter();
    void ReportRuns(const std::vector<Run> &runs) override;
    // Seconds per iteration, or a negative value when the run is missing.
    double seconds(const std::string &name) const;
    // A counter of a run, or a negative value when it is missing.
    double counter(const std::string &name, const std::string &counter) const;

private:
    std::map<std::string, double> seconds_;
    std::map<std::string, double> counters_;
};

// "1.234 ms" and the like; "-" for a negative (missing) time.
std::string duration(double seconds);

// slow / fast as "12.3x"; "-" when either is missing.
std::string ratio(double slow, double fast);

// "met" or "NOT MET".
const char *verdict(bool met);

// The fastest of `rounds` runs of f, in seconds.
template <typename F>
double fastest_of(F f, int rounds)
{
    double best = -1.0;
    for (int r = 0; r < rounds; ++r) {
        const auto start = BenchClock::now();
        f();
        const double s = std::chrono::duration<double>(BenchClock::now() - start).count();
        if (best < 0 || s < best) best = s;
    }
    return best;
}

// The mean time per pose over the first `count` of `poses` different poses,
// each evaluated once in turn (eval(i) evaluates pose i): one pass over
// them, the fastest of three passes (a pass another process interrupted
// says nothing about the poses). Never one pose repeated, whose data would
// sit in the cache as no user's next pose does.
template <typename Eval>
double mean_per_pose(std::size_t poses, std::size_t count, Eval eval)
{
    const std::size_t n = count < poses ? count : poses;
    if (n == 0) return -1.0;
    return fastest_of(
               [&] {
                   for (std::size_t i = 0; i < n; ++i) eval(i);
               },
               3) /
           static_cast<double>(n);
}

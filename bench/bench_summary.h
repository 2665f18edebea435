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

// The median over the first `count` of `poses` poses of the time one pose
// takes: eval(i) evaluates pose i, 16 times in a row, in three rounds, the
// fastest round counting (a round that another process interrupted says
// nothing about the pose).
template <typename Eval>
double median_per_pose(std::size_t poses, std::size_t count, Eval eval)
{
    constexpr int repeat = 16, rounds = 3;
    std::vector<double> t;
    for (std::size_t i = 0; i < count && i < poses; ++i) {
        t.push_back(fastest_of(
                        [&] {
                            for (int k = 0; k < repeat; ++k) eval(i);
                        },
                        rounds) /
                    repeat);
    }
    std::nth_element(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(t.size() / 2), t.end());
    return t[t.size() / 2];
}

/*
 * Records the time and counters of each benchmark run while the usual table prints, and formats
 * the figures that the summaries later look up by name. A missing figure travels as -1 from the
 * lookups, and duration and ratio print it as "-".
 */
#include "bench_summary.h"

#include <cstdio>
#include <unistd.h>

// Colours only on a terminal, so that a saved run reads as plain text.
SummaryReporter::SummaryReporter() : ConsoleReporter(isatty(1) ? OO_ColorTabular : OO_Tabular) {}

void SummaryReporter::ReportRuns(const std::vector<Run> &runs)
{
    ConsoleReporter::ReportRuns(runs);
    for (const Run &r : runs) {
        // Leaving out failed and empty runs makes them look missing later and avoids dividing by
        // zero.
        if (r.error_occurred || r.iterations == 0) continue;
        // A later run of the same name replaces the earlier figures.
        const std::string name = r.run_name.function_name;
        // The accumulated time covers all iterations: 0.5 s over 1000 iterations is stored as
        // 0.0005.
        seconds_[name] = r.real_accumulated_time / static_cast<double>(r.iterations);
        // Counters of all runs share one map, keyed like "itp_prepare/50#cells".
        for (const auto &c : r.counters) counters_[name + "#" + c.first] = c.second.value;
    }
}

double SummaryReporter::seconds(const std::string &name) const
{
    auto it = seconds_.find(name);
    return it == seconds_.end() ? -1.0 : it->second;
}

double SummaryReporter::counter(const std::string &name, const std::string &counter) const
{
    auto it = counters_.find(name + "#" + counter);
    return it == counters_.end() ? -1.0 : it->second;
}

std::string duration(double s)
{
    char text[32];
    if (s < 0) return "-";
    if (s >= 1.0)
        std::snprintf(text, sizeof text, "%.3f s", s);
    else if (s >= 1e-3)
        std::snprintf(text, sizeof text, "%.3f ms", s * 1e3);
    else if (s >= 1e-6)
        std::snprintf(text, sizeof text, "%.3f us", s * 1e6);
    else
        std::snprintf(text, sizeof text, "%.1f ns", s * 1e9);
    return text;
}

std::string ratio(double slow, double fast)
{
    char text[32];
    // A zero fast time is refused as well, since it is the divisor.
    if (slow < 0 || fast <= 0) return "-";
    std::snprintf(text, sizeof text, "%.1fx", slow / fast);
    return text;
}

const char *verdict(bool met)
{
    return met ? "met" : "NOT MET";
}

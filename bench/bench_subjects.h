// The subjects of varnholt-bench, one file each: each registers its
// benchmarks and prints its part of the summary from the runs' figures.
#pragma once

#include "bench_summary.h"

void register_reader_benchmarks();
void print_reader_summary(const SummaryReporter &rep);

void register_grid_benchmarks();
void print_grid_summary(const SummaryReporter &rep);

void register_fit_benchmarks();
void print_fit_summary(const SummaryReporter &rep);

void register_plugin_benchmarks();
void print_plugin_summary(const SummaryReporter &rep);

void register_tool_benchmarks();
void print_tool_summary(const SummaryReporter &rep);

// Runs and prints its own measures (no registered benchmarks).
void print_user_summary();

// The scattered-data model's benchmarks and their summary lines.
#pragma once

void register_sct_benchmarks();
void print_sct_summary();

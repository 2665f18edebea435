// varnholt-bench: the fast paths of the library beside the plain reference
// versions they must equal, records per second through the plug-in, and the
// tool's commands as whole processes. After Google Benchmark's table it
// prints a summary with the ratios and the means per pose that the
// performance targets are stated in, each target met or not.
#include <cstdio>
#include <string>

#include "bench_subjects.h"
#include "sct_bench.h"

// --user alone runs only the measures of what a user feels (user_bench.cpp);
// a --benchmark_filter leaves them out.
int main(int argc, char **argv)
{
    bool user_only = false, filtered = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--user") {
            user_only = true;
            continue;
        }
        filtered = filtered || arg.rfind("--benchmark_filter", 0) == 0;
        argv[kept++] = argv[i];
    }
    argc = kept;
    if (user_only) {
        print_user_summary();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    register_reader_benchmarks();
    register_grid_benchmarks();
    register_fit_benchmarks();
    register_plugin_benchmarks();
    register_tool_benchmarks();
    register_sct_benchmarks();
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n==== Summary: fast paths beside the reference ====\n");
    print_reader_summary(reporter);
    print_grid_summary(reporter);
    print_fit_summary(reporter);
    print_plugin_summary(reporter);
    print_tool_summary(reporter);
    print_sct_summary();
    if (!filtered) print_user_summary();
    benchmark::Shutdown();
    return 0;
}

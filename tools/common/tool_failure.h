// The errors the tools throw: a Failure ends a program with status 1 and its
// text (which names the file, and the line where there is one) printed after
// the program's name.
#pragma once

#include <stdexcept>

namespace tool {

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The reader of the output went away (a closed pipe, as in "| head -1"). The
// program stops at once and quietly with kBrokenPipeStatus, the status a
// shell reports for a program that the pipe's signal stopped, so that a
// pipeline sees the same whether or not the signal was ignored.
struct BrokenPipe : Failure {
    using Failure::Failure;
};

constexpr int kBrokenPipeStatus = 141;  // 128 + SIGPIPE (13)

// A stream of records with lines that were no records: each was reported and
// copied through unchanged, so the output is complete and took the place of
// an earlier one. Told apart from a failure (1) and a usage error (2).
constexpr int kMalformedLinesStatus = 3;

// A stream ended by a stop (SIGINT, SIGTERM) that was wound down: the status
// a shell reports for a program that the signal stopped, 128 + the signal.
constexpr int stopped_status(int signal) { return 128 + signal; }

}  // namespace tool

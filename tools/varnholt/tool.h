// Shared pieces of the varnholt tool: exit statuses, the failure type that
// commands throw, and the way a command is registered with the parser.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tool_failure.h"  // Failure: status 1, its text after "varnholt: "

namespace CLI {
class App;
}

namespace tool {

enum ExitStatus {
    kExitOk = 0,
    kExitFailure = 1,  // a file, the data or a model let us down
    kExitUsage = 2     // the command line is wrong
};

// A usage error found after parsing (e.g. two options that exclude each
// other); ends the command with status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What a command file hands to main: the parsed sub-application and the
// function that runs it once the command line has been parsed. run returns
// the exit status.
struct Command {
    CLI::App *app;
    std::function<int()> run;
};

// Each command adds itself (and its sub-commands) to the program.
void add_generate_command(CLI::App &program, std::vector<Command> &commands);
void add_info_command(CLI::App &program, std::vector<Command> &commands);
void add_correct_command(CLI::App &program, std::vector<Command> &commands);
void add_report_command(CLI::App &program, std::vector<Command> &commands);
void add_compare_command(CLI::App &program, std::vector<Command> &commands);
void add_plot_command(CLI::App &program, std::vector<Command> &commands);
void add_snap_command(CLI::App &program, std::vector<Command> &commands);
void add_build_command(CLI::App &program, std::vector<Command> &commands);
void add_export_command(CLI::App &program, std::vector<Command> &commands);
// Recordings of a reference instrument and a tracker (built with Eigen).
void add_import_command(CLI::App &program, std::vector<Command> &commands);
void add_pair_command(CLI::App &program, std::vector<Command> &commands);
void add_register_command(CLI::App &program, std::vector<Command> &commands);

// Prints "varnholt: warning: TEXT" on stderr.
void warn(const std::string &text);

}  // namespace tool

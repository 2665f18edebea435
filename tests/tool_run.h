// Running the built programs (build/bin) from the tool tests: the command
// line, what it wrote on each stream and its exit status.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include "test_support.h"

namespace tool_run {

struct Result {
    int status;       // exit status, -1 when the program did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
};

inline std::string quote(const std::string &word)
{
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

inline std::string program_path(const std::string &program)
{
    return std::string(VARNHOLT_BIN_DIR) + "/" + program;
}

// Runs program (a name in build/bin) with args; stdin from input_file when
// given, else empty. tag keeps the capture files of concurrent tests apart.
inline Result run(const std::string &program, const std::vector<std::string> &args,
                  const std::string &tag, const std::string &input_file = "")
{
    const std::string out_path = testing_support::temp_path(tag + ".stdout");
    const std::string err_path = testing_support::temp_path(tag + ".stderr");
    std::string command = quote(program_path(program));
    for (const std::string &arg : args)
        command += " " + quote(arg);
    command += " <" + (input_file.empty() ? std::string("/dev/null") : quote(input_file));
    command += " >" + quote(out_path) + " 2>" + quote(err_path);
    const int raw = std::system(command.c_str());
    Result result;
#if defined(_WIN32)
    result.status = raw;
#else
    result.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
    result.out = testing_support::read_text(out_path);
    result.err = testing_support::read_text(err_path);
    return result;
}

// Standard error holds warnings only ("varnholt: warning: ..." lines), or
// nothing.
inline bool only_warnings(const std::string &err)
{
    size_t at = 0;
    while (at < err.size()) {
        if (err.compare(at, 19, "varnholt: warning: ") != 0)
            return false;
        const size_t end = err.find('\n', at);
        if (end == std::string::npos)
            return false;
        at = end + 1;
    }
    return true;
}

inline Result varnholt(const std::vector<std::string> &args, const std::string &tag,
                       const std::string &input_file = "")
{
    return run("varnholt", args, tag, input_file);
}

}  // namespace tool_run

// Running the built programs (build/bin) from the tool tests: the command
// line, what it wrote on each stream and its exit status.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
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

// Whether text contains part.
inline bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// A file of the bundled examples.
inline std::string example(const std::string &name)
{
    return std::string(VARNHOLT_SOURCE_DIR) + "/examples/" + name;
}

// The calibration file with its true positions (columns 1 to 3) jittered by
// up to +-amplitude in a fixed pattern, or scaled by scale (columns 1 to 3
// and 7 to 9), written as a new temporary file.
inline std::string rewritten(const std::string &source, const std::string &name, double amplitude,
                             double scale = 1.0)
{
    std::istringstream lines(testing_support::read_text(source));
    std::string line, text;
    std::getline(lines, line);
    text = line + "\n";
    unsigned state = 12345;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        double v[12];
        for (double &x : v)
            words >> x;
        if (!words)
            continue;
        for (int k = 0; k < 3; ++k) {
            state = state * 1103515245u + 12345u;
            v[k] += amplitude * (((state >> 8) % 2001) / 1000.0 - 1.0);
        }
        for (int k : {0, 1, 2, 6, 7, 8})
            v[k] *= scale;
        char row[512];
        std::snprintf(row, sizeof row, "%.9g %.9g %.9g %.6f %.6f %.6f %.9g %.9g %.9g %.6f %.6f %.6f\n",
                      v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]);
        text += row;
    }
    return testing_support::write_temp_file(name, text);
}

// A CSV table whose fields hold no comma, such as compare's: the fields of
// each row by header name, the rows by their first field.
inline std::map<std::string, std::map<std::string, std::string>> csv_rows(const std::string &out)
{
    std::istringstream lines(out);
    std::string line;
    std::vector<std::string> header;
    std::map<std::string, std::map<std::string, std::string>> rows;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream row(line);
        std::string field;
        while (std::getline(row, field, ','))
            fields.push_back(field);
        if (header.empty()) {
            header = fields;
            continue;
        }
        for (size_t i = 0; i < fields.size() && i < header.size(); ++i)
            rows[fields[0]][header[i]] = fields[i];
    }
    return rows;
}

#if !defined(_WIN32)
// Runs program (a name in build/bin) with args, its standard input a pipe
// kept open: writes text to it, then gives what arrives on standard output
// until it holds `until` (or `seconds` pass without output), before the
// input is closed. Standard error is discarded.
inline std::string output_while_input_open(const std::string &program, const std::vector<std::string> &args,
                                           const std::string &text, const std::string &until,
                                           int seconds = 20)
{
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0)
        return "(no pipe)";
    const std::string path = program_path(program);
    std::vector<char *> argv{const_cast<char *>(path.c_str())};
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        std::freopen("/dev/null", "w", stderr);
        ::close(in[1]);
        ::close(out[0]);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    std::string got;
    if (::write(in[1], text.data(), text.size()) == static_cast<ssize_t>(text.size())) {
        pollfd p{out[0], POLLIN, 0};
        while (got.find(until) == std::string::npos && ::poll(&p, 1, seconds * 1000) > 0) {
            char buffer[4096];
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(in[1]);
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return got;
}
#endif

}  // namespace tool_run

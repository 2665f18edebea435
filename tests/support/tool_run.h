// Running programs from the tests, the one way every test does: the built
// programs (build/bin) and, through shell, command lines that need a shell's
// redirections. What a run wrote on each stream and its exit status.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace tool_run {

struct Result {
    int status;       // exit status; 128 + the signal for a program a signal ended, as shells
                      // report it; -1 when it could not be started
    std::string out;  // standard output
    std::string err;  // standard error
};

struct RunOptions {
    std::string cwd;                       // the folder to run in; empty: this process's
    bool without_loader_settings = false;  // LD_LIBRARY_PATH and LD_PRELOAD removed, so that only
                                           // the programs' and libraries' own run paths count
};

// A word quoted for a POSIX shell.
std::string quote(const std::string &word);

// The path of a program in build/bin.
std::string program_path(const std::string &program);

// Runs program (a name in build/bin, or a path) with args, not through a
// shell; standard input from input_file when given, else empty. tag keeps
// the capture files of concurrent runs apart.
Result run(const std::string &program, const std::vector<std::string> &args, const std::string &tag,
           const std::string &input_file = "", const RunOptions &options = {});

// The exit status of a POSIX shell command line, as run gives it.
int shell(const std::string &command);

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

// Runs program (a name in build/bin) with args, its standard input a pipe
// kept open: writes text to it, then gives what arrives on standard output
// until it holds `until` (or `seconds` pass without output), before the
// input is closed. Standard error is discarded. POSIX systems only.
std::string output_while_input_open(const std::string &program, const std::vector<std::string> &args,
                                    const std::string &text, const std::string &until, int seconds = 20);

}  // namespace tool_run

// The warnings a command collects: each one line on standard error
// ("varnholt: warning: FILE: ..."), printed when it is found and kept, so
// that machine-readable output can carry it too. None changes the exit
// status; with --strict the first one ends the command as a failure (status
// 1, an output file left as it was). Reading a file (calib_file) and checking
// a model (warnings) both add to it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "check/check.h"

namespace tool {

class Warnings {
public:
    // One of the library's findings as a command reports it.
    struct Finding {
        std::string file;
        long line;   // of the file's text, or 0
        long entry;  // from 0, or -1
        int code;    // VARNHOLT_CHECK_...
        int severity;
        std::string message;
    };

    void add(const std::string &text);
    // add with the finding it prints, kept for machine-readable output.
    void add(const std::string &text, Finding finding);
    const std::vector<std::string> &all() const { return texts_; }
    // The warnings that are the library's findings, in order.
    const std::vector<Finding> &findings() const { return findings_; }

private:
    std::vector<std::string> texts_;
    std::vector<Finding> findings_;
};

// --strict: Warnings::add throws a Failure after printing its warning.
void set_strict(bool strict);

// Findings from index `from` of a list as warnings about the file named path:
// "PATH:LINE: message" for a finding of the file's text, "PATH: message"
// otherwise.
void report_findings(const std::string &path, const VarnholtFindings &findings, std::size_t from,
                     Warnings &warnings);

}  // namespace tool

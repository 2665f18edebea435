// A calibration data set read through the library, with the file's lines
// kept at hand so that messages can say where an entry is.
#pragma once

#include <string>
#include <vector>

#include "check/check.h"
#include "varnholt.h"

namespace tool {

class Warnings;

class CalibSet {
public:
    // Reads path with readcalibfile in the given units ("-": standard input,
    // named so in messages and by path()). Throws Failure with the file and
    // line when the file cannot be opened, its count cannot be read or it
    // holds no complete entry. Warns of the library's findings about the
    // file's text and its data set (varnholt_check_text, varnholt_check_data).
    // keep_text keeps each number's text as written (text_of).
    CalibSet(const std::string &path, int units, Warnings &warnings, bool keep_text = false);
    // The same from a calibration file's text made of another file (a
    // recorded table): name names it in messages and by path(), and entry e
    // stands on line source_lines[e] of it (line_of, the findings' lines).
    CalibSet(const std::string &name, const std::string &text, int units, Warnings &warnings,
             const std::vector<long> &source_lines);
    ~CalibSet();
    CalibSet(const CalibSet &) = delete;
    CalibSet &operator=(const CalibSet &) = delete;

    const CalibData &data() const { return data_; }
    int count() const { return data_.count; }
    const std::string &path() const { return path_; }
    // Line on which entry i (from 0) starts.
    int line_of(int entry) const;
    // Column c (0 to 11, file order) of entry i as written; needs keep_text.
    const std::string &text_of(int entry, int column) const;

    // The library's findings about this file, with the line of every entry;
    // the checks of its models add theirs here.
    VarnholtFindings &findings() const { return findings_; }
    // The findings not yet reported, as warnings.
    void report(Warnings &warnings) const;

private:
    // Reads the text into data_ and checks it; source_lines as above, or null.
    void read(const std::string &text, int units, Warnings &warnings, bool keep_text,
              const std::vector<long> *source_lines);

    CalibData data_{};
    std::string path_;
    std::vector<std::string> texts_;
    mutable VarnholtFindings findings_;
    mutable std::size_t reported_ = 0;
};

}  // namespace tool

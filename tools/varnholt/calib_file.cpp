#include "calib_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "model_handle.h"
#include "text_file.h"
#include "tool.h"
#include "warning_list.h"

namespace tool {
namespace {

// The largest calibration file read: beyond any calibration run (some two
// million entries, a grid of 125 x 125 x 125 points written with nine digits a
// number), and a stop for an endless input such as /dev/zero.
constexpr size_t kCalibrationLimit = size_t(256) << 20;  // 256 MiB

// The whole of a file, or of standard input for "-".
std::string read_whole_file(const std::string &file)
{
    const InputText input(file);
    std::string text;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, input.stream())) > 0) {
        if (text.size() + got > kCalibrationLimit)
            throw Failure(input.name() + ": larger than 256 MiB, more than a calibration file holds; "
                                         "not read");
        text.append(buffer, got);
    }
    if (std::ferror(input.stream()))
        throw Failure(input.name() + ": cannot read: " + std::strerror(errno));
    return text;
}

}  // namespace

CalibSet::CalibSet(const std::string &file, int units, Warnings &warnings, bool keep_text)
    : path_(input_name(file))
{
    if (is_model_file(file))
        throw Failure(path_ +
                      ": a model file (from 'varnholt build'), not calibration data; this command reads the "
                      "calibration file the model was built from");
    read(read_whole_file(file), units, warnings, keep_text, nullptr);
}

CalibSet::CalibSet(const std::string &name, const std::string &text, int units, Warnings &warnings,
                   const std::vector<long> &source_lines)
    : path_(name)
{
    read(text, units, warnings, false, &source_lines);
}

void CalibSet::read(const std::string &text, int units, Warnings &warnings, bool keep_text,
                    const std::vector<long> *source_lines)
{
    data_.count = 0;
    // The text already read is the reader's input: standard input as well
    // as a file, read once.
    const int entries = readcalibbuffer(text.data(), text.size(), &data_, units);
    // A throwing constructor runs no destructor: the read's arrays are
    // released here on every way out by an exception.
    try {
        if (!varnholt::check_calib_text(text.data(), text.size(), &data_, findings_,
                                        keep_text ? &texts_ : nullptr))
            throw std::bad_alloc();
        if (entries == 0) {
            for (const VarnholtFindings::Item &item : findings_.items)
                if (item.severity == VARNHOLT_ERROR)
                    throw Failure(path_ + (item.line > 0 ? ":" + std::to_string(item.line) : std::string()) +
                                  ": " + item.message);
            throw Failure(path_ + ": no complete entry");
        }
        if (source_lines) {
            // Entry e of the text is on its line e + 2, after the count.
            for (std::size_t e = 0; e < findings_.entry_lines.size() && e < source_lines->size(); ++e)
                findings_.entry_lines[e] = (*source_lines)[e];
            for (VarnholtFindings::Item &item : findings_.items)
                if (item.entry >= 0 && static_cast<std::size_t>(item.entry) < source_lines->size())
                    item.line = (*source_lines)[(std::size_t)item.entry];
        }
        if (!varnholt_check_data(&data_, units, &findings_))
            throw std::bad_alloc();
        report(warnings);
    } catch (...) {
        deletecalibdata(&data_);
        throw;
    }
}

CalibSet::~CalibSet()
{
    deletecalibdata(&data_);
}

const std::string &CalibSet::text_of(int entry, int column) const
{
    return texts_[(size_t)entry * 12 + column];
}

int CalibSet::line_of(int entry) const
{
    return static_cast<int>(findings_.line_of(entry));
}

void CalibSet::report(Warnings &warnings) const
{
    const std::size_t from = reported_;
    reported_ = findings_.items.size();
    report_findings(path_, findings_, from, warnings);
}

}  // namespace tool

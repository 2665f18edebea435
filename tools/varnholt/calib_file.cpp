#include "calib_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

#include "file_system.h"
#include "text_file.h"
#include "tool.h"
#include "warnings.h"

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

// The library reads a calibration file by name: standard input is handed to
// it in a copy that only the user may read, removed once read (and when a
// signal stops the program).
class FileForReader {
public:
    FileForReader(const std::string &file, const std::string &text) : name_(file)
    {
        if (!is_standard_stream(file))
            return;
        const std::string beside =
            (std::filesystem::temp_directory_path() / "varnholt-standard-input.calib").string();
        std::FILE *copy = create_beside(beside, true, name_, true);
        if (!copy)
            throw Failure("standard input: cannot copy for the reader: " +
                          std::string(std::strerror(errno)));
        copied_ = true;
        const bool written = std::fwrite(text.data(), 1, text.size(), copy) == text.size();
        if (std::fclose(copy) != 0 || !written) {
            // A throwing constructor runs no destructor.
            remove_created(name_);
            throw Failure("standard input: cannot copy for the reader to " + name_);
        }
    }
    ~FileForReader()
    {
        if (copied_)
            remove_created(name_);
    }
    FileForReader(const FileForReader &) = delete;
    FileForReader &operator=(const FileForReader &) = delete;
    const char *name() const { return name_.c_str(); }

private:
    std::string name_;
    bool copied_ = false;
};

}  // namespace

CalibSet::CalibSet(const std::string &file, int units, Warnings &warnings, bool keep_text)
    : path_(input_name(file))
{
    const std::string text = read_whole_file(file);
    data_.count = 0;
    const FileForReader source(file, text);
    const int read = readcalibfile(source.name(), &data_, units);
    // A throwing constructor runs no destructor: the read's arrays are
    // released here on every way out by an exception.
    try {
        if (!varnholt::check_calib_text(text.data(), text.size(), &data_, findings_,
                                        keep_text ? &texts_ : nullptr))
            throw std::bad_alloc();
        if (read == 0) {
            for (const VarnholtFindings::Item &item : findings_.items)
                if (item.severity == VARNHOLT_ERROR)
                    throw Failure(path_ + (item.line > 0 ? ":" + std::to_string(item.line) : std::string()) +
                                  ": " + item.message);
            throw Failure(path_ + ": no complete entry");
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

#include "calib_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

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

// Walks the file's numbers the way the reader's formatted input does
// (white space, then the longest number at that point), counting lines.
class NumberWalk {
public:
    explicit NumberWalk(const std::string &text) : p_(text.c_str()), end_(p_ + text.size()) {}

    void skip_space()
    {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r' ||
                             *p_ == '\v' || *p_ == '\f')) {
            if (*p_ == '\n')
                ++line_;
            ++p_;
        }
    }
    bool at_end() const { return p_ >= end_; }
    int line() const { return line_; }

    bool read_count(long long &value)
    {
        skip_space();
        char *stop = nullptr;
        errno = 0;
        value = std::strtoll(p_, &stop, 0);
        if (stop == p_)
            return false;
        p_ = stop;
        return true;
    }
    bool read_number(std::string *text = nullptr)
    {
        skip_space();
        char *stop = nullptr;
        (void)std::strtod(p_, &stop);
        if (stop == p_)
            return false;
        if (text)
            text->assign(p_, static_cast<const char *>(stop));
        p_ = stop;
        return true;
    }
    // The word at the current place, for messages.
    std::string word() const
    {
        const char *q = p_;
        while (q < end_ && q - p_ < 24 && !std::strchr(" \t\r\n\v\f", *q) && *q != '\0')
            ++q;
        return std::string(p_, q);
    }

private:
    const char *p_;
    const char *end_;
    int line_ = 1;
};

// A count written as the reader should take it: an optional sign and
// decimal digits without a leading zero, then white space or the end.
bool plain_count(const std::string &word)
{
    size_t i = word.size() > 0 && (word[0] == '+' || word[0] == '-') ? 1 : 0;
    if (i >= word.size() || (word[i] == '0' && i + 1 < word.size()))
        return false;
    for (; i < word.size(); ++i)
        if (word[i] < '0' || word[i] > '9')
            return false;
    return true;
}

// Why a count that is not a plain integer reads as it does.
std::string count_note(const std::string &word, long long declared)
{
    const size_t digits = word[0] == '+' || word[0] == '-' ? 1 : 0;
    const std::string number = std::to_string(declared);
    if (word.size() > digits + 1 && word[digits] == '0' && (word[digits + 1] == 'x' || word[digits + 1] == 'X'))
        return "the entry count '" + word + "' is read as hexadecimal: " + number + " entries";
    char *stop = nullptr;
    (void)std::strtoll(word.c_str(), &stop, 0);
    if (*stop == '\0')
        return "the entry count '" + word + "' is read as octal (a leading zero): " + number +
               " entries";
    return "the entry count '" + word + "' is not a plain integer: the reader takes " + number +
           " and the first entry begins with '" + std::string(stop) +
           "', so every entry is shifted by one number; write the count as " + number;
}

std::string found(const NumberWalk &walk)
{
    if (walk.at_end())
        return "the file ends";
    return "found '" + walk.word() + "'";
}

}  // namespace

CalibSet::CalibSet(const std::string &file, int units, Warnings &warnings, bool keep_text)
    : path_(input_name(file))
{
    const std::string &path = path_;
    const std::string text = read_whole_file(file);

    // Line bookkeeping first: it also explains a read that fails.
    NumberWalk walk(text);
    long long declared = 0;
    if (!walk.read_count(declared)) {
        walk.skip_space();
        throw Failure(path + ":" + std::to_string(walk.line()) +
                      ": expected the entry count, " + found(walk));
    }
    const int count_line = walk.line();
    std::vector<std::string> notes;
    {
        // The count's word as written: the reader stops where the integer does.
        NumberWalk again(text);
        again.skip_space();
        const std::string word = again.word();
        if (!plain_count(word))
            notes.push_back(path + ":" + std::to_string(count_line) + ": " + count_note(word, declared));
    }
    std::string stop_place;  // "FILE:LINE: entry N: ..." of the first incomplete entry
    for (long long entry = 0; entry < declared; ++entry) {
        walk.skip_space();
        const int line = walk.line();
        int column = 0;
        std::string field;
        while (column < 12 && walk.read_number(keep_text ? &field : nullptr)) {
            if (keep_text)
                texts_.push_back(field);
            ++column;
        }
        if (column < 12) {
            walk.skip_space();
            stop_place = path + ":" + std::to_string(walk.line()) + ": entry " +
                         std::to_string(entry + 1) + " has " + std::to_string(column) +
                         " of 12 numbers, then " + found(walk);
            break;
        }
        entry_lines_.push_back(line);
    }
    if (stop_place.empty()) {
        // Data after the declared entries, which the reader never looks at.
        walk.skip_space();
        if (!walk.at_end()) {
            const int line = walk.line();
            const std::string first = walk.word();
            long long numbers = 0;
            while (walk.read_number())
                ++numbers;
            walk.skip_space();
            std::string what;
            if (numbers > 0) {
                what = std::to_string(numbers) + " more number" + (numbers == 1 ? "" : "s");
                if (numbers % 12 == 0)
                    what += " (" + std::to_string(numbers / 12) + " more entries)";
            }
            if (!walk.at_end())
                what += numbers ? " and then text" : "text ('" + first + "')";
            notes.push_back(path + ":" + std::to_string(line) + ": the file declares " +
                            std::to_string(declared) + " entries but holds " + what +
                            " after them, which the reader ignores" +
                            (numbers % 12 == 0 && numbers > 0 && walk.at_end()
                                 ? "; to use them, write the count as " +
                                       std::to_string(declared + numbers / 12)
                                 : std::string()));
        }
    }

    data_.count = 0;
    const FileForReader source(file, text);
    const int read = readcalibfile(source.name(), &data_, units);
    if (read == 0) {
        // A throwing constructor runs no destructor: release what the read
        // may have allocated (a file without a complete entry).
        const bool allocated = data_.AZt != nullptr;
        deletecalibdata(&data_);
        const std::string at = path + ":" + std::to_string(count_line) + ": ";
        if (declared < 0)
            throw Failure(at + "invalid entry count " + std::to_string(declared));
        if (declared == 0)
            throw Failure(at + "the file declares no entries");
        if (!allocated)
            throw Failure(at + "cannot hold " + std::to_string(declared) + " entries");
        throw Failure(stop_place.empty() ? path + ": no complete entry"
                                         : stop_place + "; the file holds no complete entry");
    }
    if (read < declared) {
        notes.push_back((stop_place.empty() ? path + ": entry " + std::to_string(read + 1) + " is incomplete"
                                            : stop_place) +
                        "; using the " + std::to_string(read) + " complete entries of " +
                        std::to_string(declared) + " declared");
    }
    for (const std::string &note : notes)
        warnings.add(note);
    check_angle_units(*this, units, warnings);
    check_finite(*this, warnings);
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
    if (entry >= 0 && entry < (int)entry_lines_.size())
        return entry_lines_[entry];
    return 0;
}

}  // namespace tool

// Lines of sensor records as the tracking host reads and writes them: six
// numbers x y z az el rl, then whatever else the line holds. Lines end in
// '\n' on every system; a '\r' before it is data like any other byte.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

// The longest line read whole: longer lines are reported as malformed.
constexpr std::size_t kLineLimit = 1 << 20;  // 1 MiB

// Bytes asked of the input at a time unless told otherwise.
constexpr std::size_t kReadBlock = 1 << 16;

// Reads a stream line by line, counting lines, holding at most limit bytes
// of a line (kLineLimit unless told otherwise). The stream is read in blocks
// of what has arrived (read_some), so a pipe's lines come as soon as they
// are written; nothing else may read the stream meanwhile.
class LineReader {
public:
    enum Result {
        kEnd,      // no more input
        kLine,     // line holds the next line, without its '\n'
        kTooLong,  // line holds the first limit bytes; the rest is unread
    };

    // name is the input's name in messages; block is the most bytes asked
    // of the input at a time (at least kReadBlock).
    LineReader(std::FILE *in, std::string name, std::size_t limit = kLineLimit, std::size_t block = 0);

    // A last line without '\n' counts. Throws Failure naming the input when
    // it cannot be read.
    Result read(std::string &line);
    // The same, line viewing the reader's own storage until the next call.
    Result next(std::string_view &line);
    // The lines that have arrived, as a block: waits for the input only when
    // no whole line is held, then takes what has arrived up to the room of
    // the buffer, and gives at most `most` lines (at least 1), each viewing
    // the reader's storage until the next call. kLine: lines holds whole
    // lines (a last one without '\n' too); kTooLong: its last entry is the
    // start of a line longer than the limit, as next() gives it, the lines
    // before it whole; kEnd: no more input, lines empty. number() is then the
    // number of the last line given.
    Result next_lines(std::vector<std::string_view> &lines, std::size_t most);
    // Whether the next call returns without waiting for the input: a whole
    // line (or limit bytes of one) is already read, or the input has ended.
    bool ready() const;
    // After kTooLong: copies the rest of the line (without its '\n') to out,
    // or drops it when out is null.
    void pass_rest(std::FILE *out);
    // Number of the line read last, from 1.
    long number() const { return number_; }
    const std::string &name() const { return name_; }

private:
    // Reads another block after the bytes held; false at the end.
    bool fill();
    // fill(), then what else has arrived without waiting, while the buffer
    // has room for a block.
    void fill_arrived();

    std::FILE *in_;
    std::string name_;
    std::size_t limit_;
    std::size_t block_;
    long number_ = 0;
    std::vector<char> buffer_;
    std::size_t begin_ = 0, end_ = 0;  // the bytes read and not yet taken
    std::size_t scanned_ = 0;          // bytes from begin_ known to hold no '\n'
    bool ended_ = false;
};

// Parses the six leading numbers of line (blanks before each; a number
// starts with a digit, sign or point, so that words such as "inf" or "nan"
// are none, and ends at a blank or the end of the line; the line is read as
// a C string, up to its first NUL). On success stores them rounded to float
// (as strtof reads them) and the offset where the rest of the line begins.
bool parse_record_line(const std::string &line, float values[6], std::size_t &rest);

// parse_record_line on a line that need not end in a NUL, to the bit and the
// same lines refused, through scan_float, in the C locale (the tools' own:
// its blanks are space, \t, \n, \v, \f and \r).
bool scan_record_line(std::string_view line, float values[6], std::size_t &rest);

// A line of blanks only, or whose first non-blank is '#': passed through.
bool is_pass_through_line(const std::string &line);
bool is_pass_through_line(std::string_view line);

}  // namespace tool

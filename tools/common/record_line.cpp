/*
 * Splits a stream into lines held in one buffer, and reads the six leading numbers of a line.
 * Bytes from begin_ to end_ are waiting to be taken; taking a line only advances begin_, and
 * fill() moves the waiting bytes to the front when room runs short. That move is what ends the
 * life of the views handed out, so a block of lines is filled before its first line is taken. The
 * number parsers come in two forms, one for a NUL-terminated string and one for a view into the
 * buffer.
 */
#include "record_line.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "file_system.h"
#include "number_text.h"
#include "tool_failure.h"

namespace tool {
namespace {

bool is_blank(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// isspace of the C locale, which the tools run in, without the call.
bool is_c_blank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool starts_number(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

}  // namespace

// The buffer holds limit + 1 bytes and a block besides. next() calls fill() with at most limit
// bytes waiting, so once they are at the front a full block still fits. A block of 0 becomes
// kReadBlock.
LineReader::LineReader(std::FILE *in, std::string name, std::size_t limit, std::size_t block)
    : in_(in), name_(std::move(name)), limit_(limit), block_(std::max(block, kReadBlock)),
      buffer_(limit + 1 + block_)
{
}

bool LineReader::fill()
{
    if (ended_) return false;
    // Moves only when nothing is waiting, which costs nothing, or when less than a block is free.
    // scanned_ counts from begin_ and so stays right after the move.
    if (begin_ > 0 && (end_ == begin_ || buffer_.size() - end_ < block_)) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    const long got = read_some(in_, buffer_.data() + end_, buffer_.size() - end_);
    if (got < 0) throw Failure(name_ + ": cannot read: " + std::strerror(errno));
    if (got == 0) {
        ended_ = true;
        return false;
    }
    end_ += static_cast<std::size_t>(got);
    return true;
}

// The first fill() may wait for input; the later ones run only when input_arrived reports more, so
// lines already here are not held back.
void LineReader::fill_arrived()
{
    if (!fill())
        return;
    while (buffer_.size() - end_ >= kReadBlock && input_arrived(in_))
        if (!fill())
            return;
}

LineReader::Result LineReader::next_lines(std::vector<std::string_view> &lines, std::size_t most)
{
    lines.clear();
    // A read moves the bytes held: it comes before the first line is taken.
    if (!ready())
        fill_arrived();
    do {
        std::string_view line;
        const Result got = next(line);
        if (got == kEnd)
            break;
        lines.push_back(line);
        // Stops here so that the caller can deal with the unread rest, which pass_rest() takes
        // from the current position.
        if (got == kTooLong)
            return kTooLong;
    } while (lines.size() < most && ready());
    return lines.empty() ? kEnd : kLine;
}

bool LineReader::ready() const
{
    // These cases let next() return without reading: after the end fill() gives up at once, and
    // more than limit_ bytes make either a line or a kTooLong.
    if (ended_ || end_ - begin_ > limit_) return true;
    return std::memchr(buffer_.data() + begin_ + scanned_, '\n', end_ - begin_ - scanned_) != nullptr;
}

LineReader::Result LineReader::next(std::string_view &line)
{
    for (;;) {
        const std::size_t held = end_ - begin_;
        // A '\n' within the first limit + 1 bytes ends a line that is whole.
        const std::size_t look = std::min(held, limit_ + 1);
        const char *start = buffer_.data() + begin_;
        if (look > scanned_) {
            const void *nl = std::memchr(start + scanned_, '\n', look - scanned_);
            if (nl) {
                const std::size_t length = static_cast<std::size_t>(static_cast<const char *>(nl) - start);
                line = std::string_view(start, length);
                begin_ += length + 1;
                scanned_ = 0;
                ++number_;
                return kLine;
            }
            // Remembers the searched bytes, so a long line arriving in small reads is not searched
            // from its start each time.
            scanned_ = look;
        }
        // With a limit of 4, "abcd" and its '\n' are a whole line, the '\n' being byte 5; "abcde"
        // gives "abcd" as kTooLong and leaves "e" unread.
        if (held > limit_) {
            line = std::string_view(start, limit_);
            begin_ += limit_;
            scanned_ = 0;
            ++number_;
            return kTooLong;
        }
        if (!fill()) {
            if (held == 0) {
                line = std::string_view();
                return kEnd;
            }
            // Takes the address afresh, because fill() may have moved the bytes since start was
            // set. held is still right, as nothing was added.
            line = std::string_view(buffer_.data() + begin_, held);
            begin_ = end_;
            scanned_ = 0;
            ++number_;
            return kLine;
        }
    }
}

LineReader::Result LineReader::read(std::string &line)
{
    std::string_view view;
    const Result got = next(view);
    line.assign(view.data(), view.size());
    return got;
}

void LineReader::pass_rest(std::FILE *out)
{
    for (;;) {
        const char *start = buffer_.data() + begin_;
        const std::size_t held = end_ - begin_;
        const void *nl = std::memchr(start, '\n', held);
        const std::size_t length = nl ? static_cast<std::size_t>(static_cast<const char *>(nl) - start) : held;
        if (out) std::fwrite(start, 1, length, out);
        if (nl) {
            begin_ += length + 1;
            scanned_ = 0;
            return;
        }
        // No '\n' among the held bytes: all of them are used up before more are read, so a rest of
        // any length passes through the same buffer.
        begin_ = end_;
        scanned_ = 0;
        if (!fill()) return;
    }
}

bool parse_record_line(const std::string &line, float values[6], std::size_t &rest)
{
    const char *start = line.c_str();
    const char *p = start;
    for (int i = 0; i < 6; ++i) {
        while (is_blank(*p))
            ++p;
        if (!starts_number(*p))
            return false;
        char *end = nullptr;
        const float value = std::strtof(p, &end);
        // The number must fill its whole word: "1.5x" is refused because strtof stops at the 'x'.
        if (end == p || (*end != '\0' && !is_blank(*end)))
            return false;
        values[i] = value;
        p = end;
    }
    rest = static_cast<std::size_t>(p - start);
    return true;
}

bool scan_record_line(std::string_view line, float values[6], std::size_t &rest)
{
    const char *start = line.data();
    // The line as a C string: it ends at its first NUL.
    const char *end = static_cast<const char *>(std::memchr(start, '\0', line.size()));
    if (!end) end = start + line.size();
    const char *p = start;
    for (int i = 0; i < 6; ++i) {
        while (p < end && is_c_blank(*p))
            ++p;
        if (p == end || !starts_number(*p))
            return false;
        // Finds the end of the word first, since a view has no NUL to stop at, and hands
        // scan_float exactly that word.
        const char *q = p + 1;
        while (q < end && !is_c_blank(*q))
            ++q;
        if (!scan_float(p, q, values[i]))
            return false;
        p = q;
    }
    // Points just behind the sixth number, so the blank that follows belongs to the rest: for "1 2
    // 3 4 5 6 ab" it is 11.
    rest = static_cast<std::size_t>(p - start);
    return true;
}

bool is_pass_through_line(const std::string &line)
{
    const char *p = line.c_str();
    while (is_blank(*p))
        ++p;
    return *p == '\0' || *p == '#';
}

bool is_pass_through_line(std::string_view line)
{
    std::size_t i = 0;
    while (i < line.size() && is_blank(line[i]))
        ++i;
    // A NUL counts as the end of the line, which keeps this in step with the C string form above.
    return i == line.size() || line[i] == '\0' || line[i] == '#';
}

}  // namespace tool

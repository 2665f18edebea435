// The checks of a calibration file's text: the entry count as written, data
// after the declared entries, fewer entries than declared, and why a read
// takes nothing. The text is walked with the reader's own number scanner, so
// that every number and every stop falls where the reader finds it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "check/check.h"
#include "data/number_scan.h"

namespace varnholt {
namespace {

// Spelled out rather than calling std::isspace, which depends on the locale and is undefined for
// negative char values.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The word at offset, for messages: up to 24 characters before white space.
std::string word_at(const char *text, std::size_t length, std::size_t offset)
{
    // The limit of 24 keeps a long run of binary or joined text from flooding a message. An offset
    // at the end of the text gives an empty word.
    std::size_t end = offset;
    while (end < length && end - offset < 24 && !is_space(text[end]) && text[end] != '\0') ++end;
    return std::string(text + offset, end - offset);
}

// Completes sentences such as "expected the entry count, ..." and "then ...", so both forms must
// read on from a comma.
std::string found(const char *text, std::size_t length, std::size_t offset)
{
    if (offset >= length) return "the file ends";
    return "found '" + word_at(text, length, offset) + "'";
}

// A count written as the reader should take it: an optional sign and
// decimal digits without a leading zero.
bool plain_count(const std::string &word)
{
    std::size_t i = !word.empty() && (word[0] == '+' || word[0] == '-') ? 1 : 0;
    // Refuses an empty word, a lone sign and a leading zero, as in "012", but accepts "0" itself.
    if (i >= word.size() || (word[i] == '0' && i + 1 < word.size())) return false;
    for (; i < word.size(); ++i)
        if (word[i] < '0' || word[i] > '9') return false;
    return true;
}

// Why a count that is not a plain integer reads as it does.
std::string count_note(const std::string &word, long long declared)
{
    // Index of the first character after an optional sign, so "+0x10" and "0x10" are classed
    // alike.
    const std::size_t digits = word[0] == '+' || word[0] == '-' ? 1 : 0;
    const std::string number = std::to_string(declared);
    if (word.size() > digits + 1 && word[digits] == '0' && (word[digits + 1] == 'x' || word[digits + 1] == 'X'))
        return "the entry count '" + word + "' is read as hexadecimal: " + number + " entries";
    // Base 0 makes strtoll choose the base from the prefix, and stop shows how much of the word
    // belongs to the count. "010" is used up whole and is octal 8; "12.5" stops at ".5", so the
    // count is 12 and ".5" becomes the first number of entry 1.
    char *stop = nullptr;
    (void)std::strtoll(word.c_str(), &stop, 0);
    if (*stop == '\0') return "the entry count '" + word + "' is read as octal (a leading zero): " + number + " entries";
    return "the entry count '" + word + "' is not a plain integer: the reader takes " + number +
           " and the first entry begins with '" + std::string(stop) +
           "', so every entry is shifted by one number; write the count as " + number;
}

}  // namespace

bool check_calib_text(const char *text, std::size_t length, const CalibData *read, VarnholtFindings &findings,
                      std::vector<std::string> *fields)
{
    try {
        NumberScanner scan(text, length);
        int declared = 0;
        if (!scan.scan_int(&declared)) {
            // What stopped the count: the first word after white space.
            NumberScanner again(text, length);
            // A fresh scanner finds the start of the offending word wherever the failed scan left
            // the first one.
            again.skip_space();
            findings.add(VARNHOLT_CHECK_UNREADABLE, VARNHOLT_ERROR, -1, again.line(),
                         "expected the entry count, " + found(text, length, again.offset()));
            return true;
        }
        // Taken before any further white space is skipped, so it is the line of the count and not
        // that of the first entry.
        const long count_line = scan.line();
        {
            NumberScanner again(text, length);
            again.skip_space();
            const std::string word = word_at(text, length, again.offset());
            // Only a warning: the walk goes on with the count as the scanner read it.
            if (!plain_count(word))
                findings.add(VARNHOLT_CHECK_COUNT_WRITTEN, VARNHOLT_WARNING, -1, count_line,
                             count_note(word, declared));
        }
        // Gets one element per complete entry, so its size also serves as the entry count when no
        // read data set is given.
        std::vector<long> lines;
        long stop_line = 0;      // where the first incomplete entry stops
        std::string stop_place;  // "entry N has K of 12 numbers, then ..."
        // A count of zero or less skips the loop and is reported in the chain of verdicts below.
        for (long long entry = 0; entry < declared; ++entry) {
            // White space goes first, so that the entry gets the line of its first number and not
            // the line where the previous entry ended.
            scan.skip_space();
            const long line = scan.line();
            int column = 0;
            std::size_t start = scan.offset();
            long start_line = line;
            for (; column < 12; ++column) {
                // Skipping before each number makes start and start_line point at the item itself.
                // An entry may run over several lines, and a stop is reported on the line where it
                // happens.
                scan.skip_space();
                start = scan.offset();
                start_line = scan.line();
                float value;
                // Leaving here keeps column at the count of numbers already read, which the
                // message and the trimming of fields both use.
                if (!scan.scan_float(&value)) break;
                if (fields) fields->emplace_back(text + start, scan.offset() - start);
            }
            if (column < 12) {
                // Takes back the numbers of the unfinished entry, so that fields holds whole
                // entries: after 3 entries and 5 more numbers, 41 strings shrink to 36.
                if (fields) fields->resize(fields->size() - column);
                stop_line = start_line;
                stop_place = "entry " + std::to_string(entry + 1) + " has " + std::to_string(column) +
                             " of 12 numbers, then " + found(text, length, start);
                break;
            }
            lines.push_back(line);
        }
        // An unfinished entry rules this check out: what follows its stop belongs to that problem,
        // not to data after the entries.
        if (stop_place.empty() && declared > 0) {
            // Data after the declared entries, which the reader never looks at.
            scan.skip_space();
            if (scan.offset() < length) {
                // Line and first word are saved now, because the counting loop below moves the
                // scanner on.
                const long line = scan.line();
                const std::string first = word_at(text, length, scan.offset());
                long long numbers = 0;
                std::size_t rest = scan.offset();
                for (;;) {
                    scan.skip_space();
                    // Kept before each attempt, so that after the failing one rest marks the end
                    // of the text or the first item that is not a number.
                    rest = scan.offset();
                    float value;
                    if (!scan.scan_float(&value)) break;
                    ++numbers;
                }
                // Trailing white space has been skipped by then, so it does not count as text.
                const bool text_follows = rest < length;
                std::string what;
                if (numbers > 0) {
                    what = std::to_string(numbers) + " more number" + (numbers == 1 ? "" : "s");
                    if (numbers % 12 == 0) what += " (" + std::to_string(numbers / 12) + " more entries)";
                }
                // The first word is quoted only when no number came before it, as only then is it
                // the text that stopped the count.
                if (text_follows) what += numbers ? " and then text" : "text ('" + first + "')";
                // The advice on a new count is given only for whole entries with no text after
                // them: 10 declared and 24 more numbers suggest 12, while 25 more numbers suggest
                // nothing.
                findings.add(VARNHOLT_CHECK_DATA_AFTER, VARNHOLT_WARNING, -1, line,
                             "the file declares " + std::to_string(declared) + " entries but holds " + what +
                                 " after them, which the reader ignores" +
                                 (numbers % 12 == 0 && numbers > 0 && !text_follows
                                      ? "; to use them, write the count as " +
                                            std::to_string(declared + numbers / 12)
                                      : std::string()));
            }
        }

        const bool read_failed = read && !(read->AZt && read->count > 0);
        // What the reader took outranks the walk's own count, so the findings describe the data
        // actually in use.
        const long long entries = read ? (read_failed ? 0 : read->count) : static_cast<long long>(lines.size());
        // At most one verdict is added, and the order matters: a bad count is named before the
        // state of read is looked at, so a negative count is not reported as entries that cannot
        // be held.
        if (declared < 0) {
            findings.add(VARNHOLT_CHECK_UNREADABLE, VARNHOLT_ERROR, -1, count_line,
                         "invalid entry count " + std::to_string(declared));
        } else if (declared == 0) {
            findings.add(VARNHOLT_CHECK_UNREADABLE, VARNHOLT_ERROR, -1, count_line, "the file declares no entries");
        } else if (read && !read->AZt) {
            findings.add(VARNHOLT_CHECK_UNREADABLE, VARNHOLT_ERROR, -1, count_line,
                         "cannot hold " + std::to_string(declared) + " entries");
        } else if (entries == 0) {
            // The walk may have found every entry whole while read holds none; then there is no
            // stop to describe and no line to give.
            if (stop_place.empty())
                findings.add(VARNHOLT_CHECK_UNREADABLE, VARNHOLT_ERROR, -1, 0, "no complete entry");
            else
                findings.add(VARNHOLT_CHECK_UNREADABLE, VARNHOLT_ERROR, -1, stop_line,
                             stop_place + "; the file holds no complete entry");
        } else if (entries < declared) {
            const std::string using_them = "; using the " + std::to_string(entries) + " complete entries of " +
                                           std::to_string(declared) + " declared";
            // The number of complete entries is also the index from 0 of the first incomplete one:
            // with 3 complete, the finding carries entry 3 and the message says entry 4.
            if (stop_place.empty())
                findings.add(VARNHOLT_CHECK_FEWER_ENTRIES, VARNHOLT_WARNING, entries, 0,
                             "entry " + std::to_string(entries + 1) + " is incomplete" + using_them);
            else
                findings.add(VARNHOLT_CHECK_FEWER_ENTRIES, VARNHOLT_WARNING, entries, stop_line,
                             stop_place + using_them);
        }
        // Moved last, after lines.size() has been used. If memory runs out earlier, entry_lines
        // keeps its former content, though findings already added remain.
        findings.entry_lines = std::move(lines);
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

}  // namespace varnholt

extern "C" int varnholt_check_text(const char *text, size_t length, const CalibData *read,
                                   VarnholtFindings *findings)
{
    // A null text is accepted only with length 0, and an empty string then stands in for it.
    if (!findings || (!text && length > 0)) return 0;
    return varnholt::check_calib_text(text ? text : "", length, read, *findings, nullptr) ? 1 : 0;
}

extern "C" int varnholt_check_file(const char *path, VarnholtFindings *findings)
{
    if (!path || !findings) return 0;
    try {
        // Binary mode keeps line ends untranslated, so the walk sees the bytes as they are in the
        // file.
        std::FILE *file = std::fopen(path, "rb");
        if (!file) {
            findings->add(VARNHOLT_CHECK_UNREADABLE, VARNHOLT_ERROR, -1, 0,
                          std::string("cannot open the file: ") + std::strerror(errno));
            // A file that cannot be opened or read is a finding, so the check itself succeeded; 0
            // is kept for null arguments and lack of memory.
            return 1;
        }
        std::string text;
        char buffer[65536];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
        const bool failed = std::ferror(file) != 0;
        // Saved before fclose, which may change errno.
        const int error = errno;
        std::fclose(file);
        // Text from a failed read is dropped, since walking the part that arrived would report
        // missing entries the file may well hold.
        if (failed) {
            findings->add(VARNHOLT_CHECK_UNREADABLE, VARNHOLT_ERROR, -1, 0,
                          std::string("cannot read the file: ") + std::strerror(error));
            return 1;
        }
        // No data set has been read here, so the walk's own count of complete entries decides the
        // verdict.
        return varnholt::check_calib_text(text.data(), text.size(), nullptr, *findings, nullptr) ? 1 : 0;
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

// Locale-independent number scanning over a FILE stream or a text in memory,
// with the syntax of the C formatted-input conversions "%i" and "%f": leading
// white space is skipped, the longest prefix that forms a number is consumed.
// Over a text the scanner also counts lines and knows its place, so that the
// checks of a file's text walk it exactly as the reader does.
#pragma once

#include <cstddef>
#include <cstdio>

namespace varnholt {

class NumberScanner {
public:
    explicit NumberScanner(std::FILE *file) : file_(file) {}
    NumberScanner(const char *text, std::size_t length) : text_(text), end_(text + length), at_(text) {}
    NumberScanner(const NumberScanner &) = delete;
    NumberScanner &operator=(const NumberScanner &) = delete;

    // "%i": optional sign, then 0x/0X hexadecimal, leading-0 octal or decimal.
    // A value beyond the int range saturates. False when no digit was found.
    bool scan_int(int *value);

    // "%f": optional sign, decimal digits with an optional point and exponent,
    // a 0x hexadecimal float, or inf/infinity/nan; rounded to the nearest
    // float. False when the next token is not a number.
    bool scan_float(float *value);

    // White space skipped; over a text the newlines in it are counted.
    void skip_space();

    // The line of the next character (from 1), over a stream too; over a
    // text only, its offset (over a stream it stays 0).
    long line() const { return line_; }
    std::size_t offset() const { return static_cast<std::size_t>(at_ - text_); }

    // Over a stream: the character looked at but not taken goes back to the
    // stream, which is left just after what was scanned.
    void give_back();

private:
    int peek();
    int get();

    std::FILE *file_ = nullptr;
    int pending_ = -2;  // one character of look-ahead; -2 when none is held
    const char *text_ = nullptr, *end_ = nullptr;
    const char *at_ = nullptr;
    long line_ = 1;
};

}  // namespace varnholt

// Locale-independent number scanning over a FILE stream, with the syntax of
// the C formatted-input conversions "%i" and "%f": leading white space is
// skipped, the longest prefix that forms a number is consumed.
#pragma once

#include <cstdio>

namespace varnholt {

class NumberScanner {
public:
    explicit NumberScanner(std::FILE *file) : file_(file) {}
    NumberScanner(const NumberScanner &) = delete;
    NumberScanner &operator=(const NumberScanner &) = delete;

    // "%i": optional sign, then 0x/0X hexadecimal, leading-0 octal or decimal.
    // A value beyond the int range saturates. False when no digit was found.
    bool scan_int(int *value);

    // "%f": optional sign, decimal digits with an optional point and exponent,
    // a 0x hexadecimal float, or inf/infinity/nan; rounded to the nearest
    // float. False when the next token is not a number.
    bool scan_float(float *value);

private:
    int peek();
    int get();
    void skip_space();

    std::FILE *file_;
    int pending_ = -2;  // one character of look-ahead; -2 when none is held
};

}  // namespace varnholt

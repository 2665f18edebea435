#include "data/number_scan.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <string>

namespace varnholt {

namespace {

// Numbers longer than this are not calibration data; the scan stops there.
constexpr std::size_t kMaxToken = 4096;

bool is_space(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

bool is_hex_digit(int c)
{
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int lower(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

// Whether a number the float range cannot hold is too large rather than too
// small, from the place of its leading non-zero digit and its exponent: the
// value lies within one digit of base^(place + exponent), with base 10 for
// decimal text and 2 (four per hexadecimal digit) for hexadecimal. Every
// value beyond the range is at least 2^127 or below 2^-149, so the sign of
// that power decides, with room to spare.
bool too_large(const std::string &text, bool hex)
{
    const char mark = hex ? 'p' : 'e';
    // Place of the leading non-zero digit: 0 for the digit before the point,
    // n - 1 for the first of n digits before it, -k for the k-th digit after.
    long long place = 0;
    bool leading = false, point = false;
    std::size_t i = 0;
    for (; i < text.size() && lower(text[i]) != mark; ++i) {
        if (text[i] == '.') {
            point = true;
        } else if (!point) {
            if (leading || text[i] != '0') ++place;
            leading = leading || text[i] != '0';
        } else if (!leading) {
            --place;
            leading = text[i] != '0';
        }
    }
    if (!point || place > 0) --place;
    long long exponent = 0;
    if (i < text.size()) {
        bool negative = false;
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        // Saturated far beyond any place the token length allows.
        for (; i < text.size(); ++i) exponent = std::min(exponent * 10 + (text[i] - '0'), 1000000LL);
        if (negative) exponent = -exponent;
    }
    return place * (hex ? 4 : 1) + exponent >= 0;
}

}  // namespace

int NumberScanner::peek()
{
    if (!file_) return at_ < end_ ? static_cast<unsigned char>(*at_) : EOF;
    if (pending_ == -2) pending_ = std::fgetc(file_);
    return pending_;
}

int NumberScanner::get()
{
    int c = peek();
    if (!file_) {
        if (c == EOF) return c;
        ++at_;
        if (c == '\n') ++line_;
        return c;
    }
    pending_ = -2;
    if (c == '\n') ++line_;
    return c;
}

void NumberScanner::give_back()
{
    if (file_ && pending_ != -2 && pending_ != EOF) std::ungetc(pending_, file_);
    pending_ = -2;
}

void NumberScanner::skip_space()
{
    while (is_space(peek())) get();
}

bool NumberScanner::scan_int(int *value)
{
    skip_space();
    bool negative = false;
    if (peek() == '+' || peek() == '-') negative = get() == '-';

    int base = 10;
    bool any_digit = false;
    if (peek() == '0') {
        get();
        any_digit = true;
        base = 8;
        if (lower(peek()) == 'x') {
            get();
            base = 16;
        }
    }
    // Accumulate in a wide type and saturate: a count far beyond the int range
    // is as unallocatable as the largest int.
    long long magnitude = 0;
    const long long limit = static_cast<long long>(INT_MAX) + 1;
    for (;;) {
        int c = peek();
        int digit;
        if (is_digit(c))
            digit = c - '0';
        else if (base == 16 && is_hex_digit(c))
            digit = lower(c) - 'a' + 10;
        else
            break;
        if (digit >= base) break;
        get();
        any_digit = true;
        magnitude = magnitude * base + digit;
        if (magnitude > limit) magnitude = limit;
    }
    if (!any_digit) return false;
    long long signed_value = negative ? -magnitude : magnitude;
    if (signed_value > INT_MAX) signed_value = INT_MAX;
    if (signed_value < INT_MIN) signed_value = INT_MIN;
    *value = static_cast<int>(signed_value);
    return true;
}

bool NumberScanner::scan_float(float *value)
{
    skip_space();
    std::string text;
    auto take = [&] {
        if (text.size() >= kMaxToken) return false;
        text.push_back(static_cast<char>(get()));
        return true;
    };

    bool negative = false;
    if (peek() == '+' || peek() == '-') {
        negative = get() == '-';
    }

    // inf, infinity, nan, nan(chars): case-insensitive, as formatted input takes them.
    int c = lower(peek());
    if (c == 'i' || c == 'n') {
        const char *word = c == 'i' ? "infinity" : "nan";
        std::size_t matched = 0;
        while (word[matched] && lower(peek()) == word[matched]) {
            get();
            ++matched;
        }
        bool ok = (c == 'i') ? (matched == 3 || matched == 8) : matched == 3;
        if (!ok) return false;
        float result;
        if (c == 'i') {
            result = std::numeric_limits<float>::infinity();
        } else {
            result = std::numeric_limits<float>::quiet_NaN();
            if (peek() == '(') {
                get();
                while (std::isalnum(peek()) || peek() == '_') get();
                if (peek() != ')') return false;
                get();
            }
        }
        *value = negative ? -result : result;
        return true;
    }

    bool hex = false;
    std::size_t digits = 0;
    if (peek() == '0') {
        take();
        ++digits;
        if (lower(peek()) == 'x') {
            get();
            hex = true;
            text.clear();
            digits = 0;
        }
    }
    auto digit_ok = [&](int ch) { return hex ? is_hex_digit(ch) : is_digit(ch); };
    while (digit_ok(peek())) {
        if (!take()) return false;
        ++digits;
    }
    if (peek() == '.') {
        take();
        while (digit_ok(peek())) {
            if (!take()) return false;
            ++digits;
        }
    }
    if (digits == 0) {
        // "0x" alone reads as zero, a lone "." or sign is no number.
        if (!hex) return false;
        *value = negative ? -0.0f : 0.0f;
        return true;
    }
    int e = lower(peek());
    if ((!hex && e == 'e') || (hex && e == 'p')) {
        take();
        if (peek() == '+' || peek() == '-') take();
        if (!is_digit(peek())) return false;  // an exponent mark without digits
        while (is_digit(peek())) {
            if (!take()) return false;
        }
    }

    float result = 0.0f;
    auto format = hex ? std::chars_format::hex : std::chars_format::general;
    auto parsed = std::from_chars(text.data(), text.data() + text.size(), result, format);
    if (parsed.ec == std::errc::result_out_of_range) {
        // Beyond the float range: too large gives infinity and too small
        // zero (the sign is applied below), as strtof does.
        result = too_large(text, hex) ? std::numeric_limits<float>::infinity() : 0.0f;
    } else if (parsed.ec != std::errc()) {
        return false;
    }
    *value = negative ? -result : result;
    return true;
}

}  // namespace varnholt

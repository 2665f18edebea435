#include "number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

namespace tool {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether [p, end) is [digits][.digits][(e|E)[+-]digits] with at least one
// digit before the exponent mark.
bool plain_decimal(const char *p, const char *end)
{
    std::size_t digits = 0;
    while (p < end && is_digit(*p)) ++p, ++digits;
    if (p < end && *p == '.') {
        ++p;
        while (p < end && is_digit(*p)) ++p, ++digits;
    }
    if (digits == 0) return false;
    if (p == end) return true;
    if (*p != 'e' && *p != 'E') return false;
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (p == end) return false;
    while (p < end && is_digit(*p)) ++p;
    return p == end;
}

#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 u128;

constexpr std::uint64_t kTen8 = 100000000, kTen9 = 1000000000;

// 5^k and 10^k for the exponents the scaling meets, made once.
// decade[k + 46] is 10^k as the nearest double, for k = -46 .. 39: no
// float lies so near a power of ten that this rounding would put it in the
// wrong decade (a float that is one is a whole power, exact in double).
struct Powers {
    u128 five[45], ten[39];
    double decade[86];
    Powers()
    {
        five[0] = ten[0] = 1;
        for (int k = 1; k < 45; ++k) five[k] = five[k - 1] * 5;
        for (int k = 1; k < 39; ++k) ten[k] = ten[k - 1] * 10;
        for (int k = -46; k <= 39; ++k) {
            char text[16];
            std::snprintf(text, sizeof text, "1e%d", k);
            decade[k + 46] = std::strtod(text, nullptr);
        }
    }
};

const Powers &powers()
{
    static const Powers p;
    return p;
}

// floor(m 2^e 10^s) and whether the part cut off is below, at or above one
// half (-1, 0, 1), exactly; false when the integers would not fit in 128 bits.
bool scaled(std::uint32_t m, int e, int s, std::uint64_t &floor, int &half)
{
    u128 whole, cut_num, cut_den;  // floor, and the fraction cut_num / cut_den
    if (s >= 0) {
        if (s > 44) return false;  // 5^s m beyond 2^128
        const u128 n = static_cast<u128>(m) * powers().five[s];
        const int shift = e + s;  // n 2^shift
        if (shift >= 0) {
            if (shift > 127 || (shift > 0 && (n >> (127 - shift)) != 0)) return false;
            whole = n << shift;
            cut_num = 0;
            cut_den = 1;
        } else {
            if (-shift > 126) return false;
            whole = n >> -shift;
            cut_num = n - (whole << -shift);
            cut_den = static_cast<u128>(1) << -shift;
        }
    } else {
        if (e < 0 || -s > 38) return false;
        const u128 n = static_cast<u128>(m) << e;  // below 2^128: a float's value
        const u128 d = powers().ten[-s];
        whole = n / d;
        cut_num = n - whole * d;
        cut_den = d;
    }
    if (whole >= (static_cast<u128>(1) << 64)) return false;
    floor = static_cast<std::uint64_t>(whole);
    const u128 twice = cut_num * 2;  // cut_num < cut_den <= 2^127
    half = twice < cut_den ? -1 : (twice == cut_den ? 0 : 1);
    return true;
}

// The last `count` decimal digits of n, two at a time.
char *digits(char *out, std::uint64_t n, int count)
{
    static const char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    int i = count;
    while (i >= 2) {
        const std::size_t two = static_cast<std::size_t>(n % 100) * 2;
        n /= 100;
        out[--i] = pairs[two + 1];
        out[--i] = pairs[two];
    }
    if (i == 1) out[0] = static_cast<char>('0' + n % 10);
    return out + count;
}
#endif

}  // namespace

char *format_g9_plain(char *out, double value)
{
    const int n = std::snprintf(out, kG9Room, "%.9g", value);
    return out + (n > 0 ? n : 0);
}

char *format_g9(char *out, float value)
{
#if !defined(__SIZEOF_INT128__)
    // Without 128-bit integers (32-bit systems): the plain path.
    return format_g9_plain(out, value);
#else
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = bits >> 31;
    const int biased = static_cast<int>((bits >> 23) & 0xff);
    std::uint32_t m = bits & 0x7fffff;
    if (biased == 0xff) return format_g9_plain(out, value);
    if (negative) *out++ = '-';
    if (biased == 0 && m == 0) {
        *out++ = '0';
        return out;
    }
    int e = biased == 0 ? -149 : biased - 150;
    if (biased) m |= 0x800000;
    // The decimal exponent k of the value, 10^k <= value < 10^(k+1): from
    // the binary one (floor((e + top) log10 2), within one), then from the
    // powers of ten; the integers below have the last word.
    const int top = 31 - __builtin_clz(m);  // value in [2^(e+top), 2^(e+top+1))
    int k = ((e + top) * 78913) >> 18;
    const double magnitude = std::fabs(static_cast<double>(value));
    const double *decade = powers().decade + 46;
    if (magnitude < decade[k]) --k;
    if (magnitude >= decade[k + 1]) ++k;
    std::uint64_t n = 0;
    int half = 0;
    for (int tries = 0;; ++tries) {
        if (tries > 4 || !scaled(m, e, 8 - k, n, half)) return format_g9_plain(out - negative, value);
        if (n < kTen8)
            --k;
        else if (n >= kTen9)
            ++k;
        else
            break;
    }
    // Nearest, ties to even, as printf rounds.
    if (half > 0 || (half == 0 && (n & 1))) ++n;
    if (n == kTen9) {
        n = kTen8;
        ++k;
    }
    // %g: scientific below 1e-4 and from 1e9 on; trailing zeros dropped.
    int significant = 9;
    while (n % 10 == 0 && significant > 1) n /= 10, --significant;
    char d[9];
    digits(d, n, significant);
    if (k < -4 || k >= 9) {
        *out++ = d[0];
        if (significant > 1) {
            *out++ = '.';
            for (int i = 1; i < significant; ++i) *out++ = d[i];
        }
        *out++ = 'e';
        *out++ = k < 0 ? '-' : '+';
        const int x = k < 0 ? -k : k;
        if (x >= 10)
            out = digits(out, static_cast<std::uint64_t>(x), 2);
        else
            *out++ = '0', *out++ = static_cast<char>('0' + x);
        return out;
    }
    if (k < 0) {
        *out++ = '0';
        *out++ = '.';
        for (int i = -1; i > k; --i) *out++ = '0';
        for (int i = 0; i < significant; ++i) *out++ = d[i];
        return out;
    }
    for (int i = 0; i <= k; ++i) *out++ = i < significant ? d[i] : '0';
    if (significant > k + 1) {
        *out++ = '.';
        for (int i = k + 1; i < significant; ++i) *out++ = d[i];
    }
    return out;
#endif
}

bool scan_float_plain(const char *begin, const char *end, float &value)
{
    // strtof needs a NUL after the token; the token may be a whole long line.
    char small[64];
    std::string large;
    const std::size_t length = static_cast<std::size_t>(end - begin);
    const char *text = small;
    if (length < sizeof small) {
        for (std::size_t i = 0; i < length; ++i) small[i] = begin[i];
        small[length] = '\0';
    } else {
        large.assign(begin, length);
        text = large.c_str();
    }
    char *stop = nullptr;
    const float v = std::strtof(text, &stop);
    if (length == 0 || stop != text + length) return false;
    value = v;
    return true;
}

bool scan_float(const char *begin, const char *end, float &value)
{
    const char *p = begin;
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (!plain_decimal(p, end)) return scan_float_plain(begin, end, value);
    float v = 0.0f;
    const std::from_chars_result r = std::from_chars(p, end, v, std::chars_format::general);
    // Denormal results are left to strtof: some from_chars versions refuse
    // them as out of range, and they are rare enough not to matter.
    if (r.ec != std::errc() || r.ptr != end || (v != 0.0f && !(std::fabs(v) >= std::numeric_limits<float>::min())))
        return scan_float_plain(begin, end, value);
    value = negative ? -v : v;
    return true;
}

}  // namespace tool

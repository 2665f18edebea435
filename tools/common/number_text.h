// Numbers of the record lines as text, both ways, fast: a number read as
// strtof reads it, a float written as printf's "%.9g" writes it. Each fast
// function sits beside the plain one it equals byte for byte and bit for bit
// (the number-text tests compare them on adversarial values).
#pragma once

#include <cstddef>

namespace tool {

// Room for any text format_g9 writes (the longest is "-1.23456789e-308").
constexpr std::size_t kG9Room = 32;

// Writes value as snprintf(out, kG9Room, "%.9g", value) does, without the
// NUL; returns the end of the text. The plain path of format_g9.
char *format_g9_plain(char *out, double value);

// The text of format_g9_plain for a float (widened to double, as printf
// takes it), from its exact value in integers: the nine significant digits
// rounded to nearest with ties to even, as printf rounds, then printf's %g
// layout (scientific below 1e-4 and from 1e9 on, trailing zeros dropped).
// Infinities and NaNs, and the few values whose integers would pass 128
// bits (below about 1e-36), take the plain path, as every value does where
// the compiler has no 128-bit integers (32-bit systems).
char *format_g9(char *out, float value);

// Reads the token [begin, end) as strtof would, in the C locale: true when
// strtof consumes all of it, value then receiving strtof's result. The plain
// path of scan_float.
bool scan_float_plain(const char *begin, const char *end, float &value);

// The same, through std::from_chars for a token of the plain decimal form
// [+-]digits[.digits][(e|E)[+-]digits] whose value is a normal float or
// zero; every other token (hexadecimal, inf, nan, beyond the float range,
// denormal results) takes the plain path.
bool scan_float(const char *begin, const char *end, float &value);

}  // namespace tool

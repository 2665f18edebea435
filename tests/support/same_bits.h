// Bit-for-bit equality, the measure of every equality test: two not-a-numbers
// with the same bits are equal, 0 and -0 are not.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace testing_support {

// The first n elements of a and b (none when n <= 0).
template <typename T>
bool same_bits(const T *a, const T *b, std::ptrdiff_t n)
{
    return n <= 0 || std::memcmp(a, b, sizeof(T) * static_cast<std::size_t>(n)) == 0;
}

template <typename T>
requires(!std::is_pointer_v<T>) bool same_bits(const T &a, const T &b)
{
    return same_bits(&a, &b, 1);
}

}  // namespace testing_support

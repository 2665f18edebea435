// A calloc of the test program's own in place of the C library's, which can
// make one chosen allocation fail. A program that links failing_calloc.cpp
// (it is not part of the support library) and exports calloc
// (-Wl,--export-dynamic-symbol=calloc) has every calloc of the libraries it
// loads go through it. Sanitizer builds keep their own allocator: there the
// stand-in is left out.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VARNHOLT_NO_FAILING_CALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VARNHOLT_NO_FAILING_CALLOC 1
#endif
#endif

namespace testing_support {

// The next calloc of exactly bytes bytes returns null (0: none does).
void fail_next_calloc(std::size_t bytes);

// The size that was to fail and has not, 0 once it failed; no allocation
// fails afterwards.
std::size_t disarm_failing_calloc();

}  // namespace testing_support

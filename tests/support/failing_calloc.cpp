#include "failing_calloc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

std::size_t failing_size = 0;

}  // namespace

namespace testing_support {

void fail_next_calloc(std::size_t bytes) { failing_size = bytes; }

std::size_t disarm_failing_calloc()
{
    const std::size_t left = failing_size;
    failing_size = 0;
    return left;
}

}  // namespace testing_support

#if !defined(VARNHOLT_NO_FAILING_CALLOC)
// Everything but the failing allocation is plain zero-filled malloc, so free
// stays the C library's.
extern "C" void *calloc(std::size_t count, std::size_t size)
{
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    const std::size_t bytes = count * size;
    if (failing_size != 0 && bytes == failing_size) {
        failing_size = 0;
        return nullptr;
    }
    void *block = std::malloc(bytes ? bytes : 1);
    if (block) std::memset(block, 0, bytes);
    return block;
}
#endif

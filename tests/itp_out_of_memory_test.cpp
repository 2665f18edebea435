// itp_initialize when the working storage of its searches cannot be had:
// the build fails and leaves nothing allocated, rather than falling back to
// scans over every pair of points. This program replaces the global
// operator new so that allocations can be made to fail on request.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "owned_data.h"
#include "varnholt.h"

namespace {
bool g_fail_new = false;
}  // namespace

void *operator new(std::size_t size)
{
    if (g_fail_new) throw std::bad_alloc();
    if (void *p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

// GCC, inlining these into a delete of what operator new gave, sees free
// meet new and warns; both are the replacements above, so they match.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

TEST(ItpOutOfMemory, BuildFailsWithNothingLeftAllocated)
{
    testing_support::OwnedData d(27);
    for (int e = 0; e < 27; ++e) {
        const float t[3] = {10.0f * (e / 9), 10.0f * (e / 3 % 3), 10.0f * (e % 3)};
        for (int a = 0; a < 3; ++a) d.true_position(a)[e] = d.measured_position(a)[e] = t[a];
    }
    const CalibData *data = d.get();
    ItpModel model{};
    g_fail_new = true;
    const int built = itp_initialize(data, &model);
    g_fail_new = false;
    EXPECT_EQ(built, 0);
    EXPECT_EQ(model.mx, nullptr);
    EXPECT_EQ(model.q, nullptr);
    EXPECT_EQ(model.cells, nullptr);

    // With memory the same set builds its eight cells.
    ASSERT_EQ(itp_initialize(data, &model), 1);
    EXPECT_EQ(model.cell_count, 8);
    deleteitpmodel(&model);
}

}  // namespace

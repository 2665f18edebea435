// Bad calibration files: every case has one documented outcome of the
// reader, never a crash, and leaves nothing allocated that the caller cannot
// release (the sanitizer and valgrind runs of this program check the latter).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <ostream>
#include <string>

#include "read_data.h"
#include "same_bits.h"
#include "test_support.h"
#include "varnholt.h"

using testing_support::data_path;
using testing_support::read_text;
using testing_support::temp_path;
using testing_support::write_temp_file;

namespace {

constexpr int kUntouched = testing_support::kUnreadCount;
using Record = testing_support::ReadData;
using testing_support::same_bits;

}  // namespace

// ---- Files the reader cannot use at all ------------------------------------

namespace {

struct UnreadableCase {
    const char *name;
    std::string (*path)();
};

void PrintTo(const UnreadableCase &c, std::ostream *os) { *os << c.name; }

}  // namespace

class UnreadableFile : public ::testing::TestWithParam<UnreadableCase> {};

// Outcome: result 0, all twelve pointers null, count as the caller left it.
TEST_P(UnreadableFile, ReturnsZeroWithNothingAllocated)
{
    for (int units : {ANGLES_DEGREES, ANGLES_RADIANS}) {
        Record r;
        EXPECT_EQ(r.read(GetParam().path(), units), 0);
        EXPECT_TRUE(r.all_null());
        EXPECT_EQ(r.data.count, kUntouched);
    }
}

// One case a line: the formatter would join the rows after a case whose
// lambda spans lines.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Reader, UnreadableFile,
    ::testing::Values(
        UnreadableCase{"missing_file", [] { return temp_path("does-not-exist.calib"); }},
        // A directory opens for reading on POSIX systems, but the first read
        // fails, so the count cannot be read.
        UnreadableCase{"directory", [] {
                           std::string dir = temp_path("a-directory.calib");
                           std::filesystem::create_directories(dir);
                           return dir;
                       }},
        UnreadableCase{"empty_file", [] { return write_temp_file("empty.calib", ""); }},
        UnreadableCase{"blank_file", [] { return write_temp_file("blank.calib", " \r\n\t\n"); }},
        UnreadableCase{"binary_garbage", [] { return data_path("bad/garbage.bin"); }},
        UnreadableCase{"empty_path", [] { return std::string(); }}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

// Outcome: a readable count followed by bytes that are no number gives 0 with
// the arrays allocated and count 0; deletecalibdata releases them.
TEST(Reader, CountFollowedByGarbageKeepsArraysForRelease)
{
    Record r;
    EXPECT_EQ(r.read(data_path("bad/count-then-garbage.bin"), ANGLES_RADIANS), 0);
    EXPECT_EQ(r.data.count, 0);
    EXPECT_TRUE(r.all_set());
    deletecalibdata(&r.data);
    EXPECT_TRUE(r.all_null());
}

// Outcome: CR is white space; the file reads exactly like its LF version.
TEST(Reader, CrlfLineEndsReadLikeLf)
{
    const std::string crlf = data_path("bad/crlf.calib");
    std::string text = read_text(crlf);
    ASSERT_NE(text.find('\r'), std::string::npos);
    std::erase(text, '\r');
    const std::string lf = write_temp_file("lf.calib", text);
    for (int units : {ANGLES_DEGREES, ANGLES_RADIANS}) {
        Record a, b;
        ASSERT_EQ(a.read(crlf, units), 3);
        ASSERT_EQ(b.read(lf, units), 3);
        for (int k = 0; k < 12; ++k) {
            for (int i = 0; i < 3; ++i) EXPECT_TRUE(same_bits(a.columns()[k][i], b.columns()[k][i])) << k << " " << i;
        }
    }
}

// Outcome of a count no memory can hold: either the twelve arrays can be
// reserved (the system overcommits) and the one entry present is read, or an
// allocation fails and the result is 0 with count at the declared value and
// every pointer null. Never an abort, never a partial set of arrays.
namespace {

struct HugeCase {
    const char *name;
    const char *file;
};

void PrintTo(const HugeCase &c, std::ostream *os) { *os << c.name; }

}  // namespace

class HugeCount : public ::testing::TestWithParam<HugeCase> {};

TEST_P(HugeCount, ReadsTheEntryOrFailsCleanly)
{
    Record r;
    const int n = r.read(data_path(std::string("bad/") + GetParam().file), ANGLES_RADIANS);
    if (n == 0) {
        EXPECT_EQ(r.data.count, INT_MAX);
        EXPECT_TRUE(r.all_null());
    } else {
        EXPECT_EQ(n, 1);
        EXPECT_EQ(r.data.count, 1);
        ASSERT_TRUE(r.all_set());
        EXPECT_EQ(r.data.Xt[0], 1.0f);
        EXPECT_EQ(r.data.RLm[0], 12.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Reader, HugeCount,
                         ::testing::Values(HugeCase{"int_max", "huge-count.calib"},
                                           HugeCase{"beyond_int_saturates", "beyond-int-count.calib"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Outcome: not-a-number and infinities are numbers to the reader; they are
// stored as read (infinities stay infinite through the degree conversion).
TEST(Reader, NanAndInfinityAreStoredAsRead)
{
    for (int units : {ANGLES_DEGREES, ANGLES_RADIANS}) {
        Record r;
        ASSERT_EQ(r.read(data_path("bad/nan-inf.calib"), units), 3);
        EXPECT_TRUE(std::isnan(r.data.Xt[1]));
        EXPECT_EQ(r.data.Yt[1], 1.0f);
        EXPECT_EQ(r.data.AZt[2], INFINITY);
        EXPECT_EQ(r.data.ELt[2], -INFINITY);
        EXPECT_EQ(r.data.AZm[2], INFINITY);
        EXPECT_EQ(r.data.ELm[2], -INFINITY);
        EXPECT_TRUE(std::isnan(r.data.RLm[2]));
    }
}

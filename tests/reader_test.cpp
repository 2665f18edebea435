// The calibration file reader: counts, cuts, conversion, failures, release.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "read_data.h"
#include "test_support.h"
#include "varnholt.h"

using testing_support::write_temp_file;

namespace {

// Reads small texts, written to temporary files, and stored fixtures through the calibration
// reader, then compares the return value, the count and the twelve arrays of the record. These
// three are checked separately because they can disagree: a result of 0 may come with an untouched
// count, a negative count, or arrays that still have to be released. A read fills the record and
// deletecalibdata empties it again. The closing tests hold the file, stream and buffer readers to
// the same data and the same error text.
const char *kEntry = "1 2 3 90 180 -90 4 5 6 45 30 60\n";

// The result has no count line. Callers put one in front, which lets them declare more or fewer
// entries than follow.
std::string entries(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) s += kEntry;
    return s;
}

using Record = testing_support::ReadData;
using testing_support::kUnreadCount;

}  // namespace

TEST(Reader, ColumnsGoToTheirArraysInRecordOrder)
{
    std::string path = write_temp_file("columns.calib",
                                       "2\n1 2 3 4 5 6 7 8 9 10 11 12\n"
                                       "-1 -2 -3 -4 -5 -6 -7 -8 -9 -10 -11 -12\n");
    Record r;
    ASSERT_EQ(readcalibfile(path.c_str(), &r.data, ANGLES_RADIANS), 2);
    EXPECT_EQ(r.data.count, 2);
    // The list follows the column order of the file, Xt to RLt and then Xm to RLm. Column 4 must
    // therefore arrive in AZt, as 4 in the first entry and -4 in the second; any swap of columns
    // or rows changes a value or a sign.
    const float *fields[12] = {r.data.Xt, r.data.Yt, r.data.Zt, r.data.AZt, r.data.ELt, r.data.RLt,
                               r.data.Xm, r.data.Ym, r.data.Zm, r.data.AZm, r.data.ELm, r.data.RLm};
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(fields[k][0], static_cast<float>(k + 1)) << "column " << k + 1;
        EXPECT_EQ(fields[k][1], -static_cast<float>(k + 1)) << "column " << k + 1;
    }
}

struct CountCase {
    const char *name;
    std::string text;
    int result;
    int count;  // count afterwards
};

// Google Test finds this by argument-dependent lookup, so it must stay in the namespace of
// CountCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const CountCase &c, std::ostream *os) { *os << c.name; }

class ReaderCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(ReaderCounts, ResultAndCount)
{
    const CountCase &c = GetParam();
    // The case name serves as file name and as test name suffix, so it must be unique and made of
    // letters, digits and underscores.
    std::string path = write_temp_file(std::string(c.name) + ".calib", c.text);
    Record r;
    EXPECT_EQ(readcalibfile(path.c_str(), &r.data, ANGLES_DEGREES), c.result);
    EXPECT_EQ(r.data.count, c.count);
}

// The count follows C integer notation: 0x10 is 16 and 010 is 8, with 20 entries present so that a
// decimal reading of 010 would show as 10. Reading stops at the first thing that is no number, so
// "3 mm" yields no entry and count 0, while a word inside the fourth entry keeps the three before
// it. Line breaks carry no meaning, and surplus numbers are ignored. A negative count is stored
// although the result is 0; a count that cannot be read leaves the field as it was.
INSTANTIATE_TEST_SUITE_P(
    Files, ReaderCounts,
    ::testing::Values(
        CountCase{"complete", "3\n" + entries(3), 3, 3},
        CountCase{"short", "5\n" + entries(3), 3, 3},
        CountCase{"more_than_declared", "2\n" + entries(4), 2, 2},
        CountCase{"zero", "0\n" + entries(2), 0, 0},
        CountCase{"hex", "0x10\n" + entries(20), 16, 16},
        CountCase{"octal", "010\n" + entries(20), 8, 8},
        CountCase{"plus_sign", "+2\n" + entries(3), 2, 2},
        CountCase{"word_after_count", "3 mm\n" + entries(3), 0, 0},
        CountCase{"partial_fourth_entry", "5\n" + entries(3) + "1 2 3 4 5 word\n", 3, 3},
        CountCase{"one_line_layout", "2 " + std::string("1 2 3 4 5 6 7 8 9 10 11 12 ") + "1 2 3 4 5 6 7 8 9 10 11 12", 2, 2},
        CountCase{"crlf", "2\r\n1 2 3 4 5 6 7 8 9 10 11 12\r\n1 2 3 4 5 6 7 8 9 10 11 12\r\n", 2, 2},
        CountCase{"exponents_and_signs", "1\n1e1 -2.5E-1 +3. .5 -0 7 8 9 10 11 12 13\n", 1, 1},
        CountCase{"negative", "-3\n" + entries(3), 0, -3},
        CountCase{"empty", "", 0, kUnreadCount},
        CountCase{"no_count", "abc\n", 0, kUnreadCount}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Reader, ShortFileKeepsRoomForTheDeclaredCount)
{
    std::string path = write_temp_file("short5.calib", "5\n" + entries(3));
    Record r;
    ASSERT_EQ(readcalibfile(path.c_str(), &r.data, ANGLES_RADIANS), 3);
    // Only entries 0 to 2 were read, but the arrays are sized by the declared 5. Indexes 3 and 4
    // are therefore valid and hold zero.
    EXPECT_EQ(r.data.Xt[3], 0.0f);
    EXPECT_EQ(r.data.RLm[4], 0.0f);
}

TEST(Reader, PartialEntryIsNeitherCountedNorConverted)
{
    std::string path = write_temp_file("partial.calib", "5\n" + entries(1) + "1 2 3 90 5 word\n");
    Record r;
    ASSERT_EQ(readcalibfile(path.c_str(), &r.data, ANGLES_DEGREES), 1);
    // Index 1 lies beyond the count of 1 but within the five declared places. Had the conversion
    // run over it, the value would be about 1.57.
    EXPECT_EQ(r.data.AZt[1], 90.0f);  // read, but its entry never completed
}

TEST(Reader, DegreesConvertWithTheFileConstant)
{
    std::string path = write_temp_file("deg.calib", "1\n1 2 3 90 180 -90 4 5 6 45 30 60\n");
    Record deg;
    ASSERT_EQ(readcalibfile(path.c_str(), &deg.data, ANGLES_DEGREES), 1);
    // The factor is 0.01745328, slightly below pi/180, so 90 degrees gives 1.5707952 and not
    // 1.5707963. Widening the float to double makes the comparison exact, and a more precise
    // factor would fail here.
    EXPECT_EQ(static_cast<double>(deg.data.AZt[0]), 1.5707951784133911);
    EXPECT_EQ(static_cast<double>(deg.data.ELt[0]), 3.1415903568267822);
    EXPECT_EQ(deg.data.RLt[0], -deg.data.AZt[0]);
    EXPECT_EQ(deg.data.AZm[0], 45.0f * 0.01745328f);
    // Positions are never converted.
    EXPECT_EQ(deg.data.Xt[0], 1.0f);
    EXPECT_EQ(deg.data.Zm[0], 6.0f);

    // A units value the reader does not know is not an error: 0, 3 and -1 leave the angles as
    // written, just as ANGLES_RADIANS does.
    for (int units : {static_cast<int>(ANGLES_RADIANS), 0, 3, -1}) {
        Record r;
        ASSERT_EQ(readcalibfile(path.c_str(), &r.data, units), 1);
        EXPECT_EQ(r.data.AZt[0], 90.0f) << "units " << units;
        EXPECT_EQ(r.data.RLm[0], 60.0f) << "units " << units;
    }
}

TEST(Reader, NumbersRoundToTheNearestFloat)
{
    std::string path = write_temp_file("round.calib",
                                       "1\n0.1 16777217 1e-45 3.4028235e38 1e39 -1e-50 "
                                       "0.30000001192092896 2.5 inf -nan 0x1p-3 7\n");
    Record r;
    ASSERT_EQ(readcalibfile(path.c_str(), &r.data, ANGLES_RADIANS), 1);
    EXPECT_EQ(r.data.Xt[0], 0.1f);
    // 16777217 is 2^24 + 1, halfway between the floats 16777216 and 16777218.
    EXPECT_EQ(r.data.Yt[0], 16777216.0f);  // ties to even
    // The smallest positive float is about 1.4e-45, and 1e-45 rounds to it rather than to zero.
    EXPECT_EQ(r.data.Zt[0], 1e-45f);
    EXPECT_EQ(r.data.AZt[0], 3.4028235e38f);
    // 1e39 exceeds the largest float, about 3.4e38. It becomes infinity and still counts as one of
    // the twelve numbers.
    EXPECT_TRUE(std::isinf(r.data.ELt[0]));
    EXPECT_EQ(r.data.RLt[0], 0.0f);
    EXPECT_EQ(r.data.Xm[0], 0.3f);
    EXPECT_EQ(r.data.Ym[0], 2.5f);
    EXPECT_TRUE(std::isinf(r.data.Zm[0]));
    EXPECT_TRUE(std::isnan(r.data.AZm[0]));
    // Hexadecimal floats are accepted: 0x1p-3 is 1/8.
    EXPECT_EQ(r.data.ELm[0], 0.125f);
    EXPECT_EQ(r.data.RLm[0], 7.0f);
}

// Numbers beyond the float range, with and without an exponent, too large
// and too small: the magnitude decides, not the look of the text.
struct RangeCase {
    const char *name;
    std::string text;
    float expected;  // compared to the bit, sign of zero included
};

void PrintTo(const RangeCase &c, std::ostream *os) { *os << c.name; }

class ReaderRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ReaderRange, MagnitudeDecidesInfinityOrZero)
{
    const RangeCase &c = GetParam();
    // The number under test is in the first column with a plain 2 behind it, so any part of it
    // left unread would shift into Yt.
    std::string path = write_temp_file(std::string("range-") + c.name + ".calib",
                                       "1\n" + c.text + " 2 3 4 5 6 7 8 9 10 11 12\n");
    Record r;
    ASSERT_EQ(readcalibfile(path.c_str(), &r.data, ANGLES_RADIANS), 1);
    // The sign is compared by itself because -0.0 == 0.0 holds, and the infinity check below
    // ignores the sign too.
    EXPECT_EQ(std::signbit(r.data.Xt[0]), std::signbit(c.expected)) << c.text;
    if (std::isinf(c.expected)) {
        EXPECT_TRUE(std::isinf(r.data.Xt[0])) << c.text;
    } else {
        EXPECT_EQ(r.data.Xt[0], c.expected) << c.text;
    }
    EXPECT_EQ(r.data.Yt[0], 2.0f);  // the whole token was taken
}

// Sixty zeros carry a number past either end of the float range without an exponent: 1 followed by
// them is 1e60, and a 1 placed behind them after the point is 1e-61.
const std::string kZeros60(60, '0');
const float kInf = INFINITY;

// The sign of the exponent does not settle the outcome. 1e60 with e-5 is 1e55, still infinite, but
// with e-100 it is the denormal 1e-40; 1e-61 with e50 is 1e-11, an ordinary float. In hexadecimal,
// 1 and forty zeros is 2^160, and p-8 leaves 2^152, above the limit of 2^128. 0x1p-150 is half the
// smallest denormal and ties to zero, while 0x0.0000000001p-100 is 2^-40 times 2^-100, or 2^-140.
INSTANTIATE_TEST_SUITE_P(
    Table, ReaderRange,
    ::testing::Values(
        RangeCase{"tiny_no_exponent", "0." + kZeros60 + "1", 0.0f},
        RangeCase{"tiny_no_exponent_negative", "-0." + kZeros60 + "1", -0.0f},
        RangeCase{"large_no_exponent", "1" + kZeros60, kInf},
        RangeCase{"large_no_exponent_negative", "-1" + kZeros60 + ".5", -kInf},
        RangeCase{"large_with_negative_exponent", "1" + kZeros60 + "e-5", kInf},
        RangeCase{"tiny_with_positive_exponent", "0." + kZeros60 + "1e+5", 0.0f},
        RangeCase{"large_with_exponent", "1e39", kInf},
        RangeCase{"large_with_exponent_negative", "-1e39", -kInf},
        RangeCase{"tiny_with_exponent", "1e-50", 0.0f},
        RangeCase{"tiny_with_exponent_negative", "-1e-50", -0.0f},
        RangeCase{"digits_and_exponent_to_a_denormal", "1" + kZeros60 + "e-100", 1e-40f},
        RangeCase{"digits_and_exponent_in_range", "0." + kZeros60 + "1e50", 1e-11f},
        RangeCase{"huge_exponent", "1e99999999999999999999", kInf},
        RangeCase{"huge_negative_exponent", "-1e-99999999999999999999", -0.0f},
        RangeCase{"hex_large_no_exponent", "0x1" + std::string(40, '0'), kInf},
        RangeCase{"hex_tiny_no_exponent", "-0x0." + std::string(40, '0') + "1", -0.0f},
        RangeCase{"hex_large_with_negative_exponent", "0x1" + std::string(40, '0') + "p-8", kInf},
        RangeCase{"hex_tiny", "0x1p-150", 0.0f},
        RangeCase{"hex_denormal", "0x0.0000000001p-100", 0x1p-140f}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Reader, UnopenableFileLeavesCountAndNullsPointers)
{
    Record r;
    // A reader that released old pointers would crash on this address. It follows that a record
    // still holding arrays must be released before it is read into again, or they leak.
    r.data.Xt = reinterpret_cast<float *>(0x10);  // overwritten, not released
    EXPECT_EQ(readcalibfile("/nonexistent/dir/file.calib", &r.data, ANGLES_DEGREES), 0);
    EXPECT_EQ(r.data.count, kUnreadCount);
    EXPECT_TRUE(r.all_null());
}

TEST(Reader, NullRecordTouchesNothingNullPathOpensNothing)
{
    // The file is valid, so the 0 below can only come from the null record.
    const std::string path = write_temp_file("null-record.calib", "1\n" + entries(1));
    EXPECT_EQ(readcalibfile(path.c_str(), nullptr, ANGLES_DEGREES), 0);
    Record r;
    r.data.Xt = reinterpret_cast<float *>(0x10);  // overwritten, not released
    EXPECT_EQ(readcalibfile(nullptr, &r.data, ANGLES_DEGREES), 0);
    EXPECT_EQ(r.data.count, kUnreadCount);
    EXPECT_TRUE(r.all_null());
}

TEST(Reader, NegativeCountHoldsDeclaredValueWithNullPointers)
{
    std::string path = write_temp_file("neg.calib", "-3\n" + entries(3));
    Record r;
    EXPECT_EQ(readcalibfile(path.c_str(), &r.data, ANGLES_DEGREES), 0);
    EXPECT_EQ(r.data.count, -3);
    EXPECT_TRUE(r.all_null());
}

TEST(Reader, NoCompleteEntryLeavesArraysToRelease)
{
    std::string path = write_temp_file("none.calib", "4\n1 2 3\n");
    Record r;
    EXPECT_EQ(readcalibfile(path.c_str(), &r.data, ANGLES_DEGREES), 0);
    EXPECT_EQ(r.data.count, 0);
    // A result of 0 does not mean there is nothing to release. Four entries were declared and
    // three numbers found, so the arrays had already been allocated.
    EXPECT_FALSE(r.all_null());
    deletecalibdata(&r.data);
    EXPECT_TRUE(r.all_null());
}

TEST(Reader, ReleaseTwiceAndOnNullRecord)
{
    std::string path = write_temp_file("twice.calib", "1\n" + entries(1));
    Record r;
    ASSERT_EQ(readcalibfile(path.c_str(), &r.data, ANGLES_DEGREES), 1);
    deletecalibdata(&r.data);
    EXPECT_TRUE(r.all_null());
    // Release clears the pointers but keeps the count, so a positive count does not prove that the
    // arrays exist.
    EXPECT_EQ(r.data.count, 1);
    // The cleared pointers are what makes a second release harmless.
    deletecalibdata(&r.data);
    EXPECT_TRUE(r.all_null());

    CalibData empty{};
    deletecalibdata(&empty);
    EXPECT_EQ(empty.Xt, nullptr);
}

TEST(Reader, DirectoryIsNoCalibrationFile)
{
    Record r;
    EXPECT_EQ(readcalibfile(VARNHOLT_TEST_DATA, &r.data, ANGLES_DEGREES), 0);
}

TEST(Reader, ReferenceGridReadsInDegrees)
{
    Record r;
    ASSERT_EQ(readcalibfile(testing_support::data_path("reference/grid-deg.calib").c_str(), &r.data,
                            ANGLES_DEGREES),
              58);
    EXPECT_EQ(r.data.Xt[0], 20.0f);
    // The expected value is the same float product, the number in the file times the factor, so no
    // tolerance is needed.
    EXPECT_EQ(r.data.AZm[0], -0.218876f * 0.01745328f);
}

TEST(Reader, HugeDeclaredCountFailsOrCutsWithoutCrashing)
{
    // Whether 12 arrays of two billion floats can be had depends on the
    // machine; either way the result is a clean 0 or the entries present.
    std::string path = write_temp_file("huge.calib", "99999999999\n" + entries(2));
    Record r;
    int n = readcalibfile(path.c_str(), &r.data, ANGLES_DEGREES);
    // The declared count is beyond the int range. If the arrays can be had, the reader stops at
    // the two entries present.
    EXPECT_TRUE(n == 0 || n == 2) << n;
    if (n == 0) {
        // An allocation may fail after others have succeeded; the caller must still find no
        // partial set.
        EXPECT_TRUE(r.all_null());
    }
}

// ---- One reader for a file, a stream and a text ---------------------------

namespace {

struct Outcome {
    int result = 0;
    CalibData data{};
    std::string reason;
};

// Two records are the same if their counts agree, the same pointers are null, and the first count
// values match bit for bit. Values past the count are not compared.
bool same_record(const CalibData &a, const CalibData &b)
{
    if (a.count != b.count) return false;
    const float *ca[12] = {a.Xt, a.Yt, a.Zt, a.Xm, a.Ym, a.Zm, a.AZt, a.ELt, a.RLt, a.AZm, a.ELm, a.RLm};
    const float *cb[12] = {b.Xt, b.Yt, b.Zt, b.Xm, b.Ym, b.Zm, b.AZt, b.ELt, b.RLt, b.AZm, b.ELm, b.RLm};
    for (int k = 0; k < 12; ++k) {
        if ((ca[k] == nullptr) != (cb[k] == nullptr)) return false;
        // Comparing bytes lets a not-a-number equal itself and tells -0 from +0. The test for a
        // positive count comes first because a negative one would turn into a huge size.
        if (ca[k] && a.count > 0 && std::memcmp(ca[k], cb[k], sizeof(float) * static_cast<std::size_t>(a.count)) != 0)
            return false;
    }
    return true;
}

}  // namespace

// Every fixture, good or bad, reads alike from its name, from an open stream
// and from its text; a failure names the same line.
TEST(Reader, FileStreamAndTextReadAlike)
{
    const char *files[] = {"reference/grid-deg.calib", "bad/garbage.bin", "bad/count-then-garbage.bin",
                           "bad/nan-inf.calib", "bad/layer.calib", "bad/beyond-int-count.calib",
                           "filter/no-entry.calib", "filter/one-point.calib"};
    for (const char *name : files) {
        SCOPED_TRACE(name);
        const std::string path = testing_support::data_path(name);
        for (int units : {ANGLES_DEGREES, ANGLES_RADIANS}) {
            Outcome by_name, by_stream, by_text;
            // All three start from the same count, so a read that leaves the field alone still
            // compares equal.
            by_name.data.count = by_stream.data.count = by_text.data.count = kUnreadCount;
            by_name.result = readcalibfile(path.c_str(), &by_name.data, units);
            // The message is copied right after the read, before the next read can replace it.
            by_name.reason = varnholt_last_error();
            std::FILE *stream = std::fopen(path.c_str(), "r");
            ASSERT_NE(stream, nullptr);
            by_stream.result = readcalibstream(stream, &by_stream.data, units);
            by_stream.reason = varnholt_last_error();
            std::fclose(stream);
            const std::string text = testing_support::read_text(path);
            // The length is passed explicitly, so a zero byte in a binary fixture does not end the
            // text early.
            by_text.result = readcalibbuffer(text.data(), text.size(), &by_text.data, units);
            by_text.reason = varnholt_last_error();
            EXPECT_EQ(by_name.result, by_stream.result);
            EXPECT_EQ(by_name.result, by_text.result);
            EXPECT_TRUE(same_record(by_name.data, by_stream.data));
            EXPECT_TRUE(same_record(by_name.data, by_text.data));
            if (by_name.result == 0) {
                // "PATH:LINE: ..." and "(stream):LINE: ..." with one line and text.
                const std::string place = by_name.reason.substr(path.size());
                // The three messages differ only in the source name. If the file gives "PATH:1:
                // expected the entry count", place is ":1: expected the entry count", and the
                // stream must report "(stream)" followed by that.
                EXPECT_EQ(by_name.reason.substr(0, path.size()), path);
                EXPECT_EQ("(stream)" + place, by_stream.reason);
                EXPECT_EQ("(buffer)" + place, by_text.reason);
            }
            // Released whatever the result was, since a failed read may leave arrays behind.
            for (Outcome *o : {&by_name, &by_stream, &by_text}) deletecalibdata(&o->data);
        }
    }
}

TEST(Reader, FailuresNameTheirLineAndEntry)
{
    struct Case {
        const char *text;
        const char *reason;
    };
    const Case cases[] = {
        {"", "(buffer):1: expected the entry count"},
        {"\n\n  metres 3", "(buffer):3: expected the entry count"},
        {"-2\n", "(buffer):1: invalid entry count -2"},
        {"\n0\n", "(buffer):2: the file declares no entries"},
        {"2\n1 2 3 4 5\nx 7 8 9 10 11 12\n", "(buffer):3: no complete entry: entry 1 has 5 of 12 numbers"},
        {"1 mm\n1 2 3 4 5 6 7 8 9 10 11 12\n", "(buffer):1: no complete entry: entry 1 has 0 of 12 numbers"},
    };
    for (const Case &c : cases) {
        CalibData data{};
        EXPECT_EQ(readcalibbuffer(c.text, std::strlen(c.text), &data, ANGLES_RADIANS), 0) << c.text;
        EXPECT_STREQ(varnholt_last_error(), c.reason);
        deletecalibdata(&data);
    }
    CalibData data{};
    // A null text of length 0 is treated like an empty one and gives the same message. With length
    // 4 only the result is checked.
    EXPECT_EQ(readcalibbuffer(nullptr, 0, &data, ANGLES_RADIANS), 0);
    EXPECT_STREQ(varnholt_last_error(), "(buffer):1: expected the entry count");
    EXPECT_EQ(readcalibbuffer(nullptr, 4, &data, ANGLES_RADIANS), 0);
    EXPECT_EQ(readcalibstream(nullptr, &data, ANGLES_RADIANS), 0);
    EXPECT_STREQ(varnholt_last_error(), "readcalibstream: no stream (NULL)");
    EXPECT_EQ(readcalibfile("/nonexistent/x.calib", &data, ANGLES_RADIANS), 0);
    // rfind with position 0 tests for a prefix. What follows the last colon is not compared.
    EXPECT_EQ(std::string(varnholt_last_error()).rfind("/nonexistent/x.calib: cannot open: ", 0), 0u);
}

// A stream is left where the reading stopped, for what the caller reads next.
TEST(Reader, StreamIsLeftAfterTheLastEntry)
{
    const std::string path = write_temp_file("two-parts.txt", "1\n1 2 3 4 5 6 7 8 9 10 11 12\nrest of it\n");
    std::FILE *stream = std::fopen(path.c_str(), "r");
    ASSERT_NE(stream, nullptr);
    CalibData data{};
    EXPECT_EQ(readcalibstream(stream, &data, ANGLES_RADIANS), 1);
    char rest[32] = {};
    EXPECT_NE(std::fgets(rest, sizeof rest, stream), nullptr);
    // Reading ends directly behind the 12, so the line break of that line is still in the stream
    // and comes out first.
    EXPECT_STREQ(rest, "\n");
    EXPECT_NE(std::fgets(rest, sizeof rest, stream), nullptr);
    EXPECT_STREQ(rest, "rest of it\n");
    // The reader leaves the stream open; closing it is up to the caller.
    std::fclose(stream);
    deletecalibdata(&data);
}

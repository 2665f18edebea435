// The text path of the record tools: numbers read and written through
// from_chars/to_chars against strtof and printf's "%.9g", bit for bit and
// byte for byte on values chosen to break them, record lines against the
// plain parser, and the block reader on files, memory streams and pipes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "number_text.h"
#include "record_block.h"
#include "record_line.h"
#include "same_bits.h"
#include "test_support.h"

namespace {

using testing_support::same_bits;

// The buffer is filled while the second argument is evaluated, before the string's constructor
// reads it. What format_g9 returns bounds the text, so no terminating NUL is relied on.
std::string g9_fast(float v)
{
    char text[tool::kG9Room];
    return std::string(text, tool::format_g9(text, v));
}

// Takes a double, as printf does. A float handed in widens without loss, so g9_fast(f) and
// g9_plain(f) describe the same number and their texts can be compared byte for byte.
std::string g9_plain(double v)
{
    char text[tool::kG9Room];
    return std::string(text, tool::format_g9_plain(text, v));
}

// Copies the bytes, because reading an integer through a float pointer would be undefined. With
// IEEE floats 0x3f800000 gives 1.0f. Any 32-bit pattern is accepted, so callers may get infinities
// and NaNs.
float float_of_bits(std::uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Values where %g changes layout or rounding carries into a new decade.
std::vector<double> adversarial_values()
{
    // With nine digits %g keeps plain notation for decimal exponents from -4 to 8. So 0.0001 stays
    // as it is while 0.00001 becomes 1e-05, and 123456789 stays plain while 1234567890 becomes
    // 1.23456789e+09. The caller narrows these to float, so neighbouring doubles may meet in one
    // float there.
    std::vector<double> v = {0.0, -0.0, std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), std::nan(""), -std::nan(""),
                             FLT_MIN, -FLT_MIN, FLT_MAX, -FLT_MAX, FLT_TRUE_MIN, -FLT_TRUE_MIN,
                             std::nextafter(FLT_MIN, 0.0f), FLT_EPSILON, 1e16, 1e16f, -1e16, 123456789.0,
                             1234567890.0, 999999999.0, 999999999.5, 9999999995.0, 0.0001, 0.00001,
                             0.000099999999995, 0.0000999999999, 99999.99995, 9.999999995, 0.99999999995,
                             1e-5, 1e-4, 1e8, 1e9, 1e10, 100000000.5, DBL_MIN, DBL_MAX, DBL_TRUE_MIN};
    // The exponents run from below the smallest denormal float, about 1.4e-45, to above FLT_MAX,
    // about 3.4e38, so values beyond both ends of the float range are included.
    for (int e = -46; e <= 39; ++e) {
        const double p = std::pow(10.0, e);
        // Each power comes with its neighbours in both widths, then with products whose ten digits
        // sit on a nine-digit rounding edge. For p = 1, 9.999999995 lies halfway between
        // 9.99999999 and 10, where a carry adds a digit before the point. 9.99999999 itself needs
        // no rounding.
        for (double x : {p, static_cast<double>(static_cast<float>(p)), std::nextafter(p, 0.0),
                         std::nextafter(p, 1e300), static_cast<double>(std::nextafter(static_cast<float>(p), 0.0f)),
                         static_cast<double>(std::nextafter(static_cast<float>(p), 1e30f)), 9.999999995 * p,
                         9.99999999 * p, 1.000000005 * p}) {
            v.push_back(x);
            v.push_back(-x);
        }
    }
    return v;
}

TEST(NumberText, FormatsAsPrintfOnAdversarialValues)
{
    // The doubles are narrowed first, since format_g9 is compared on floats. The inner loop then
    // steps one float towards zero, up and down, because the nine-digit text may round differently
    // on each side of f.
    for (double v : adversarial_values()) {
        const float f = static_cast<float>(v);
        EXPECT_EQ(g9_fast(f), g9_plain(f)) << g9_plain(f);
        // The floats beside it, where the digits' rounding turns.
        for (float g : {std::nextafter(f, 0.0f), std::nextafter(f, std::numeric_limits<float>::infinity()),
                        std::nextafter(f, -std::numeric_limits<float>::infinity())})
            EXPECT_EQ(g9_fast(g), g9_plain(g)) << g9_plain(g);
    }
}

TEST(NumberText, FormatsEveryKindOfFloatAsPrintf)
{
    // Random bit patterns cover every exponent, denormals, NaN payloads;
    // then every float of the decades a tracker's numbers take, in steps.
    std::mt19937 random(7);
    // Both loops share this count and stop at five, so a broken formatter gives a handful of
    // examples and not hundreds of thousands of failures.
    int mismatches = 0;
    for (int i = 0; i < 400000 && mismatches < 5; ++i) {
        // The generator yields 32 bits a call, so each draw is one whole float pattern. The fixed
        // seed makes a failure come back on the next run.
        const float f = float_of_bits(static_cast<std::uint32_t>(random()));
        if (g9_fast(f) != g9_plain(f)) {
            ++mismatches;
            ADD_FAILURE() << g9_plain(f) << " written as " << g9_fast(f);
        }
    }
    // As floats these bounds are 2^-31, about 4.7e-10, and 2^33, about 8.6e9. The odd step of 997
    // makes the low mantissa bits vary, and gives some 538,000 values where a full walk would take
    // 2^29.
    for (std::uint32_t bits = 0x30000000u; bits < 0x50000000u && mismatches < 5; bits += 997) {
        const float f = float_of_bits(bits);
        if (g9_fast(f) != g9_plain(f)) {
            ++mismatches;
            ADD_FAILURE() << g9_plain(f) << " written as " << g9_fast(f);
        }
    }
}

// Each token read by scan_float and by strtof: the same verdict, the same bits.
void expect_same_scan(const std::string &token)
{
    // Both results start from the same number, and they are compared only when both readers accept
    // the token. What a reader leaves in its output on refusal is therefore not tested.
    float fast = 12345.0f, plain = 12345.0f;
    const bool a = tool::scan_float(token.data(), token.data() + token.size(), fast);
    const bool b = tool::scan_float_plain(token.data(), token.data() + token.size(), plain);
    EXPECT_EQ(a, b) << token;
    if (a && b) {
        EXPECT_TRUE(same_bits(fast, plain)) << token << ": " << fast << " against " << plain;
    }
}

TEST(NumberText, ReadsAsStrtofOnAdversarialTokens)
{
    // Many tokens straddle a rounding edge. 1.000000059604644775390625 is exactly 1 + 2^-24, a tie
    // that goes to the even 1, and the spellings beside it fall just below and just above.
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold. Half the smallest denormal
    // is about 7.006e-46, so 7e-46 rounds to zero and 7.1e-46 does not.
    const char *tokens[] = {
        "0", "-0", "+0", "0.", ".0", ".", "-", "+", "+.", "-.e1", "5.", ".5", "1e", "1e+", "1e-", "1e5", "1E-5",
        "1e+05", "1.5e", "--1", "+-1", "1-", "1.2.3", "0x1p3", "0X1P-3", "0x", "0x.", "-0x10", "inf", "-inf",
        "+INF", "infinity", "-Infinity", "infin", "nan", "-nan", "NaN(123)", "nan(", "1e39", "-1e39", "3.4028235e38",
        "3.40282347e38", "3.40282357e38", "3.4028236e38", "1e-38", "1.17549435e-38", "1.1754942e-38",
        "1.1754943e-38", "1e-45", "1.4e-45", "7e-46", "7.1e-46", "1e-46", "2.8e-45", "1e-50", "-1e-50",
        "16777217", "16777217.0000000000001", "16777219", "33554435", "0.1", "0.3", "0.30000001192092896",
        "1.00000006", "1.00000005960464477539062", "1.000000059604644775390625", "1.0000000596046447753906251",
        "000000000000000000000001", "0.0000000000000000000000000000000000000000000000000000001e60",
        "1e-999999999999", "1e99999999999999999999", "-1e-99999999999999999999", "1e0000000000000000000000005",
        "12345678901234567890123456789012345678901234567890", "4.9406564584124654e-324", "1,5", "1_000", "٣",
        "1e5x", "0e0", "-0e-0", "9999999999999999999999999999999999999999e-40"};
    for (const char *t : tokens) expect_same_scan(t);
    // Past the stack buffer of the plain path.
    expect_same_scan("0." + std::string(300, '0') + "1e301");
    // The token before has 300 zeros after the point, which put its 1 at 10^-301, and e301 brings
    // it back to 1. This one is 500 nines, an overflow that comes from the digits alone, without
    // an exponent.
    expect_same_scan(std::string(500, '9'));
}

TEST(NumberText, ReadsAsStrtofNearEveryRoundingBoundary)
{
    // Midpoints between neighbouring floats (ties), a hair either side, in
    // several spellings; and the texts %.Ng and %e give a float.
    std::mt19937 random(11);
    // The longest text is the fixed form of a number near -FLT_MAX: a sign, 39 digits, the point
    // and seven decimals, 48 characters and the NUL. Raising the precisions below has to respect
    // this room.
    char text[80];
    for (int i = 0; i < 60000; ++i) {
        float f = float_of_bits(static_cast<std::uint32_t>(random()));
        // Infinities and NaNs have no neighbouring floats to take a midpoint of.
        if (!std::isfinite(f)) continue;
        const double next = std::nextafter(f, std::numeric_limits<float>::infinity());
        // The sum is taken in double, where two neighbouring floats add up exactly, so mid is the
        // true tie. In float the sum would already be rounded to one of the two sides.
        const double mid = (static_cast<double>(f) + next) / 2;
        for (double x : {mid, std::nextafter(mid, 0.0), std::nextafter(mid, 1e300)}) {
            // Seventeen significant digits single out one double, so a value one step off the tie
            // stays on its side when written. The %.25e form spells the same value with more
            // digits, for readers that take long mantissas another way.
            std::snprintf(text, sizeof text, "%.17g", x);
            expect_same_scan(text);
            std::snprintf(text, sizeof text, "%.25e", x);
            expect_same_scan(text);
        }
        // One to twelve significant digits: nine are enough to name a float, fewer give a coarser
        // number nearby, and more test the surplus digits.
        std::snprintf(text, sizeof text, "%.*g", 1 + i % 12, static_cast<double>(f));
        expect_same_scan(text);
        // Zero to seven decimals in fixed form. Large values become up to 39 digits without an
        // exponent, and tiny ones become zeros such as "0.00" or "-0.00", whose sign same_bits
        // still compares.
        std::snprintf(text, sizeof text, "%.*f", i % 8, static_cast<double>(f));
        expect_same_scan(text);
    }
}

// A line read by the fast and the plain record parser: the same verdict and,
// when both take it, the same six floats and rest.
void expect_same_record(const std::string &line)
{
    // The arrays and the rest positions start out equal in both sets, and are compared only after
    // both parsers accept. A refused line is checked for its verdict alone.
    float fast[6] = {}, plain[6] = {};
    std::size_t fast_rest = 99, plain_rest = 99;
    const bool a = tool::scan_record_line(line, fast, fast_rest);
    const bool b = tool::parse_record_line(line, plain, plain_rest);
    // A failed ASSERT here leaves only this helper, so the calling loop goes on with its next
    // line.
    ASSERT_EQ(a, b) << line;
    if (!a) return;
    EXPECT_TRUE(same_bits(fast, plain, 6)) << line;
    EXPECT_EQ(fast_rest, plain_rest) << line;
    // The question is put once with a string_view and once with the std::string, and both must get
    // the same answer. Only lines taken as records come this far.
    EXPECT_EQ(tool::is_pass_through_line(std::string_view(line)), tool::is_pass_through_line(line)) << line;
}

TEST(RecordLine, FastParserAgreesWithThePlainOne)
{
    // The lines with a NUL inside are built with their length, since a plain literal would end at
    // the NUL and lose the tail. In "1 2 3\0 4 5 6" the 12 counts the NUL as one character.
    const std::string lines[] = {
        "1 2 3 4 5 6", "  1\t2 3 4 5 6 rest of it", "1 2 3 4 5 6\r", "1 2 3 4 5", "1 2 3 4 5 6 7",
        "1 2 3 4 5 6x", "1 2 3 4 5 6,", "1,2,3,4,5,6", "nan 2 3 4 5 6", "-nan 2 3 4 5 6", "+inf -inf 1 2 3 4",
        "0x10 0x1p-2 3 4 5 6", "1e5 1e 3 4 5 6", ". 2 3 4 5 6", "-1.5e-3 +.5 5. 1e39 -1e-50 1e-45\tend",
        std::string("1 2 3\0 4 5 6", 12), std::string("1 2 3 4 5 6\0tail", 16), std::string("1 2 3 4 5 6\0", 12),
        "1 2 3 4 5 6\v\f", "#1 2 3 4 5 6", "", "   ", "\t#", "1 2 3 4 5 \x85"};
    for (const std::string &line : lines) expect_same_record(line);

    // Lines assembled from pieces that parsers get wrong.
    const char *pieces[] = {"1", "-0", "0x1p3", "nan", "inf", "1e", ".", "+", "3.4028236e38", "1.1754942e-38",
                            "1e-46", "#", "x", "7", "16777217", "\t", "  ", "\r", "-.5"};
    std::mt19937 random(3);
    for (int i = 0; i < 20000; ++i) {
        std::string line;
        // Four to eight pieces a line, so there are lines with too few fields for a record, lines
        // that just suffice and lines with something left over.
        const int count = 4 + static_cast<int>(random() % 5);
        for (int k = 0; k < count; ++k) {
            if (k) line += (random() % 4 == 0) ? "\t" : " ";
            line += pieces[random() % (sizeof pieces / sizeof pieces[0])];
        }
        expect_same_record(line);
    }
}

// What pass_rest writes behind a line that was too long, marked by "!".
std::string rest_after_too_long(tool::LineReader &reader)
{
    std::FILE *rest = testing_support::temp_stream();
    // Has to run before the reader is asked for its next line, as the rest belongs to the line
    // that next or next_lines has just cut.
    reader.pass_rest(rest);
    std::rewind(rest);
    std::string text = "!";
    // An int, so that EOF stays apart from a byte of value 255.
    int c;
    while ((c = std::fgetc(rest)) != EOF) text += static_cast<char>(c);
    std::fclose(rest);
    return text;
}

// The lines of a reader, "!" marking a line cut at the limit, its rest
// passed through behind it.
std::vector<std::string> lines_of(tool::LineReader &reader)
{
    std::vector<std::string> got;
    std::string_view line;
    tool::LineReader::Result r;
    while ((r = reader.next(line)) != tool::LineReader::kEnd) {
        // The view is copied before pass_rest or the next call works on the reader, so the
        // collected text does not depend on the reader's buffer.
        std::string text(line);
        if (r == tool::LineReader::kTooLong) {
            text += rest_after_too_long(reader);
        }
        // Numbers count from 1, and the current line is not in got yet, hence the + 1. A cut line
        // and its rest count as one line: after "abcde", the "x" of the next line has number 2.
        EXPECT_EQ(reader.number(), static_cast<long>(got.size() + 1));
        got.push_back(text);
    }
    return got;
}

// The same through blocks of at most `most` lines.
std::vector<std::string> blocks_of(tool::LineReader &reader, std::size_t most)
{
    std::vector<std::string> got;
    std::vector<std::string_view> block;
    tool::LineReader::Result r;
    while ((r = reader.next_lines(block, most)) != tool::LineReader::kEnd) {
        EXPECT_GE(block.size(), 1u);
        EXPECT_LE(block.size(), most);
        // After a block the number is that of its last line. With two lines collected and a block
        // of three, the reader must say 5.
        EXPECT_EQ(reader.number(), static_cast<long>(got.size() + block.size()));
        for (std::size_t i = 0; i < block.size(); ++i) {
            std::string text(block[i]);
            // kTooLong speaks of the block's last line only; the lines before it are whole. That
            // is why the rest is fetched at the last index.
            if (r == tool::LineReader::kTooLong && i + 1 == block.size()) {
                text += rest_after_too_long(reader);
            }
            got.push_back(text);
        }
    }
    // At the end the block must come back empty, so a caller that looks at it finds no views left
    // from the block before.
    EXPECT_TRUE(block.empty());
    return got;
}

TEST(LineReader, CutsLinesAtTheLimitOnFilesAndMemoryStreams)
{
    struct Case {
        const char *name;
        std::string input;
        std::vector<std::string> lines;
    };
    const std::string big(200000, 'b');  // across several blocks
    // The readers below use a limit of 4, which does not count the newline: "abcd" passes whole
    // and "abcde" gives "abcd!e". The newline that ends a cut line is not part of its rest.
    const Case cases[] = {
        {"empty", "", {}},
        {"no last newline", "ab\ncd", {"ab", "cd"}},
        {"blank lines", "\n\n", {"", ""}},
        {"at the limit", "abcd\nabcd", {"abcd", "abcd"}},
        {"one past", "abcde\nx\n", {"abcd!e", "x"}},
        {"long at the end", "abcdefghij", {"abcd!efghij"}},
        {"carriage return kept", "ab\r\n", {"ab\r"}},
        {"NUL kept", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
        {"long across blocks", "ab\n" + big + "\ncd\n", {"ab", "bbbb!" + big.substr(4), "cd"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::FILE *file = testing_support::temp_stream();
        std::fwrite(c.input.data(), 1, c.input.size(), file);
        std::rewind(file);
        tool::LineReader from_file(file, "file", 4);
        EXPECT_EQ(lines_of(from_file), c.lines);
        for (std::size_t most : {1, 2, 1000}) {
            SCOPED_TRACE(most);
            // The reader before has read the file to its end, so every new reader needs the stream
            // back at the first byte.
            std::rewind(file);
            tool::LineReader in_blocks(file, "file", 4);
            EXPECT_EQ(blocks_of(in_blocks, most), c.lines);
        }
        std::fclose(file);

#if !defined(_WIN32)
        std::string copy = c.input + "?";  // fmemopen needs a byte
        // The stream works on copy's own storage, so copy has to outlive it. For empty input it is
        // opened on the single "?", which the fgetc below consumes, and the reader then starts at
        // the end. For other input the "?" lies outside the length given.
        std::FILE *memory = fmemopen(copy.data(), c.input.size() ? c.input.size() : 1, "rb");
        ASSERT_NE(memory, nullptr);
        if (c.input.empty()) std::fgetc(memory);
        tool::LineReader from_memory(memory, "memory", 4);
        EXPECT_EQ(lines_of(from_memory), c.lines);
        std::fclose(memory);
        memory = fmemopen(copy.data(), c.input.size() ? c.input.size() : 1, "rb");
        ASSERT_NE(memory, nullptr);
        if (c.input.empty()) std::fgetc(memory);
        tool::LineReader memory_blocks(memory, "memory", 4);
        EXPECT_EQ(blocks_of(memory_blocks, 3), c.lines);
        std::fclose(memory);
#endif
    }
}

// From a pipe a line comes as soon as its newline is written, and ready()
// tells whether the next line is there without waiting.
TEST(LineReader, GivesAPipesLinesAsTheyArrive)
{
#if defined(_WIN32)
    GTEST_SKIP() << "POSIX pipes";
#else
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // The stream takes over the read end, which fclose closes at the bottom. The write end stays a
    // bare descriptor and is closed by hand to signal the end of input.
    std::FILE *in = fdopen(ends[0], "rb");
    ASSERT_NE(in, nullptr);
    tool::LineReader reader(in, "pipe");
    // One thread both writes and reads, so the texts must stay small enough for the pipe to hold,
    // or write would block. A failed ASSERT in the lambda leaves the lambda, not the test.
    auto put = [&](const char *text) { ASSERT_EQ(::write(ends[1], text, std::strlen(text)), (ssize_t)std::strlen(text)); };
    std::string_view line;
    put("one\ntwo\nthr");
    // A reader that waited here for a full buffer or the end of input would hang the test, since
    // nobody else writes to the pipe.
    ASSERT_EQ(reader.next(line), tool::LineReader::kLine);
    EXPECT_EQ(line, "one");
    EXPECT_TRUE(reader.ready());
    ASSERT_EQ(reader.next(line), tool::LineReader::kLine);
    EXPECT_EQ(line, "two");
    // Only "thr" has arrived, and without its newline a call to next would have to wait.
    EXPECT_FALSE(reader.ready());
    put("ee\n");
    ASSERT_EQ(reader.next(line), tool::LineReader::kLine);
    EXPECT_EQ(line, "three");
    put("last");
    ::close(ends[1]);
    ASSERT_EQ(reader.next(line), tool::LineReader::kLine);
    EXPECT_EQ(line, "last");
    // At the end of input ready() is true as well: next answers at once, with kEnd.
    EXPECT_TRUE(reader.ready());
    EXPECT_EQ(reader.next(line), tool::LineReader::kEnd);
    std::fclose(in);
#endif
}

// A block holds the lines that have arrived, as many as there are, and
// waits only when no whole line is there.
TEST(LineReader, GivesAPipesArrivedLinesAsOneBlock)
{
#if defined(_WIN32)
    GTEST_SKIP() << "POSIX pipes";
#else
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::FILE *in = fdopen(ends[0], "rb");
    ASSERT_NE(in, nullptr);
    tool::LineReader reader(in, "pipe", tool::kLineLimit, 1 << 20);
    auto put = [&](const char *text) { ASSERT_EQ(::write(ends[1], text, std::strlen(text)), (ssize_t)std::strlen(text)); };
    std::vector<std::string_view> block;
    put("one\ntwo\nthr");
    // A hundred lines are allowed and two are whole. The block must come back with those two and
    // hold "thr" over for the next.
    ASSERT_EQ(reader.next_lines(block, 100), tool::LineReader::kLine);
    EXPECT_EQ(block, (std::vector<std::string_view>{"one", "two"}));
    EXPECT_FALSE(reader.ready());
    put("ee\nfour\nfive\n");
    // Now the limit cuts the block: three lines are whole and two are asked for, so "five" stays
    // behind and ready() is true without another write.
    ASSERT_EQ(reader.next_lines(block, 2), tool::LineReader::kLine);
    EXPECT_EQ(block, (std::vector<std::string_view>{"three", "four"}));
    EXPECT_TRUE(reader.ready());
    ASSERT_EQ(reader.next_lines(block, 2), tool::LineReader::kLine);
    EXPECT_EQ(block, (std::vector<std::string_view>{"five"}));
    // The count runs on across blocks: two, two and one.
    EXPECT_EQ(reader.number(), 5);
    put("last");
    ::close(ends[1]);
    ASSERT_EQ(reader.next_lines(block, 100), tool::LineReader::kLine);
    EXPECT_EQ(block, (std::vector<std::string_view>{"last"}));
    EXPECT_EQ(reader.next_lines(block, 100), tool::LineReader::kEnd);
    EXPECT_TRUE(block.empty());
    std::fclose(in);
#endif
}

// Every task of every run is done once, whatever the threads, and a split
// covers its range in order without a gap.
TEST(WorkerThreads, RunEachTaskOnceAndSplitWithoutGaps)
{
    for (unsigned threads : {1u, 2u, 5u, 0u}) {
        SCOPED_TRACE(threads);
        tool::WorkerThreads workers(threads);
        for (std::size_t count : {0u, 1u, 3u, 17u, 1000u}) {
            for (int round = 0; round < 20; ++round) {
                // Each task touches only its own int, so no lock is needed. A task run twice
                // leaves a 2 and a skipped one a 0, and either makes the count of ones fall short.
                std::vector<int> done(count, 0);
                workers.run(count, [&](std::size_t i) { ++done[i]; });
                EXPECT_EQ(std::count(done.begin(), done.end(), 1), static_cast<long>(count));
            }
        }
        for (std::size_t n : {0u, 5u, 4095u, 4096u, 100000u}) {
            std::mutex guard;
            // A range starts as {1, 0}, its begin after its end, so a piece that split never hands
            // out fails the checks below. The lock guards the writes, and at() catches a piece
            // number beyond what pieces() promised.
            std::vector<std::pair<std::size_t, std::size_t>> ranges(workers.pieces(n, 1000), {1, 0});
            workers.split(n, 1000, [&](std::size_t piece, std::size_t begin, std::size_t end) {
                const std::lock_guard<std::mutex> lock(guard);
                ranges.at(piece) = {begin, end};
            });
            std::size_t at = 0;
            // Each range must begin where the one before ended, and the last must end at n.
            // Together that rules out gaps, overlaps and disorder, whichever thread finished
            // first.
            for (const auto &range : ranges) {
                EXPECT_EQ(range.first, at);
                EXPECT_LE(range.first, range.second);
                at = range.second;
            }
            EXPECT_EQ(at, n);
            EXPECT_LE(ranges.size(), tool::WorkerThreads::kPiecesPerThread * workers.threads());
            // One piece for each full 1000 items, at least one, and at most kPiecesPerThread for
            // each thread. 4095 items allow 4 pieces, 5 items and 0 items still make one, and a
            // single thread always takes the range whole.
            EXPECT_EQ(ranges.size(), threads == 1 ? 1 : std::max<std::size_t>(1, std::min<std::size_t>(n / 1000, tool::WorkerThreads::kPiecesPerThread * workers.threads())));
        }
    }
}

// A task that throws (out of memory) is thrown again by the run, on the
// calling thread, and the threads go on serving the next runs.
TEST(WorkerThreads, ThrowAFailingTasksExceptionInTheCaller)
{
    tool::WorkerThreads workers(4);
    // The first task, one early on and the last of the 64, so the exception comes from different
    // points of a run.
    for (std::size_t failing : {0u, 5u, 63u}) {
        EXPECT_THROW(workers.run(64,
                                 [&](std::size_t i) {
                                     if (i == failing) throw std::bad_alloc();
                                 }),
                     std::bad_alloc);
        // The same workers are used again, to show that the exception does not linger and that no
        // task of the failed run spills into this one.
        std::vector<int> done(64, 0);
        workers.run(64, [&](std::size_t i) { ++done[i]; });
        EXPECT_EQ(std::count(done.begin(), done.end(), 1), 64);
    }
}

// Lines scanned in blocks on several threads take the verdicts and numbers
// of the one-line functions, line for line.
TEST(RecordBlock, ScansAsTheOneLineFunctions)
{
    const char *pieces[] = {"1", "-0", "0x1p3", "nan", "inf", "1e", ".", "+", "3.4028236e38", "1.1754942e-38",
                            "1e-46", "#", "x", "7", "16777217", "\t", "  ", "\r", "-.5", "201.254807"};
    std::mt19937 random(5);
    // Five full pieces and a partly filled one, so that the work is shared among threads and the
    // uneven last piece is covered too.
    std::vector<std::string> text(5 * tool::kLinesPerPiece + 7);
    for (std::string &line : text) {
        const int count = static_cast<int>(random() % 9);
        for (int k = 0; k < count; ++k) {
            if (k) line += (random() % 4 == 0) ? "\t" : " ";
            line += pieces[random() % (sizeof pieces / sizeof pieces[0])];
        }
    }
    // The views point into the strings of text, which must not change or move from here on.
    const std::vector<std::string_view> lines(text.begin(), text.end());
    tool::WorkerThreads workers(4);
    std::vector<tool::ScannedLine> scanned;
    // The count is three short of the vector, which checks the call with fewer lines than it is
    // handed. The loop below stops at the same place.
    tool::scan_lines(lines, lines.size() - 3, scanned, workers);
    for (std::size_t i = 0; i + 3 < lines.size(); ++i) {
        float values[6];
        std::size_t rest = 0;
        // The order of the questions matters: a line is asked first whether it passes through, and
        // only then parsed as a record. What neither takes is malformed.
        const tool::ScannedLine::Kind kind = tool::is_pass_through_line(lines[i])             ? tool::ScannedLine::kPassThrough
                                             : tool::scan_record_line(lines[i], values, rest) ? tool::ScannedLine::kRecord
                                                                                              : tool::ScannedLine::kMalformed;
        ASSERT_EQ(scanned[i].kind, kind) << text[i];
        // Values and rest are compared for records only, as the other kinds have none to compare.
        if (kind != tool::ScannedLine::kRecord) continue;
        EXPECT_TRUE(same_bits(scanned[i].values, values, 6)) << text[i];
        EXPECT_EQ(scanned[i].rest, rest) << text[i];
    }
}

}  // namespace

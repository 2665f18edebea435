// Bad input: every case has one documented outcome, never a crash, and
// leaves nothing allocated that the caller cannot release (the sanitizer and
// valgrind runs of this program check the latter).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"
#include "varnholt.h"

using testing_support::data_path;
using testing_support::read_text;
using testing_support::temp_path;
using testing_support::write_temp_file;

namespace {

constexpr int kUntouched = -4242;

struct Record {
    CalibData data{};
    Record() { data.count = kUntouched; }
    ~Record() { deletecalibdata(&data); }
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;
    int read(const std::string &path, int units = ANGLES_RADIANS) { return readcalibfile(path.c_str(), &data, units); }
    float *const *columns() const { return &data.Xt; }
    bool all_null() const
    {
        for (int k = 0; k < 12; ++k) {
            if (columns()[k]) return false;
        }
        return true;
    }
    bool all_set() const
    {
        for (int k = 0; k < 12; ++k) {
            if (!columns()[k]) return false;
        }
        return true;
    }
};

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Fit {
    FitModel m{};
    ~Fit() { deletefitmodel(&m); }
    const double *coef(int c) const
    {
        const double *all[6] = {m.Xcoef, m.Ycoef, m.Zcoef, m.AZcoef, m.ELcoef, m.RLcoef};
        return all[c];
    }
    std::vector<float> evaluate(float x, float y, float z, float az, float el, float rl) const
    {
        std::vector<float> r(6);
        fit_evaluate(&m, x, y, z, az, el, rl, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
        return r;
    }
};

}  // namespace

// ---- Files the reader cannot use at all ------------------------------------

struct UnreadableCase {
    const char *name;
    std::string (*path)();
};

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

// Outcome: a readable count followed by bytes that are no number gives 0 with
// the arrays allocated and count 0; deletecalibdata releases them.
TEST(Reader, CountFollowedByGarbageKeepsArraysForRelease)
{
    Record r;
    EXPECT_EQ(r.read(data_path("bad/count-then-garbage.bin")), 0);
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
struct HugeCase {
    const char *name;
    const char *file;
};

class HugeCount : public ::testing::TestWithParam<HugeCase> {};

TEST_P(HugeCount, ReadsTheEntryOrFailsCleanly)
{
    Record r;
    const int n = r.read(data_path(std::string("bad/") + GetParam().file));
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

// ---- The polynomial model on bad data ---------------------------------------

namespace {

struct Reference {
    Record r;
    Reference() { EXPECT_EQ(r.read(data_path("reference/grid-deg.calib"), ANGLES_DEGREES), 58); }
};

}  // namespace

// Outcome: a not-a-number true angle enters only that component's system; the
// solver accepts it, so that component's coefficients are not-a-number, and
// the position components are those of the clean model, bit for bit.
TEST(FitBadData, NanTrueAngleStaysInItsComponent)
{
    Reference clean, dirty;
    dirty.r.data.AZt[5] = NAN;
    Fit a, b;
    ASSERT_EQ(fit_initialize(&clean.r.data, 3, &a.m), 1);
    ASSERT_EQ(fit_initialize(&dirty.r.data, 3, &b.m), 1);
    for (int c : {0, 1, 2, 4, 5}) {
        EXPECT_EQ(std::memcmp(a.coef(c), b.coef(c), sizeof(double) * a.m.terms), 0) << "component " << c;
    }
    EXPECT_TRUE(std::isnan(b.coef(3)[0]));
    auto ra = a.evaluate(10, 30, 10, 0.1f, 0.2f, 0.3f), rb = b.evaluate(10, 30, 10, 0.1f, 0.2f, 0.3f);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(same_bits(ra[k], rb[k])) << k;
}

// Outcome: a not-a-number measured position fills every row of every normal
// matrix with not-a-number, which the rank test never counts as non-zero:
// every component is rejected and the model corrects nothing.
TEST(FitBadData, NanMeasuredPositionRejectsEveryComponent)
{
    Reference ref;
    ref.r.data.Xm[7] = NAN;
    Fit f;
    ASSERT_EQ(fit_initialize(&ref.r.data, 2, &f.m), 1);
    for (int c = 0; c < 6; ++c) {
        for (int t = 0; t < f.m.terms; ++t) EXPECT_EQ(f.coef(c)[t], 0.0) << c << " " << t;
    }
    auto r = f.evaluate(10, 30, 10, 0.1f, 0.2f, 0.3f);
    EXPECT_EQ(r[0], 10.0f);
    EXPECT_EQ(r[1], 30.0f);
    EXPECT_EQ(r[2], 10.0f);
    EXPECT_NEAR(r[3], 0.1f, 1e-6);
    EXPECT_NEAR(r[4], 0.2f, 1e-6);
    EXPECT_NEAR(r[5], 0.3f, 1e-6);
}

// Outcome: a pose far outside the calibrated volume is corrected by the
// polynomials extrapolated there: finite values, no not-a-number, for every
// order the plug-in accepts.
TEST(FitBadData, PoseFarOutsideGivesFiniteCorrection)
{
    Reference ref;
    for (int order = 2; order <= 7; ++order) {
        Fit f;
        ASSERT_EQ(fit_initialize(&ref.r.data, order, &f.m), 1);
        for (float far : {-2000.0f, 5000.0f}) {
            auto r = f.evaluate(far, far, -far, 3.0f, 1.5f, -3.0f);
            for (float v : r) EXPECT_TRUE(std::isfinite(v)) << "order " << order << " at " << far;
        }
    }
}

// Bad input: every case has one documented outcome, never a crash, and
// leaves nothing allocated that the caller cannot release (the sanitizer and
// valgrind runs of this program check the latter).
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#endif

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "owned_model.h"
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

// A polynomial model with its coefficients by component and its correction
// as a vector.
struct Fit : testing_support::OwnedFitModel {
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
        UnreadableCase{"empty_file", [] { return write_temp_file("empty.calib", ""); }}, UnreadableCase{"blank_file", [] { return write_temp_file("blank.calib", " \r\n\t\n"); }}, UnreadableCase{"binary_garbage", [] { return data_path("bad/garbage.bin"); }}, UnreadableCase{"empty_path", [] { return std::string(); }}),
    [](const auto &info) { return std::string(info.param.name); });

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

// ---- The polynomial model on bad data ---------------------------------------

namespace {

struct Reference {
    Record r = testing_support::reference_calibration();
    Reference() { EXPECT_EQ(r.entries, 58); }
};

}  // namespace

// Outcome: a not-a-number true angle makes that point's whole correction
// turn not a number, so it enters the three angle systems and no position
// system; the solver lets it through with not-a-number coefficients, so the
// angle components are left uncorrected (zero), and the position components
// are those of the clean model, bit for bit.
TEST(FitBadData, NanTrueAngleStaysInTheAngleComponents)
{
    Reference clean, dirty;
    dirty.r.data.AZt[5] = NAN;
    Fit a, b;
    ASSERT_EQ(fit_initialize(&clean.r.data, 3, &a.m), 1);
    ASSERT_EQ(fit_initialize(&dirty.r.data, 3, &b.m), 1);
    for (int c : {0, 1, 2}) {
        EXPECT_TRUE(same_bits(a.coef(c), b.coef(c), a.m.terms)) << "component " << c;
    }
    for (int c : {3, 4, 5}) {
        for (int t = 0; t < b.m.terms; ++t) EXPECT_EQ(b.coef(c)[t], 0.0) << c << " " << t;
    }
    auto ra = a.evaluate(10, 30, 10, 0.1f, 0.2f, 0.3f), rb = b.evaluate(10, 30, 10, 0.1f, 0.2f, 0.3f);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(same_bits(ra[k], rb[k])) << k;
    for (float v : rb) EXPECT_FALSE(std::isnan(v));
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

// ---- The grid model on bad data and bad poses --------------------------------

namespace {

using Itp = testing_support::OwnedItpModel;

const int kWeightings[] = {ITP_WEIGHTS_LINEAR, ITP_WEIGHTS_QUADRATIC, ITP_WEIGHTS_LOGARITHMIC};

}  // namespace

// Outcome: one layer of grid points builds a model of no cell (result 1);
// evaluation then reports "not inside" and gives the measured position back,
// and the measured angles up to the rounding of their quaternion round trip.
TEST(ItpBadData, GridWithoutCompleteCellGivesMeasuredPoseBack)
{
    Record layer;
    ASSERT_EQ(layer.read(data_path("bad/layer.calib"), ANGLES_DEGREES), 9);
    Itp itp;
    ASSERT_EQ(itp_initialize(&layer.data, &itp.m), 1);
    EXPECT_EQ(itp.m.cell_count, 0);
    for (int w : kWeightings) {
        float r[6];
        EXPECT_EQ(itp_evaluate(&itp.m, w, 5, 5, 5, 0.1f, 0.2f, 0.3f, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]), 0);
        const float expect[6] = {5, 5, 5, 0.1f, 0.2f, 0.3f};
        for (int k = 0; k < 3; ++k) EXPECT_EQ(r[k], expect[k]) << "weighting " << w << " value " << k;
        for (int k = 3; k < 6; ++k) EXPECT_NEAR(r[k], expect[k], 1e-6) << "weighting " << w << " value " << k;
    }
}

// Outcome: a pose far outside the grid is corrected from the nearest cell,
// where no corner lies within the cell radius: result 0, the position comes
// back unchanged and the orientation unchanged up to rounding.
TEST(ItpBadData, PoseFarOutsideComesBackUncorrected)
{
    Reference ref;
    Itp itp;
    ASSERT_EQ(itp_initialize(&ref.r.data, &itp.m), 1);
    ASSERT_GT(itp.m.cell_count, 0);
    for (int w : kWeightings) {
        for (float far : {-10000.0f, 25000.0f}) {
            float r[6];
            EXPECT_EQ(itp_evaluate(&itp.m, w, far, -far, far, 0.1f, 0.2f, 0.3f, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]), 0);
            EXPECT_EQ(r[0], far);
            EXPECT_EQ(r[1], -far);
            EXPECT_EQ(r[2], far);
            EXPECT_NEAR(r[3], 0.1f, 1e-6);
            EXPECT_NEAR(r[4], 0.2f, 1e-6);
            EXPECT_NEAR(r[5], 0.3f, 1e-6);
        }
    }
}

// Outcome: a not-a-number coordinate of the measured pose lies in no cell and
// near no corner: result 0, the coordinate passes through as not-a-number and
// the rest of the pose comes back unchanged.
TEST(ItpBadData, NanPoseCoordinatePassesThrough)
{
    Reference ref;
    Itp itp;
    ASSERT_EQ(itp_initialize(&ref.r.data, &itp.m), 1);
    float r[6];
    EXPECT_EQ(itp_evaluate(&itp.m, ITP_WEIGHTS_LINEAR, NAN, 30, 10, 0.1f, 0.2f, 0.3f, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]), 0);
    EXPECT_TRUE(std::isnan(r[0]));
    EXPECT_EQ(r[1], 30.0f);
    EXPECT_EQ(r[2], 10.0f);
    EXPECT_NEAR(r[3], 0.1f, 1e-6);
}

// Outcome: a calibration point whose true position is not-a-number matches no
// corner, so exactly the cells that need it are lost (as for a missing point)
// and every correction from the remaining cells is a number.
TEST(ItpBadData, NanTruePositionLosesOnlyItsCells)
{
    Reference clean, dirty, moved;
    dirty.r.data.Xt[3] = NAN;
    moved.r.data.Xt[3] = 1.0e6f;  // the same point moved out of the grid
    Itp a, b, c;
    ASSERT_EQ(itp_initialize(&clean.r.data, &a.m), 1);
    ASSERT_EQ(itp_initialize(&dirty.r.data, &b.m), 1);
    ASSERT_EQ(itp_initialize(&moved.r.data, &c.m), 1);
    EXPECT_LT(b.m.cell_count, a.m.cell_count);
    EXPECT_EQ(b.m.cell_count, c.m.cell_count);
    EXPECT_TRUE(same_bits(b.m.cells, c.m.cells, b.m.cell_count));
    for (const auto &pose : testing_support::reference_poses()) {
        for (int w : kWeightings) {
            float r[6];
            itp_evaluate(&b.m, w, pose[0], pose[1], pose[2], pose[3], pose[4], pose[5], &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
            for (float v : r) EXPECT_FALSE(std::isnan(v));
        }
    }
}

// ---- Accuracy reports on bad test sets ---------------------------------------

namespace {

// The report of one statistics call, written to a temporary file.
std::string report(int (*statistics)(const CalibData *, const CalibData *, int, FILE *), const CalibData &calib,
                   const CalibData &test, int code, int *result, const std::string &name)
{
    const std::string path = temp_path(name);
    FILE *f = std::fopen(path.c_str(), "w");
    EXPECT_NE(f, nullptr);
    *result = statistics(&calib, &test, code, f);
    std::fclose(f);
    return path;
}

}  // namespace

// Outcome: a test set of one pose gives a full report (result 1) in which
// mean, minimum and maximum are that pose's error and every standard
// deviation is not-a-number: the sample deviation divides by count - 1 = 0.
TEST(ReportBadData, OnePoseTestSetHasNanDeviations)
{
    Reference ref;
    Record one;
    ASSERT_EQ(one.read(data_path("bad/one-pose.test"), ANGLES_DEGREES), 1);
    for (bool itp : {true, false}) {
        int result = -1;
        const std::string path = itp ? report(itp_statistics, ref.r.data, one.data, ITP_WEIGHTS_QUADRATIC, &result, "one-itp.txt")
                                     : report(fit_statistics, ref.r.data, one.data, 3, &result, "one-fit.txt");
        EXPECT_EQ(result, 1);
        int blocks = 0;
        for (const std::string &line : testing_support::read_lines(path)) {
            float mean, min, max;
            char deviation[16];
            if (std::sscanf(line.c_str(), "Mean = %f StDev = %15s", &mean, deviation) == 2) {
                ++blocks;
                EXPECT_TRUE(std::isnan(std::strtof(deviation, nullptr))) << line;
            } else if (std::sscanf(line.c_str(), "Min Value = %f Max Value = %f", &min, &max) == 2) {
                EXPECT_EQ(min, max) << line;
            }
        }
        EXPECT_EQ(blocks, 16);
    }
}

// Outcome: with a calibration grid of no complete cell the grid report is
// written all the same (result 1) and every corrected figure equals the
// measured one, since no pose is corrected.
TEST(ReportBadData, GridWithoutCellReportsPosesUncorrected)
{
    Record layer, test;
    ASSERT_EQ(layer.read(data_path("bad/layer.calib"), ANGLES_DEGREES), 9);
    ASSERT_EQ(test.read(data_path("reference/grid-deg.test"), ANGLES_DEGREES), 60);
    int result = -1;
    const auto lines = testing_support::read_lines(report(itp_statistics, layer.data, test.data, ITP_WEIGHTS_LINEAR, &result, "layer.txt"));
    EXPECT_EQ(result, 1);
    // Blocks alternate measured, corrected: three lines each plus a blank.
    int pairs = 0;
    for (std::size_t i = 0; i + 6 < lines.size(); ++i) {
        if (lines[i].find("measured") == std::string::npos || lines[i + 4].find("corrected") == std::string::npos) continue;
        EXPECT_EQ(lines[i + 1], lines[i + 5]) << lines[i];
        EXPECT_EQ(lines[i + 2], lines[i + 6]) << lines[i];
        ++pairs;
    }
    EXPECT_EQ(pairs, 8);
}

// ---- The programs: usage errors exit 2, failures 1, each with a message ------

namespace {

struct ProgramCase {
    const char *name;
    const char *program;  // in the build's bin folder
    std::string args;     // {calib}, {test}, {bad}, {lib}, {tmp} are replaced
    int status;
    const char *message;  // expected in standard error
};

// Parameters print by name (not as raw bytes, which include padding).
void PrintTo(const ProgramCase &c, std::ostream *os) { *os << c.name; }

// A FIFO that no one writes to.
std::string fifo_path()
{
    const std::string path = temp_path("no-writer.fifo");
#ifndef _WIN32
    if (!std::filesystem::exists(path)) ::mkfifo(path.c_str(), 0600);
#endif
    return path;
}

[[maybe_unused]] std::string expand(std::string s)
{
    const std::pair<std::string, std::string> places[] = {
        {"{calib}", data_path("reference/grid-deg.calib")}, {"{test}", data_path("reference/grid-deg.test")}, {"{records}", data_path("reference/records-deg.txt")}, {"{bad}", data_path("bad")}, {"{lib}", VARNHOLT_LIB_DIR}, {"{tmp}", temp_path("")}, {"{fifo}", fifo_path()}};
    for (const auto &[key, value] : places) {
        for (std::size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, key.size(), value);
    }
    return s;
}

}  // namespace

class ProgramBadInput : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramBadInput, ExitStatusAndMessage)
{
#ifdef _WIN32
    GTEST_SKIP() << "the program runs go through a POSIX shell";
#else
    const ProgramCase &c = GetParam();
    const std::string program = std::string(VARNHOLT_BIN_DIR) + "/" + c.program;
    if (!std::filesystem::exists(program)) GTEST_SKIP() << c.program << " not built";
    const std::string out = temp_path(std::string(c.name) + ".out"), err = temp_path(std::string(c.name) + ".err");
    const std::string command = program + " " + expand(c.args) + " </dev/null >" + out + " 2>" + err;
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << command;
    EXPECT_EQ(WEXITSTATUS(raw), c.status) << command;
    EXPECT_NE(read_text(err).find(c.message), std::string::npos) << command << "\nstderr: " << read_text(err);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Tools, ProgramBadInput,
    ::testing::Values(
        ProgramCase{"host_unknown_option", "filter-host", "--bogus {lib}/libsindrel.so FIT 3 {calib} DEGREES", 2, "unknown option"},
        ProgramCase{"host_order_out_of_range", "filter-host", "{lib}/libsindrel.so FIT 8 {calib} DEGREES", 1, "no filter attached"},
        ProgramCase{"host_weights_out_of_range", "filter-host", "{lib}/libsindrel.so ITP 4 {calib} DEGREES", 1, "no filter attached"},
        ProgramCase{"host_unreadable_output", "filter-host", "--input {records} --output {tmp}/no-such-dir/out.txt {lib}/libsindrel.so FIT 3 {calib} DEGREES", 1, "no-such-dir/out.txt"},
        ProgramCase{"host_missing_input", "filter-host", "--input {tmp}/missing.txt {lib}/libsindrel.so FIT 3 {calib} DEGREES", 1, "missing.txt"},
        ProgramCase{"host_missing_plugin", "filter-host", "{tmp}/libnone.so FIT 3 {calib} DEGREES", 1, "libnone.so"},
        // A FIFO would hold calib_init in its read for ever.
        ProgramCase{"host_fifo_calibration", "filter-host", "{lib}/libsindrel.so FIT 3 {fifo} DEGREES", 1, "no filter attached"},
        ProgramCase{"tool_unknown_option", "varnholt", "report fit {calib} {test} --order 3 --units degrees --bogus", 2, "bogus"},
        ProgramCase{"tool_unknown_command", "varnholt", "frobnicate", 2, "frobnicate"},
        ProgramCase{"tool_order_out_of_range", "varnholt", "report fit {calib} {test} --order 8 --units degrees", 2, "order"},
        ProgramCase{"tool_negative_order", "varnholt", "report fit {calib} {test} --order -1 --units degrees", 2, "order"},
        ProgramCase{"tool_weights_out_of_range", "varnholt", "report itp {calib} {test} --weights 4 --units degrees", 2, "weights"},
        ProgramCase{"tool_correct_weights_zero", "varnholt", "correct itp {calib} --weights 0 --units degrees", 2, "weights"},
        ProgramCase{"tool_unknown_units", "varnholt", "report fit {calib} {test} --order 3 --units furlongs", 2, "units"},
        ProgramCase{"tool_unreadable_output", "varnholt", "report fit {calib} {test} --order 3 --units degrees --output {tmp}/no-such-dir/r.txt", 1, "no-such-dir/r.txt"},
        ProgramCase{"tool_missing_calibration", "varnholt", "report fit {tmp}/missing.calib {test} --order 3 --units degrees", 1, "missing.calib"},
        ProgramCase{"tool_no_complete_entry", "varnholt", "report itp {bad}/count-then-garbage.bin {test} --weights 2 --units degrees", 1, "count-then-garbage.bin"},
        ProgramCase{"tool_garbage_test_set", "varnholt", "report fit {calib} {bad}/garbage.bin --order 3 --units degrees", 1, "garbage.bin"},
        ProgramCase{"tool_correct_missing_input", "varnholt", "correct fit {calib} --order 3 --units degrees --input {tmp}/missing.txt", 1, "missing.txt"}),
    [](const auto &info) { return std::string(info.param.name); });

// Found by the pipeline fuzz target. Outcome: a model of order 7 over nine
// points, extrapolated a thousand grid extents away, overflows its float
// corrections: the positions come out infinite and the angles, composed from
// infinite corrections, not-a-number. That is the fixed arithmetic at work,
// not a fault; within the calibrated volume the same model corrects to
// numbers.
TEST(FitBadData, OverflowFarOutsideIsInfiniteNotACrash)
{
    Record r;
    ASSERT_EQ(r.read(data_path("bad/fit-overflow.calib"), ANGLES_RADIANS), 9);
    Fit f;
    ASSERT_EQ(fit_initialize(&r.data, 7, &f.m), 1);
    EXPECT_EQ(f.m.terms, 9);
    auto far = f.evaluate(161367.188f, -177304.688f, 191250.0f, -0.0245436933f, -0.0245436933f, -0.0245436933f);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isinf(far[k])) << k;
    for (int k = 3; k < 6; ++k) EXPECT_TRUE(std::isnan(far[k])) << k;
    auto inside = f.evaluate(100.0f, 60.0f, 0.0f, 0.1f, 0.2f, 0.3f);
    for (float v : inside) EXPECT_TRUE(std::isfinite(v));
}

// Found by the pipeline fuzz target. Outcome: eighteen finite points on a
// 3 x 2 x 3 lattice of measured positions and order 7 (terms cut to 18,
// among them Z^3 to Z^7 over three Z values: a singular system). The normal
// entries reach 1e30, so rounding residue passes the absolute rank tolerance
// and back substitution divides by an exact zero: the solved coefficients of
// every component are not finite, so every component is left uncorrected
// (all coefficients zero) and a pose keeps its measured position. The build
// still succeeds. (Realistic grids of 2 to 7 points per axis give finite
// coefficients at every order.)
TEST(FitBadData, DegenerateLatticeLeavesTheComponentsUncorrected)
{
    Record r;
    ASSERT_EQ(r.read(data_path("bad/fit-singular-nan.calib"), ANGLES_RADIANS), 18);
    Fit f;
    ASSERT_EQ(fit_initialize(&r.data, 7, &f.m), 1);
    EXPECT_EQ(f.m.terms, 18);
    for (int c = 0; c < 6; ++c) {
        for (int t = 0; t < f.m.terms; ++t) EXPECT_EQ(f.coef(c)[t], 0.0) << "component " << c << " term " << t;
    }
    for (float v : f.evaluate(0, 32, 64, 0, 0, 0)) EXPECT_FALSE(std::isnan(v));
    const auto pose = f.evaluate(0, 32, 64, 0.25f, 0, 0);
    EXPECT_EQ(pose[0], 0.0f);
    EXPECT_EQ(pose[1], 32.0f);
    EXPECT_EQ(pose[2], 64.0f);
}

// ---- NULL where the header says what it means ------------------------------

// A missing model corrects as the empty model of its kind (no cell, no term,
// no tetrahedron), bit for bit; missing poses or results write nothing; a
// missing file name or record reads nothing.
TEST(NullArguments, AreRefusedAsTheHeaderSays)
{
    using testing_support::same_bits;
    CalibData data{};
    data.count = 5;
    EXPECT_EQ(readcalibfile(nullptr, &data, ANGLES_DEGREES), 0);
    EXPECT_EQ(data.Xt, nullptr);
    EXPECT_EQ(data.count, 5);
    EXPECT_EQ(readcalibfile(data_path("bad/layer.calib").c_str(), nullptr, ANGLES_DEGREES), 0);

    Record layer;  // one layer of points: no cell, no tetrahedron
    ASSERT_EQ(layer.read(data_path("bad/layer.calib"), ANGLES_DEGREES), 9);
    Itp empty_grid;
    ASSERT_EQ(itp_initialize(&layer.data, &empty_grid.m), 1);
    ASSERT_EQ(empty_grid.m.cell_count, 0);
    const FitModel empty_fit{};
    const float poses[12] = {5, 5, 5, 0.1f, 0.2f, 0.3f, -3, 40, 7, 3.1f, -1.5f, -3.0f};
    for (int i = 0; i < 2; ++i) {
        const float *p = poses + 6 * i;
        float want[6], got[6];
        const int flag = itp_evaluate(&empty_grid.m, ITP_WEIGHTS_LINEAR, p[0], p[1], p[2], p[3], p[4], p[5], &want[0],
                                      &want[1], &want[2], &want[3], &want[4], &want[5]);
        EXPECT_EQ(itp_evaluate(nullptr, ITP_WEIGHTS_LINEAR, p[0], p[1], p[2], p[3], p[4], p[5], &got[0], &got[1],
                               &got[2], &got[3], &got[4], &got[5]),
                  flag);
        EXPECT_TRUE(same_bits(want, got, 6)) << "itp pose " << i;
        fit_evaluate(&empty_fit, p[0], p[1], p[2], p[3], p[4], p[5], &want[0], &want[1], &want[2], &want[3], &want[4],
                     &want[5]);
        fit_evaluate(nullptr, p[0], p[1], p[2], p[3], p[4], p[5], &got[0], &got[1], &got[2], &got[3], &got[4], &got[5]);
        EXPECT_TRUE(same_bits(want, got, 6)) << "fit pose " << i;
    }

    // The batches: a missing model as above, pose by pose; missing poses or
    // results leave everything untouched.
    float want[12], got[12];
    int want_in[2], got_in[2] = {7, 7};
    for (int i = 0; i < 2; ++i) {
        const float *p = poses + 6 * i;
        float *w = want + 6 * i;
        want_in[i] = itp_evaluate(nullptr, ITP_WEIGHTS_QUADRATIC, p[0], p[1], p[2], p[3], p[4], p[5], &w[0], &w[1],
                                  &w[2], &w[3], &w[4], &w[5]);
    }
    EXPECT_EQ(itp_evaluate_batch(nullptr, ITP_WEIGHTS_QUADRATIC, 2, poses, got, got_in), 0u);
    EXPECT_TRUE(same_bits(want, got, 12));
    EXPECT_TRUE(same_bits(want_in, got_in, 2));
    fit_evaluate_batch(&empty_fit, 2, poses, want);
    fit_evaluate_batch(nullptr, 2, poses, got);
    EXPECT_TRUE(same_bits(want, got, 12));

    SctModel *flat = sct_initialize(&layer.data);
    if (flat) {
        ASSERT_EQ(sct_describe(flat, nullptr, nullptr, nullptr), 0);
        int flat_in[2];
        sct_evaluate_batch(flat, 2, poses, want, flat_in);
        EXPECT_EQ(sct_evaluate_batch(nullptr, 2, poses, got, got_in), 0u);
        EXPECT_TRUE(same_bits(want, got, 12));
        EXPECT_TRUE(same_bits(flat_in, got_in, 2));
        sct_release(flat);
    }

    float untouched[12];
    for (float &v : untouched) v = 42.0f;
    float results[12];
    std::memcpy(results, untouched, sizeof results);
    ItpIndex *index = itp_prepare(&empty_grid.m);
    EXPECT_EQ(itp_evaluate_batch(index, ITP_WEIGHTS_LINEAR, 2, nullptr, results, nullptr), 0u);
    EXPECT_EQ(itp_evaluate_batch(index, ITP_WEIGHTS_LINEAR, 2, poses, nullptr, nullptr), 0u);
    itp_release(index);
    fit_evaluate_batch(&empty_fit, 2, nullptr, results);
    fit_evaluate_batch(&empty_fit, 2, poses, nullptr);
    EXPECT_EQ(sct_evaluate_batch(nullptr, 2, nullptr, results, nullptr), 0u);
    EXPECT_EQ(sct_evaluate_batch(nullptr, 2, poses, nullptr, nullptr), 0u);
    EXPECT_TRUE(same_bits(untouched, results, 12));
}

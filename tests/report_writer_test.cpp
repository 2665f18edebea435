// The accuracy report writer with hand-made polynomial models: block figures,
// text layout, empty test sets, and running out of memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "owned_data.h"
#include "stats/stats.h"
#include "test_support.h"

using namespace varnholt;

using testing_support::data_path;
using testing_support::read_text;

namespace {

// A test pose: true X Y Z AZ EL RL, then measured X Y Z AZ EL RL.
using Pose = testing_support::Entry;
using TestSet = testing_support::OwnedData;

// A polynomial model of the constant term alone: every pose is moved by the
// position offsets; with zero angle terms the angles come back as measured
// (reduced to the principal ranges).
struct ConstantModel {
    int exponent[1] = {0};
    double coef[6][1] = {};
    FitModel model{};
    ConstantModel(double dx, double dy, double dz)
    {
        coef[0][0] = dx;
        coef[1][0] = dy;
        coef[2][0] = dz;
        model.terms = 1;
        model.Xexp = model.Yexp = model.Zexp = exponent;
        model.Xcoef = coef[0];
        model.Ycoef = coef[1];
        model.Zcoef = coef[2];
        model.AZcoef = coef[3];
        model.ELcoef = coef[4];
        model.RLcoef = coef[5];
    }
};

struct Result {
    int code;
    std::string text;
};

// Runs the writer into a temporary file and returns what it wrote.
Result report(const CalibData &test, const FitModel &model, const ReportMemory &memory = report_heap_memory())
{
    std::FILE *stream = testing_support::temp_stream();
    if (!stream) return {-1, ""};
    Result r;
    r.code = write_accuracy_report(&test, &model, stream, memory);
    std::fflush(stream);
    std::rewind(stream);
    char buf[4096];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, stream)) > 0) r.text.append(buf, got);
    std::fclose(stream);
    return r;
}

std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// The three lines of the block with the given title (without its newline).
std::vector<std::string> block(const std::string &text, const std::string &title)
{
    const std::vector<std::string> lines = split_lines(text);
    for (std::size_t i = 0; i + 2 < lines.size(); ++i)
        if (lines[i] == title) return {lines[i], lines[i + 1], lines[i + 2]};
    return {};
}

const char *const kHeader =
    " Xt     Yt     Zt     AZt    ELt    RLt     Xm     Ym     Zm     AZm    ELm    RLm"
    "     Xc     Yc     Zc     AZc    ELc    RLc    DISTm  DISTc  ANGLm  ANGLc";

}  // namespace

TEST(ReportBlocks, TwoPosesAboveAndBelowTheTrueX)
{
    TestSet set({Pose{1, 0, 0, 0, 0, 0, 1.5f, 0, 0, 0, 0, 0},
                 Pose{2, 0, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0}});
    const ConstantModel m(0.0, 0.0, 0.0);
    const Result r = report(*set.get(), m.model);
    ASSERT_EQ(r.code, 1);
    const std::vector<std::string> b = block(r.text, "Error in measured values of X:");
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[1], "Mean = 1.000   StDev = 0.707");  // divisor count - 1
    EXPECT_EQ(b[2], "Min Value = 0.500   Max Value = 1.500");
    // The report begins with the title of block 1: no heading.
    EXPECT_EQ(r.text.rfind("Error in measured values of X:\n", 0), 0u);
}

TEST(ReportBlocks, OnePoseHasNoDeviation)
{
    TestSet set({Pose{1, 2, 3, 0.1f, -0.2f, 0.3f, 1.25f, 1.5f, 3.5f, 0.1f, -0.2f, 0.3f}});
    const ConstantModel m(0.0, 0.0, 0.0);
    const Result r = report(*set.get(), m.model);
    ASSERT_EQ(r.code, 1);
    const std::vector<std::string> lines = split_lines(r.text);
    int deviations = 0;
    for (const std::string &line : lines) {
        if (line.rfind("Mean = ", 0) != 0) continue;
        ++deviations;
        const std::string stdev = line.substr(line.find("StDev = ") + 8);
        EXPECT_TRUE(stdev == "nan" || stdev == "-nan") << line;
    }
    EXPECT_EQ(deviations, 16);
    EXPECT_EQ(block(r.text, "Error in measured values of Y:")[1].substr(0, 12), "Mean = 0.500");
    EXPECT_EQ(block(r.text, "Error in measured values of Y:")[2],
              "Min Value = 0.500   Max Value = 0.500");
    EXPECT_EQ(block(r.text, "Error in measured values of EL:")[2],
              "Min Value = 0.200   Max Value = 0.200");
}

TEST(ReportBlocks, AngleBlocksReportMagnitudesNotDifferences)
{
    // Measured angles equal the true ones, all AZ 0.3.
    TestSet set({Pose{0, 0, 0, 0.3f, 0.1f, -0.5f, 0, 0, 0, 0.3f, 0.1f, -0.5f},
                 Pose{1, 0, 0, 0.3f, -0.1f, 0.5f, 1, 0, 0, 0.3f, -0.1f, 0.5f}});
    const ConstantModel m(0.0, 0.0, 0.0);
    const Result r = report(*set.get(), m.model);
    ASSERT_EQ(r.code, 1);
    EXPECT_EQ(block(r.text, "Error in measured values of AZ:")[1], "Mean = 0.300   StDev = 0.000");
    EXPECT_EQ(block(r.text, "Error in corrected values of AZ:")[1].substr(0, 12), "Mean = 0.300");
    EXPECT_EQ(block(r.text, "Error in measured values of EL:")[2], "Min Value = 0.100   Max Value = 0.100");
    EXPECT_EQ(block(r.text, "Error in measured values of RL:")[1].substr(0, 12), "Mean = 0.500");
    // The orientation error itself is zero up to rounding.
    EXPECT_EQ(block(r.text, "Error in angles between measured and true vectors")[2].substr(0, 35),
              "Min Value = 0.000   Max Value = 0.0");
}

TEST(ReportBlocks, PerfectModelLeavesNoPositionError)
{
    // Every measured position lies (0.25, -0.5, 2) off the truth; the model
    // takes exactly that off again.
    TestSet set({Pose{1, 2, 3, 0.2f, 0, 0, 1.25f, 1.5f, 5, 0.2f, 0, 0},
                 Pose{-4, 8, 0.5f, -0.1f, 0, 0, -3.75f, 7.5f, 2.5f, -0.1f, 0, 0}});
    const ConstantModel m(-0.25, 0.5, -2.0);
    const Result r = report(*set.get(), m.model);
    ASSERT_EQ(r.code, 1);
    for (const char *title : {"Error in corrected values of X:", "Error in corrected values of Y:",
                              "Error in corrected values of Z:",
                              "Error in distances between corrected and true points"}) {
        EXPECT_EQ(block(r.text, title)[1], "Mean = 0.000   StDev = 0.000") << title;
        EXPECT_EQ(block(r.text, title)[2], "Min Value = 0.000   Max Value = 0.000") << title;
    }
    // The corrected AZ magnitudes are those of the true angles.
    EXPECT_EQ(block(r.text, "Error in corrected values of AZ:")[2], "Min Value = 0.100   Max Value = 0.200");
    EXPECT_EQ(block(r.text, "Error in measured values of Z:")[1], "Mean = 2.000   StDev = 0.000");
}

TEST(ReportLayout, SixtySixLinesPlusOnePerPose)
{
    for (int n : {1, 2, 7}) {
        std::vector<Pose> poses;
        for (int i = 0; i < n; ++i)
            poses.push_back(Pose{static_cast<float>(i), 0, 0, 0, 0, 0, static_cast<float>(i) + 0.5f, 0, 0, 0, 0, 0});
        TestSet set(poses);
        const ConstantModel m(0.0, 0.0, 0.0);
        const Result r = report(*set.get(), m.model);
        ASSERT_EQ(r.code, 1);
        const std::vector<std::string> lines = split_lines(r.text);
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(66 + n));
        int empty = 0;
        for (const std::string &line : lines) empty += line.empty();
        EXPECT_EQ(empty, 17);
        // Block 16 ends with two empty lines, then the header and the poses.
        EXPECT_EQ(lines[60], "Error in angles between corrected and true vectors");
        EXPECT_EQ(lines[63], "");
        EXPECT_EQ(lines[64], "");
        EXPECT_EQ(lines[65], kHeader);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(lines[66 + i].substr(0, 6), "+" + std::to_string(i) + ".00 ") << i;
    }
}

TEST(ReportLayout, PoseLineHasFourGroups)
{
    TestSet set({Pose{1, -2, 30.125f, 0.5f, -0.25f, 3, 4, 2, 30.125f, 0.5f, -0.25f, -3}});
    const ConstantModel m(-3.0, -4.0, 0.0);
    const Result r = report(*set.get(), m.model);
    ASSERT_EQ(r.code, 1);
    const std::vector<std::string> lines = split_lines(r.text);
    ASSERT_EQ(lines.size(), 67u);
    // Corrected (1, -2, 30.125): distance 5 measured, 0 corrected; the roll
    // of -3 against 3 is a turn of 6 - 2 pi radians about z.
    const std::string expected_start =
        "+1.00  -2.00  +30.12  +0.50  -0.25  +3.00   "
        "+4.00  +2.00  +30.12  +0.50  -0.25  -3.00   "
        "+1.00  -2.00  +30.12  +0.50  -0.25  -3.00   "
        "+5.00  +0.00  +";
    EXPECT_EQ(lines[66].substr(0, expected_start.size()), expected_start);
    const float angle = orientation_angle(0.5f, -0.25f, 3.0f, 0.5f, -0.25f, -3.0f);
    char tail[64];
    std::snprintf(tail, sizeof tail, "%+2.2f  %+2.2f", static_cast<double>(angle), static_cast<double>(angle));
    EXPECT_EQ(lines[66].substr(expected_start.size() - 1), tail);
}

TEST(ReportLayout, SmallReportWholeText)
{
    // Two poses with a model that takes 0.5 off every X; hand-checked text.
    // Pose 0 is measured at its true orientation: its orientation angle is
    // rounding alone (0.012 degrees). Its corrected EL is -asin(+0) = -0,
    // whose magnitude stays -0 (only values below 0 are negated): the
    // "-0.000" minimum of block 10.
    TestSet set({Pose{1, 2, 3, 0.3f, 0, 0, 1.5f, 2, 3, 0.3f, 0, 0},
                 Pose{-1, 0, 0, 0, 0, 0, -2.5f, 0, 0.5f, -0.2f, 0.1f, 0}});
    const ConstantModel m(-0.5, 0.0, 0.0);
    const Result r = report(*set.get(), m.model);
    ASSERT_EQ(r.code, 1);
    EXPECT_EQ(r.text, read_text(data_path("report/two-poses.txt")));
}

// Counts what the writer takes and gives back; fails the allocation with the
// given index (or none when negative).
struct CountingMemory {
    int fail_at = -1;
    int allocated = 0;
    int released = 0;
    std::size_t last_count = 0;
    std::vector<float *> live;

    static float *allocate(std::size_t count, void *context)
    {
        auto *self = static_cast<CountingMemory *>(context);
        self->last_count = count;
        if (self->allocated == self->fail_at) return nullptr;
        ++self->allocated;
        auto *p = static_cast<float *>(std::calloc(count, sizeof(float)));
        self->live.push_back(p);
        return p;
    }
    static void release(float *array, void *context)
    {
        auto *self = static_cast<CountingMemory *>(context);
        ++self->released;
        for (auto &p : self->live)
            if (p == array) p = nullptr;
        std::free(array);
    }
    ReportMemory memory() { return {allocate, release, this}; }
    bool all_released() const
    {
        for (float *p : live)
            if (p) return false;
        return true;
    }
};

TEST(ReportMemoryUse, ElevenArraysOfCountFloatsAllReleased)
{
    TestSet set({Pose{1, 0, 0, 0, 0, 0, 1.5f, 0, 0, 0, 0, 0},
                 Pose{2, 0, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0},
                 Pose{3, 0, 0, 0, 0, 0, 3.5f, 0, 0, 0, 0, 0}});
    const ConstantModel m(0.0, 0.0, 0.0);
    CountingMemory counter;
    const Result r = report(*set.get(), m.model, counter.memory());
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(counter.allocated, 11);
    EXPECT_EQ(counter.last_count, 3u);
    EXPECT_EQ(counter.released, 11);
    EXPECT_TRUE(counter.all_released());
}

class ReportOutOfMemory : public testing::TestWithParam<int> {};

TEST_P(ReportOutOfMemory, ReleasesWhatItHasAndWritesOnlyToStderr)
{
    const int fail_at = GetParam();
    TestSet set({Pose{1, 0, 0, 0, 0, 0, 1.5f, 0, 0, 0, 0, 0}});
    const ConstantModel m(0.0, 0.0, 0.0);
    CountingMemory counter;
    counter.fail_at = fail_at;
    testing::internal::CaptureStderr();
    const Result r = report(*set.get(), m.model, counter.memory());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(err, "Unable to allocate memory for internal data\n");
    EXPECT_EQ(counter.allocated, fail_at);
    EXPECT_EQ(counter.released, fail_at);
    EXPECT_TRUE(counter.all_released());
}

INSTANTIATE_TEST_SUITE_P(EachArray, ReportOutOfMemory, testing::Range(0, 11));

TEST(ReportFailure, EmptyOrNegativeTestSetWritesNothing)
{
    const ConstantModel m(0.0, 0.0, 0.0);
    for (int count : {0, -1, -100}) {
        TestSet set;
        CalibData *data = set.get();
        data->count = count;
        CountingMemory counter;
        testing::internal::CaptureStderr();
        const Result r = report(*data, m.model, counter.memory());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << count;
        EXPECT_EQ(r.code, 0) << count;
        EXPECT_EQ(r.text, "") << count;
        EXPECT_EQ(counter.allocated, 0) << count;
    }
}

TEST(ReportFailure, NullDataSetWritesNothing)
{
    TestSet set;
    CalibData *data = set.get();
    data->count = 1;
    std::FILE *stream = testing_support::temp_stream();
    ASSERT_NE(stream, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(itp_statistics(nullptr, data, ITP_WEIGHTS_LINEAR, stream), 0);
    EXPECT_EQ(itp_statistics(data, nullptr, ITP_WEIGHTS_LINEAR, stream), 0);
    EXPECT_EQ(fit_statistics(nullptr, data, 2, stream), 0);
    EXPECT_EQ(fit_statistics(data, nullptr, 2, stream), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(std::ftell(stream), 0L);
    std::fclose(stream);
}

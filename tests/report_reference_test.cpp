// The exported report operations on the reference grid case, whole reports
// compared byte for byte, and their refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "read_data.h"
#include "test_support.h"
#include "varnholt.h"

using testing_support::data_path;
using testing_support::read_text;

namespace {

using testing_support::ReadData;

// A code of -1 with empty text means that no temporary stream could be opened; the tests here
// expect 0 or 1, so that case fails their check of the code.
struct Result {
    int code;
    std::string text;
};

// Runs one statistics operation into a temporary file and returns its text.
template <typename Operation>
Result capture(Operation operation)
{
    std::FILE *stream = testing_support::temp_stream();
    if (!stream) return {-1, ""};
    Result r;
    r.code = operation(stream);
    // The same stream goes from writing to reading, which C allows only after a flush or a
    // reposition; the rewind also takes reading back to the first byte.
    std::fflush(stream);
    std::rewind(stream);
    char buf[4096];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, stream)) > 0) r.text.append(buf, got);
    std::fclose(stream);
    return r;
}

class ReferenceReport : public testing::Test {
protected:
    ReadData calibration = testing_support::reference_calibration();
    ReadData test = testing_support::reference_test_set();
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no report is made from a
        // set that did not load.
        ASSERT_GT(calibration.entries, 0);
        ASSERT_EQ(test.entries, 60);
    }
};

}  // namespace

TEST_F(ReferenceReport, FitOrderThree)
{
    const Result r = capture([&](std::FILE *s) { return fit_statistics(&calibration.data, &test.data, 3, s); });
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.text, read_text(data_path("reference/expected/report-fit-3.txt")));
}

TEST_F(ReferenceReport, ItpQuadratic)
{
    const Result r = capture([&](std::FILE *s) {
        return itp_statistics(&calibration.data, &test.data, ITP_WEIGHTS_QUADRATIC, s);
    });
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.text, read_text(data_path("reference/expected/report-itp-1002.txt")));
}

TEST_F(ReferenceReport, CalibrationSetAsItsOwnTestSet)
{
    // The model measured at its own calibration points; neither set changes.
    const float first = calibration.data.Xm[0];
    for (int kind = 0; kind < 2; ++kind) {
        // The operation runs inside capture, before it returns, so capturing kind by reference is
        // sound.
        const Result r = capture([&](std::FILE *s) {
            return kind == 0 ? fit_statistics(&calibration.data, &calibration.data, 2, s)
                             : itp_statistics(&calibration.data, &calibration.data, ITP_WEIGHTS_LINEAR, s);
        });
        EXPECT_EQ(r.code, 1) << kind;
        int lines = 0;
        for (char c : r.text) lines += c == '\n';
        // Sixteen blocks of three lines and a blank make 64, a further blank and the column header
        // make 66, then each pose adds one line: 60 poses would give 126.
        EXPECT_EQ(lines, 66 + calibration.entries) << kind;
    }
    EXPECT_EQ(calibration.data.Xm[0], first);
}

TEST(ReportEntryPoints, NullStreamReadsNothing)
{
    // Arrays that would fault when read: a refused call must not touch them.
    CalibData unreadable{};
    // The positive count rules out an empty set as the reason for the refusal.
    unreadable.count = 1000;
    EXPECT_EQ(fit_statistics(&unreadable, &unreadable, 3, nullptr), 0);
    EXPECT_EQ(itp_statistics(&unreadable, &unreadable, ITP_WEIGHTS_LINEAR, nullptr), 0);
}

TEST(ReportEntryPoints, EmptyTestSetWritesNothing)
{
    const ReadData calibration = testing_support::reference_calibration();
    CalibData empty{};
    for (int kind = 0; kind < 2; ++kind) {
        const Result r = capture([&](std::FILE *s) {
            return kind == 0 ? fit_statistics(&calibration.data, &empty, 1, s)
                             : itp_statistics(&calibration.data, &empty, ITP_WEIGHTS_LINEAR, s);
        });
        // The code has to be compared as well as the text: a stream that failed to open also gives
        // empty text, but with -1.
        EXPECT_EQ(r.code, 0) << kind;
        EXPECT_EQ(r.text, "") << kind;
    }
}

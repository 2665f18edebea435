// The Sindrel plug-in loaded from build/lib as a host loads it: the checks of
// calib_init and their messages, the correction of records, the handles.
#include <gtest/gtest.h>

#if defined(_WIN32)
// Attaches, evaluates and detaches filters through one shared instance of the loaded plug-in, and
// holds the lines it prints, the handles it returns and the records it corrects against exact
// expectations. A test opens a StdoutCapture before it attaches, because the warnings and the
// attached and destroyed lines go to the standard output, and reads text() once the filter is
// detached. Expected corrections come from direct calls of the library models or from reference
// files. The calibration and model files that the cases need and that are not kept as data are
// written by small builders here. On Windows a single skipped test takes the place of all this.
TEST(FilterPlugin, NeedsPosix) { GTEST_SKIP() << "stands in for calloc and captures stdout the POSIX way"; }
#else

#include "failing_calloc.h"
#include "host_record.h"
#include "itp/weighting_code.h"
#include "orient/degrees.h"
#include "owned_model.h"
#include "read_data.h"
#include "same_bits.h"
#include "sindrel.h"
#include "sindrel_plugin.h"
#include "test_support.h"
#include "varnholt.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using testing_support::data_path;
using testing_support::read_rows;
using testing_support::same_bits;

namespace {

// The function-local static loads the library on the first call, and later calls share that
// instance. A failed load aborts the whole run, since a test without entry points could only call
// through missing functions.
const SindrelPlugin &plugin()
{
    static const SindrelPlugin loaded(testing_support::plugin_path());
    if (!loaded.ready()) {
        // Two failures are told apart here: the library opened but lacks an entry point, or it did
        // not open at all, in which case the loader's own text is printed.
        std::fprintf(stderr, "%s\n", loaded.opened() ? "an entry point is missing" : loaded.load_failure().c_str());
        std::abort();
    }
    return loaded;
}

// Everything written to the standard output between construction and text().
// A file, not a pipe, so that long runs cannot block on a full pipe.
class StdoutCapture {
public:
    // Swaps the file descriptor, not the FILE object, so output written by the plug-in through its
    // own code is redirected too.
    StdoutCapture()
    {
        // Text still in the buffer belongs to the time before the capture. Without this flush it
        // would be written after dup2 and turn up in the temporary file.
        std::fflush(stdout);
        // Keeps a second descriptor for the real standard output, since dup2 below closes the one
        // in use; text() needs it to switch back.
        saved_ = dup(STDOUT_FILENO);
        file_ = std::tmpfile();
        dup2(fileno(file_), STDOUT_FILENO);
    }
    // Failure messages of assertions made while capturing land in the
    // capture; they are shown on the standard error instead of being lost.
    ~StdoutCapture()
    {
        // Restores the standard output even when an ASSERT has left the test before it called
        // text(). If text() has already run, this call changes nothing.
        text();
        // HasFailure covers the whole current test, so a failure from before this capture, such as
        // an earlier round of a loop, also makes the text appear.
        if (testing::Test::HasFailure()) std::fprintf(stderr, "captured output:\n%s", text_.c_str());
    }

    // Ends the capture as well as reading it: whatever is printed afterwards goes to the real
    // standard output. Detach the filter first if its destroyed line is to be part of the text.
    std::string text()
    {
        // A null file_ marks a finished capture, so a second call returns the stored text and does
        // not restore or close anything twice.
        if (!file_) return text_;
        // Must come before the descriptor is switched back, or the lines still buffered would go
        // to the real output and be missing from the text.
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        // The descriptor made by dup2 shares its file position with file_, which therefore stands
        // at the end of the captured output; reading has to start from the beginning.
        std::rewind(file_);
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text_.append(buffer, n);
        std::fclose(file_);
        file_ = nullptr;
        return text_;
    }

private:
    int saved_ = -1;
    std::FILE *file_ = nullptr;
    std::string text_;
};

CalibFilter *attach(const std::vector<std::string> &words) { return plugin().attach(words); }

const std::string kGrid = data_path("reference/grid-deg.calib");
const std::string kOnePoint = data_path("filter/one-point.calib");
const std::string kUndistorted = data_path("filter/undistorted.calib");
const std::string kNoEntry = data_path("filter/no-entry.calib");
const std::string kMissing = data_path("filter/no-such-file.calib");

// The start of a refusal line. The cases hold the rest up to and including the newline, so the
// comparison covers the complete output.
const std::string kNotAttached = "WARNING: calibration filter is not attached (";

// ---- Refused attachments -------------------------------------------------

struct RefusedCase {
    // Also becomes the last part of the test's name, so it must be unique within the suite and
    // made of letters and digits.
    const char *name;
    std::vector<std::string> words;
    std::string message;  // the one line printed
};

// GoogleTest finds this overload by argument type when it prints a parameter. Without it the
// struct would be shown as raw bytes, pointers included.
void PrintTo(const RefusedCase &c, std::ostream *os) { *os << c.name; }

class RefusedAttach : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedAttach, PrintsOneWarningAndReturnsNull)
{
    const RefusedCase &c = GetParam();
    StdoutCapture out;
    CalibFilter *filter = attach(c.words);
    EXPECT_EQ(filter, nullptr);
    // Compares the entire capture, so a second warning or any stray line fails the test as surely
    // as a wrong reason does.
    EXPECT_EQ(out.text(), kNotAttached + c.message);
}

// The numbers sit just outside the accepted ranges: orders 1 and 8 are refused while 2 and 7
// attach below, and weights types 0 and 4 are refused while 1 to 3 attach. FitOrderHuge is larger
// than a 64-bit integer can hold (2^64 is about 1.8e19), so it must be neither wrapped into the
// range nor quoted as another number. Where two words are bad, the message shows which check comes
// first.
INSTANTIATE_TEST_SUITE_P(
    Checks, RefusedAttach,
    testing::Values(
        RefusedCase{"NoWords", {}, "wrong number of arguments: 0\n"},
        RefusedCase{"ThreeWords", {"ITP", "2", kGrid}, "wrong number of arguments: 3\n"},
        RefusedCase{"FiveWords", {"ITP", "2", kGrid, "DEGREES", "x"}, "wrong number of arguments: 5\n"},
        RefusedCase{"FitLowerCase", {"fit", "2", kGrid, "DEGREES"}, "unknown calibration procedure specified: fit\n"},
        RefusedCase{"ProcedureEmpty", {"", "2", kGrid, "DEGREES"}, "unknown calibration procedure specified: \n"},
        RefusedCase{"FitOrder1", {"FIT", "1", kGrid, "DEGREES"}, "unsupported polynomial order: 1\n"},
        RefusedCase{"FitOrder8", {"FIT", "8", kGrid, "DEGREES"}, "unsupported polynomial order: 8\n"},
        RefusedCase{"FitOrderNegative", {"FIT", "-3", kGrid, "DEGREES"}, "unsupported polynomial order: -3\n"},
        RefusedCase{"FitOrderHuge", {"FIT", "99999999999999999999", kGrid, "DEGREES"}, "unsupported polynomial order: 99999999999999999999\n"},
        RefusedCase{"ItpWeights0", {"ITP", "0", kGrid, "DEGREES"}, "unsupported weights type: 0\n"},
        RefusedCase{"ItpWeights4", {"ITP", "4", kGrid, "DEGREES"}, "unsupported weights type: 4\n"},
        // Letters only count as 0, quoted as written.
        RefusedCase{"FitLettersOnly", {"FIT", "abc", kGrid, "DEGREES"}, "unsupported polynomial order: abc\n"},
        RefusedCase{"ItpLettersOnly", {"ITP", "abc", kGrid, "DEGREES"}, "unsupported weights type: abc\n"},
        // The scattered-data model takes the weights type 1 only.
        RefusedCase{"SctWeights0", {"SCT", "0", kGrid, "DEGREES"}, "unsupported weights type: 0\n"},
        RefusedCase{"SctWeights2", {"SCT", "2", kGrid, "DEGREES"}, "unsupported weights type: 2\n"},
        RefusedCase{"SctLettersOnly", {"SCT", "abc", kGrid, "DEGREES"}, "unsupported weights type: abc\n"},
        RefusedCase{"SctLowerCase", {"sct", "1", kGrid, "DEGREES"}, "unknown calibration procedure specified: sct\n"},
        RefusedCase{"SctUnitsBeforeFile", {"SCT", "1", kMissing, "furlongs"}, "unsupported type of angular units: furlongs\n"},
        // The order of the checks: procedure, number, units, then the file.
        RefusedCase{"ProcedureBeforeNumber", {"XYZ", "9", kMissing, "furlongs"}, "unknown calibration procedure specified: XYZ\n"},
        RefusedCase{"NumberBeforeUnits", {"FIT", "9", kMissing, "furlongs"}, "unsupported polynomial order: 9\n"},
        RefusedCase{"UnitsBeforeFile", {"ITP", "2", kMissing, "furlongs"}, "unsupported type of angular units: furlongs\n"},
        RefusedCase{"DegreesLowerCase", {"ITP", "2", kGrid, "degrees"}, "unsupported type of angular units: degrees\n"},
        RefusedCase{"RadiansLowerCase", {"FIT", "2", kGrid, "radians"}, "unsupported type of angular units: radians\n"},
        RefusedCase{"FileMissing", {"ITP", "2", kMissing, "DEGREES"}, "unable to read calibration file: " + kMissing + "\n"},
        RefusedCase{"FileWithoutCompleteEntry", {"FIT", "2", kNoEntry, "RADIANS"}, "unable to read calibration file: " + kNoEntry + "\n"}),
    [](const testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });

// A host may hand over no argument vector at all, or one holding null words:
// the check that reads a missing word fails and quotes it as "(null)".
struct MissingCase {
    const char *name;
    // Passes a null vector whatever words holds, while count is still handed over as given.
    bool no_vector;
    // The pointers taken from kGrid.c_str() stay valid because kGrid is a constant that lives as
    // long as the program.
    std::vector<const char *> words;  // nullptr: a missing word
    // Kept apart from words.size() so that a case can claim four words and supply no vector.
    int count;
    std::string message;
};

void PrintTo(const MissingCase &c, std::ostream *os) { *os << c.name; }

class MissingWords : public testing::TestWithParam<MissingCase> {};

// The entry point takes pointers to writable characters, so each word is copied into a string of
// its own and the vector points into the copies. init is called directly here, because a vector of
// std::string cannot express a null word.
TEST_P(MissingWords, FailTheirCheckAndReturnNull)
{
    const MissingCase &c = GetParam();
    std::vector<std::string> copies;
    std::vector<char *> pointers;
    // Needed for correctness, not speed. A short word such as "FIT" is normally stored inside the
    // string object itself, so a reallocation in the loop would move it and leave the pointers
    // already collected dangling.
    copies.reserve(c.words.size());
    for (const char *w : c.words) {
        copies.emplace_back(w ? w : "");
        // The empty copy made for a missing word is not used: the plug-in gets a null pointer,
        // which differs from the empty word tested in ProcedureEmpty.
        pointers.push_back(w ? copies.back().data() : nullptr);
    }
    StdoutCapture out;
    CalibFilter *filter = plugin().init(c.no_vector ? nullptr : pointers.data(), c.count);
    EXPECT_EQ(filter, nullptr);
    EXPECT_EQ(out.text(), kNotAttached + c.message);
}

// NoVectorWrongCount expects the count to be judged before the vector is looked at: with count 3
// the complaint is about the number 3, with count 4 about the missing procedure. In
// FirstFailedCheckSpeaks three words are null, yet only the bad procedure is reported.
INSTANTIATE_TEST_SUITE_P(
    Checks, MissingWords,
    testing::Values(
        MissingCase{"NoVector", true, {}, 4, "unknown calibration procedure specified: (null)\n"},
        MissingCase{"NoVectorWrongCount", true, {}, 3, "wrong number of arguments: 3\n"},
        MissingCase{"NoProcedure", false, {nullptr, "2", kGrid.c_str(), "DEGREES"}, 4, "unknown calibration procedure specified: (null)\n"},
        MissingCase{"NoOrder", false, {"FIT", nullptr, kGrid.c_str(), "DEGREES"}, 4, "unsupported polynomial order: (null)\n"},
        MissingCase{"NoWeights", false, {"ITP", nullptr, kGrid.c_str(), "DEGREES"}, 4, "unsupported weights type: (null)\n"},
        MissingCase{"NoUnits", false, {"ITP", "2", kGrid.c_str(), nullptr}, 4, "unsupported type of angular units: (null)\n"},
        MissingCase{"NoFile", false, {"FIT", "3", nullptr, "DEGREES"}, 4, "unable to read calibration file: (null)\n"},
        MissingCase{"FirstFailedCheckSpeaks", false, {"XYZ", nullptr, nullptr, nullptr}, 4, "unknown calibration procedure specified: XYZ\n"}),
    [](const testing::TestParamInfo<MissingCase> &info) { return std::string(info.param.name); });

// ---- Accepted attachments ------------------------------------------------

struct AcceptedCase {
    const char *name;
    std::vector<std::string> words;
    int order_or_weights;  // as the success line prints it
};

void PrintTo(const AcceptedCase &c, std::ostream *os) { *os << c.name; }

class AcceptedAttach : public testing::TestWithParam<AcceptedCase> {};

// The text is compared in full, so the test also proves that a good model prints no shortfall line
// between the attached line and the destroyed line.
TEST_P(AcceptedAttach, PrintsTheSuccessLineAndTheDestroyedLine)
{
    const AcceptedCase &c = GetParam();
    StdoutCapture out;
    CalibFilter *filter = attach(c.words);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->order_or_weights, c.order_or_weights);
    // Adding the three comparisons counts the models that are set. Together with the next two
    // checks this settles the ITP case too: exactly one model is set and it is neither the FIT nor
    // the SCT one, so it must be itp_model.
    EXPECT_EQ((filter->fit_model != nullptr) + (filter->itp_model != nullptr) + (filter->sct_model != nullptr), 1);
    EXPECT_EQ(filter->fit_model != nullptr, c.words[0] == "FIT");
    EXPECT_EQ(filter->sct_model != nullptr, c.words[0] == "SCT");
    plugin().exit(filter);
    // The number is the one the plug-in parsed, not the word it was given: "3abc" is printed as 3,
    // " 3" as 3 without the blank and "+4" as 4.
    EXPECT_EQ(out.text(), "Calibration filter is attached: " + c.words[0] + " " +
                              std::to_string(c.order_or_weights) + " " + c.words[2] + " " +
                              c.words[3] + "\nCalibration filter is destroyed\n");
}

// The last three cases fix how a number is read: leading blanks and a plus sign are taken, and
// reading stops at the first character that is not a digit. The refused word "abc" is the other
// side of this, as it has no digit to start with.
INSTANTIATE_TEST_SUITE_P(
    Checks, AcceptedAttach,
    testing::Values(AcceptedCase{"ItpWeights2", {"ITP", "2", kGrid, "DEGREES"}, 2},
                    AcceptedCase{"FitOrder2", {"FIT", "2", kGrid, "DEGREES"}, 2},
                    AcceptedCase{"FitOrder7", {"FIT", "7", kGrid, "RADIANS"}, 7},
                    AcceptedCase{"ItpWeights1", {"ITP", "1", kGrid, "DEGREES"}, 1},
                    AcceptedCase{"ItpWeights3", {"ITP", "3", kGrid, "RADIANS"}, 3},
                    AcceptedCase{"ThreeThenLetters", {"ITP", "3abc", kGrid, "DEGREES"}, 3},
                    AcceptedCase{"BlankThenThree", {"FIT", " 3", kGrid, "DEGREES"}, 3},
                    AcceptedCase{"PlusSign", {"FIT", "+4", kGrid, "DEGREES"}, 4}),
    [](const testing::TestParamInfo<AcceptedCase> &info) { return std::string(info.param.name); });

#if defined(VARNHOLT_HAS_SCT)
// Attaching with SCT is expected only in builds that have the scattered-data model. The SCT
// refusals above stand outside this condition and are expected in every build that runs these
// tests.
INSTANTIATE_TEST_SUITE_P(
    Scattered, AcceptedAttach,
    testing::Values(AcceptedCase{"SctWeights1", {"SCT", "1", kGrid, "DEGREES"}, 1},
                    AcceptedCase{"SctOneThenLetters", {"SCT", "1st", kGrid, "RADIANS"}, 1}),
    [](const testing::TestParamInfo<AcceptedCase> &info) { return std::string(info.param.name); });
#endif

// ---- Models that fall short ---------------------------------------------------

// The calibration files of the cases below: the eight corners of one grid
// cell of step 10, measured half a unit off in X and a degree off in
// azimuth; a 3 x 3 x 3 grid the same way.
std::string cube_entries()
{
    std::string text;
    for (int x = 0; x <= 10; x += 10)
        for (int y = 0; y <= 10; y += 10)
            for (int z = 0; z <= 10; z += 10) {
                const std::string p = std::to_string(y) + " " + std::to_string(z);
                text += std::to_string(x) + " " + p + " 0 0 0 " + std::to_string(x) + ".5 " + p + " 1 0 0\n";
            }
    return text;
}

std::string three_grid_with_nan_angle()
{
    std::string text = "27\n";
    for (int x = 0; x <= 20; x += 10)
        for (int y = 0; y <= 20; y += 10)
            for (int z = 0; z <= 20; z += 10) {
                const std::string p = std::to_string(y) + " " + std::to_string(z);
                // The value is written with a blank before it and is followed by another, so " nan
                // " occurs exactly once in the text; the wild-angle case searches for that string.
                text += std::to_string(x) + " " + p + (x == 0 && y == 0 && z == 20 ? " nan" : " 0") + " 0 0 " +
                        std::to_string(x) + ".5 " + p + " 1 0 0\n";
            }
    return text;
}

// Adds nine points on the X axis at 30, 50, up to 190. They are 20 apart, and the first is 20 away
// from the cube's side at 10, so none has a neighbour at the cube's step of 10 and none can be a
// cell corner. That gives 8 + 9 = 17 entries, 9 of them without a cell.
std::string lone_points()
{
    std::string text = "17\n" + cube_entries();
    for (int i = 0; i < 9; ++i)
        text += std::to_string(30 + 20 * i) + " 0 0 0 0 0 " + std::to_string(30 + 20 * i) + ".5 0 0 0 0 0\n";
    return text;
}

// Each point of the cube five times, measured within the repeat tolerance.
std::string repeated_cube()
{
    // Five rounds of eight corners make the 40 entries declared.
    std::string text = "40\n";
    for (int r = 0; r < 5; ++r)
        for (int x = 0; x <= 10; x += 10)
            for (int y = 0; y <= 10; y += 10)
                for (int z = 0; z <= 10; z += 10) {
                    const std::string p = std::to_string(y) + " " + std::to_string(z);
                    // The round number becomes the third decimal, so a corner at x = 10 is
                    // measured at 10.500, 10.501 and so on to 10.504. The largest difference,
                    // 0.004, is under the tolerance of 0.01, so only the first round counts and 4
                    // x 8 = 32 entries are left out.
                    text += std::to_string(x) + " " + p + " 0 0 0 " + std::to_string(x) + ".50" + std::to_string(r) +
                            " " + p + " 1 0 0\n";
                }
    return text;
}

struct ShortfallCase {
    const char *name;
    const char *procedure;
    const char *number;
    // When this is not empty it wins, and existing is not looked at.
    std::string file;      // the calibration file's text, or "" for the file below
    std::string existing;  // a file of tests/data when file is ""
    // May stop in the middle of the line: only as much as is given here is compared.
    std::string line;      // the line after the attached line
};

void PrintTo(const ShortfallCase &c, std::ostream *os) { *os << c.name; }

class ShortfallLine : public testing::TestWithParam<ShortfallCase> {};

// A model that corrects nothing, leaves components uncorrected or loses most
// of its data is attached as any other, and one more line says what it does
// not correct and why. (A good model prints no such line: AcceptedAttach.)
TEST_P(ShortfallLine, FollowsTheAttachedLine)
{
    // The expected attached line is built from the number as written, which works because these
    // cases use plain digits that print back unchanged.
    const ShortfallCase &c = GetParam();
    // The case name is part of the temporary file's name, so the cases do not overwrite each
    // other's files.
    const std::string path = c.file.empty()
                                 ? data_path(c.existing)
                                 : testing_support::write_temp_file(std::string("shortfall-") + c.name + ".calib", c.file);
    StdoutCapture out;
    CalibFilter *filter = attach({c.procedure, c.number, path, "DEGREES"});
    ASSERT_NE(filter, nullptr);
    // Detached before text() is called, so that the destroyed line lands in the capture and can be
    // checked below.
    plugin().exit(filter);
    const std::string attached = std::string("Calibration filter is attached: ") + c.procedure + " " + c.number +
                                 " " + path + " DEGREES\n";
    const std::string text = out.text();
    // rfind with position 0 can match only at the very start, which makes this a test for a
    // prefix. It is an ASSERT because the substr below relies on the prefix being there.
    ASSERT_EQ(text.rfind(attached, 0), 0u) << text;
    const std::string rest = text.substr(attached.size());
    // A prefix comparison, since some cases break off before figures or wording they do not want
    // to fix, such as "the nearest lattice". The checks below cover how the line ends.
    EXPECT_EQ(rest.substr(0, c.line.size()), c.line) << rest;
    // One line, and then the detach.
    const std::size_t end = rest.find('\n');
    ASSERT_NE(end, std::string::npos) << rest;
    EXPECT_EQ(rest[end - 1], ')') << rest;
    // Demands that nothing but the destroyed line follows, so a model with several shortfalls must
    // still report them in one line.
    EXPECT_EQ(rest.substr(end + 1), "Calibration filter is destroyed\n") << rest;
}

// One case a line: the formatter would join the rows after a case whose
// lambda spans lines.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Models, ShortfallLine,
    testing::Values(
        ShortfallCase{"ItpOnePoint", "ITP", "1", "", "filter/one-point.calib",
                      "WARNING: calibration filter corrects nothing (no complete grid cell (a cube of eight grid points): "
                      "a grid model cannot correct with it)\n"},
        // The file explains the missing cell.
        ShortfallCase{"ItpFewerEntriesThanDeclared", "ITP", "2", "8\n" + cube_entries().substr(0, 150), "",
                      "WARNING: calibration filter corrects nothing (no complete grid cell (a cube of eight grid points): "
                      "a grid model cannot correct with it; line 7 of the file: entry 6 has 4 of 12 numbers, then the "
                      "file ends; using the 5 complete entries of 8 declared)\n"},
        ShortfallCase{"ItpOnScatteredPositions", "ITP", "3", "", "reference/grid-deg.test",
                      "WARNING: calibration filter corrects nothing (no complete grid cell (a cube of eight grid "
                      "points): the true positions are not on a grid (the nearest lattice"},
        // Close enough together for cells, but cells of no volume.
        ShortfallCase{"ItpOnCloseScatteredPositions", "ITP", "1", "", "../../examples/test.calib",
                      "WARNING: calibration filter corrects almost nothing (all 300 grid cells have no volume"},
        ShortfallCase{"ItpMostPointsInNoCell", "ITP", "2", lone_points(), "",
                      "WARNING: calibration filter corrects with part of its data (9 of 17 calibration points are the "
                      "corner of no complete grid cell (a cube of eight grid points): the grid model corrects with the "
                      "other 8 only)\n"},
        // A good model built from a mistyped angle: the model corrects, the
        // line names the reading.
        ShortfallCase{"FitWildAngle", "FIT", "2", [] {
                          // Reuses the 27-point grid and swaps its one unreadable angle for
                          // 100000, a finite number. The fit can then be solved, and only the size
                          // of the angle is left to warn about. Were " nan " not found, replace
                          // would throw instead of quietly testing an unchanged file.
                          std::string text = three_grid_with_nan_angle();
                          text.replace(text.find(" nan "), 5, " 100000 ");
                          return text;
                      }(),
                      "", "WARNING: calibration filter is built from a wild angle (1 entry holds an angle beyond one "
                      "turn, out of any tracker's range"},
        ShortfallCase{"FitComponentNotSolved", "FIT", "2", three_grid_with_nan_angle(), "",
                      "WARNING: calibration filter leaves components uncorrected (FIT order 2 leaves AZ uncorrected: "
                      "the solver judged its system singular (its rank tolerance is absolute); entry 3 (line 4) holds a "
                      "value that is infinite or not a number, and the fit takes in every entry)\n"}),
    [](const testing::TestParamInfo<ShortfallCase> &info) { return std::string(info.param.name); });
// clang-format on

#if defined(VARNHOLT_HAS_SCT)
INSTANTIATE_TEST_SUITE_P(
    Scattered, ShortfallLine,
    testing::Values(
        ShortfallCase{"SctOnePoint", "SCT", "1", "", "filter/one-point.calib",
                      "WARNING: calibration filter corrects nothing (the 1 measured positions span less than three "
                      "dimensions (fewer than four, or all in one plane or on one line); the scattered-data model gives "
                      "back every measured pose)\n"},
        ShortfallCase{"SctMostlyRepeats", "SCT", "1", repeated_cube(), "",
                      "WARNING: calibration filter corrects with part of its data (32 of 40 entries are left out of the "
                      "scattered-data model (a measured position within 0.01 of an earlier entry's on every axis, or a "
                      "value that is not finite))\n"}),
    [](const testing::TestParamInfo<ShortfallCase> &info) { return std::string(info.param.name); });
#endif

// ---- Correction of records -------------------------------------------------

// The records of the reference case corrected by the plug-in.
std::vector<SensorRecord> corrected_by_plugin(const std::vector<std::string> &words)
{
    // Takes the plug-in's lines out of the test output; callers of this function look at the
    // records only.
    StdoutCapture out;
    CalibFilter *filter = attach(words);
    std::vector<SensorRecord> records;
    // A refused attachment yields an empty vector and no failure of its own. Callers have to
    // compare the size or check for emptiness, or two failed attachments would pass as equal.
    if (!filter) return records;
    for (const std::vector<float> &row : read_rows(data_path("reference/records-deg.txt"))) {
        SensorRecord r = {row[0], row[1], row[2], row[3], row[4], row[5]};
        // Corrects the record in place, so r starts as the raw reading and is stored as the
        // corrected one.
        plugin().evaluate(filter, &r);
        records.push_back(r);
    }
    plugin().exit(filter);
    return records;
}

// The ASSERT on the sizes leaves only this helper, not the calling test, which goes on after a
// mismatch. Two empty vectors count as equal here.
void expect_same_records(const std::vector<SensorRecord> &a, const std::vector<SensorRecord> &b)
{
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i + 1));
        EXPECT_TRUE(same_bits(a[i], b[i]));
    }
}

// The weights type picks the weighting code 1000 + type: each filter gives
// exactly what itp_evaluate gives with that code, and the three differ.
TEST(FilterCorrection, ItpUsesWeightingCodeThousandPlusWeightsType)
{
    testing_support::OwnedItpModel grid;
    ItpModel &model = grid.m;
    {
        // Lives only inside this block, so the data set is gone before the first evaluation and
        // the model has to stand on its own.
        const testing_support::ReadData data = testing_support::reference_calibration();
        ASSERT_GT(data.entries, 0);
        ASSERT_EQ(itp_initialize(&data.data, &model), 1);
    }

    std::vector<std::vector<SensorRecord>> by_type;
    for (int type = 1; type <= 3; ++type) {
        SCOPED_TRACE("weights type " + std::to_string(type));
        std::vector<SensorRecord> direct;
        for (const std::vector<float> &row : read_rows(data_path("reference/records-deg.txt"))) {
            float c[6];
            // The model works in radians while the records hold degrees. The angles are converted
            // on the way in and on the way out, at the same places where the plug-in has to do it,
            // or the last bits would not agree.
            itp_evaluate(&model, varnholt::itp_weighting_code(type), row[0], row[1], row[2], varnholt::degrees_to_radians(row[3]),
                         varnholt::degrees_to_radians(row[4]), varnholt::degrees_to_radians(row[5]), &c[0], &c[1], &c[2],
                         &c[3], &c[4], &c[5]);
            direct.push_back({c[0], c[1], c[2], varnholt::radians_to_degrees(c[3]), varnholt::radians_to_degrees(c[4]),
                              varnholt::radians_to_degrees(c[5])});
        }
        by_type.push_back(corrected_by_plugin({"ITP", std::to_string(type), kGrid, "DEGREES"}));
        expect_same_records(by_type.back(), direct);
    }
    // Visits the pairs 1-2, 1-3 and 2-3. Agreement with the direct call alone would not show that
    // the types differ in effect, for instance if each code led to the same weighting.
    for (int a = 0; a < 3; ++a) {
        for (int b = a + 1; b < 3; ++b) {
            EXPECT_FALSE(same_bits(by_type[a].data(), by_type[b].data(), by_type[a].size()))
                << "weights types " << a + 1 << " and " << b + 1 << " correct alike";
        }
    }
}

#if defined(VARNHOLT_HAS_SCT)
// "SCT" corrects each record exactly as sct_evaluate does, degrees at the edge.
TEST(FilterCorrection, SctGivesTheScatteredModelsCorrection)
{
    SctModel *model = nullptr;
    {
        const testing_support::ReadData data = testing_support::reference_calibration();
        ASSERT_GT(data.entries, 0);
        // A plain pointer that this test owns. It is released below before the plug-in is
        // compared, so an ASSERT that fails later cannot leak it.
        model = sct_initialize(&data.data);
    }
    ASSERT_NE(model, nullptr);
    std::vector<SensorRecord> direct;
    for (const std::vector<float> &row : read_rows(data_path("reference/records-deg.txt"))) {
        float c[6];
        sct_evaluate(model, row[0], row[1], row[2], varnholt::degrees_to_radians(row[3]),
                     varnholt::degrees_to_radians(row[4]), varnholt::degrees_to_radians(row[5]), &c[0], &c[1], &c[2],
                     &c[3], &c[4], &c[5]);
        direct.push_back({c[0], c[1], c[2], varnholt::radians_to_degrees(c[3]), varnholt::radians_to_degrees(c[4]),
                          varnholt::radians_to_degrees(c[5])});
    }
    sct_release(model);
    const std::vector<SensorRecord> by_plugin = corrected_by_plugin({"SCT", "1", kGrid, "DEGREES"});
    expect_same_records(by_plugin, direct);
    // If both sides were empty, the comparison above would pass without having compared anything.
    ASSERT_FALSE(by_plugin.empty());
    const std::vector<SensorRecord> by_grid = corrected_by_plugin({"ITP", "1", kGrid, "DEGREES"});
    // The comparison below reads by_plugin.size() records from both arrays, so the sizes must
    // agree first.
    ASSERT_EQ(by_grid.size(), by_plugin.size());
    // SCT and ITP are attached with the same number and the same file, so a difference can only
    // come from the procedure. This would catch SCT being served by the grid model.
    EXPECT_FALSE(same_bits(by_plugin.data(), by_grid.data(), by_plugin.size()));
}
#endif

// The reference outputs hold the corrected records of these two filters.
TEST(FilterCorrection, MatchesTheReferenceRecords)
{
    // The name gives both the file and the words: "ITP-2" reads filter-ITP-2.txt, and its parts
    // before and after the hyphen become the procedure "ITP" and the number "2".
    for (const char *kind : {"ITP-2", "FIT-4"}) {
        SCOPED_TRACE(kind);
        const std::string k(kind);
        std::vector<std::vector<float>> rows =
            read_rows(data_path("reference/expected/filter-" + k + ".txt"));
        std::vector<SensorRecord> expected;
        for (const std::vector<float> &row : rows) {
            // Rows without exactly six numbers are not records and are passed over. A damaged
            // record row is not hidden by this, since the sizes compared below would then differ.
            if (row.size() == 6) expected.push_back({row[0], row[1], row[2], row[3], row[4], row[5]});
        }
        expect_same_records(corrected_by_plugin({k.substr(0, 3), k.substr(4), kGrid, "DEGREES"}),
                            expected);
    }
}

// Fitted to a data set whose true and measured poses agree, all held at
// angles zero (there the correction turn is the identity exactly; at other
// orientations the float quaternions leave rounding), the polynomials are
// zero and the measured pose comes back as it went in, so the plug-in's
// two conversions meet: 90 degrees becomes 1.5707999467849731 radians and
// exactly 90 again, and so do other angles; positions pass unconverted.
// Converting with pi in either direction would be off by some 1e-4 degrees.
TEST(FilterCorrection, AnglesTheModelLeavesAloneComeBack)
{
    StdoutCapture out;
    CalibFilter *filter = attach({"FIT", "2", kUndistorted, "DEGREES"});
    ASSERT_NE(filter, nullptr);
    // Fixes the conversion itself, as the round trip below would also succeed with another factor
    // used both ways. The value is the float nearest 1.5708, about 3.6e-6 above pi / 2, which is
    // 1.5707963; that gap is some 2e-4 degrees.
    EXPECT_EQ(varnholt::degrees_to_radians(90.0f), 1.5707999467849731f);

    const SensorRecord records[] = {{12.5f, -3.25f, 1e-3f, 90.0f, 0.0f, 0.0f},
                                    {12.5f, -3.25f, 1e-3f, 90.0f, -45.5f, 179.9f},
                                    {-40.0f, 7.0f, 33.0f, -120.0f, -60.0f, 150.0f},
                                    {0.0f, 0.0f, 0.0f, 30.0f, 20.0f, -10.0f}};
    for (const SensorRecord &in : records) {
        SensorRecord r = in;
        plugin().evaluate(filter, &r);
        // Exact comparison on purpose, with no tolerance. As these are float comparisons, a zero
        // that comes back as minus zero still passes.
        EXPECT_EQ(r.x, in.x);
        EXPECT_EQ(r.y, in.y);
        EXPECT_EQ(r.z, in.z);
        EXPECT_EQ(r.az, in.az);
        EXPECT_EQ(r.el, in.el);
        EXPECT_EQ(r.rl, in.rl);
    }
    plugin().exit(filter);
}

// The host's record goes on after the six floats; none of that is written.
TEST(FilterCorrection, HostFieldsAfterThePoseAreNotTouched)
{
    StdoutCapture out;
    CalibFilter *filter = attach({"FIT", "4", kGrid, "DEGREES"});
    ASSERT_NE(filter, nullptr);
    const char trailer[] = " sensor=7 t=12.5";

    HostRecord record;
    // Fills the record, gaps between members included, with a pattern that is not zero, so that a
    // stray write of zeros would show as well.
    std::memset(&record, 0xA5, sizeof record);
    record.pose = {40.8075f, 15.4748f, -22.7f, 31.649f, -12.557f, 18.829f};
    record.line_number = 4711;
    record.trailer = trailer;
    // Without the terminating null character: the array has 17 bytes, the length is 16.
    record.trailer_length = sizeof trailer - 1;
    HostRecord before = record;

    plugin().evaluate(filter, &record.pose);
    plugin().exit(filter);
    // Guards the check below: a filter that wrote nothing at all would leave the trailing fields
    // untouched too.
    EXPECT_FALSE(same_bits(record.pose, before.pose)) << "not corrected";
    // Compares the bytes from the end of the pose to the end of the record, which takes the pose
    // to be the first member of HostRecord.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const unsigned char *>(&record) + sizeof(SensorRecord),
                          reinterpret_cast<const unsigned char *>(&before) + sizeof(SensorRecord),
                          sizeof(HostRecord) - sizeof(SensorRecord)),
              0);
    EXPECT_EQ(record.line_number, 4711);
    EXPECT_EQ(record.trailer, trailer);
}

// ---- Handles ---------------------------------------------------------------

TEST(FilterHandles, EachHandleIsDestroyedWithOneLine)
{
    StdoutCapture out;
    CalibFilter *fit = attach({"FIT", "2", kGrid, "DEGREES"});
    CalibFilter *itp = attach({"ITP", "3", kGrid, "DEGREES"});
    // Attaches a model that corrects nothing, to show that such a handle is as complete as the
    // others and is destroyed the same way. It accounts for the warning in the expected text.
    CalibFilter *other = attach({"ITP", "1", kOnePoint, "RADIANS"});
    ASSERT_TRUE(fit && itp && other);
    EXPECT_NE(fit->fit_model, nullptr);
    EXPECT_EQ(fit->itp_model, nullptr);
    EXPECT_NE(itp->itp_model, nullptr);
    EXPECT_EQ(itp->fit_model, nullptr);
    // Two grid filters must not share a model, or destroying one would pull it from under the
    // other.
    EXPECT_NE(itp->itp_model, other->itp_model);
    SensorRecord r = {1, 2, 3, 4, 5, 6};
    plugin().evaluate(itp, &r);
    // Detached in another order than attached, so no handle may depend on a later or an earlier
    // one.
    plugin().exit(other);
    plugin().exit(fit);
    plugin().exit(itp);
    const std::string destroyed = "Calibration filter is destroyed\n";
    EXPECT_EQ(out.text(), "Calibration filter is attached: FIT 2 " + kGrid + " DEGREES\n" +
                              "Calibration filter is attached: ITP 3 " + kGrid + " DEGREES\n" +
                              "Calibration filter is attached: ITP 1 " + kOnePoint + " RADIANS\n" +
                              "WARNING: calibration filter corrects nothing (no complete grid cell (a cube of eight "
                              "grid points): a grid model cannot correct with it)\n" +
                              destroyed + destroyed + destroyed);
}

TEST(FilterHandles, NullHandleDoesNothing)
{
    StdoutCapture out;
    SensorRecord r = {1, 2, 3, 4, 5, 6};
    // A host that ignores a refused attachment ends up making these two calls with the null it
    // received. They must neither print nor change the record.
    plugin().evaluate(nullptr, &r);
    plugin().exit(nullptr);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(r.x, 1.0f);
    EXPECT_EQ(r.rl, 6.0f);
}

// Attaching and detaching, and failing to attach, any number of times: run
// under valgrind this shows that nothing is lost on any path.
TEST(FilterHandles, ThousandAttachDetachCycles)
{
    const int cycles = 1000;
    StdoutCapture out;
    int attached = 0;
    for (int i = 0; i < cycles; ++i) {
        for (const char *words : {"ITP 2", "FIT 2"}) {
            const std::string w(words);
            CalibFilter *filter = attach({w.substr(0, 3), w.substr(4), kGrid, "DEGREES"});
            // A failed attachment is only skipped here; it shows up in the count after the loop.
            if (!filter) continue;
            ++attached;
            SensorRecord r = {40.8075f, 15.4748f, -22.7f, 31.649f, -12.557f, 18.829f};
            plugin().evaluate(filter, &r);
            plugin().exit(filter);
        }
        // Takes the failing path in every round as well. The words are all valid, so the refusal
        // comes from reading the file, later than the checks of the words.
        EXPECT_EQ(attach({"FIT", "3", kNoEntry, "DEGREES"}), nullptr);
    }
    EXPECT_EQ(attached, 2 * cycles);
    const std::string text = out.text();
    std::size_t destroyed = 0;
    // Counts the destroyed lines, which must match the 2 x 1000 attachments; the refused ones
    // print none. Going on from at + 1 is enough, as the search text cannot overlap itself.
    for (std::size_t at = text.find("destroyed\n"); at != std::string::npos;
         at = text.find("destroyed\n", at + 1)) {
        ++destroyed;
    }
    EXPECT_EQ(destroyed, static_cast<std::size_t>(2 * cycles));
}

// ---- Model files -------------------------------------------------------------

// A model file of the reference grid, built by the library as the tools
// build one.
std::string model_file(int kind, int parameter, const std::string &name)
{
    // Read in degrees, as the plug-in reads the same file in the tests that compare the two.
    testing_support::ReadData grid(kGrid, ANGLES_DEGREES);
    // The braces set the fields that are not assigned below to zero, so the build does not depend
    // on leftover values.
    VarnholtModelSpec spec{};
    spec.kind = kind;
    spec.parameter = parameter;
    VarnholtModel *model = varnholt_model_build(&grid.data, &spec);
    const std::string path = testing_support::temp_path(name);
    // EXPECT and not ASSERT: the function returns a value, which ASSERT does not allow, and the
    // model still has to be released after a failed save.
    EXPECT_EQ(varnholt_model_save(model, path.c_str()), 1);
    varnholt_model_release(model);
    return path;
}

// A model file corrects every record exactly as the calibration file it was
// built from; its words must be the ones the file holds.
TEST(FilterModelFile, AttachesTheBuiltModelWhenTheWordsAgree)
{
    struct Case {
        int kind;
        const char *procedure, *number;
    };
    std::vector<Case> cases = {{VARNHOLT_MODEL_ITP, "ITP", "2"}, {VARNHOLT_MODEL_FIT, "FIT", "4"}};
#if defined(VARNHOLT_HAS_SCT)
    // The cases are in a vector and not in an array so that this one can be added only where the
    // scattered-data model is built in.
    cases.push_back({VARNHOLT_MODEL_SCT, "SCT", "1"});
#endif
    for (const Case &c : cases) {
        SCOPED_TRACE(c.procedure);
        const std::string path = model_file(c.kind, std::atoi(c.number), std::string(c.procedure) + ".vmodel");
        // Both runs go through the plug-in and differ only in the file named, once the calibration
        // file and once the model built from it.
        const std::vector<SensorRecord> raw = corrected_by_plugin({c.procedure, c.number, kGrid, "DEGREES"});
        const std::vector<SensorRecord> saved = corrected_by_plugin({c.procedure, c.number, path, "DEGREES"});
        ASSERT_FALSE(raw.empty());
        expect_same_records(raw, saved);
        StdoutCapture out;
        // The model was built from data read in degrees, yet RADIANS is accepted. The units word
        // is thus not among the words compared with the file, unlike the procedure and the number.
        CalibFilter *filter = attach({c.procedure, c.number, path, "RADIANS"});
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ((filter->fit_model != nullptr) + (filter->itp_model != nullptr) + (filter->sct_model != nullptr), 1);
        plugin().exit(filter);
        EXPECT_EQ(out.text(), std::string("Calibration filter is attached: ") + c.procedure + " " + c.number + " " +
                                  path + " RADIANS\nCalibration filter is destroyed\n");
    }
}

TEST(FilterModelFile, OtherWordsOrADamagedFileAttachNothing)
{
    const std::string itp = model_file(VARNHOLT_MODEL_ITP, 2, "grid-itp2.vmodel");
    std::string bytes = testing_support::read_text(itp);
    // Flips a single bit of byte 52 and keeps the length, so the damage can be noticed by the
    // checksum only.
    bytes[32 + 12 + 8] ^= 0x10;  // inside the first section, the points
    const std::string damaged = testing_support::write_temp_file("damaged.vmodel", bytes);
    // Keeps the first 40 bytes. The flipped byte 52 lies beyond them, so this file is an undamaged
    // one cut short and must be reported as truncated.
    const std::string cut = testing_support::write_temp_file("cut.vmodel", bytes.substr(0, 40));
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    // The first two rows disagree with the file in one word each, the number and then the
    // procedure, and the message names both what the file holds and what was asked for. The two
    // broken files get words that do agree, so only their contents can be the reason for the
    // refusal.
    const Case cases[] = {
        {{"ITP", "3", itp, "DEGREES"}, "model file " + itp + " holds ITP 2, not ITP 3\n"},
        {{"FIT", "2", itp, "DEGREES"}, "model file " + itp + " holds ITP 2, not FIT 2\n"},
        {{"ITP", "2", damaged, "DEGREES"}, "unable to read model file: " + damaged + ": damaged model file: the checksum of section 1 (PNTS) fails\n"},
        {{"ITP", "2", cut, "DEGREES"}, "unable to read model file: " + cut + ": truncated model file: section 1 (PNTS) is missing or cut short\n"},
        // The words are checked first, as for a calibration file.
        {{"ITP", "4", itp, "DEGREES"}, "unsupported weights type: 4\n"},
    };
    for (const Case &c : cases) {
        StdoutCapture out;
        EXPECT_EQ(attach(c.words), nullptr);
        EXPECT_EQ(out.text(), kNotAttached + c.message);
    }
}

// ---- Allocation failures -----------------------------------------------------

struct AllocationCase {
    const char *name;
    const char *procedure;
    // Chooses the victim by size: sizeof(CalibFilter) hits the handle, sizeof of a model type hits
    // that model's record.
    std::size_t bytes;  // the allocation that fails
};

void PrintTo(const AllocationCase &c, std::ostream *os) { *os << c.name; }

class AllocationFailure : public testing::TestWithParam<AllocationCase> {};

// When the handle or the model record cannot be allocated, no filter is
// attached. The calibration file has 58 entries, so no array of the data set
// has the size of the record that is made to fail.
TEST_P(AllocationFailure, LeavesNoFilterAttached)
{
#if defined(VARNHOLT_NO_FAILING_CALLOC)
    GTEST_SKIP() << "the sanitizer's allocator cannot be stood in for";
#else
    const AllocationCase &c = GetParam();
    StdoutCapture out;
    // Armed right before attach and disarmed right after it, so that no other allocation of the
    // same size in the test can be the one that fails.
    testing_support::fail_next_calloc(c.bytes);
    // The number 2 is valid as a polynomial order and as a weights type, so one word serves both
    // procedures and the checks of the words pass.
    CalibFilter *filter = attach({c.procedure, "2", kGrid, "DEGREES"});
    const std::size_t left = testing_support::disarm_failing_calloc();
    // A remainder would mean that no calloc of this size took place. The case would then have
    // tested nothing, for example after the plug-in began to allocate the record in another way.
    EXPECT_EQ(left, 0u) << "the allocation was never made";
    EXPECT_EQ(filter, nullptr);
    EXPECT_EQ(out.text(), kNotAttached + "unable to initialize)\n");
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Handle, AllocationFailure,
    testing::Values(AllocationCase{"FitHandle", "FIT", sizeof(CalibFilter)},
                    AllocationCase{"ItpHandle", "ITP", sizeof(CalibFilter)},
                    AllocationCase{"FitModelRecord", "FIT", sizeof(FitModel)},
                    AllocationCase{"ItpModelRecord", "ITP", sizeof(ItpModel)}),
    [](const testing::TestParamInfo<AllocationCase> &info) { return std::string(info.param.name); });

}  // namespace

#endif  // _WIN32

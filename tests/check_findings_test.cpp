// The library's checks through the public interface: what each finds in a
// file's text, a data set and the models built from it, and that a good
// data set gives no finding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "check/check.h"
#include "owned_data.h"
#include "owned_model.h"
#include "varnholt.h"

namespace {

using testing_support::OwnedData;

// A list, released at the end of the test.
struct Findings {
    // The struct owns the list from construction on, so an ASSERT that leaves a test early still
    // releases it.
    VarnholtFindings *list = varnholt_findings_new();
    ~Findings() { varnholt_findings_release(list); }
    Findings() = default;
    // A copy would hold the same pointer, and the two destructors would release the list twice.
    Findings(const Findings &) = delete;
    Findings &operator=(const Findings &) = delete;

    // Copies the findings out one by one, and expects every index below the count to be readable.
    // The copies hold message pointers and not the text, so the tests read them while the list is
    // alive.
    std::vector<VarnholtFinding> all() const
    {
        std::vector<VarnholtFinding> out(varnholt_findings_count(list));
        for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(varnholt_findings_get(list, i, &out[i]), 1);
        return out;
    }
    // Keeps the order of the list, so comparing with an expected vector checks the number and the
    // order of the findings as well as their kind.
    std::vector<int> codes() const
    {
        std::vector<int> out;
        for (const VarnholtFinding &f : all()) out.push_back(f.code);
        return out;
    }
    // One line for each finding, streamed into failed expectations to show what was found instead.
    std::string text() const
    {
        std::string out;
        for (const VarnholtFinding &f : all())
            out += std::to_string(f.code) + " line " + std::to_string(f.line) + ": " + f.message + "\n";
        return out;
    }
};

// Each row holds 12 numbers: true position, true angles, measured position, measured angles. A row
// is 24 characters long with its line break, which a test below relies on to cut the text after
// the first entry.
const std::string kThreeEntries =
    "0 0 0 0 0 0 0 0 0 0 0 0\n"
    "1 0 0 0 0 0 1 0 0 0 0 0\n"
    "0 1 0 0 0 0 0 1 0 0 0 0\n";

// ---- The file's text --------------------------------------------------------

struct TextCase {
    const char *name;
    std::string text;
    std::vector<int> codes;  // every finding; the first is described below
    int severity;
    // Counted from 1, blank lines included.
    long line;
    const char *message;  // the whole message
};

// GoogleTest finds this overload by argument lookup and prints the case's name; without it a
// failure would show the struct's raw bytes.
void PrintTo(const TextCase &c, std::ostream *os) { *os << c.name; }

class TextFindings : public testing::TestWithParam<TextCase> {};

// The check returns 1 even for text that cannot be read: the trouble is told by the findings, and
// the return value says only that the check ran.
TEST_P(TextFindings, NameWhatTheReaderMakesOfTheText)
{
    const TextCase &c = GetParam();
    Findings f;
    ASSERT_EQ(varnholt_check_text(c.text.data(), c.text.size(), nullptr, f.list), 1);
    const std::vector<VarnholtFinding> all = f.all();
    // Fatal on purpose: the lines below read all[0], which does not exist if the list came back
    // empty.
    ASSERT_EQ(f.codes(), c.codes) << f.text();
    EXPECT_EQ(all[0].severity, c.severity);
    EXPECT_EQ(all[0].line, c.line);
    EXPECT_EQ(std::string(all[0].message), c.message);
    EXPECT_EQ(varnholt_finding_falls_short(all[0].code), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextFindings,
    testing::Values(
        TextCase{"Decimal", "3.0\n" + kThreeEntries, {VARNHOLT_CHECK_COUNT_WRITTEN, VARNHOLT_CHECK_DATA_AFTER}, VARNHOLT_WARNING, 1, "the entry count '3.0' is not a plain integer: the reader takes 3 and the first entry begins with "
                                                                                                                                     "'.0', so every entry is shifted by one number; write the count as 3"},
        TextCase{"Octal", "010\n" + kThreeEntries, {VARNHOLT_CHECK_COUNT_WRITTEN, VARNHOLT_CHECK_FEWER_ENTRIES}, VARNHOLT_WARNING, 1, "the entry count '010' is read as octal (a leading zero): 8 entries"},
        TextCase{"Hexadecimal", "\n0x3\n" + kThreeEntries, {VARNHOLT_CHECK_COUNT_WRITTEN}, VARNHOLT_WARNING, 2, "the entry count '0x3' is read as hexadecimal: 3 entries"},
        TextCase{"DataAfter", "2\n" + kThreeEntries, {VARNHOLT_CHECK_DATA_AFTER}, VARNHOLT_WARNING, 4, "the file declares 2 entries but holds 12 more numbers (1 more entries) after them, which the "
                                                                                                       "reader ignores; to use them, write the count as 3"},
        TextCase{"TextAfter", "3\n" + kThreeEntries + "end -\n", {VARNHOLT_CHECK_DATA_AFTER}, VARNHOLT_WARNING, 5, "the file declares 3 entries but holds text ('end') after them, which the reader ignores"},
        TextCase{"FewerEntries", "5\n" + kThreeEntries + "1 2 3\nx", {VARNHOLT_CHECK_FEWER_ENTRIES}, VARNHOLT_WARNING, 6, "entry 4 has 3 of 12 numbers, then found 'x'; using the 3 complete entries of 5 declared"},
        TextCase{"NoCount", "  \n count 3\n", {VARNHOLT_CHECK_UNREADABLE}, VARNHOLT_ERROR, 2, "expected the entry count, found 'count'"},
        TextCase{"Empty", "", {VARNHOLT_CHECK_UNREADABLE}, VARNHOLT_ERROR, 1, "expected the entry count, the file ends"},
        TextCase{"Negative", "-5\n" + kThreeEntries, {VARNHOLT_CHECK_UNREADABLE}, VARNHOLT_ERROR, 1, "invalid entry count -5"},
        TextCase{"NoEntry", "3\n1 2 3 4 5\n", {VARNHOLT_CHECK_UNREADABLE}, VARNHOLT_ERROR, 3, "entry 1 has 5 of 12 numbers, then the file ends; the file holds no complete entry"}),
    [](const testing::TestParamInfo<TextCase> &info) { return std::string(info.param.name); });

// A file's lines stay with the list: a later check names the line of the
// entry it points at, and the file check reads by name.
TEST(TextFindings, LaterChecksNameTheLinesOfEntries)
{
    const std::string text = "3\n\n" + kThreeEntries.substr(0, 24) + "\n\n" + kThreeEntries.substr(24);
    Findings f;
    ASSERT_EQ(varnholt_check_text(text.data(), text.size(), nullptr, f.list), 1);
    EXPECT_EQ(varnholt_findings_count(f.list), 0u) << f.text();
    // The same three entries as in the text, but with the measured X of the second one not a
    // number. The data set itself is given no line numbers; the shared list f is what links it to
    // the text.
    OwnedData data;
    data.add({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    data.add({1, 0, 0, 0, 0, 0, std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, 0, 0});
    data.add({0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0});
    ASSERT_EQ(varnholt_check_data(data.get(), ANGLES_RADIANS, f.list), 1);
    ASSERT_EQ(f.codes(), std::vector<int>{VARNHOLT_CHECK_NOT_FINITE});
    // The field counts entries from 0 and the message from 1: entry 1 here is 'entry 2' there. The
    // line appears only in the message, and the field stays 0.
    EXPECT_EQ(f.all()[0].entry, 1);
    EXPECT_EQ(f.all()[0].line, 0);
    EXPECT_EQ(std::string(f.all()[0].message),
              "1 entry holds a value that is infinite or not a number (the first: entry 2, line 6)");

    // A file that cannot be opened is a finding of severity error, not a refused call, so the
    // return value is still 1.
    Findings missing;
    ASSERT_EQ(varnholt_check_file("/nonexistent/file.calib", missing.list), 1);
    ASSERT_EQ(missing.codes(), std::vector<int>{VARNHOLT_CHECK_UNREADABLE});
    EXPECT_EQ(missing.all()[0].severity, VARNHOLT_ERROR);
}

// ---- The data set ------------------------------------------------------------

struct AngleCase {
    const char *name;
    // How the angles were written in the file. It changes the finding and its wording, not the
    // stored values, which are radians either way.
    int units;
    float angle;  // measured AZ of entry 2, as stored (radians)
    std::vector<int> codes;
    const char *message;  // of the last finding, or "" for none
};

void PrintTo(const AngleCase &c, std::ostream *os) { *os << c.name; }

class AngleFindings : public testing::TestWithParam<AngleCase> {};

// Only the measured azimuth of the second entry varies; all other values are ordinary, so a
// finding can come from that angle alone.
TEST_P(AngleFindings, SayWhereAnAngleIsOutOfRange)
{
    const AngleCase &c = GetParam();
    OwnedData data;
    data.add({0, 0, 0, 0.5f, 0.1f, 0.2f, 0, 0, 0, 0.5f, 0.1f, 0.2f});
    data.add({1, 0, 0, 0.5f, 0.1f, 0.2f, 1, 0, 0, c.angle, 0.1f, 0.2f});
    Findings f;
    ASSERT_EQ(varnholt_check_data(data.get(), c.units, f.list), 1);
    EXPECT_EQ(f.codes(), c.codes) << f.text();
    // back() of an empty vector is undefined, so the message is compared only where a finding is
    // expected.
    if (!c.codes.empty()) {
        EXPECT_EQ(std::string(f.all().back().message), c.message);
    }
}

// 100000 degrees as the reader stores them, and a whole turn of 360.
const float k100000Degrees = static_cast<float>(100000.0 * static_cast<double>(0.01745328f));
// The factor lies slightly below pi / 180, so the product is about 6.28318, just under 2 pi
// (6.283185). A full turn therefore stays in range.
const float k360Degrees = static_cast<float>(360.0 * static_cast<double>(0.01745328f));

// The same excess is judged by the units. Beyond a turn in degrees it is a wild value of that
// entry; in radians it suggests that the whole file holds degrees. The size counts and not the
// sign: -6.3 exceeds 2 pi (about 6.283) and is reported as 6.3. An infinite angle gives the
// not-finite finding alone, without a second one for the range.
INSTANTIATE_TEST_SUITE_P(
    Cases, AngleFindings,
    testing::Values(
        AngleCase{"WildDegrees", ANGLES_DEGREES, k100000Degrees, {VARNHOLT_CHECK_ANGLE_BEYOND_TURN}, "1 entry holds an angle beyond one turn, out of any tracker's range (the first: entry 2: "
                                                                                                     "measured AZ 100000 degrees)"},
        AngleCase{"WholeTurn", ANGLES_DEGREES, k360Degrees, {}, ""},
        AngleCase{"NegativeBeyondTurn", ANGLES_RADIANS, -6.3f, {VARNHOLT_CHECK_LOOKS_DEGREES}, "angles read as radians reach 6.3, more than 2 pi: the file probably holds degrees (--units "
                                                                                               "degrees)"},
        AngleCase{"InfiniteIsNotFinite", ANGLES_DEGREES, std::numeric_limits<float>::infinity(), {VARNHOLT_CHECK_NOT_FINITE}, "1 entry holds a value that is infinite or not a number (the first: entry 2)"},
        AngleCase{"Ordinary", ANGLES_RADIANS, 3.0f, {}, ""}),
    [](const testing::TestParamInfo<AngleCase> &info) { return std::string(info.param.name); });

// ---- Models ----------------------------------------------------------------

// n x n x n points of step 10 from the origin, measured with a smooth
// distortion of position and azimuth.
OwnedData grid(int n)
{
    // z runs fastest, so point (i, j, k) has the index (i * n + j) * n + k. In grid(4), index 5 is
    // the point (0, 10, 10).
    OwnedData data;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                const float x = 10.0f * i, y = 10.0f * j, z = 10.0f * k;
                // The distortion is linear in the true position, so a fit of low order can follow
                // it. X is off by at most 0.3 in grid(4), far less than the step of 10. The second
                // and third angles are measured without error.
                data.add({x, y, z, 0.1f, 0.2f, 0.3f, x + 0.01f * y, y - 0.02f * z, z + 0.3f, 0.1f + 0.001f * x,
                          0.2f, 0.3f});
            }
    return data;
}

// Points at scattered true positions, no two on a common grid.
OwnedData scattered(int n)
{
    OwnedData data;
    for (int i = 0; i < n; ++i) {
        // Wrapping multiples of unrelated steps scatters the points without a random generator, so
        // every run has the same set. The first three are (0, 0, 0), (37.3, 53.9, 12.1) and about
        // (13.6, 40.8, 24.2).
        const float x = std::fmod(37.3f * i, 61.0f), y = std::fmod(53.9f * i, 67.0f), z = std::fmod(71.1f * i, 59.0f);
        data.add({x, y, z, 0, 0, 0, x + 0.5f, y, z, 0.01f, 0, 0});
    }
    return data;
}

enum class Kind {
    itp,
    fit,
    sct
};

struct ModelCase {
    const char *name;
    // Called inside the test, so the data set is built only when its case runs.
    OwnedData (*make)();
    Kind kind;
    // Read for the fit alone; the other kinds pass 0.
    int order;
    std::vector<int> codes;
    // Whether at least one of the expected findings means that the model falls short of correcting
    // the data.
    bool falls_short;
};

void PrintTo(const ModelCase &c, std::ostream *os) { *os << c.name; }

class ModelFindings : public testing::TestWithParam<ModelCase> {};

// Builds the model of the case's kind, runs the check that belongs to it, and compares the codes.
// It then asks for every code whether it falls short and joins the answers with 'or', so one such
// finding is enough.
TEST_P(ModelFindings, NameWhatTheModelDoesNotCorrect)
{
    const ModelCase &c = GetParam();
    OwnedData data = c.make();
    Findings f;
    if (c.kind == Kind::itp) {
        testing_support::OwnedItpModel model;
        // The build must succeed even for sets that yield no grid cell, such as a single point.
        // What the model cannot correct is left for the check to report.
        ASSERT_EQ(itp_initialize(data.get(), &model.m), 1);
        ASSERT_EQ(varnholt_check_itp(data.get(), &model.m, f.list), 1);
    } else if (c.kind == Kind::fit) {
        testing_support::OwnedFitModel model;
        ASSERT_EQ(fit_initialize(data.get(), c.order, &model.m), 1);
        ASSERT_EQ(varnholt_check_fit(data.get(), &model.m, c.order, f.list), 1);
    } else {
#if defined(VARNHOLT_HAS_SCT)
        // This model is a bare handle without an owning wrapper. The check after it is an EXPECT
        // because a failing ASSERT would leave the test before sct_release and leak the model. A
        // single point or a flat set must also give a handle that is not null.
        SctModel *model = sct_initialize(data.get());
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(varnholt_check_sct(data.get(), model, f.list), 1);
        sct_release(model);
#else
        // Leaves the test here, so the expectations below do not run on an empty list.
        GTEST_SKIP() << "built without the scattered-data model";
#endif
    }
    EXPECT_EQ(f.codes(), c.codes) << f.text();
    bool short_of = false;
    for (const int code : f.codes()) short_of = short_of || varnholt_finding_falls_short(code);
    EXPECT_EQ(short_of, c.falls_short) << f.text();
}

// ModelCase holds a pointer to a function without parameters, so each size needs a function of its
// own.
OwnedData grid4() { return grid(4); }
OwnedData grid3() { return grid(3); }
OwnedData scattered40() { return scattered(40); }
OwnedData one_point()
{
    OwnedData data;
    data.add({10, -20, 30, 0, 0, 0, 11, -20, 30, 0, 0, 0});
    return data;
}
// One cell (eight points) and nine lone points on the lattice.
OwnedData cell_and_lone_points()
{
    // grid(2) gives the eight corners of one cell at coordinates 0 and 10. The others lie on the x
    // axis at 30, 50 and so on up to 190, whole multiples of the step but without the neighbours
    // that would complete a cube. Nine of 17 points are thus left without a cell.
    OwnedData data = grid(2);
    for (int i = 0; i < 9; ++i) data.add({30.0f + 20.0f * i, 0, 0, 0, 0, 0, 30.5f + 20.0f * i, 0, 0, 0, 0, 0});
    return data;
}
// True positions jittered by less than the corner tolerance: the smallest
// difference becomes the spacing and every cell is flat.
OwnedData jittered()
{
    OwnedData data = grid(4);
    // Adds 0, 0.004 or 0.008 to the true X in turn. The plane x = 10 splits into 10, 10.004 and
    // 10.008, so the smallest difference in X is near 0.004 instead of 10. The measured values
    // keep their places.
    for (int i = 0; i < data.size(); ++i) data.Xt[i] += 0.004f * static_cast<float>(i % 3);
    return data;
}
// Positions times 2^-10 (exact): the checks judge at the tolerance scale the
// builds use, so a copy in other units has the findings of the original.
OwnedData times_2_to_minus_10(OwnedData data)
{
    // Scales true and measured positions alike and leaves the angles as they are. ldexp lowers
    // only the exponent, so no rounding enters: 10 becomes 0.009765625. The set was passed by
    // value, so the caller's stays unscaled.
    for (int axis = 0; axis < 3; ++axis)
        for (std::vector<float> *column : {&data.true_position(axis), &data.measured_position(axis)})
            for (float &v : *column) v = std::ldexp(v, -10);
    return data;
}
OwnedData small_grid4() { return times_2_to_minus_10(grid(4)); }
OwnedData small_jittered() { return times_2_to_minus_10(jittered()); }
OwnedData grid_with_nan()
{
    OwnedData data = grid(4);
    // One measured X of one point is enough: the fit sums over every entry, so the value reaches
    // its systems.
    data.Xm[5] = std::numeric_limits<float>::quiet_NaN();
    return data;
}
// Ten points spanning space, each measured position given four times more
// within the repeat tolerance.
OwnedData mostly_repeats()
{
    OwnedData source = scattered(10);
    OwnedData data;
    // The outer loop runs over the rounds, so the copies of point i stand at i, i + 10, up to i +
    // 40, and not side by side. The last round is shifted by 0.004 in X. Of the 50 entries, 40
    // repeat an earlier position.
    for (int r = 0; r < 5; ++r)
        for (int i = 0; i < source.size(); ++i)
            data.add({source.Xt[i], source.Yt[i], source.Zt[i], 0, 0, 0, source.Xm[i] + 0.001f * r, source.Ym[i],
                      source.Zm[i], 0.01f, 0, 0});
    return data;
}
OwnedData few_repeats()
{
    OwnedData data = scattered(10);
    // Repeats the first entry's positions exactly, but with a measured azimuth of 0 where the
    // original has 0.01. One entry of eleven is then a repeat, which is reported without counting
    // as a shortfall.
    data.add({data.Xt[0], data.Yt[0], data.Zt[0], 0, 0, 0, data.Xm[0], data.Ym[0], data.Zm[0], 0, 0, 0});
    return data;
}
OwnedData flat()
{
    OwnedData data;
    // Every z is 5, true and measured, so no four points span a volume. X runs from 0 to 11 and Y
    // through 0, 2 and 4, so the set fails for its flatness and not for too few points.
    for (int i = 0; i < 12; ++i) data.add({1.0f * i, 2.0f * (i % 3), 5, 0, 0, 0, 1.0f * i + 0.1f, 2.0f * (i % 3), 5, 0, 0, 0});
    return data;
}

// Each fault stands beside a set without it. grid3 passes at order 2 and fails at order 3: x (x -
// 10) (x - 20) is zero at all its planes 0, 10 and 20, so the cubic term cannot be told from the
// lower ones. The scaled sets must repeat the findings of their originals, which ties the checks
// to relative tolerances. FewRepeatsSct is the one case with a finding that does not fall short.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModelFindings,
    testing::Values(
        ModelCase{"GoodGridItp", grid4, Kind::itp, 0, {}, false},
        ModelCase{"GoodGridFit", grid4, Kind::fit, 3, {}, false},
        ModelCase{"GoodGridSct", grid4, Kind::sct, 0, {}, false},
        ModelCase{"OnePointItp", one_point, Kind::itp, 0, {VARNHOLT_CHECK_NO_CELL}, true},
        ModelCase{"ScatteredItp", scattered40, Kind::itp, 0, {VARNHOLT_CHECK_NO_CELL}, true},
        ModelCase{"JitteredItp", jittered, Kind::itp, 0, {VARNHOLT_CHECK_FLAT_MOST}, true},
        ModelCase{"SmallGridItp", small_grid4, Kind::itp, 0, {}, false},
        ModelCase{"SmallGridFit", small_grid4, Kind::fit, 3, {}, false},
        ModelCase{"SmallGridSct", small_grid4, Kind::sct, 0, {}, false},
        ModelCase{"SmallJitteredItp", small_jittered, Kind::itp, 0, {VARNHOLT_CHECK_FLAT_MOST}, true},
        ModelCase{"LonePointsItp", cell_and_lone_points, Kind::itp, 0, {VARNHOLT_CHECK_CELLS_UNUSED}, true},
        ModelCase{"NotANumberFit", grid_with_nan, Kind::fit, 2, {VARNHOLT_CHECK_UNCORRECTED}, true},
        // Three planes fix no cubic term.
        ModelCase{"OrderAboveGrid", grid3, Kind::fit, 3, {VARNHOLT_CHECK_UNCORRECTED, VARNHOLT_CHECK_ORDER_ABOVE_GRID}, true},
        ModelCase{"OrderOnGrid", grid3, Kind::fit, 2, {}, false},
        ModelCase{"OnePointSct", one_point, Kind::sct, 0, {VARNHOLT_CHECK_SCT_FLAT}, true},
        ModelCase{"FlatSct", flat, Kind::sct, 0, {VARNHOLT_CHECK_SCT_FLAT}, true},
        ModelCase{"MostlyRepeatsSct", mostly_repeats, Kind::sct, 0, {VARNHOLT_CHECK_SCT_REPEATS}, true},
        ModelCase{"FewRepeatsSct", few_repeats, Kind::sct, 0, {VARNHOLT_CHECK_SCT_LEFT_OUT}, false}),
    [](const testing::TestParamInfo<ModelCase> &info) { return std::string(info.param.name); });

// The words of the findings a grid model without cells and a fit without a
// solved component carry.
TEST(ModelFindings, SayWhyInWords)
{
    // Eight of the 17 points form the only cell, and the message must give both sides of that
    // count.
    OwnedData lone = cell_and_lone_points();
    testing_support::OwnedItpModel model;
    ASSERT_EQ(itp_initialize(lone.get(), &model.m), 1);
    Findings f;
    ASSERT_EQ(varnholt_check_itp(lone.get(), &model.m, f.list), 1);
    ASSERT_EQ(f.all().size(), 1u);
    EXPECT_EQ(std::string(f.all()[0].message),
              "9 of 17 calibration points are the corner of no complete grid cell (a cube of eight grid points): "
              "the grid model corrects with the other 8 only");

    OwnedData nan = grid_with_nan();
    testing_support::OwnedFitModel fit;
    ASSERT_EQ(fit_initialize(nan.get(), 2, &fit.m), 1);
    Findings g;
    ASSERT_EQ(varnholt_check_fit(nan.get(), &fit.m, 2, g.list), 1);
    ASSERT_EQ(g.all().size(), 1u);
    // The field is the index that grid_with_nan() spoiled, counted from 0; the message calls the
    // same point entry 6. The list of uncorrected components leaves out the two angles that grid()
    // measures without error.
    EXPECT_EQ(g.all()[0].entry, 5);
    EXPECT_EQ(std::string(g.all()[0].message),
              "FIT order 2 leaves X, Y, Z, AZ uncorrected: the solver judged their systems singular (its rank "
              "tolerance is absolute); entry 6 holds a value that is infinite or not a number, and the fit takes "
              "in every entry");

    // Three coordinates on each axis support order 2 but not 3 or 5. The check takes the orders
    // with their number and must join the two unsupported ones in a single finding.
    const int orders[] = {2, 3, 5};
    OwnedData three = grid(3);
    Findings h;
    ASSERT_EQ(varnholt_check_fit_orders(three.get(), orders, 3, h.list), 1);
    ASSERT_EQ(h.all().size(), 1u);
    // rfind with start 0 can match only at the beginning, so this compares the opening words and
    // leaves the rest of the message free.
    EXPECT_EQ(std::string(h.all()[0].message).rfind("FIT orders 3 and 5 are higher than the grid supports (distinct true coordinates: X 3, Y 3, Z 3)", 0),
              0u)
        << h.text();
}

// The corners of every cell as the plain search finds them: the
// lowest-indexed point with the cell's measured position and offset, on a
// grid of round coordinates (whose float bits differ in few places) with
// every point given twice and some measured alike.
TEST(CellCorners, AreTheLowestIndexedPointsWithTheCellsValues)
{
    OwnedData data = grid(5);
    // Taken before the loop because add() makes the set grow; with data.size() as the bound the
    // loop would never end.
    const int n = data.size();
    for (int i = 0; i < n; ++i)
        data.add({data.Xt[i], data.Yt[i], data.Zt[i], 0.1f, 0.2f, 0.3f, data.Xm[i], data.Ym[i], data.Zm[i], 0.1f, 0.2f,
                  0.3f});
    testing_support::OwnedItpModel model;
    ASSERT_EQ(itp_initialize(data.get(), &model.m), 1);
    // Without a cell the loops below would check nothing and the test would pass idly.
    ASSERT_GT(model.m.cell_count, 0);
    const std::vector<int> corners = varnholt::cell_corner_points(model.m);
    // The result is flat: corner k of cell c stands at 8 * c + k.
    ASSERT_EQ(corners.size(), 8u * model.m.cell_count);
    const ItpModel &m = model.m;
    for (int c = 0; c < m.cell_count; ++c) {
        for (int k = 0; k < 8; ++k) {
            const GridCell &cell = m.cells[c];
            int plain = -1;
            // Stops at the first match, which is the lowest index. Original i and its copy i + 125
            // agree in all six values, so a faster search that returned the copy would fail here.
            for (int i = 0; i < m.count && plain < 0; ++i) {
                const float a[6] = {m.mx[i], m.my[i], m.mz[i], m.dx[i], m.dy[i], m.dz[i]};
                const float b[6] = {cell.mx[k], cell.my[k], cell.mz[k], cell.dx[k], cell.dy[k], cell.dz[k]};
                // Compares the bits and not the numbers: 0 and -0 count as different. If no point
                // matches, plain stays -1 and the comparison below fails unless the library gives
                // -1 too.
                if (std::memcmp(a, b, sizeof a) == 0) plain = i;
            }
            ASSERT_EQ(corners[8 * c + k], plain) << "cell " << c << " corner " << k;
        }
    }
    // The copies are the corner of no cell.
    EXPECT_EQ(varnholt::points_in_no_cell(m), n);
}

TEST(OutsideFindings, CountThePosesOutsideTheMeasuredBox)
{
    // With the distortion, the measured box runs from 0 to 20.2 in X, from -0.4 to 20 in Y and
    // from 0.3 to 20.3 in Z. Of the poses below, the first lies inside, the second is under the
    // lower X bound and the third is far above the upper Z bound.
    OwnedData calibration = grid(3);
    OwnedData poses;
    poses.add_point(5, 5, 5);
    poses.add_point(-1, 5, 5);
    poses.add_point(5, 5, 500);
    Findings f;
    ASSERT_EQ(varnholt_check_outside(calibration.get(), "grid.calib", poses.get(), f.list), 1);
    ASSERT_EQ(f.codes(), std::vector<int>{VARNHOLT_CHECK_OUTSIDE_BOX});
    EXPECT_EQ(std::string(f.all()[0].message),
              "2 of 3 poses lie outside the box of the measured positions of grid.calib, where a polynomial model "
              "extrapolates without limit");
    // The set checked against itself has points on the faces of its own box, so the bounds must
    // count as inside. The name of the calibration may be null.
    Findings none;
    ASSERT_EQ(varnholt_check_outside(calibration.get(), nullptr, calibration.get(), none.list), 1);
    EXPECT_EQ(varnholt_findings_count(none.list), 0u);
}

// Every function refuses NULL where it needs a pointer, and touches nothing.
TEST(Findings, RefuseNull)
{
    // Valid data and models, so that each call below is refused for its one missing pointer and
    // not for another argument.
    OwnedData data = grid(2);
    testing_support::OwnedItpModel itp;
    testing_support::OwnedFitModel fit;
    ASSERT_EQ(itp_initialize(data.get(), &itp.m), 1);
    ASSERT_EQ(fit_initialize(data.get(), 1, &fit.m), 1);
    Findings f;
    EXPECT_EQ(varnholt_check_text(nullptr, 3, nullptr, f.list), 0);
    EXPECT_EQ(varnholt_check_text("3", 1, nullptr, nullptr), 0);
    EXPECT_EQ(varnholt_check_file(nullptr, f.list), 0);
    EXPECT_EQ(varnholt_check_data(nullptr, ANGLES_RADIANS, f.list), 0);
    EXPECT_EQ(varnholt_check_data(data.get(), ANGLES_RADIANS, nullptr), 0);
    EXPECT_EQ(varnholt_check_itp(data.get(), nullptr, f.list), 0);
    EXPECT_EQ(varnholt_check_fit(nullptr, &fit.m, 1, f.list), 0);
    EXPECT_EQ(varnholt_check_fit_orders(data.get(), nullptr, 2, f.list), 0);
    // Called in every build, also where the scattered-data model is not built in.
    EXPECT_EQ(varnholt_check_sct(data.get(), nullptr, f.list), 0);
    EXPECT_EQ(varnholt_check_outside(data.get(), "x", nullptr, f.list), 0);
    // The refused calls left no finding behind. A null list counts as empty.
    EXPECT_EQ(varnholt_findings_count(f.list), 0u);
    EXPECT_EQ(varnholt_findings_count(nullptr), 0u);
    // Filled with 7 so that a write would show: reading index 0 of an empty list, or of no list,
    // must return 0 and leave the caller's struct as it was.
    VarnholtFinding finding{7, 7, 7, 7, nullptr};
    EXPECT_EQ(varnholt_findings_get(f.list, 0, &finding), 0);
    EXPECT_EQ(varnholt_findings_get(nullptr, 0, &finding), 0);
    EXPECT_EQ(finding.code, 7);
    // Must do nothing, as free() does with a null pointer.
    varnholt_findings_release(nullptr);
}

}  // namespace

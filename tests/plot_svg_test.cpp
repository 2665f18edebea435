// The small SVG writer and the axes of the plot: escaping, well-formed
// output whatever the text, arrow heads, and the nice tick computation.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "axes.h"
#include "svg.h"
#include "svg_check.h"

namespace {

// A parse failure is recorded as a non-fatal failure together with the parser's message and the
// whole text, and the root comes back null. Callers that look inside the tree must therefore stop
// with ASSERT_TRUE first.
std::unique_ptr<svg_check::Element> parse(const std::string &text)
{
    svg_check::Parser parser(text);
    auto root = parser.parse();
    EXPECT_TRUE(root) << parser.error_text() << "\n"
                      << text;
    return root;
}

TEST(SvgWriter, EscapesMarkupInTextAndAttributes)
{
    EXPECT_EQ(svg_escape("a<b & \"c\" 'd'>"), "a&lt;b &amp; &quot;c&quot; &apos;d&apos;&gt;");
    // Control characters other than tab and line ends are not allowed in XML.
    EXPECT_EQ(svg_escape(std::string("x\x01y\tz\n", 6)), "xy\tz\n");

    SvgDocument doc(100, 50, "title with <markup> & \"quotes\"");
    doc.begin_group("id<1>", "panel \"a\"");
    doc.text(1, 2, "R&D <calib> \"file\".txt", SvgFont{});
    // XML forbids a double hyphen inside a comment and a hyphen right before its end, so this text
    // has both; the document parses only if the writer alters it.
    doc.comment("a -- b --");
    doc.end_group();
    auto root = parse(doc.finish());
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name, "svg");
    ASSERT_TRUE(root->find_id("id<1>"));
    bool found = false;
    std::vector<const svg_check::Element *> all;
    // The parsed text is compared in its unescaped form, so this is a round trip: what went into
    // text() must come back character for character.
    root->collect(all);
    for (const auto *e : all)
        if (e->name == "text") found = found || e->text == "R&D <calib> \"file\".txt";
    EXPECT_TRUE(found);
}

// Text that is not UTF-8 (a file name in another encoding, a cut sequence)
// would make the page ill-formed: each offending byte becomes U+FFFD, and
// well-formed sequences pass unchanged.
TEST(SvgWriter, ReplacesBytesThatAreNotUtf8)
{
    const std::string fffd = "\xef\xbf\xbd";
    // The literals are split before an "e" because a hex escape takes in every hex digit that
    // follows it. Replacement counts bytes, not sequences: a three-byte surrogate gives three
    // U+FFFD. A bad lead byte must not swallow its successor, so the "<" after \xc3 is still
    // escaped.
    struct Case {
        std::string in, want;
    } cases[] = {
        {"plain.calib", "plain.calib"},
        {"gr\xc3\xb6\xc3\x9f"
         "e \xe2\x86\x92 \xf0\x9f\x93\x88",
         "gr\xc3\xb6\xc3\x9f"
         "e \xe2\x86\x92 \xf0\x9f\x93\x88"},
        {"latin1 gr\xf6\xdf"
         "e",
         "latin1 gr" + fffd + fffd + "e"},
        {"stray \x80 byte", "stray " + fffd + " byte"},
        {"cut \xe2\x86", "cut " + fffd + fffd},
        {"overlong \xc0\xaf", "overlong " + fffd + fffd},
        {"overlong3 \xe0\x80\xaf", "overlong3 " + fffd + fffd + fffd},
        {"surrogate \xed\xa0\x80", "surrogate " + fffd + fffd + fffd},
        {"too large \xf4\x90\x80\x80", "too large " + fffd + fffd + fffd + fffd},
        {"not a character \xef\xbf\xbe", "not a character " + fffd + fffd + fffd},
        {"lead then markup \xc3<", "lead then markup " + fffd + "&lt;"},
    };
    for (const Case &c : cases) EXPECT_EQ(svg_escape(c.in), c.want) << c.in;
}

TEST(SvgWriter, NumbersAreFixedPointWithoutNegativeZero)
{
    EXPECT_EQ(svg_format(1.005, 2), "1.00");  // binary 1.00499...
    // A value that rounds to zero loses its sign, while -0.5 at one decimal keeps it.
    EXPECT_EQ(svg_format(-0.001, 2), "0.00");
    EXPECT_EQ(svg_format(-0.5, 1), "-0.5");
    EXPECT_EQ(svg_format(12.0, 0), "12");
    EXPECT_EQ(svg_format(NAN, 2), "nan");
    EXPECT_EQ(svg_format(1234567.891, 2), "1234567.89");
}

TEST(SvgWriter, GroupsMustBalance)
{
    SvgDocument doc(10, 10, "t");
    EXPECT_THROW(doc.end_group(), std::logic_error);
    doc.begin_group("g", "");
    EXPECT_EQ(doc.open_groups(), 1);
    // The refused finish() must leave the document usable, since the group is then closed and the
    // same document finished.
    EXPECT_THROW(doc.finish(), std::logic_error);
    doc.end_group();
    EXPECT_NO_THROW(parse(doc.finish()));
}

TEST(SvgWriter, EveryMarkerShapeAndArrowIsOneClassedElement)
{
    SvgDocument doc(100, 100, "t");
    const SvgMarker shapes[] = {SvgMarker::dot, SvgMarker::ring, SvgMarker::square, SvgMarker::triangle,
                                SvgMarker::open_triangle, SvgMarker::diamond};
    for (SvgMarker m : shapes) doc.marker(m, 50, 50, 8, "#000000", "m");
    // The length is 50 (a 30-40-50 triangle), well beyond the head's 6, so a shaft remains.
    doc.arrow(0, 0, 30, 40, "#ff0000", 1, 6, "a");  // long: shaft and head
    doc.arrow(0, 0, 2, 0, "#ff0000", 1, 6, "a");    // shorter than its head
    doc.arrow(5, 5, 5, 5, "#ff0000", 1, 6, "a");    // no length: nothing
    auto root = parse(doc.finish());
    ASSERT_TRUE(root);
    EXPECT_EQ(root->count_class({"m"}), 6);
    const auto arrows = root->with_class("a");
    // The arrow without length leaves no element, hence two and not three. The check is fatal
    // because the lines below index both entries.
    ASSERT_EQ(arrows.size(), 2u);
    EXPECT_EQ(arrows[0]->children.size(), 2u);  // line + head
    EXPECT_EQ(arrows[1]->children.size(), 1u);  // head alone
    // The head's tip is the arrow's end point.
    EXPECT_EQ(arrows[0]->children[1]->attribute("points").substr(0, 11), "30.00,40.00");
}

// One range and the axis expected for it. The bounds may be reversed, equal or not finite;
// intervals is a wish, not an exact count.
struct TickCase {
    const char *name;
    double lo, hi;
    int intervals;
    double want_lo, want_hi, want_step;
    int want_decimals;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const TickCase &c, std::ostream *os) { *os << c.name; }

class NiceTicks : public ::testing::TestWithParam<TickCase> {};

TEST_P(NiceTicks, CoverTheRangeWithWholeSteps)
{
    const TickCase &c = GetParam();
    const AxisTicks t = axis_ticks(c.lo, c.hi, c.intervals);
    EXPECT_DOUBLE_EQ(t.step, c.want_step);
    EXPECT_NEAR(t.lo, c.want_lo, 1e-12);
    EXPECT_NEAR(t.hi, c.want_hi, 1e-12);
    EXPECT_EQ(t.decimals, c.want_decimals);
    // Fatal, because front() and back() on an empty vector are undefined.
    ASSERT_GE(t.values.size(), 2u);
    EXPECT_NEAR(t.values.front(), t.lo, 1e-12);
    EXPECT_NEAR(t.values.back(), t.hi, 1e-12);
    // Any ordered comparison with NaN is false, so the covering checks apply to finite bounds
    // alone.
    if (std::isfinite(c.lo) && std::isfinite(c.hi)) {
        EXPECT_LE(t.lo, std::min(c.lo, c.hi));
        EXPECT_GE(t.hi, std::max(c.lo, c.hi));
    }
    for (double v : t.values) EXPECT_NE(axis_label(v, t), "-0");
}

// In three_and_a_bit, 3.3 / 5 = 0.66 gives step 0.5, and the top rises to 3.5: seven intervals
// where five were asked. In signed, 118 / 6 is about 19.7, giving step 20 and bounds -40 and 100.
// A single value 4 is widened to 2..6.
INSTANTIATE_TEST_SUITE_P(
    Ranges, NiceTicks,
    ::testing::Values(TickCase{"unit", 0, 1, 5, 0, 1, 0.2, 1},
                      TickCase{"three_and_a_bit", 0, 3.3, 5, 0, 3.5, 0.5, 1},
                      TickCase{"signed", -37, 81, 6, -40, 100, 20, 0},
                      TickCase{"bound_on_a_step", 0, 80, 4, 0, 80, 20, 0},
                      TickCase{"small", 0, 0.0042, 4, 0, 0.005, 0.001, 3},
                      TickCase{"reversed", 10, -10, 4, -10, 10, 5, 0},
                      TickCase{"all_zero", 0, 0, 5, 0, 1, 0.2, 1},
                      TickCase{"single_value", 4, 4, 4, 2, 6, 1, 0},
                      TickCase{"not_finite", NAN, 1, 5, 0, 1, 0.2, 1}),
    [](const auto &info) { return std::string(info.param.name); });

// The parameterised cases run under Ranges/NiceTicks, so this plain test can share the name.
TEST(NiceTicks, StepIsOneTwoOrFiveTimesAPowerOfTen)
{
    for (double span : {0.013, 0.7, 1.0, 3.0, 9.9, 47.0, 123456.0}) {
        for (int n = 1; n <= 10; ++n) {
            const double step = axis_nice_step(span, n);
            // Divides by the power of ten at or below the step: 0.2 / 0.1 = 2. The 1e-12 keeps a
            // logarithm that lands just under a whole number from being floored one decade too
            // low, which would give a mantissa of 10.
            const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-12));
            EXPECT_TRUE(std::fabs(mantissa - 1) < 1e-9 || std::fabs(mantissa - 2) < 1e-9 ||
                        std::fabs(mantissa - 5) < 1e-9)
                << span << " / " << n << " -> " << step;
            // Never more than about twice the wished number of intervals.
            EXPECT_LE(span / step, 2.0 * n + 1e-9);
        }
    }
}

struct LogTickCase {
    const char *name;
    double lo, hi;
    int decades;
    double want_lo, want_hi;
    std::vector<std::string> labels;
};

void PrintTo(const LogTickCase &c, std::ostream *os) { *os << c.name; }

class LogTicks : public ::testing::TestWithParam<LogTickCase> {};

// Whole decades below, 2, 5 or 10 times a power above; plain-unit labels.
TEST_P(LogTicks, CoverTheRangeWithPlainLabels)
{
    const LogTickCase &c = GetParam();
    const AxisTicks t = axis_log_ticks(c.lo, c.hi, c.decades);
    EXPECT_TRUE(t.log);
    EXPECT_DOUBLE_EQ(t.lo, c.want_lo);
    EXPECT_DOUBLE_EQ(t.hi, c.want_hi);
    std::vector<std::string> labels;
    // Comparing the labels as one list checks the ticks' number, order and formatting together.
    for (double v : t.values) labels.push_back(axis_label(v, t));
    EXPECT_EQ(labels, c.labels);
}

// In two_decades, 0.013 goes down to 0.01 and 2.3 up to 5. In wide_range_powers_only the low end
// is cut to 0.01 to respect the four decades, and the last tick, 10, stays below the upper bound
// 50; unlike linear ticks, these need not end on the bound.
INSTANTIATE_TEST_SUITE_P(
    Ranges, LogTicks,
    ::testing::Values(LogTickCase{"two_decades", 0.013, 2.3, 4, 0.01, 5, {"0.01", "0.02", "0.05", "0.1", "0.2", "0.5", "1", "2", "5"}},
                      LogTickCase{"top_on_a_power", 0.5, 10, 4, 0.1, 10, {"0.1", "0.2", "0.5", "1", "2", "5", "10"}},
                      LogTickCase{"one_decade_at_least", 3, 3, 4, 1, 5, {"1", "2", "5"}},
                      LogTickCase{"wide_range_powers_only", 1e-6, 30, 4, 0.01, 50, {"0.01", "0.1", "1", "10"}},
                      LogTickCase{"nothing_positive_is_one", 0, 0, 4, 1, 2, {"1", "2"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PlotFrames, LogScaleMapsDecadesEvenlyAndZeroToTheEdge)
{
    const PlotFrame f = plot_frame(0, 0, 300, 100, axis_log_ticks(0.01, 10, 4), axis_ticks(0, 1, 1));
    EXPECT_NEAR(f.x(0.1) - f.x(0.01), f.x(10) - f.x(1), 1e-9);
    // Zero and negative values have no logarithm, so they are pinned to the left edge.
    EXPECT_DOUBLE_EQ(f.x(0), f.left);
    EXPECT_DOUBLE_EQ(f.x(-1), f.left);
    EXPECT_NEAR(f.x(10), f.right(), 1e-9);
}

TEST(PlotFrames, EqualAspectGivesOneDataUnitOnePageLength)
{
    // The width alone would allow 600 / 120 = 5 page units per data unit and the height 300 / 30 =
    // 10. A shared scale has to follow the tighter axis, so the frame may be smaller than the box.
    const PlotFrame f = plot_frame_equal(0, 0, 600, 300, -60, 60, 0, 30, 6);
    const double ux = (f.x(10) - f.x(0)), uy = (f.y(0) - f.y(10));
    EXPECT_NEAR(ux, uy, 1e-9);
    EXPECT_LE(f.width, 600 + 1e-9);
    EXPECT_LE(f.height, 300 + 1e-9);
    // With equal scales, an equal step makes the grid cells square.
    EXPECT_DOUBLE_EQ(f.xt.step, f.yt.step);
    // y grows upwards on the page: larger values nearer the top.
    EXPECT_LT(f.y(30), f.y(0));
}

}  // namespace

/*
 * Turns values into colours and text and draws the headings, legends and colour bars of the panels
 * onto an SvgDocument. ramp_colour is the one source of ramp colours, so a mark and the colour bar
 * agree as long as both use the same ramp and the same maximum. The drawing functions keep no
 * state of their own: they append to the document in call order, and the legend and the bar each
 * wrap their output in a group that they close again.
 */
#include "plot_style.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "axes.h"

namespace plot {

namespace {

// Colour stops, evenly spaced from t = 0 to t = 1.
const double kDistortionStops[][3] = {
    {13, 8, 135}, {106, 0, 168}, {177, 42, 144}, {225, 100, 98}, {245, 150, 40}};
// Must have as many rows as kDistortionStops: ramp_colour takes the number of stops from that
// table for both ramps.
const double kResidualStops[][3] = {
    {247, 232, 150}, {250, 170, 70}, {228, 90, 50}, {170, 30, 100}, {60, 10, 90}};

// Height of the row of entries in a legend strip.
constexpr double kLegendRow = 18;

}  // namespace

// Interpolates linearly between the two stops around t. For the residual ramp t = 0.3 gives at =
// 1.2, so i = 1 and f = 0.2: red is 250 + 0.2 * (228 - 250) = 245.6, rounded to 246, and the
// colour is "#f69a42".
std::string ramp_colour(Ramp ramp, double t)
{
    const auto &stops = ramp == Ramp::distortion ? kDistortionStops : kResidualStops;
    if (!(t >= 0)) t = 0;  // also not-a-number
    if (t > 1) t = 1;
    const int n = static_cast<int>(sizeof kDistortionStops / sizeof kDistortionStops[0]) - 1;
    const double at = t * n;
    // At t = 1, at is 4 and stops[i + 1] would lie past the table; held at i = 3, f becomes 1 and
    // yields the last stop exactly.
    const int i = std::min(static_cast<int>(at), n - 1);
    const double f = at - i;
    int c[3];
    for (int k = 0; k < 3; ++k)
        c[k] = static_cast<int>(std::lround(stops[i][k] + f * (stops[i + 1][k] - stops[i][k])));
    // Eight bytes hold "#", six digits and the terminator; two digits per channel suffice because
    // the stops lie within 0 to 255.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", c[0], c[1], c[2]);
    return buffer;
}

SvgFont font(double size, SvgAnchor anchor, bool bold, const char *fill)
{
    SvgFont f;
    f.size = size;
    f.anchor = anchor;
    f.bold = bold;
    f.fill = fill;
    return f;
}

// Shares svg_format with the coordinates, so "-0.000" comes out as "0.000" here too.
std::string fixed(double v, int decimals) { return svg_format(v, decimals); }

double finite_max(const std::vector<float> &values)
{
    double m = 0;
    for (float v : values)
        if (std::isfinite(v) && v > m) m = v;
    return m;
}

// A space goes before a digit when a multiple of three digits remains: in 12345 that is at i = 2,
// with 3 left. The sign is added at the end so that it does not disturb the count.
std::string count_text(long n)
{
    std::string digits = std::to_string(n < 0 ? -n : n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += "\xe2\x80\x89";  // thin space
        out += digits[i];
    }
    return n < 0 ? "-" + out : out;
}

void panel_heading(SvgDocument &svg, double x, double y, int number, const std::string &text,
                   const std::string &note)
{
    svg.text(x, y, std::to_string(number) + "  " + text, font(17, SvgAnchor::start, true));
    if (!note.empty()) svg.text(x, y + 20, note, font(12.5, SvgAnchor::start, false, kMuted));
}

// There is no default case: a kind added to LegendRow without a case here would draw no swatch.
void legend_swatch(SvgDocument &svg, const LegendRow &r, double x, double y)
{
    const char *c = r.colour.c_str();
    switch (r.kind) {
    case LegendRow::dot: svg.marker(SvgMarker::dot, x, y, 6, c); break;
    case LegendRow::triangle: svg.marker(SvgMarker::triangle, x, y, 10, c); break;
    case LegendRow::open_triangle: svg.marker(SvgMarker::open_triangle, x, y, 9, c); break;
    case LegendRow::ring: svg.marker(SvgMarker::ring, x, y, 9, c); break;
    case LegendRow::square: svg.marker(SvgMarker::square, x, y, 8, c); break;
    case LegendRow::rect: svg.rect(x - 10, y - 6, 20, 12, SvgPaint{c, c, 0.8, 0.25}); break;
    case LegendRow::tile: svg.rect(x - 6, y - 6, 12, 12, SvgPaint{nullptr, c}); break;
    case LegendRow::outlined: svg.rect(x - 6, y - 6, 12, 12, SvgPaint{c, "#ffffff", 1.0}); break;
    case LegendRow::arrow: svg.arrow(x - 11, y + 4, x + 11, y - 4, c, 1.4, 6); break;
    case LegendRow::line: svg.line(x - 11, y, x + 11, y, SvgPaint{c, nullptr, 2.2}); break;
    case LegendRow::dashed: svg.line(x - 11, y, x + 11, y, SvgPaint{c, nullptr, 1.8, 1, "4 3"}); break;
    }
}

void legend_strip(SvgDocument &svg, double x, double y, double width,
                  const std::vector<LegendRow> &rows, const std::vector<double> &widths)
{
    svg.begin_group("", "legend");
    svg.rect(x, y, width, kLegendRow + 12, SvgPaint{"#bbbbbb", "#ffffff", 0.8});
    double at = x + 18;
    for (size_t i = 0; i < rows.size(); ++i) {
        legend_swatch(svg, rows[i], at, y + 15);
        svg.text(at + 20, y + 19.5, rows[i].text, font(12.5));
        // An entry without a width advances by 200. The widths are not measured from the text, so
        // a longer text needs a larger number from the caller.
        at += i < widths.size() ? widths[i] : 200;
    }
    svg.end_group();
}

// max must be above 0, since the tick positions divide by it.
void colour_bar(SvgDocument &svg, double x, double y, double width, double max, Ramp ramp,
                const std::string &title, bool clipped)
{
    constexpr int kSteps = 40;
    constexpr double kBarHeight = 12;
    svg.begin_group("", "colour-bar");
    for (int i = 0; i < kSteps; ++i) {
        // Takes the colour at the middle of each step, from 0.0125 to 0.9875.
        const std::string c = ramp_colour(ramp, (i + 0.5) / kSteps);
        // The extra 0.3 makes neighbours overlap, so that no hairline of background shows between
        // them.
        svg.rect(x + width * i / kSteps, y, width / kSteps + 0.3, kBarHeight, SvgPaint{nullptr, c.c_str()});
    }
    svg.rect(x, y, width, kBarHeight, SvgPaint{"#777777", nullptr, 0.6});
    const AxisTicks t = axis_ticks(0, max, 4);
    for (double v : t.values) {
        // The tolerance keeps a top tick that rounding has put just above max; ticks clearly
        // beyond the bar are dropped.
        if (v > max * (1 + 1e-9)) break;
        const double px = x + width * v / max;
        svg.line(px, y + kBarHeight, px, y + kBarHeight + 4, SvgPaint{"#555555", nullptr, 1});
        const bool last = v >= max * (1 - 1e-9);
        svg.text(px, y + kBarHeight + 16, (clipped && last ? "\xe2\x89\xa5 " : "") + axis_label(v, t),
                 font(11, SvgAnchor::middle, false, "#333333"));
    }
    svg.text(x + width / 2, y - 6, title, font(12.5, SvgAnchor::middle));
    svg.end_group();
}

}  // namespace plot

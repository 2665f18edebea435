// What every panel of the plots shares: the page width and margins, the
// colours, the two colour ramps, fonts, number formats, panel headings,
// legends and colour bars.
#pragma once

#include <string>
#include <vector>

#include "svg.h"

namespace plot {

// Page geometry, in user units: the width of every page, the margin around
// it and the gap between two panels side by side.
constexpr double kPageWidth = 1280;
constexpr double kPageMargin = 40;
constexpr double kColumnGap = 20;
// The width of one of two panels side by side.
constexpr double kHalfWidth = (kPageWidth - 2 * kPageMargin - kColumnGap) / 2;

// Measured (before) orange, corrected (after) blue: both keep their contrast
// for the common forms of colour blindness.
inline const char *const kBefore = "#d95f02";
inline const char *const kAfter = "#1f5fa8";
inline const char *const kInk = "#222222";
inline const char *const kMuted = "#666666";
inline const char *const kCell = "#3b75c4";

// A place on the page.
struct Box {
    double left, top, width, height;
    double right() const { return left + width; }
    double bottom() const { return top + height; }
};

// distortion: dark violet for small to orange for large (no light end, which
// would vanish on white). residual: pale yellow for small to dark purple for
// large, so that the poses a model fails on stand out and the good ones
// recede.
enum class Ramp {
    distortion,
    residual
};

// The colour at t in [0, 1] (clamped; not-a-number as 0), "#rrggbb".
std::string ramp_colour(Ramp ramp, double t);

SvgFont font(double size, SvgAnchor anchor = SvgAnchor::start, bool bold = false,
             const char *fill = kInk);

// Fixed-point text with the given decimals.
std::string fixed(double v, int decimals);

// Decimals of the figures written out: three, as the accuracy report and
// 'varnholt compare' print them, so that the texts compare equal.
constexpr int kFigureDecimals = 3;

// The largest finite value, 0 when there is none above 0.
double finite_max(const std::vector<float> &values);

// "12" for a whole count, with thin spaces between thousands: "100 000".
std::string count_text(long n);

// "3  Title" in bold, and a muted note line below it when not empty.
void panel_heading(SvgDocument &svg, double x, double y, int number, const std::string &text,
                   const std::string &note);

// A legend entry: a swatch and its text.
struct LegendRow {
    enum Kind {
        dot,
        triangle,
        open_triangle,
        ring,
        rect,
        tile,
        outlined,
        arrow,
        square,
        line,
        dashed
    } kind;
    std::string colour;
    std::string text;
};

// The swatch of an entry, centred on (x, y).
void legend_swatch(SvgDocument &svg, const LegendRow &row, double x, double y);

// The entries side by side in one card of the given width, each entry
// given its width.
void legend_strip(SvgDocument &svg, double x, double y, double width,
                  const std::vector<LegendRow> &rows, const std::vector<double> &widths);

// A horizontal colour bar from 0 to max with its ticks and a title above.
// With clipped, the top tick reads "≥ max": larger values take its colour.
void colour_bar(SvgDocument &svg, double x, double y, double width, double max, Ramp ramp,
                const std::string &title, bool clipped);

}  // namespace plot

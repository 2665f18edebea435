/*
 * Composes the text at the head of a page: a line naming both data sets, returned for the caller
 * to place, and lines of figures before and after correction, drawn straight into the SVG. The two
 * are independent and share no state.
 */
#include "plot_header.h"

#include <cmath>

#include "plot_style.h"

namespace plot {

namespace {

// Text of 13.5 units takes about 7.5 units a character.
constexpr double kCharacterWidth = 7.5;

std::string base_name(const std::string &path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Gives the change relative to the value before, so 2 to 3 reads +50 %. The negated test also
// catches not-a-number, and without a usable base the text is empty.
std::string percent_change(double before, double after)
{
    if (!(before > 0) || !std::isfinite(after)) return "";
    const double change = (after - before) / before * 100.0;
    return " (" + std::string(change <= 0 ? "\xe2\x88\x92" : "+") + fixed(std::fabs(change), 0) + " %)";
}

}  // namespace

std::string files_line(const std::string &calibration_name, const std::string &test_name,
                       const std::string &calibration_description, const std::string &test_description)
{
    auto describe = [&](const std::string &c, const std::string &t) {
        std::string s = "calibration set";
        if (!c.empty()) s += " " + c;
        s += " (" + calibration_description + "); test set";
        if (!t.empty()) s += " " + t;
        return s + " (" + test_description + ")";
    };
    const std::string full = describe(calibration_name, test_name);
    // The width is an estimate from the byte count, so names with non-ASCII letters count as
    // longer than they look. The shortened line is not measured again.
    if (full.size() * kCharacterWidth <= kPageWidth - 2 * kPageMargin) return full;
    return describe(base_name(calibration_name), base_name(test_name));
}

void figure_line(SvgDocument &svg, double x, double y, const FigureLine &l)
{
    const std::string text = l.what + " " + fixed(l.before, kFigureDecimals) + " \xe2\x86\x92 " +
                             fixed(l.after, kFigureDecimals) + " " + l.unit +
                             percent_change(l.before, l.after);
    svg.text(x, y, text, font(14.5, SvgAnchor::start, true, "#333333"), l.cls);
}

}  // namespace plot

/*
 * Builds an SVG page as text: each drawing call appends finished elements to out_, so the order of
 * calls is the stacking order on the page. The shapes share a few helpers that write the opening
 * of a tag, its numbers and its paint, and the markers are composed of circles, rectangles and
 * polygons. Groups are counted in depth_ and must be balanced before finish, which wraps the
 * collected elements in the XML header, the title and a white background. Text content, classes
 * and ids pass through svg_escape, whereas colours and dash patterns are written as given.
 */
#include "svg.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace {

// text() leaves the attribute out for start, SVG's default, so in practice this names the other
// two.
const char *anchor_name(SvgAnchor anchor)
{
    switch (anchor) {
    case SvgAnchor::middle: return "middle";
    case SvgAnchor::end: return "end";
    case SvgAnchor::start: break;
    }
    return "start";
}

}  // namespace

namespace {

// The length of the well-formed UTF-8 sequence at s[i] that XML allows, or 0.
size_t utf8_sequence(const std::string &s, size_t i)
{
    // Plain char may be signed, in which case bytes from 0x80 up would be negative and fail the
    // range tests below.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t length;
    uint32_t code;
    if (c < 0x80) return 1;
    // 0xc0 and 0xc1 are not accepted as lead bytes, because they could only begin overlong forms.
    if (c >= 0xc2 && c <= 0xdf)
        length = 2, code = c & 0x1fu;
    else if (c >= 0xe0 && c <= 0xef)
        length = 3, code = c & 0x0fu;
    else if (c >= 0xf0 && c <= 0xf4)
        length = 4, code = c & 0x07u;
    else
        return 0;
    // A sequence cut off by the end of the string counts as malformed and is not read past the
    // end.
    if (i + length > s.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xc0u) != 0x80u) return 0;
        // Each continuation byte adds six bits: e2 80 93 goes from 0x2 to 0x80 to 0x2013, the en
        // dash.
        code = (code << 6) | (d & 0x3fu);
    }
    // Indexed by length. e0 80 af decodes to 0x2f, below the 0x800 that three bytes must reach,
    // and is refused.
    const uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10ffff) return 0;  // overlong, too large
    if (code >= 0xd800 && code <= 0xdfff) return 0;            // surrogate
    if (code == 0xfffe || code == 0xffff) return 0;            // not a character
    return length;
}

}  // namespace

// Makes text fit for both element content and quoted attributes. Multi-byte sequences are copied
// whole, malformed bytes are replaced, and markup characters become entities.
std::string svg_escape(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        const size_t length = utf8_sequence(text, i);
        if (length == 0) {
            out += "\xef\xbf\xbd";  // U+FFFD for one byte that starts no sequence
            // Moves on by a single byte, so that a valid character right after a broken one is
            // still recognised.
            ++i;
            continue;
        }
        if (length > 1) {
            out.append(text, i, length);
            i += length;
            continue;
        }
        ++i;
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            // The other control characters are dropped, because XML 1.0 does not allow them even
            // as character references.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
            out += c;
        }
    }
    return out;
}

// Uses std::to_chars because it ignores the locale: the decimal separator is a point everywhere,
// as SVG requires.
std::string svg_format(double value, int decimals)
{
    if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
    // The largest double has 309 digits before the point, so with the two decimals of a coordinate
    // every finite value fits.
    char buffer[400];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) return "nan";  // beyond any coordinate of a page
    std::string s(buffer, r.ptr);
    // A value that rounds to zero from below prints as "-0.00".
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

SvgDocument::SvgDocument(double width, double height, const std::string &title)
    : width_(width), height_(height), title_(title)
{
}

// Two decimals, a hundredth of a user unit, keep the file small; coordinates, sizes and opacities
// all pass through here.
void SvgDocument::number(double value)
{
    out_ += svg_format(value, 2);
}

void SvgDocument::attribute(const char *name, double value)
{
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    number(value);
    out_ += '"';
}

// Leaves the tag open: the caller appends the attributes and must close it.
void SvgDocument::shape_start(const char *element, const std::string &cls)
{
    out_ += '<';
    out_ += element;
    if (!cls.empty()) out_ += " class=\"" + svg_escape(cls) + "\"";
}

// A null stroke or fill is written as "none" and not left out, because SVG fills a shape black
// when the attribute is missing. Opacity is written only below 1, its default.
void SvgDocument::paint_attributes(const SvgPaint &paint)
{
    out_ += " stroke=\"";
    out_ += paint.stroke ? paint.stroke : "none";
    out_ += '"';
    if (paint.stroke) attribute("stroke-width", paint.stroke_width);
    out_ += " fill=\"";
    out_ += paint.fill ? paint.fill : "none";
    out_ += '"';
    if (paint.opacity < 1.0) attribute("opacity", paint.opacity);
    if (paint.dash) out_ += std::string(" stroke-dasharray=\"") + paint.dash + "\"";
}

void SvgDocument::begin_group(const std::string &id, const std::string &cls)
{
    out_ += "<g";
    if (!id.empty()) out_ += " id=\"" + svg_escape(id) + "\"";
    if (!cls.empty()) out_ += " class=\"" + svg_escape(cls) + "\"";
    out_ += ">\n";
    ++depth_;
}

void SvgDocument::end_group()
{
    // Checked before anything is written, so a surplus call leaves the page text as it was.
    if (depth_ == 0) throw std::logic_error("svg: end_group without begin_group");
    out_ += "</g>\n";
    --depth_;
}

void SvgDocument::line(double x1, double y1, double x2, double y2, const SvgPaint &paint,
                       const std::string &cls)
{
    shape_start("line", cls);
    attribute("x1", x1);
    attribute("y1", y1);
    attribute("x2", x2);
    attribute("y2", y2);
    paint_attributes(paint);
    out_ += "/>\n";
}

void SvgDocument::points_attribute(const std::vector<SvgPoint> &points)
{
    out_ += " points=\"";
    for (size_t i = 0; i < points.size(); ++i) {
        if (i) out_ += ' ';
        number(points[i].x);
        out_ += ',';
        number(points[i].y);
    }
    out_ += '"';
}

void SvgDocument::polyline(const std::vector<SvgPoint> &points, const SvgPaint &paint,
                           const std::string &cls)
{
    shape_start("polyline", cls);
    points_attribute(points);
    paint_attributes(paint);
    out_ += " stroke-linejoin=\"round\"/>\n";
}

void SvgDocument::polygon(const std::vector<SvgPoint> &points, const SvgPaint &paint,
                          const std::string &cls)
{
    shape_start("polygon", cls);
    points_attribute(points);
    paint_attributes(paint);
    out_ += "/>\n";
}

void SvgDocument::rect(double x, double y, double width, double height, const SvgPaint &paint,
                       const std::string &cls)
{
    shape_start("rect", cls);
    attribute("x", x);
    attribute("y", y);
    attribute("width", width);
    attribute("height", height);
    paint_attributes(paint);
    out_ += "/>\n";
}

void SvgDocument::circle(double cx, double cy, double r, const SvgPaint &paint,
                         const std::string &cls)
{
    shape_start("circle", cls);
    attribute("cx", cx);
    attribute("cy", cy);
    attribute("r", r);
    paint_attributes(paint);
    out_ += "/>\n";
}

// size is the full width of the shape, except that a triangle's size is its side. Outlined shapes
// reach out further by half their stroke width.
void SvgDocument::marker(SvgMarker shape, double x, double y, double size, const char *colour,
                         const std::string &cls)
{
    const double h = size / 2.0;
    switch (shape) {
    case SvgMarker::dot:
        circle(x, y, h, SvgPaint{nullptr, colour}, cls);
        break;
    case SvgMarker::ring:
        circle(x, y, h, SvgPaint{colour, nullptr, 1.4}, cls);
        break;
    case SvgMarker::square:
        rect(x - h, y - h, size, size, SvgPaint{nullptr, colour}, cls);
        break;
    case SvgMarker::triangle:
    case SvgMarker::open_triangle: {
        // Equilateral, centred on its centroid, pointing up.
        const double r = size / std::sqrt(3.0);
        // With size 9, r is about 5.2: the tip lies 5.2 above the centre and the base 2.6 below
        // it, which gives the height of 7.8 of an equilateral triangle of side 9.
        std::vector<SvgPoint> p = {{x, y - r}, {x + h, y + r / 2}, {x - h, y + r / 2}};
        if (shape == SvgMarker::triangle)
            polygon(p, SvgPaint{"#333333", colour, 0.8}, cls);
        else
            polygon(p, SvgPaint{colour, "#ffffff", 1.3}, cls);
        break;
    }
    case SvgMarker::diamond:
        polygon({{x, y - h}, {x + h, y}, {x, y + h}, {x - h, y}}, SvgPaint{nullptr, colour}, cls);
        break;
    }
}

// Draws a shaft and a filled triangular head whose tip is exactly (x2, y2). From (0, 0) to (10, 0)
// with head 6 the shaft ends at x = 4 and the base corners of the head are (4, 2.7) and (4, -2.7).
void SvgDocument::arrow(double x1, double y1, double x2, double y2, const char *colour,
                        double width, double head, const std::string &cls)
{
    const double dx = x2 - x1, dy = y2 - y1;
    const double length = std::sqrt(dx * dx + dy * dy);
    // An arrow of no length has no direction, and the division below would yield not-a-number;
    // nothing is drawn.
    if (length <= 0.0) return;
    const double ux = dx / length, uy = dy / length;
    // An arrow shorter than its head becomes all head: length 4 with head 6 gives a head of 4,
    // narrowed in proportion, and the shaft is skipped below.
    if (length < head) head = length;
    const double half = head * 0.45;
    const double bx = x2 - ux * head, by = y2 - uy * head;
    // The group is written directly and closed in the last statement, so depth_ is not involved.
    out_ += "<g";
    if (!cls.empty()) out_ += " class=\"" + svg_escape(cls) + "\"";
    out_ += ">";
    if (length > head) {
        out_ += "<line";
        attribute("x1", x1);
        attribute("y1", y1);
        attribute("x2", bx);
        attribute("y2", by);
        out_ += std::string(" stroke=\"") + colour + "\"";
        attribute("stroke-width", width);
        out_ += "/>";
    }
    out_ += "<polygon points=\"";
    number(x2);
    out_ += ',';
    number(y2);
    out_ += ' ';
    // (-uy, ux) is the direction turned by a right angle; the two base corners lie half to either
    // side of (bx, by).
    number(bx - uy * half);
    out_ += ',';
    number(by + ux * half);
    out_ += ' ';
    number(bx + uy * half);
    out_ += ',';
    number(by - ux * half);
    out_ += std::string("\" fill=\"") + colour + "\"/></g>\n";
}

void SvgDocument::text(double x, double y, const std::string &content, const SvgFont &font,
                       const std::string &cls)
{
    shape_start("text", cls);
    attribute("x", x);
    attribute("y", y);
    attribute("font-size", font.size);
    if (font.anchor != SvgAnchor::start)
        out_ += std::string(" text-anchor=\"") + anchor_name(font.anchor) + "\"";
    if (font.bold) out_ += " font-weight=\"bold\"";
    out_ += std::string(" fill=\"") + (font.fill ? font.fill : "#222222") + "\"";
    // The rotation is about the anchor point itself, so the text turns in place and x and y keep
    // their meaning.
    if (font.rotate != 0.0) {
        out_ += " transform=\"rotate(";
        number(font.rotate);
        out_ += ' ';
        number(x);
        out_ += ' ';
        number(y);
        out_ += ")\"";
    }
    out_ += '>';
    out_ += svg_escape(content);
    out_ += "</text>\n";
}

void SvgDocument::comment(const std::string &content)
{
    std::string safe = content;
    // XML forbids "--" inside a comment. Searching again from the start after each replacement
    // also handles longer runs: "---" becomes "- --" and then "- - -".
    for (size_t at; (at = safe.find("--")) != std::string::npos;) safe.replace(at, 2, "- -");
    if (!safe.empty() && safe.back() == '-') safe += ' ';
    out_ += "<!-- " + safe + " -->\n";
}

// The wrapping happens on the first call only, and later calls return the same text. All drawing
// must be done by then, as anything appended afterwards would follow the closing svg tag.
std::string SvgDocument::finish()
{
    if (depth_ != 0) throw std::logic_error("svg: finish with open groups");
    if (!finished_) {
        std::string content;
        // Empties out_ so that attribute, number and rect, which append to it, can write the
        // header; the drawn elements are put back after the background, which therefore lies
        // beneath them.
        content.swap(out_);
        out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\"";
        attribute("width", width_);
        attribute("height", height_);
        out_ += " viewBox=\"0 0 ";
        number(width_);
        out_ += ' ';
        number(height_);
        out_ += "\" font-family=\"DejaVu Sans, Verdana, Arial, Helvetica, sans-serif\">\n";
        out_ += "<title>" + svg_escape(title_) + "</title>\n";
        rect(0, 0, width_, height_, SvgPaint{nullptr, "#ffffff"}, "background");
        out_ += content;
        out_ += "</svg>\n";
        finished_ = true;
    }
    return out_;
}

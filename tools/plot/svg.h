// A small SVG writer: one document built up in memory as text, with groups,
// lines, polylines, polygons, rectangles, circles, point markers, arrows and
// escaped text. The output is a self-contained SVG 1.1 file: no script, no
// external fonts, images or style sheets, so it opens in any browser and
// renders with any SVG renderer.
//
// Coordinates are user units (pixels at 100 %), y growing downwards, written
// with two decimals. Numbers are written by std::to_chars, with the decimal
// point whatever the locale of the calling program.
#pragma once

#include <string>
#include <vector>

struct SvgPoint {
    double x, y;
};

// How a shape is drawn. A null colour means "none"; opacity applies to the
// whole shape; dash is an SVG dash array such as "4 3" or null for solid.
struct SvgPaint {
    const char *stroke = nullptr;
    const char *fill = nullptr;
    double stroke_width = 1.0;
    double opacity = 1.0;
    const char *dash = nullptr;
};

enum class SvgAnchor {
    start,
    middle,
    end
};

struct SvgFont {
    double size = 12.0;
    SvgAnchor anchor = SvgAnchor::start;
    bool bold = false;
    const char *fill = "#222222";
    double rotate = 0.0;  // degrees, about the text's anchor point
};

// Point marker shapes, centred on the point; size is the full width. A
// triangle is filled with the colour and outlined in dark grey, so that a
// light colour still shows on white; an open triangle is white inside.
enum class SvgMarker {
    dot,
    ring,
    square,
    triangle,
    open_triangle,
    diamond
};

class SvgDocument {
public:
    SvgDocument(double width, double height, const std::string &title);

    // Groups nest; every begin_group needs its end_group before finish().
    // An empty id or class is left out.
    void begin_group(const std::string &id, const std::string &cls);
    void end_group();

    void line(double x1, double y1, double x2, double y2, const SvgPaint &paint,
              const std::string &cls = "");
    void polyline(const std::vector<SvgPoint> &points, const SvgPaint &paint,
                  const std::string &cls = "");
    void polygon(const std::vector<SvgPoint> &points, const SvgPaint &paint,
                 const std::string &cls = "");
    void rect(double x, double y, double width, double height, const SvgPaint &paint,
              const std::string &cls = "");
    void circle(double cx, double cy, double r, const SvgPaint &paint,
                const std::string &cls = "");
    void marker(SvgMarker shape, double x, double y, double size, const char *colour,
                const std::string &cls = "");

    // A straight arrow from (x1, y1) to (x2, y2) with a filled head of the
    // given length at the end; an arrow shorter than its head is drawn as a
    // head alone, scaled down, so that its direction still shows.
    void arrow(double x1, double y1, double x2, double y2, const char *colour,
               double width, double head, const std::string &cls = "");

    // Text, escaped for XML. Lines are not wrapped.
    void text(double x, double y, const std::string &content, const SvgFont &font,
              const std::string &cls = "");

    // A comment, for readers of the file; "--" is replaced so that the
    // comment stays well-formed.
    void comment(const std::string &content);

    // The page height, when it is known only once the content is laid out.
    void set_height(double height) { height_ = height; }

    // Closes the document (all groups must be closed) and gives its text.
    std::string finish();

    int open_groups() const { return depth_; }

private:
    void shape_start(const char *element, const std::string &cls);
    void paint_attributes(const SvgPaint &paint);
    void number(double value);
    void points_attribute(const std::vector<SvgPoint> &points);
    void attribute(const char *name, double value);

    double width_, height_;
    std::string title_;
    std::string out_;  // the content after the background
    int depth_ = 0;
    bool finished_ = false;
};

// &, <, >, " and ' as entities; control characters other than tab, newline
// and carriage return (not allowed in XML 1.0) are dropped. Bytes that are
// not well-formed UTF-8 (a stray continuation byte, a truncated or overlong
// sequence, a surrogate, a code above U+10FFFF), and the non-characters
// U+FFFE and U+FFFF, are each replaced by U+FFFD, so that any file name gives
// a well-formed page.
std::string svg_escape(const std::string &text);

// Fixed-point text with the given number of decimals, "-0.00" written "0.00".
std::string svg_format(double value, int decimals);

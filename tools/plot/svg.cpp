#include "svg.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace {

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

std::string svg_escape(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
            out += c;
        }
    }
    return out;
}

std::string svg_format(double value, int decimals)
{
    if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string s = buffer;
    // A value that rounds to zero from below prints as "-0.00".
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

SvgDocument::SvgDocument(double width, double height, const std::string &title)
{
    out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\"";
    attribute("width", width);
    attribute("height", height);
    out_ += " viewBox=\"0 0 ";
    number(width);
    out_ += ' ';
    number(height);
    out_ += "\" font-family=\"DejaVu Sans, Verdana, Arial, Helvetica, sans-serif\">\n";
    out_ += "<title>" + svg_escape(title) + "</title>\n";
    rect(0, 0, width, height, SvgPaint{nullptr, "#ffffff"}, "background");
}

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

void SvgDocument::shape_start(const char *element, const std::string &cls)
{
    out_ += '<';
    out_ += element;
    if (!cls.empty()) out_ += " class=\"" + svg_escape(cls) + "\"";
}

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

void SvgDocument::polyline(const std::vector<SvgPoint> &points, const SvgPaint &paint,
                           const std::string &cls)
{
    shape_start("polyline", cls);
    out_ += " points=\"";
    for (size_t i = 0; i < points.size(); ++i) {
        if (i) out_ += ' ';
        number(points[i].x);
        out_ += ',';
        number(points[i].y);
    }
    out_ += '"';
    paint_attributes(paint);
    out_ += " stroke-linejoin=\"round\"/>\n";
}

void SvgDocument::polygon(const std::vector<SvgPoint> &points, const SvgPaint &paint,
                          const std::string &cls)
{
    shape_start("polygon", cls);
    out_ += " points=\"";
    for (size_t i = 0; i < points.size(); ++i) {
        if (i) out_ += ' ';
        number(points[i].x);
        out_ += ',';
        number(points[i].y);
    }
    out_ += '"';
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
        std::vector<SvgPoint> p = {{x, y - r}, {x + h, y + r / 2}, {x - h, y + r / 2}};
        if (shape == SvgMarker::triangle)
            polygon(p, SvgPaint{nullptr, colour}, cls);
        else
            polygon(p, SvgPaint{colour, "#ffffff", 1.3}, cls);
        break;
    }
    case SvgMarker::diamond:
        polygon({{x, y - h}, {x + h, y}, {x, y + h}, {x - h, y}}, SvgPaint{nullptr, colour}, cls);
        break;
    case SvgMarker::cross: {
        shape_start("path", cls);
        out_ += " d=\"M";
        number(x - h); out_ += ','; number(y - h);
        out_ += " L"; number(x + h); out_ += ','; number(y + h);
        out_ += " M"; number(x - h); out_ += ','; number(y + h);
        out_ += " L"; number(x + h); out_ += ','; number(y - h);
        out_ += '"';
        paint_attributes(SvgPaint{colour, nullptr, 1.5});
        out_ += "/>\n";
        break;
    }
    }
}

void SvgDocument::arrow(double x1, double y1, double x2, double y2, const char *colour,
                        double width, double head, const std::string &cls)
{
    const double dx = x2 - x1, dy = y2 - y1;
    const double length = std::sqrt(dx * dx + dy * dy);
    if (length <= 0.0) return;
    const double ux = dx / length, uy = dy / length;
    if (length < head) head = length;
    const double half = head * 0.45;
    const double bx = x2 - ux * head, by = y2 - uy * head;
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
    number(x2); out_ += ','; number(y2); out_ += ' ';
    number(bx - uy * half); out_ += ','; number(by + ux * half); out_ += ' ';
    number(bx + uy * half); out_ += ','; number(by - ux * half);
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
    for (size_t at; (at = safe.find("--")) != std::string::npos;) safe.replace(at, 2, "- -");
    if (!safe.empty() && safe.back() == '-') safe += ' ';
    out_ += "<!-- " + safe + " -->\n";
}

std::string SvgDocument::finish()
{
    if (depth_ != 0) throw std::logic_error("svg: finish with open groups");
    if (!finished_) {
        out_ += "</svg>\n";
        finished_ = true;
    }
    return out_;
}

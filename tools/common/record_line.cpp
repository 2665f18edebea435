#include "record_line.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "tool_failure.h"

namespace tool {
namespace {

bool is_blank(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool starts_number(const char *p)
{
    return std::isdigit(static_cast<unsigned char>(*p)) || *p == '+' || *p == '-' || *p == '.';
}

}  // namespace

LineReader::LineReader(std::FILE *in, std::string name, std::size_t limit)
    : in_(in), name_(std::move(name)), limit_(limit)
{
}

void LineReader::check_read() const
{
    if (std::ferror(in_))
        throw Failure(name_ + ": cannot read: " + std::strerror(errno));
}

LineReader::Result LineReader::read(std::string &line)
{
    line.clear();
    int c;
    bool any = false;
    while ((c = std::getc(in_)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        if (line.size() == limit_) {
            std::ungetc(c, in_);
            ++number_;
            return kTooLong;
        }
        line.push_back(static_cast<char>(c));
    }
    check_read();
    if (!any)
        return kEnd;
    ++number_;
    return kLine;
}

void LineReader::pass_rest(std::FILE *out)
{
    int c;
    while ((c = std::getc(in_)) != EOF && c != '\n')
        if (out)
            std::putc(c, out);
    check_read();
}

bool parse_record_line(const std::string &line, float values[6], std::size_t &rest)
{
    const char *start = line.c_str();
    const char *p = start;
    for (int i = 0; i < 6; ++i) {
        while (is_blank(*p))
            ++p;
        if (!starts_number(p))
            return false;
        char *end = nullptr;
        const float value = std::strtof(p, &end);
        if (end == p || (*end != '\0' && !is_blank(*end)))
            return false;
        values[i] = value;
        p = end;
    }
    rest = static_cast<std::size_t>(p - start);
    return true;
}

bool is_pass_through_line(const std::string &line)
{
    const char *p = line.c_str();
    while (is_blank(*p))
        ++p;
    return *p == '\0' || *p == '#';
}

}  // namespace tool

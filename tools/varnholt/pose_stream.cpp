#include "pose_stream.h"

#include <cctype>
#include <cstdlib>

namespace tool {
namespace {

bool is_blank(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Words such as "inf" or "nan" do not start a number.
bool starts_number(const char *p)
{
    return std::isdigit(static_cast<unsigned char>(*p)) || *p == '+' || *p == '-' || *p == '.';
}

}  // namespace

bool parse_pose_line(const std::string &line, float values[6], std::size_t &rest)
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
    for (char c : line) {
        if (c == '\0')
            break;  // the host reads a line as a C string
        if (c == '#')
            return true;
        if (!is_blank(c))
            return false;
    }
    return true;
}

}  // namespace tool

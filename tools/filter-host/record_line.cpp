#include "record_line.h"

#include <cctype>
#include <cstdlib>

namespace {

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// A number starts with a digit, a sign or a decimal point; this keeps words
// such as "inf" or "nan" from counting as numbers.
bool starts_number(const char *p)
{
    return std::isdigit(static_cast<unsigned char>(*p)) || *p == '+' || *p == '-' || *p == '.';
}

}  // namespace

bool read_line(std::FILE *in, std::string &line)
{
    line.clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(in)) != EOF) {
        any = true;
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
    }
    return any;
}

bool parse_record_line(const char *line, float values[6], std::size_t *rest)
{
    const char *p = line;
    for (int i = 0; i < 6; ++i) {
        while (is_blank(*p)) ++p;
        if (!starts_number(p)) return false;
        char *end = nullptr;
        const float value = std::strtof(p, &end);
        if (end == p || (*end != '\0' && !is_blank(*end))) return false;
        values[i] = value;
        p = end;
    }
    *rest = static_cast<std::size_t>(p - line);
    return true;
}

bool is_pass_through_line(const char *line)
{
    const char *p = line;
    while (is_blank(*p)) ++p;
    return *p == '\0' || *p == '#';
}

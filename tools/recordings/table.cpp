/*
 * Turns a text table into rows of text cells and reads a single cell as a number on request.
 * read_table takes lines one by one, skips the blank and pass-through ones, and lets the first
 * line that remains settle the delimiter, when it is automatic, and whether there is a header. The
 * header test rests on read_cell, so a header is told from data by the same rule that callers get
 * for their values. Rows and line numbers are appended together, so an index into one fits the
 * other.
 */
#include "table.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "record_line.h"
#include "text_file.h"
#include "tool_failure.h"

namespace recordings {
namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

std::string trimmed(const std::string &text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && is_blank(text[begin]))
        ++begin;
    while (end > begin && is_blank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// Splits one line. Delimited cells may be quoted ("a, b" is one cell; ""
// inside quotes is a quote).
std::vector<std::string> split(const std::string &line, Delimiter d)
{
    std::vector<std::string> cells;
    if (d == Delimiter::space) {
        size_t at = 0;
        while (at < line.size()) {
            while (at < line.size() && is_blank(line[at]))
                ++at;
            if (at == line.size())
                break;
            size_t end = at;
            while (end < line.size() && !is_blank(line[end]))
                ++end;
            cells.push_back(line.substr(at, end - at));
            at = end;
        }
        return cells;
    }
    const char separator = d == Delimiter::comma ? ',' : d == Delimiter::tab ? '\t'
                                                                             : ';';
    std::string cell;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // The doubled quote has to be tested before the closing one: "a""b" then gives a"b
            // instead of ending the quoted part after a.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"')
                quoted = false;
            else
                cell += c;
        } else if (c == '"' && trimmed(cell).empty()) {
            // A quote opens a quoted cell only when nothing but blanks came before it, and those
            // are dropped here; in 5" it is an ordinary character.
            cell.clear();
            quoted = true;
        } else if (c == separator) {
            cells.push_back(trimmed(cell));
            cell.clear();
        } else
            cell += c;
    }
    // No separator follows the last cell, so it is added here: 1,2, gives three cells, the last
    // one empty.
    cells.push_back(trimmed(cell));
    return cells;
}

Delimiter guess(const std::string &line)
{
    // A tab counts only in a line without commas and semicolons. A space left between the ends
    // then decides for white space, so "a", a tab and "b c" become three cells, not two.
    if (line.find('\t') != std::string::npos && line.find(',') == std::string::npos &&
        line.find(';') == std::string::npos) {
        // A tab between cells; a line of blanks and tabs mixed is white space.
        return trimmed(line).find(' ') == std::string::npos ? Delimiter::tab : Delimiter::space;
    }
    if (line.find(',') != std::string::npos)
        return Delimiter::comma;
    if (line.find(';') != std::string::npos)
        return Delimiter::semicolon;
    return Delimiter::space;
}

bool is_header(const std::vector<std::string> &cells)
{
    // One cell that is neither a number nor blank is enough: 1,nan,,2 is data, while 1,x is a
    // header, and so is a line holding 1e999.
    for (const std::string &cell : cells) {
        double value;
        if (read_cell(cell, value) == CellKind::other)
            return true;
    }
    return false;
}

}  // namespace

Delimiter parse_delimiter(const std::string &name)
{
    if (name == "auto")
        return Delimiter::automatic;
    if (name == "comma")
        return Delimiter::comma;
    if (name == "tab")
        return Delimiter::tab;
    if (name == "semicolon")
        return Delimiter::semicolon;
    if (name == "space")
        return Delimiter::space;
    throw std::invalid_argument("unknown delimiter '" + name + "'");
}

CellKind read_cell(const std::string &cell, double &value)
{
    // A blank cell leaves value untouched and a refused one may have overwritten it, so value
    // means something only when the result is CellKind::number.
    const std::string text = trimmed(cell);
    if (text.empty())
        return CellKind::blank;
    std::string lower;
    for (char c : text)
        lower += (char)(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower == "nan" || lower == "+nan" || lower == "-nan")
        return CellKind::blank;
    const char first = text[0];
    // strtod also accepts words such as inf, which this test turns away; -inf gets past it and is
    // caught by isfinite below.
    if (!((first >= '0' && first <= '9') || first == '-' || first == '+' || first == '.'))
        return CellKind::other;
    // strtod sets errno on a range error but does not clear it, so an old ERANGE could be taken
    // for this cell's.
    errno = 0;
    char *end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The whole text must be used up, so 1.5mm is refused. ERANGE can also report underflow; the
    // size test lets such a tiny result, as from 1e-400, pass as a number.
    if (end != text.c_str() + text.size() || !std::isfinite(value) ||
        (errno == ERANGE && std::fabs(value) > 1))
        return CellKind::other;
    return CellKind::number;
}

Table read_table(const std::string &path, Delimiter delimiter,
                 const std::vector<std::string> &names)
{
    tool::InputText input(path);
    tool::LineReader reader(input.stream(), input.name());
    Table table;
    table.name = input.name();
    table.columns = names;
    std::string line;
    bool first = true;
    for (;;) {
        const tool::LineReader::Result result = reader.read(line);
        if (result == tool::LineReader::kEnd)
            break;
        if (result == tool::LineReader::kTooLong)
            throw tool::Failure(table.name + ":" + std::to_string(reader.number()) +
                                ": a line longer than 1 MiB");
        if (tool::is_pass_through_line(line) || trimmed(line).empty())
            continue;
        // Guessed once: the parameter itself is replaced, so later lines are split the same way
        // even if they would suggest another delimiter.
        if (delimiter == Delimiter::automatic)
            delimiter = guess(line);
        std::vector<std::string> cells = split(line, delimiter);
        if (first) {
            first = false;
            if (is_header(cells)) {
                table.had_header = true;
                if (names.empty())
                    table.columns = cells;
                else if (cells.size() != names.size())
                    throw tool::Failure(table.name + ":" + std::to_string(reader.number()) +
                                        ": the header names " + std::to_string(cells.size()) +
                                        " columns, --columns " + std::to_string(names.size()));
                continue;
            }
            if (names.empty())
                throw tool::Failure(table.name + ":" + std::to_string(reader.number()) +
                                    ": no header line naming the columns: name them with "
                                    "--columns (one name per column, '-' for a column to "
                                    "leave out)");
        }
        if (cells.size() != table.columns.size())
            throw tool::Failure(table.name + ":" + std::to_string(reader.number()) + ": " +
                                std::to_string(cells.size()) + " cells where the table has " +
                                std::to_string(table.columns.size()) + " columns");
        table.rows.push_back(std::move(cells));
        table.lines.push_back(reader.number());
    }
    // Still set when no line got past the skipping; a table with only a header passes and has no
    // rows.
    if (first)
        throw tool::Failure(table.name + ": no data: the table is empty");
    return table;
}

}  // namespace recordings

// A table of recorded values as instruments export them: comma-, tab- or
// semicolon-separated, or columns separated by white space; with a header
// line of column names or without one. Lines that are blank or start with
// '#' are skipped. Cells are kept as text and read as numbers only where a
// column is used, so a column of words that nobody asks for does no harm.
#pragma once

#include <string>
#include <vector>

namespace recordings {

enum class Delimiter {
    automatic,  // a tab, else a comma, else a semicolon in the first line; else white space
    comma,
    tab,
    semicolon,
    space  // runs of blanks and tabs
};

// "auto", "comma", "tab", "semicolon", "space"; throws std::invalid_argument.
Delimiter parse_delimiter(const std::string &name);

struct Table {
    std::string name;                            // the file's name in messages
    std::vector<std::string> columns;            // a name per column (header or --columns)
    bool had_header = false;                     // the first line named the columns
    std::vector<std::vector<std::string>> rows;  // cells as written (quotes removed)
    std::vector<long> lines;                     // the line each row was read from
};

// Reads path ("-": standard input). names, when not empty, name the columns
// in order (a header line, if there is one, is then passed over); otherwise
// the file must start with a header line: a first line with a cell that is
// neither a number nor blank. Throws tool::Failure naming the file and line
// for a row whose cell count differs from the column count, and for a
// header-less file without names.
Table read_table(const std::string &path, Delimiter delimiter,
                 const std::vector<std::string> &names);

enum class CellKind {
    number,
    blank,  // empty, or "nan" in any case: a value the instrument did not have
    other
};

// Reads a cell as a number (surrounding blanks allowed, the decimal point
// whatever the locale). A number beyond the double range is "other".
CellKind read_cell(const std::string &cell, double &value);

}  // namespace recordings

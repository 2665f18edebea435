// Reading input lines and the six leading numbers of one.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Reads one line of in into line, without its '\n' (any '\r' before it
// stays). A last line without '\n' counts. False at the end of the input.
bool read_line(std::FILE *in, std::string &line);

// Parses "x y z az el rl" at the start of line (leading blanks allowed, each
// number ending at a blank or at the end of the line). On success stores the
// six values, rounded to float, and the offset where the rest of the line
// begins, and returns true.
bool parse_record_line(const char *line, float values[6], std::size_t *rest);

// True for a line that holds only blanks, or whose first non-blank is '#'.
bool is_pass_through_line(const char *line);

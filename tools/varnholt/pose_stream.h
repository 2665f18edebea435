// Lines of measured poses, as the tracking host's records are written: six
// numbers x y z az el rl, then whatever else the line holds.
#pragma once

#include <cstddef>
#include <string>

namespace tool {

// Parses the six leading numbers (blanks before each; each number starts with
// a digit, sign or point and ends at a blank or the end of the line). On
// success stores them rounded to float and the offset of the rest of the line.
bool parse_pose_line(const std::string &line, float values[6], std::size_t &rest);

// A line of blanks only, or whose first non-blank is '#': passed through.
bool is_pass_through_line(const std::string &line);

}  // namespace tool

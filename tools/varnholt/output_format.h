// --format text|json|csv of the commands that print figures. Text is the
// default and the layout for people; JSON carries every figure of the text
// and the warnings; CSV is one table with a header line.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace tool {

class Warnings;

enum class Format {
    text,
    json,
    csv
};

CLI::Option *add_format_option(CLI::App &app, Format &format);

// A CSV field: quoted (with doubled quotes) when it holds a comma, a quote
// or a line end.
std::string csv_field(const std::string &text);

// A float as CSV and JSON number text: %.9g, enough to give back the float.
std::string float_text(double value);

// JSON text of value (indented by indent blanks a level; -1: one line). Bytes
// of a string that are not UTF-8, such as those of a file name, are each
// written as U+FFFD, as the plots write them.
std::string json_text(const nlohmann::ordered_json &value, int indent = -1);

// The warnings that are the library's findings, as the JSON outputs carry
// them beside "warnings": an array of {"file", "line", "entry", "code",
// "severity", "message"}, code the VARNHOLT_CHECK_... number (stable; see
// calib/varnholt.h), severity "note", "warning" or "error", line and entry
// (from 1) null where the finding names none.
nlohmann::ordered_json findings_json(const Warnings &warnings);

}  // namespace tool

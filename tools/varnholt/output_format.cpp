/*
 * Turns results into the text of the three output formats: the --format option picks one, and the
 * helpers write single CSV fields, numbers and JSON. findings_json builds a JSON value that the
 * caller can place in a larger document and turn into text with json_text. Nothing here prints or
 * keeps state.
 */
#include "output_format.h"

#include <CLI/CLI.hpp>

#include <cstdio>

#include "warning_list.h"

namespace tool {

CLI::Option *add_format_option(CLI::App &app, Format &format)
{
    // The validator first turns any spelling into the lower-case name, so
    // the help and the errors show the words alone.
    return app
        .add_option_function<std::string>(
            "--format",
            [&format](const std::string &name) {
                // Text can stand as the last case because the check lets no fourth word through.
                // Without the option this does not run, and format keeps the caller's value.
                format = name == "json" ? Format::json : name == "csv" ? Format::csv
                                                                       : Format::text;
            },
            "output format: text (default), json or csv")
        ->transform(CLI::IsMember({"text", "json", "csv"}, CLI::ignore_case))
        ->type_name("FORMAT")
        ->default_str("text");
}

std::string csv_field(const std::string &text)
{
    // Plain fields go out as they are. A field such as a"b,c becomes "a""b,c", since a reader
    // takes a single quote inside as the end of the field.
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string float_text(double value)
{
    // The longest number, such as -1.23456789e-308, takes 16 characters, so 40 leave ample room.
    // The float nearest 0.1 comes out as 0.100000001.
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

std::string json_text(const nlohmann::ordered_json &value, int indent)
{
    // The false leaves UTF-8 text unescaped. The replace handler matters because the default one
    // throws on bytes that are not UTF-8.
    return value.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

nlohmann::ordered_json findings_json(const Warnings &warnings)
{
    static const char *const kSeverities[] = {"note", "warning", "error"};
    nlohmann::ordered_json found = nlohmann::ordered_json::array();
    // Entries count from 0 inside and from 1 in the output: 0 is written as 1, and -1 as null.
    // Severities 1 to 3 pick the words above; any other number is written as "warning".
    for (const Warnings::Finding &w : warnings.findings())
        found.push_back({{"file", w.file},
                         {"line", w.line > 0 ? nlohmann::ordered_json(w.line) : nlohmann::ordered_json()},
                         {"entry", w.entry >= 0 ? nlohmann::ordered_json(w.entry + 1) : nlohmann::ordered_json()},
                         {"code", w.code},
                         {"severity", w.severity >= 1 && w.severity <= 3 ? kSeverities[w.severity - 1] : "warning"},
                         {"message", w.message}});
    return found;
}

}  // namespace tool

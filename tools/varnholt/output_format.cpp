#include "output_format.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <map>

namespace tool {

CLI::Option *add_format_option(CLI::App &app, Format &format)
{
    static const std::map<std::string, Format> names{
        {"text", Format::text}, {"json", Format::json}, {"csv", Format::csv}};
    return app.add_option("--format", format, "output format: text (default), json or csv")
        ->transform(CLI::CheckedTransformer(names, CLI::ignore_case))
        ->type_name("FORMAT")
        ->default_str("text");
}

std::string csv_field(const std::string &text)
{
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
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

std::string json_text(const nlohmann::ordered_json &value, int indent)
{
    return value.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tool

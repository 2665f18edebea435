/*
 * Each function hooks one command-line option to a variable of the caller, with its check and help
 * text, and returns the CLI::Option for further settings. CLI11 writes to the variable while it
 * parses, so the variable must outlive the parse, and an option left out leaves it as it was.
 * Words are checked against a list before they are turned into codes, which is why frame_code and
 * the units callback test for one word and take the other as the rest.
 */
#include "options.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "varnholt.h"

namespace tool {

CLI::Option *add_resolution_option(CLI::App &app, double &resolution)
{
    return app
        .add_option("--resolution", resolution,
                    "merge the calibration points of each cube of side H into one (0: keep every point; "
                    "default: chosen from the data, which thins only points far denser than their spread)")
        ->check(CLI::NonNegativeNumber)
        ->type_name("H");
}

CLI::Option *add_frame_option(CLI::App &app, std::string &frame, const char *auto_help)
{
    std::string help = "the frame the orientation error lives in: sensor (the default; the model turns the "
                       "sensor in its own frame) or world (the tracker's frame at the sensor's position, as a "
                       "distorted field turns it)";
    // Matching is by exact case here, unlike the units: "World" is refused.
    std::vector<std::string> names{"sensor", "world"};
    // The extra help and the extra word go in together, so the help never offers a word that the
    // check refuses.
    if (auto_help) {
        help += std::string("; ") + auto_help;
        names.push_back("auto");
    }
    return app.add_option("--orientation-frame", frame, help)->check(CLI::IsMember(names))->type_name("FRAME");
}

// Everything but "world" gives the sensor code, "auto" included, so a command that offers "auto"
// has to deal with it before it calls this.
int frame_code(const std::string &frame) { return frame == "world" ? VARNHOLT_FRAME_WORLD : VARNHOLT_FRAME_SENSOR; }

CLI::Option *add_units_option(CLI::App &app, int &units, const std::string &what,
                              int default_units, const std::string &name)
{
    // The validator first turns any spelling into the lower-case name.
    CLI::Option *option =
        app.add_option_function<std::string>(
               name,
               [&units](const std::string &name) {
                   // Runs only when the option is given. The transform below has already made
                   // "Degrees" into "degrees"; without it that spelling would end up as radians.
                   units = name == "degrees" ? ANGLES_DEGREES : ANGLES_RADIANS;
               },
               "angle units of " + what + ": degrees or radians (either case)")
            ->transform(CLI::IsMember({"degrees", "radians"}, CLI::ignore_case))
            ->type_name("UNITS");
    if (default_units == 0) {
        if (name == "--units")
            option->required();
    } else {
        // The default is stored at once, before any parsing, and replaces what the caller had in
        // units. The default_str call only sets what the help shows.
        units = default_units;
        option->default_str(units_name(default_units));
    }
    return option;
}

// Any value other than ANGLES_DEGREES, 0 included, gives "radians".
const char *units_name(int units)
{
    return units == ANGLES_DEGREES ? "degrees" : "radians";
}

CLI::Option *add_weights_option(CLI::App &app, int &weights)
{
    return app
        .add_option("--weights", weights,
                    "corner weighting: 1 linear, 2 quadratic, 3 logarithmic")
        ->required()
        ->check(CLI::Range(1, 3))
        ->type_name("N");
}

// The same low goes into the help and the check, so the two agree; both ends of the range are
// accepted.
CLI::Option *add_order_option(CLI::App &app, int &order, int low)
{
    return app
        .add_option("--order", order,
                    "polynomial order (total degree), " + std::to_string(low) + " to 7")
        ->required()
        ->check(CLI::Range(low, 7))
        ->type_name("N");
}

}  // namespace tool

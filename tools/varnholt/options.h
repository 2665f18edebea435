// Options shared by several commands: angle units, weights type, order.
#pragma once

#include <string>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace tool {

// Adds "--units degrees|radians" (either case), stored as ANGLES_DEGREES or
// ANGLES_RADIANS. Required when neither a default is given nor the option
// renamed (an option of another name is optional and leaves units alone).
CLI::Option *add_units_option(CLI::App &app, int &units, const std::string &what,
                              int default_units = 0, const std::string &name = "--units");

// "degrees" or "radians".
const char *units_name(int units);

// Adds the required "--weights 1|2|3" of a grid model.
CLI::Option *add_weights_option(CLI::App &app, int &weights);

// Adds the required "--order N" of a polynomial model, N in [low, 7].
CLI::Option *add_order_option(CLI::App &app, int &order, int low);

// Adds "--resolution H" of a scattered-data model: the side of the cubes
// whose calibration points are merged, a finite number >= 0 (0: none);
// without it the library's default (sct_initialize).
CLI::Option *add_resolution_option(CLI::App &app, double &resolution);

// Adds "--orientation-frame sensor|world": the frame the model's orientation
// correction lives in (VarnholtModelSpec). Left out, frame is "" (a build's
// is then the sensor frame, a model file's its own). With auto_help it also
// takes "auto" (compare: the folds choose), so described.
CLI::Option *add_frame_option(CLI::App &app, std::string &frame, const char *auto_help = nullptr);
// VARNHOLT_FRAME_SENSOR for "" or "sensor", VARNHOLT_FRAME_WORLD for "world".
int frame_code(const std::string &frame);

}  // namespace tool

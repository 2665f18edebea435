// Units of recorded tables: lengths (m, cm, mm, in), angles (degrees,
// radians) and times (s, ms, us, ns).
#pragma once

#include <string>

namespace recordings {

// Micrometres per unit, whole numbers so that the ratio of two units is
// exact where it can be; throws std::invalid_argument for another name.
double micrometres_per(const std::string &length_unit);
// Radians per unit ("degrees", "deg", "radians", "rad", either case).
double radians_per(const std::string &angle_unit);
// Seconds per unit.
double seconds_per(const std::string &time_unit);

}  // namespace recordings

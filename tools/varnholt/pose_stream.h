// The angles of measured poses, as the tracking host's records hold them
// (the lines themselves are read by record_line.h).
#pragma once

namespace tool {

// Degrees to radians and back as the plug-in converts them: with the float
// constants 180 and 3.1416, in double, rounded to float.
float degrees_to_radians(float degrees);
float radians_to_degrees(float radians);

}  // namespace tool

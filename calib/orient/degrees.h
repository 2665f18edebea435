// Degrees and radians at the edges that speak degrees: the plug-in's sensor
// records, the tool's pose streams and the accuracy report's angles.
//
// The conversions use the float constants 180 and 3.1416, not pi, in both
// directions, so that an angle the model leaves alone comes back unchanged to
// within rounding. (The calibration file reader has a factor of its own.)
#pragma once

namespace varnholt {

inline constexpr float kHalfTurnDegrees = 180.0f;
inline constexpr float kHalfTurnRadians = 3.1416f;

// degrees / 180 * 3.1416 in double, rounded to float.
inline float degrees_to_radians(float degrees)
{
    return static_cast<float>(static_cast<double>(degrees) / static_cast<double>(kHalfTurnDegrees) *
                              static_cast<double>(kHalfTurnRadians));
}

// radians / 3.1416 * 180 in double, rounded to float.
inline float radians_to_degrees(float radians)
{
    return static_cast<float>(static_cast<double>(radians) / static_cast<double>(kHalfTurnRadians) *
                              static_cast<double>(kHalfTurnDegrees));
}

}  // namespace varnholt

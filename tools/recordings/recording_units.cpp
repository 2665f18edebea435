/*
 * Converts unit names to factors by which a value in that unit is multiplied, comparing names
 * without regard to case and throwing for unknown ones.
 */
#include "recording_units.h"

#include <stdexcept>

namespace recordings {
namespace {

// Changes only A to Z, independent of the locale; other bytes pass through.
std::string lower(const std::string &text)
{
    std::string out;
    for (char c : text)
        out += (char)(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
}

}  // namespace

double micrometres_per(const std::string &unit)
{
    const std::string u = lower(unit);
    if (u == "m")
        return 1e6;
    if (u == "cm")
        return 1e4;
    if (u == "mm")
        return 1e3;
    // An inch is 2.54 cm, so 2.54 * 10000 = 25400 exactly.
    if (u == "in")
        return 25400;
    throw std::invalid_argument("unknown length unit '" + unit + "' (m, cm, mm or in)");
}

double radians_per(const std::string &unit)
{
    const std::string u = lower(unit);
    // With this factor 90 degrees become about 1.5708 radians.
    if (u == "degrees" || u == "deg")
        return 3.141592653589793 / 180;
    if (u == "radians" || u == "rad")
        return 1;
    throw std::invalid_argument("unknown angle unit '" + unit + "' (degrees or radians)");
}

double seconds_per(const std::string &unit)
{
    const std::string u = lower(unit);
    if (u == "s")
        return 1;
    if (u == "ms")
        return 1e-3;
    if (u == "us")
        return 1e-6;
    if (u == "ns")
        return 1e-9;
    throw std::invalid_argument("unknown time unit '" + unit + "' (s, ms, us or ns)");
}

}  // namespace recordings

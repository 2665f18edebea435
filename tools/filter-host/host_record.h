// The host's own record for one sensor: the filter's SensorRecord first, then
// what only the host keeps. calib_evaluate is handed a pointer to the leading
// SensorRecord and must leave everything after it as it was.
#pragma once

#include "sindrel.h"

#include <cstddef>

struct HostRecord {
    SensorRecord pose;    // x y z az el rl, corrected in place by the filter
    long line_number;     // input line the record came from
    const char *trailer;  // the rest of that line, written out untouched
    std::size_t trailer_length;
};

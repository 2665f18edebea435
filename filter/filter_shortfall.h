// What a freshly built model falls short of, in the plug-in's words: the
// library's checks of the file's text and of the model, turned into the one
// line printed after the attached line.
#pragma once

#include <string>

#include "sindrel.h"

// The line (without its line end) for the filter's model, built from data
// read from path; empty when the model corrects what it should, or when the
// checks cannot run (memory).
std::string filter_shortfall(const CalibFilter *filter, const CalibData *data, const char *path);

// The line (without its line end) that names an angle of the data set beyond
// one turn, out of any tracker's range; empty when there is none, or when the
// check cannot run (memory).
std::string filter_wild_angle(const CalibData *data, int units);

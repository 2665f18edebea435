// The header lines of a page: the files with their counts, and the figures
// before and after correction for the reader in a hurry.
#pragma once

#include <string>

#include "svg.h"

namespace plot {

// "calibration set NAME (DESC); test set NAME (DESC)". When the line would
// run off the page the file names stand alone, without their folders.
std::string files_line(const std::string &calibration_name, const std::string &test_name,
                       const std::string &calibration_description, const std::string &test_description);

struct FigureLine {
    std::string what;  // "Mean position error"
    double before, after;
    std::string unit;
    std::string cls;  // class of the text element
};

// "WHAT 0.500 → 0.083 UNIT (−83 %)" in bold at (x, y).
void figure_line(SvgDocument &svg, double x, double y, const FigureLine &line);

}  // namespace plot

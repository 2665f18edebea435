// The calibration plot: one SVG page with four panels that show how a
// tracker is distorted and how much a correction model removes.
//   1. panel-field        the distortion at the calibration points, a top
//                         view (X-Y) and a side view (X-Z): an arrow from each
//                         true position towards the measured one, enlarged by
//                         a stated factor and coloured by the position error;
//                         the grid cells faintly; points in no cell marked.
//   2. panel-position     position error of each test pose against the
//                         distance of its true position from the origin (the
//                         transmitter), before and after correction.
//   3. panel-orientation  the same for the orientation angle error, degrees.
//   4. panel-cdf          cumulative distributions of both errors before and
//                         after, with means and 95th percentiles marked and
//                         written out.
// Test poses whose measured position lies in no grid cell have a marker of
// their own in panels 2 and 3. Every figure comes from the library's own
// correction and error measures (see plot_data.h).
#pragma once

#include <cstdio>
#include <string>

#include "plot_data.h"
#include "varnholt.h"

struct PlotRequest {
    PlotModelChoice model;
    std::string calibration_name;  // shown in the subtitle, e.g. the file names
    std::string test_name;
    std::string length_unit = "data units";  // the position unit, for labels only
};

// Builds the page. Returns 1 with the SVG text in *svg, or 0 with a message
// in *error (a model that cannot be built, an empty set).
int plot_render(const CalibData *calibration, const CalibData *test, const PlotRequest &request,
                std::string *svg, std::string *error);

// plot_render, then the text written to out. A failed write is an error too.
int plot_write(FILE *out, const CalibData *calibration, const CalibData *test,
               const PlotRequest &request, std::string *error);

// "ITP, quadratic weights" or "FIT, order 3": how the plot names the model.
std::string plot_model_name(const PlotModelChoice &model);

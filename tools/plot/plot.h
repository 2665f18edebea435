// The calibration plots: self-contained SVG pages.
//
// The page of one model (plot_render), from top to bottom:
//   panel-field                 the distortion at the calibration points in a
//                               top (X-Y) and a side (X-Z) view: one arrow per
//                               column of points along the hidden axis, from
//                               their mean true towards their mean measured
//                               position, enlarged by a stated factor and
//                               coloured by their mean position error; the
//                               grid cells faint; points in no cell ringed.
//   panel-residual-position     the test poses at their true positions in the
//                               same views, coloured by the corrected position
//                               error on a scale of its own; poses measured
//                               outside every cell as triangles.
//   panel-residual-rotation     the same for the corrected rotation error.
//   panel-position              position error against the distance of the
//                               true position from the origin (the
//                               transmitter), before and after, log scale.
//   panel-rotation              the same for the rotation error.
//   panel-cdf                   cumulative distributions of both errors
//                               before and after, means and 95th percentiles
//                               marked and written out.
// Above plot::kBinnedAbove test poses the per-pose panels draw aggregates
// (binned medians and 95th percentiles, a binned map) and say so. The
// orientation panels show the rotation error (rotation_error.h); the header
// also gives the accuracy report's orientation angle means. Every figure
// comes from the library's own correction and error measures (plot_data.h).
//
// The comparison page (plot_compare_render): the distributions of both
// errors for every configuration of a comparison, one row each, the best
// marked.
#pragma once

#include <string>
#include <vector>

#include "plot_data.h"
#include "varnholt.h"

struct PlotRequest {
    PlotModelChoice model;
    std::string calibration_name;  // shown in the subtitle, e.g. the file names
    std::string test_name;
    std::string length_unit = "data units";  // the position unit, for labels only
    double resolution = -1;                  // the thinning of the models that take one, as ModelHandle takes it
};

// Builds the page. Returns 1 with the SVG text in *svg, or 0 with a message
// in *error (a model that cannot be built, an empty set).
int plot_render(const CalibData *calibration, const CalibData *test, const PlotRequest &request,
                std::string *svg, std::string *error);

// The same with the models of the calibration set built already (a command
// builds and checks them once): the page's model is taken from models, and
// built there only when it is not yet.
int plot_render(PlotModels &models, const CalibData *test, const PlotRequest &request, std::string *svg,
                std::string *error);

// One configuration of a comparison: its name as the comparison prints it
// and its errors (for the uncorrected row, the measured poses'), or, when
// missing is not empty, why it has none (the row is listed with that text).
struct PlotConfiguration {
    std::string name;
    PlotErrors errors;
    std::string missing;
};

struct PlotComparison {
    std::vector<PlotConfiguration> rows;
    int best = -1;  // the row the comparison chose, -1 for none
    int calibration_points = 0;
    std::string calibration_name, test_name;
    std::string length_unit = "data units";
    std::vector<std::string> notes;  // lines under the title, e.g. the rule for the best (two fit)
};

// The comparison page. Returns 1 with the SVG text, or 0 with a message when
// the first row has no figures or the rows with figures disagree in their
// number of poses.
int plot_compare_render(const PlotComparison &comparison, std::string *svg, std::string *error);

// "ITP, quadratic weights" or "FIT, polynomial order 3": how the plot names
// the model (tool::page_name), "uncorrected" for no model.
std::string plot_model_name(const PlotModelChoice &model);

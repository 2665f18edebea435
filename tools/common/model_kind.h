// The model kinds as the tools offer them: one entry per kind of the
// library's model handle (model_handle.h). What a command does with a model
// (build it, check it, correct with it, list it in a comparison) it asks of
// the handle and of the kind's entry here; what the kinds are, their names and
// parameters, is the library's. A new kind is an entry in the table of
// model_kind.cpp and its subcommand's words.
#pragma once

#include <string>
#include <vector>

namespace tool {

struct ModelKindEntry {
    int code;             // VARNHOLT_MODEL_...
    const char *command;  // the subcommand word: "itp"
    const char *noun;     // in messages: "a grid model"
    // The option that sets the parameter ("--weights"), or null when the
    // kind has the one parameter `fixed`.
    const char *option;
    int fixed;
    // The parameters 'compare' lists, in order.
    std::vector<int> compared;
    // 'compare --folds' builds it on the folds: a grid model needs complete
    // cells, which a fold seldom keeps.
    bool cross_validated;
    // Where its inside flag is 1, as a plot page names it ("the grid": a
    // cell contains the measured position); null for a kind without a
    // domain of its own, which extrapolates: its inside flag is then whether
    // the measured position lies in the box of the measured calibration
    // positions, and poses outside that box are warned of.
    const char *domain;
    // A model of no elements (no cell) corrects nothing: when not null, the
    // reason a command refuses to use it, after the calibration file's name
    // ("the true positions form no complete grid cell ..."); null: it is
    // used all the same. empty_note: what 'compare' writes in its row.
    const char *empty;
    const char *empty_note;
    // How a plot page names the parameter when the library gives no word
    // for it ("polynomial order"); null: the library's parameter name.
    const char *page_parameter;
};

// Every kind this build of the library makes, in the order the tools list
// them (grid, polynomial, scattered-data).
const std::vector<ModelKindEntry> &model_kinds();

// The entry of a kind code; throws Failure for a code without one.
const ModelKindEntry &model_kind_entry(int code);

// Whether the kind takes a resolution (a thinning of its calibration points).
bool takes_resolution(int code);

// A configuration as the tables and messages name it: "ITP weights 2
// (quadratic)", "FIT order 3", "SCT" (a kind of one parameter).
std::string configuration_name(int code, int parameter);

// A configuration as a plot page names it: "ITP, quadratic weights", "FIT,
// polynomial order 3", "SCT, scattered-data interpolation".
std::string page_name(int code, int parameter);

}  // namespace tool

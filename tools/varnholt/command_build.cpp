// varnholt build: a model built once from a calibration file and written to
// a model file, which correct, compare, export, the plug-in and Python load
// instead of building it again.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>

#include "calib_file.h"
#include "model_handle.h"
#include "model_kind.h"
#include "options.h"
#include "text_file.h"
#include "tool.h"
#include "warnings.h"

namespace tool {
namespace {

// CLI11 writes the parsed values here and run_build reads them afterwards. The numeric defaults
// lie outside what the options accept, so they double as "not given".
struct BuildOptions {
    std::string calibration;
    std::string model;
    int units = 0;
    // 0 can mean not given, as --weights accepts 1 to 3 only.
    int weights = 0;
    // Needs a negative default, because order 0 is a valid polynomial order.
    int order = -1;
    double resolution = -1;  // sct: as sct_initialize_resolution takes it
    std::string frame;       // --orientation-frame
    std::string output;
};

// The parameter of the kind from the options: a grid model's weights, a
// polynomial model's order, the scattered-data model's one weighting.
int parameter_of(const BuildOptions &o, int kind)
{
    // Ranges were already checked while parsing, so only presence is tested here. For example, fit
    // with --order 0 passes, since 0 < 0 is false, and returns 0, while fit without --order still
    // holds -1 and is refused.
    if (kind == VARNHOLT_MODEL_ITP) {
        if (o.weights == 0) throw UsageError("--model itp needs --weights 1, 2 or 3");
        if (o.order >= 0) throw UsageError("--order is for --model fit");
        return o.weights;
    }
    if (kind == VARNHOLT_MODEL_FIT) {
        if (o.order < 0) throw UsageError("--model fit needs --order N");
        if (o.weights) throw UsageError("--weights is for --model itp");
        return o.order;
    }
    // Reached by every kind other than the two above.
    if (o.weights || o.order >= 0) throw UsageError("--model sct takes neither --weights nor --order");
    return 1;
}

// Conflicting weights and order are refused before the calibration is read. The output is opened
// only once the encoded bytes are complete, so an exception from reading, building or checking
// leaves before OutputText is constructed.
int run_build(const BuildOptions &o)
{
    const int kind = model_kind_of(o.model);
    const int parameter = parameter_of(o, kind);
    check_output(o.output, {o.calibration});
    Warnings warnings;
    const CalibSet calibration(o.calibration, o.units, warnings);
    // A negative resolution counts as not given, while 0 counts as given and is refused for a kind
    // that takes none.
    if (!takes_resolution(kind) && o.resolution >= 0) {
        std::string thinned;
        // The kinds are gathered from the table, so the message follows it: one match gives
        // "--model a", two give "--model a or --model b".
        for (const ModelKindEntry &entry : model_kinds())
            if (takes_resolution(entry.code)) thinned += (thinned.empty() ? "--model " : " or --model ") + std::string(entry.command);
        throw UsageError("--resolution is for " + thinned);
    }
    // The calibration keeps ownership of the arrays passed here; declared earlier, it is destroyed
    // after the model.
    const ModelHandle model(calibration.data(), kind, parameter, calibration.path(), o.resolution,
                            frame_code(o.frame));
    check_model(calibration, model, warnings);
    const std::vector<unsigned char> bytes = model.encode();
    OutputText out(o.output, OutputText::kBinary);
    std::fwrite(bytes.data(), 1, bytes.size(), out.stream());
    out.finish();
    // Goes to standard error because standard output may be carrying the model itself, and comes
    // after finish so that an exception there prints no such line.
    std::fprintf(stderr, "varnholt: %s: %s\n", out.name().c_str(), model.describe().c_str());
    return kExitOk;
}

}  // namespace

void add_build_command(CLI::App &program, std::vector<Command> &commands)
{
    // Shared because the options bind references to these fields and parsing happens after this
    // function has returned.
    auto o = std::make_shared<BuildOptions>();
    CLI::App *app = program.add_subcommand("build", "Build a model from CALIB once and write it to a model file");
    app->footer(
        "The model file (.vmodel) holds the built model: loaded by 'varnholt correct',\n"
        "'compare' and 'export', by the plug-in (its file word) and by Python, it\n"
        "corrects to exactly the bits of the model built here, without the\n"
        "calibration file. Its angles are radians, so --units applies to CALIB only.\n"
        "A line on standard error describes the model written.\n"
        "\nExamples:\n"
        "  varnholt build examples/grid.calib --model itp --weights 2 --units degrees --output grid.vmodel\n"
        "  varnholt build examples/grid.calib --model fit --order 3 --units degrees --output fit3.vmodel");
    app->add_option("CALIB", o->calibration, "calibration file the model is built from")->required();
    std::vector<std::string> words;
    std::string listed;
    for (const ModelKindEntry &kind : model_kinds()) words.push_back(kind.command);
    // Words itp, fit and sct in that order would read "itp, fit or sct"; a single word stands
    // alone, since k == 0 is tested first.
    for (std::size_t k = 0; k < words.size(); ++k)
        listed += (k == 0 ? "" : k + 1 == words.size() ? " or "
                                                       : ", ") +
                  words[k];
    // The transform replaces the typed word with the table's spelling, so "ITP" reaches
    // model_kind_of as "itp".
    app->add_option("--model", o->model, "model kind: " + listed)
        ->required()
        ->transform(CLI::IsMember(words, CLI::ignore_case))
        ->type_name("KIND");
    add_units_option(*app, o->units, "the calibration file");
    app->add_option("--weights", o->weights, "itp: corner weighting, 1 linear, 2 quadratic, 3 logarithmic")
        ->check(CLI::Range(1, 3))
        ->type_name("N");
    app->add_option("--order", o->order, "fit: polynomial order (total degree), 0 to 7")
        ->check(CLI::Range(0, 7))
        ->type_name("N");
    add_resolution_option(*app, o->resolution);
    add_frame_option(*app, o->frame);
    app->add_option("--output", o->output, "write the model file to FILE (-: standard output)")
        ->required()
        ->type_name("FILE");
    // The lambda's copy of the pointer keeps the options alive, so the commands list has to last
    // until parsing and the run are over.
    commands.push_back({app, [o] { return run_build(*o); }});
}

}  // namespace tool

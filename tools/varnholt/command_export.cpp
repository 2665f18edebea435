// varnholt export: a model file written out as JSON, so that programs
// without this library can read the model: a polynomial model's
// coefficients with their exponents, a grid model's cells corner by corner,
// a scattered-data model's points, tetrahedra and hull faces.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <string>

#include "model_handle.h"
#include "sct/sct.h"
#include "text_file.h"
#include "tool.h"
#include "varnholt_version.h"

namespace tool {
namespace {

using Json = nlohmann::ordered_json;

// CLI11 writes the parsed arguments straight into these members, and run_export reads them only
// after parsing has ended. A member whose option is not given keeps the value set here.
struct ExportOptions {
    // Path of the model file, or "-" for standard input.
    std::string model;
    std::string format = "json";
    // Empty means standard output, the same as "-".
    std::string output;
};

// Floats as the doubles they are, which print back to the same float.
Json triple(float a, float b, float c) { return Json::array({a, b, c}); }
// The scalar part goes first. The footer of the command promises w x y z, so readers of the file
// depend on this order.
Json quaternion(const Quaternion &q) { return Json::array({q.w, q.x, q.y, q.z}); }

// The model keeps one array per exponent and one per output, all indexed by term. This turns them
// round so that each JSON term is complete in itself: exponents [1, 0, 2] stand for X * Z^2,
// followed by the six coefficients by which that product enters X, Y, Z, AZ, EL and RL.
Json fit_json(const FitModel &m)
{
    // Made an array explicitly because a default Json is null; a model with no terms then gives []
    // and not null. The other lists below start the same way.
    Json terms = Json::array();
    const char *names[6] = {"X", "Y", "Z", "AZ", "EL", "RL"};
    // Must stay in the order of names, since the loop pairs the two by index c alone.
    const double *coefficients[6] = {m.Xcoef, m.Ycoef, m.Zcoef, m.AZcoef, m.ELcoef, m.RLcoef};
    for (int t = 0; t < m.terms; ++t) {
        Json term;
        term["exponents"] = Json::array({m.Xexp[t], m.Yexp[t], m.Zexp[t]});
        for (int c = 0; c < 6; ++c) term[names[c]] = coefficients[c][t];
        terms.push_back(term);
    }
    return terms;
}

// Each cell carries its eight corners in full, so a reader needs no lookup between cells. The
// corners keep the library's index k, and corner_steps in itp_members describes that same order.
Json itp_json(const ItpModel &m)
{
    Json cells = Json::array();
    for (int c = 0; c < m.cell_count; ++c) {
        const GridCell &cell = m.cells[c];
        Json corners = Json::array();
        for (int k = 0; k < 8; ++k)
            corners.push_back({{"measured", triple(cell.mx[k], cell.my[k], cell.mz[k])},
                               {"offset", triple(cell.dx[k], cell.dy[k], cell.dz[k])},
                               {"correction", quaternion(cell.q[k])}});
        // The library reads a braced list of name and value pairs as an object, so each cell
        // becomes an object with the single member "corners".
        cells.push_back({{"corners", corners}});
    }
    return cells;
}

// Tetrahedra and faces name their corners by point number. The points are therefore written in
// index order with none left out, and a point's place in the JSON array is its number, counted
// from 0. "entry" is something else: the number in the data set.
Json sct_json(const SctModel &m)
{
    Json points = Json::array(), tetrahedra = Json::array(), faces = Json::array();
    const varnholt::SctPoints &p = m.points;
    for (std::size_t i = 0; i < p.size(); ++i)
        points.push_back({{"entry", p.source[i]},
                          {"measured", triple(p.mx[i], p.my[i], p.mz[i])},
                          {"offset", triple(p.dx[i], p.dy[i], p.dz[i])},
                          {"correction", quaternion(p.q[i])}});
    for (const auto &t : m.tetrahedra) tetrahedra.push_back(Json::array({t[0], t[1], t[2], t[3]}));
    for (const auto &f : m.faces) faces.push_back(Json::array({f[0], f[1], f[2]}));
    return Json{{"points", points}, {"tetrahedra", tetrahedra}, {"hull_faces", faces}};
}

// The members each kind's record adds to the document, after the ones every
// model has.
void fit_members(const ModelHandle &model, Json &out)
{
    out["order"] = model.parameter();
    out["fitted_points"] = model.info().points;
    // The pointer is dereferenced as it comes, so this function may only run for a FIT model. The
    // lookup by kind in run_export sees to that; the ITP and SCT functions rely on it too.
    out["terms"] = fit_json(*varnholt_model_fit(model.get()));
}

void itp_members(const ModelHandle &model, Json &out)
{
    out["weights"] = model.parameter();
    out["points"] = model.info().points;
    // Corners 0 to 3 have step 0 on the second axis and go round a square in the other two;
    // corners 4 to 7 repeat that square with step 1. Corner 6, for example, lies one step along
    // all three axes.
    out["corner_steps"] =
        Json::array({{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}});
    out["cells"] = itp_json(*varnholt_model_itp(model.get()));
}

void sct_members(const ModelHandle &model, Json &out)
{
    // Held in a named object because items() only refers to it; a temporary would be gone before
    // the loop ran.
    const Json parts = sct_json(*varnholt_model_sct(model.get()));
    for (const auto &[key, value] : parts.items()) out[key] = value;
}

// The written form of a model is its kind's own: a kind is exported once it
// has its entry here.
struct KindExport {
    int kind;
    // Adds to the document it is given and must leave the common members already there alone.
    void (*members)(const ModelHandle &model, Json &out);
};
const KindExport kExports[] = {
    {VARNHOLT_MODEL_FIT, fit_members}, {VARNHOLT_MODEL_ITP, itp_members}, {VARNHOLT_MODEL_SCT, sct_members}};

// The whole document is built before the output is opened, so a model that fails to load or has no
// JSON form is reported before anything is written.
int run_export(const ExportOptions &o)
{
    check_output(o.output, {o.model});
    const ModelHandle model = ModelHandle::load(o.model);
    const KindExport *form = nullptr;
    for (const KindExport &e : kExports)
        if (e.kind == model.kind()) form = &e;
    if (!form) throw Failure(o.model + ": " + varnholt_model_kind_name(model.kind()) + " models have no JSON form in this tool");
    // ordered_json keeps members in the order they are added, so kind and parameter stand ahead of
    // the long lists.
    Json out;
    out["format"] = "varnholt model";
    out["library_version"] = VARNHOLT_VERSION_STRING;
    out["kind"] = varnholt_model_kind_name(model.kind());
    out["parameter"] = model.parameter();
    out["description"] = model.describe();
    out["angles"] = "radians";
    form->members(model, out);
    OutputText file(o.output);
    const std::string text = out.dump();
    // dump() without an indent gives one line. It is passed as an argument and not as the format,
    // so a percent sign in the description prints as it is.
    std::fprintf(file.stream(), "%s\n", text.c_str());
    file.finish();
    return kExitOk;
}

}  // namespace

void add_export_command(CLI::App &program, std::vector<Command> &commands)
{
    // The options below keep references to these members, and parsing starts after this function
    // has returned. The copy of the pointer in the lambda at the end keeps them alive until the
    // command runs.
    auto o = std::make_shared<ExportOptions>();
    CLI::App *app = program.add_subcommand("export", "Write a model file out in a format other programs read");
    app->footer(
        "JSON: an object with kind, parameter and the library's description, then\n"
        "  FIT  \"terms\": per term its \"exponents\" [i, j, k] of X^i Y^j Z^k (measured\n"
        "       position) and its coefficient for each of X Y Z (length units) and\n"
        "       AZ EL RL (radians);\n"
        "  ITP  \"cells\": per cell its eight \"corners\" (in the order of \"corner_steps\",\n"
        "       grid steps from corner 0) with the corner's \"measured\" position,\n"
        "       \"offset\" (measured minus true) and orientation \"correction\"\n"
        "       quaternion w x y z (inverse(true) * measured);\n"
        "  SCT  \"points\" (their data set \"entry\", measured, offset, correction),\n"
        "       \"tetrahedra\" and \"hull_faces\" as lists of point numbers.\n"
        "Every float is written so that it reads back to the same float.\n"
        "\nExample:\n"
        "  varnholt export grid.vmodel --format json --output grid.json");
    app->add_option("MODEL", o->model, "model file (from 'varnholt build'; -: standard input)")->required();
    // The transform replaces the typed text by the listed spelling, so "JSON" is stored as "json".
    app->add_option("--format", o->format, "output format: json (the default)")
        ->transform(CLI::IsMember({"json"}, CLI::ignore_case))
        ->type_name("FORMAT");
    app->add_option("--output", o->output, "write to FILE (default or -: standard output)")->type_name("FILE");
    commands.push_back({app, [o] { return run_export(*o); }});
}

}  // namespace tool

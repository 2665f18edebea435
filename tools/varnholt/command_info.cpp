// varnholt info: a summary of a calibration file, what a grid model would
// make of it, and every warning about it.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "calib_file.h"
#include "fit/fit.h"
#include "frame_choice.h"
#include "grid_survey.h"
#include "model_handle.h"
#include "options.h"
#include "output_format.h"
#include "text_file.h"
#include "tool.h"
#include "warnings.h"

namespace tool {
namespace {

// Gathers the facts about one calibration file and prints them as text, JSON or CSV.
// add_info_command ties the command line to a shared options object, and run_info does the work: a
// model file branches off to a short description, anything else is loaded, surveyed and put
// through the grid and fit checks. The figures collect in InfoFacts and the complaints in
// Warnings; both must be complete before printing starts, because the printers just read them. CSV
// is the JSON object flattened, so a field added to info_json shows up in both formats.
struct InfoOptions {
    std::string calibration;
    int units = 0;
    Format format = Format::text;
};

// Also passed to survey_grid as its listing limit in text format, so the survey's list and the
// loop that prints it share one bound.
constexpr int kListed = 20;              // repeated or missing points listed before "... more"
// Compared with terms times entries, and the bound itself still passes: 20 terms on 800,000
// entries make exactly 16e6 and are checked, one entry more is not.
constexpr double kFitCheckCells = 16e6;  // design-matrix entries: 128 MB
// These serve as labels in the text and as keys in the JSON, so a change here renames fields that
// readers of the JSON and CSV look up.
const char *const kAxisNames[3] = {"X", "Y", "Z"};

// run_info fills the members up to frames by position in one braced list, so a member added or
// moved here must be matched there.
struct InfoFacts {
    GridSurvey survey;
    Lattice lattice;
    // Decides whether the lattice and the supported order are reported at all; without it the text
    // leaves both out and the JSON writes null.
    bool grid_like;
    int highest_order;
    int cell_count;  // cells the grid model builds from the whole set
    // Counted among cell_count. The text tests it against zero first, so a file with no cells
    // prints 0 and not "none with volume".
    int degenerate;
    FrameFit frames;                   // which orientation frame the corrections fit
    varnholt::TurnedLattice turned{};  // when there is no lattice along the axes
};

// The verdict on the frames with its reason, as the text prints it.
std::string frame_verdict(const FrameFit &f)
{
    // snprintf cuts what does not fit, so a reworded message has to stay within 255 characters to
    // print whole.
    char text[256];
    // Comes first because without two entries there is no neighbour to compare with, so the spread
    // and the two means say nothing yet.
    if (f.entries < 2)
        return "either: fewer than two complete entries";
    // Tested before fits is looked at, so that a held run is explained by its spread and not by
    // two means that differ by a fixed turn. A spread exactly at the limit counts as held.
    if (f.spread <= kHeldOrientationDegrees) {
        std::snprintf(text, sizeof text,
                      "either: held at one orientation (the true orientations within %.1f deg of the first "
                      "entry's), which cannot tell the frames apart",
                      f.spread);
        return text;
    }
    // Any value of fits other than the two frame constants falls through to "either", with both
    // means still shown so the reader can see how close they were.
    std::snprintf(text, sizeof text,
                  "%s: neighbouring corrections differ by %.3f deg in the world frame, %.3f in the sensor frame",
                  f.fits == VARNHOLT_FRAME_WORLD    ? "world fits"
                  : f.fits == VARNHOLT_FRAME_SENSOR ? "sensor fits"
                                                    : "either",
                  f.world, f.sensor);
    return text;
}

// Writes straight to standard output. Labels are padded to 20 columns, and a new line has to keep
// to that for the values to align.
void print_text(const CalibSet &calibration, int units, const InfoFacts &f,
                const Warnings &warnings)
{
    const CalibData &d = calibration.data();
    const GridSurvey &s = f.survey;
    std::printf("file                %s\n", calibration.path().c_str());
    std::printf("entries             %d (angles read as %s)\n", d.count, units_name(units));
    for (int axis = 0; axis < 3; ++axis)
        std::printf("%s true / measured   %g to %g / %g to %g\n", kAxisNames[axis],
                    s.true_box[axis].low, s.true_box[axis].high, s.measured_box[axis].low,
                    s.measured_box[axis].high);
    // This label is one column short because each axis below brings its own leading space, which
    // puts the first value in line with the others.
    std::printf("grid spacing       ");
    for (int axis = 0; axis < 3; ++axis) {
        // Zero stands for an axis without a step, as when all its true coordinates agree. The JSON
        // writes null in the same case.
        if (s.spacing[axis] > 0)
            std::printf(" %s %g", kAxisNames[axis], s.spacing[axis]);
        else
            std::printf(" %s none", kAxisNames[axis]);
    }
    std::printf("\n");
    // The order of the cases matters: a grid along the axes wins, then a turned one, and the count
    // of stray positions is given when neither was found.
    if (s.regular) {
        // Counts every place of the full grid, the missing ones included: 5 x 4 x 3 with two
        // places empty prints as 60 points, 2 missing.
        const int points = s.lattice[0] * s.lattice[1] * s.lattice[2];
        std::printf("grid                %d x %d x %d = %d points, %d missing\n", s.lattice[0],
                    s.lattice[1], s.lattice[2], points, (int)s.missing.size());
    } else if (f.turned.found) {
        // The spacing above is the survey along the axes; the lattice line
        // below gives the grid's own axes and steps.
        std::printf("grid                not along the axes: a grid turned against them (see lattice)\n");
    } else {
        std::printf("grid                not a regular grid (%d of %d true positions off the "
                    "lattice of the spacing)\n",
                    s.off_lattice, d.count);
    }
    // Cells of no volume are no cells a model can use: positions off any
    // grid make one of them at nearly every point.
    if (f.degenerate == 0)
        std::printf("grid cells          %d\n", f.cell_count);
    else if (f.degenerate == f.cell_count)
        std::printf("grid cells          none with volume: the true positions make no grid\n");
    else
        std::printf("grid cells          %d, of which %d have no volume\n", f.cell_count, f.degenerate);
    // This is the full count, which may exceed the length of the duplicates list printed further
    // down.
    std::printf("repeated positions  %lld\n", s.repeated);
    if (!s.not_finite.empty())
        std::printf("not finite          %d entries with an infinite or not-a-number true "
                    "coordinate, left out of the survey\n",
                    (int)s.not_finite.size());

    // The missing list is complete in every format, so the cut to kListed happens here in the loop
    // and the remainder is taken from the list's own size.
    for (size_t n = 0; n < s.missing.size() && n < (size_t)kListed; ++n) {
        float p[3];
        // The list holds place numbers and not coordinates; lattice_point turns a number into a
        // position with the help of the same survey, so the two must not come from different
        // surveys.
        lattice_point(s, s.missing[n], p);
        std::printf("  missing grid point %g %g %g\n", p[0], p[1], p[2]);
    }
    if (s.missing.size() > (size_t)kListed)
        std::printf("  ... and %d more missing grid points\n", (int)s.missing.size() - kListed);
    for (size_t n = 0; n < s.duplicates.size() && n < (size_t)kListed; ++n) {
        // Both are entry indexes from 0, as line_of and the coordinate arrays take them, and they
        // are printed from 1: the pair 4 and 9 reads as entry 10 repeating entry 5.
        const auto [first, second] = s.duplicates[n];
        std::printf("  entry %d (line %d) repeats the true position %g %g %g of entry %d "
                    "(line %d)\n",
                    second + 1, calibration.line_of(second), d.Xt[second], d.Yt[second],
                    d.Zt[second], first + 1, calibration.line_of(first));
    }
    // Uses the full count and not the list's size, because in text format the survey was asked to
    // list no more than kListed. With 50 repeats, 20 lines are followed by "... and 30 more".
    if (s.repeated > kListed)
        std::printf("  ... and %lld more repeated positions\n", s.repeated - kListed);
    // These entries took no part in the survey, so their lines are the way to find them in the
    // file; %g writes such coordinates as inf or nan.
    for (size_t n = 0; n < s.not_finite.size() && n < (size_t)kListed; ++n) {
        const int i = s.not_finite[n];
        std::printf("  entry %d (line %d) has the true position %g %g %g\n", i + 1,
                    calibration.line_of(i), d.Xt[i], d.Yt[i], d.Zt[i]);
    }
    if (s.not_finite.size() > (size_t)kListed)
        std::printf("  ... and %d more entries that are not finite\n",
                    (int)s.not_finite.size() - kListed);
    // Rests on the estimated lattice and not on the survey's regular flag, so positions that
    // merely lie near the planes can be called irregular above and still get a lattice here.
    if (f.grid_like) {
        const Lattice &l = f.lattice;
        std::printf("lattice             %d x %d x %d planes, steps %g %g %g, positions up to "
                    "%g from it\n",
                    l.axis[0].planes, l.axis[1].planes, l.axis[2].planes, l.axis[0].step,
                    l.axis[1].step, l.axis[2].step, l.largest_offset);
        std::printf("FIT orders          up to %d supported by the grid\n", f.highest_order);
    }
    // Steps and plane counts in this block belong to the turned axes, which is why the axes
    // themselves are printed after them.
    if (f.turned.found) {
        const Lattice &l = f.turned.lattice;
        std::printf("lattice             turned %g degrees against the axes: %d x %d x %d planes, steps "
                    "%g %g %g, positions up to %g from it\n",
                    f.turned.degrees, l.axis[0].planes, l.axis[1].planes, l.axis[2].planes, l.axis[0].step,
                    l.axis[1].step, l.axis[2].step, l.largest_offset);
        std::printf("lattice axes       ");
        // Each row of axes is one direction, marked with a prime to tell it from the file's own
        // axis. The last of the three ends the line instead of adding a comma.
        for (int a = 0; a < 3; ++a)
            std::printf(" %s' %.6g %.6g %.6g%s", kAxisNames[a], f.turned.axes[a][0], f.turned.axes[a][1],
                        f.turned.axes[a][2], a < 2 ? "," : "\n");
    }
    std::printf("orientation frame   %s\n", frame_verdict(f.frames).c_str());
    // Without warnings the whole section is left out, heading included, whereas the JSON then
    // holds an empty list.
    if (!warnings.all().empty()) {
        std::printf("warnings            %d\n", (int)warnings.all().size());
        for (const std::string &w : warnings.all())
            std::printf("  %s\n", w.c_str());
    }
}

// The pair stays a plain array of numbers on purpose of print_csv, which keeps such an array on
// one row as a single value.
nlohmann::ordered_json range_json(const Range &r)
{
    return nlohmann::ordered_json::array({r.low, r.high});
}

// Builds the object behind both JSON and CSV. Keys come out in the order they are assigned here,
// and the lists are not cut to kListed as in the text.
nlohmann::ordered_json info_json(const CalibSet &calibration, int units, const InfoFacts &f,
                                 const Warnings &warnings)
{
    const CalibData &d = calibration.data();
    const GridSurvey &s = f.survey;
    nlohmann::ordered_json j;
    j["file"] = calibration.path();
    j["entries"] = d.count;
    j["units"] = units_name(units);
    // The first letter of the key picks the box, so a renamed key must still start with t for the
    // true positions and with something else for the measured ones.
    for (const char *box : {"true_box", "measured_box"}) {
        nlohmann::ordered_json b;
        for (int a = 0; a < 3; ++a)
            b[kAxisNames[a]] = range_json(box[0] == 't' ? s.true_box[a] : s.measured_box[a]);
        j[box] = b;
    }
    nlohmann::ordered_json spacing;
    // Both branches are wrapped in the JSON type because the conditional operator needs one common
    // type for a number and a null.
    for (int a = 0; a < 3; ++a)
        spacing[kAxisNames[a]] = s.spacing[a] > 0 ? nlohmann::ordered_json(s.spacing[a])
                                                  : nlohmann::ordered_json(nullptr);
    j["grid_spacing"] = spacing;
    nlohmann::ordered_json grid;
    grid["regular"] = s.regular;
    // The keys depend on the outcome: points and missing exist for a regular grid, off_lattice for
    // any other, so a reader has to look at regular first.
    if (s.regular) {
        // Holds the number of places along each axis, such as [5,4,3], and not their product.
        grid["points"] = {s.lattice[0], s.lattice[1], s.lattice[2]};
        grid["missing"] = s.missing.size();
    } else {
        grid["off_lattice"] = s.off_lattice;
    }
    j["grid"] = grid;
    j["grid_cells"] = f.cell_count;
    j["degenerate_cells"] = f.degenerate;
    nlohmann::ordered_json missing = nlohmann::ordered_json::array();
    for (const int n : s.missing) {
        float p[3];
        lattice_point(s, n, p);
        missing.push_back({p[0], p[1], p[2]});
    }
    j["missing_points"] = missing;
    nlohmann::ordered_json repeated = nlohmann::ordered_json::array();
    // Braced pairs that each begin with a string become an object, so every repeat is one object
    // with named fields. In CSV they flatten to names such as repeated_positions.line, once per
    // repeat.
    for (const auto &[first, second] : s.duplicates)
        repeated.push_back({{"entry", second + 1},
                            {"line", calibration.line_of(second)},
                            {"position", {d.Xt[second], d.Yt[second], d.Zt[second]}},
                            {"repeats_entry", first + 1},
                            {"repeats_line", calibration.line_of(first)}});
    j["repeated_positions"] = repeated;
    nlohmann::ordered_json not_finite = nlohmann::ordered_json::array();
    for (const int i : s.not_finite)
        not_finite.push_back({{"entry", i + 1}, {"line", calibration.line_of(i)}});
    j["not_finite_entries"] = not_finite;
    // Both keys are written either way. The order is withheld along with the lattice, although
    // run_info has computed a number for it.
    if (f.grid_like) {
        nlohmann::ordered_json l;
        for (int a = 0; a < 3; ++a)
            l[kAxisNames[a]] = {{"planes", f.lattice.axis[a].planes},
                                {"step", f.lattice.axis[a].step},
                                {"origin", f.lattice.axis[a].origin}};
        l["largest_offset"] = f.lattice.largest_offset;
        j["lattice"] = l;
        j["highest_supported_order"] = f.highest_order;
    } else {
        j["lattice"] = nullptr;
        j["highest_supported_order"] = nullptr;
    }
    // Kept under a key of its own, so that steps along turned axes cannot be mistaken for steps
    // along the file's axes.
    if (f.turned.found) {
        nlohmann::ordered_json l;
        l["degrees"] = f.turned.degrees;
        l["axes"] = nlohmann::ordered_json::array();
        for (const auto &row : f.turned.axes)
            l["axes"].push_back({row[0], row[1], row[2]});
        for (int a = 0; a < 3; ++a)
            l[kAxisNames[a]] = {{"planes", f.turned.lattice.axis[a].planes},
                                {"step", f.turned.lattice.axis[a].step},
                                {"origin", f.turned.lattice.axis[a].origin}};
        l["largest_offset"] = f.turned.lattice.largest_offset;
        j["turned_lattice"] = l;
    } else {
        j["turned_lattice"] = nullptr;
    }
    const FrameFit &frames = f.frames;
    // A negative fits means that neither frame won and becomes null, with the reason beside it in
    // the words of the text output. The neighbour angles need two entries to exist, the same bound
    // frame_verdict uses.
    j["orientation_frame"] = {
        {"fits", frames.fits >= 0 ? nlohmann::ordered_json(frame_name(frames.fits)) : nlohmann::ordered_json(nullptr)},
        {"reason", frame_verdict(frames)},
        {"orientation_spread_deg", frames.spread},
        {"neighbour_angle_deg",
         frames.entries >= 2 ? nlohmann::ordered_json({{"sensor", frames.sensor}, {"world", frames.world}})
                             : nlohmann::ordered_json(nullptr)}};
    // Every warning appears here as plain text; findings adds the library's own among them in
    // structured form, so the two lists overlap.
    j["warnings"] = warnings.all();
    j["findings"] = findings_json(warnings);
    return j;
}

// CSV: one row per figure, "field,value"; lists repeat their field.
void print_csv(const nlohmann::ordered_json &j)
{
    std::printf("field,value\n");
    // A string is taken as it is, since its JSON form would carry quotation marks into the cell.
    // Everything else goes through json_text, and csv_field then treats both alike.
    auto row = [](const std::string &field, const nlohmann::ordered_json &value) {
        const std::string text = value.is_string() ? value.get<std::string>() : json_text(value);
        std::printf("%s,%s\n", csv_field(field).c_str(), csv_field(text).c_str());
    };
    // Nested objects flatten to dotted names; arrays of numbers stay one
    // value ("[low,high]"), other arrays one row per element.
    std::function<void(const std::string &, const nlohmann::ordered_json &)> walk =
        [&](const std::string &name, const nlohmann::ordered_json &value) {
            // Keys are joined with dots on the way down, so {"grid":{"missing":2}} gives the row
            // grid.missing,2.
            if (value.is_object()) {
                for (const auto &[key, item] : value.items())
                    walk(name.empty() ? key : name + "." + key, item);
            } else if (value.is_array() && !value.empty() && !value[0].is_number()) {
                // Elements keep the list's name without an index, so two warnings give two rows
                // that both start with warnings. The kind of list is judged by its first element
                // alone.
                for (const auto &item : value)
                    walk(name, item);
            } else {
                // Scalars, nulls and arrays of numbers end here, and so do empty lists, which
                // therefore keep a row of their own instead of vanishing.
                row(name, value);
            }
        };
    // The empty name marks the root, so top-level keys get no leading dot.
    walk("", j);
}

// A model file holds no data set to survey: its kind and the library's
// description of it.
int info_model_file(const InfoOptions &o)
{
    // The angle units option plays no part on this path; just the path and the format are used.
    const ModelHandle model = ModelHandle::load(o.calibration);
    if (o.format == Format::text) {
        std::printf("file                %s\n", o.calibration.c_str());
        std::printf("model file          %s\n", model.name().c_str());
        std::printf("%s\n", model.describe().c_str());
        return kExitOk;
    }
    nlohmann::ordered_json j;
    j["file"] = o.calibration;
    j["model_file"] = model.name();
    j["description"] = model.describe();
    if (o.format == Format::json)
        std::printf("%s\n", json_text(j, 2).c_str());
    else
        print_csv(j);
    return kExitOk;
}

int run_info(const InfoOptions &o)
{
    check_output("-", {o.calibration});
    // Has to come before CalibSet, which would try to read the model file as calibration data.
    if (is_model_file(o.calibration)) return info_model_file(o);
    // Created before the set is loaded because loading already reports into it, and passed on so
    // that all warnings end up in one list in the order they were found.
    Warnings warnings;
    const CalibSet calibration(o.calibration, o.units, warnings);
    const CalibData &d = calibration.data();
    // The text lists the first repeated positions, the JSON every one.
    const std::size_t listed = o.format == Format::text ? kListed : SIZE_MAX;
    // The false and the three zeros hold the places of grid_like, highest_order, cell_count and
    // degenerate, which are set further down.
    InfoFacts f{survey_grid(d, listed), estimate_lattice(d), false, 0, 0, 0, survey_frames(d)};
    if (!f.survey.not_finite.empty())
        warnings.add(calibration.path() + ": " + std::to_string(f.survey.not_finite.size()) +
                     " entries have a true coordinate that is infinite or not a number");
    // Needs the lattice estimated above as well as the entry count.
    f.grid_like = looks_like_grid(f.lattice, d.count);
    f.turned = varnholt::estimate_turned_lattice(d);
    f.highest_order = highest_supported_order(f.lattice);
    {
        // The grid a grid model finds, whatever its weights.
        const ModelHandle grid(d, VARNHOLT_MODEL_ITP, 1, calibration.path());
        // Refers into the model that grid owns, so it must not be used beyond this block, where
        // the handle ends.
        const ItpModel &model = *varnholt_model_itp(grid.get());
        f.cell_count = model.cell_count;
        f.degenerate = degenerate_cells(d, model);
        check_model(calibration, grid, warnings);
    }
    // Each check builds the fit, whose design matrix holds N(order) doubles an
    // entry: past kFitCheckCells the survey would cost far more than itself.
    int order = 2;
    // The counter is declared outside the loop because its final value is used afterwards: 8 means
    // all orders were checked, anything lower is the first one skipped.
    for (; order <= 7; ++order) {
        // Multiplied as double so that a large file cannot overflow an int. 100 terms on 200,000
        // entries give 2e7, which is past the limit.
        const double cells = static_cast<double>(varnholt::fit_term_count(order)) * d.count;
        // Leaves the loop instead of skipping one order, since a higher order has more terms and
        // would cost even more.
        if (cells > kFitCheckCells) break;
        // The handle lives for one pass, so the fits of different orders are not held at the same
        // time.
        const ModelHandle poly(d, VARNHOLT_MODEL_FIT, order, calibration.path());
        check_uncorrected(calibration, *varnholt_model_fit(poly.get()), order, warnings);
    }
    // Tells the user what was skipped, so that silence is not taken for a pass. Stopping at 5
    // reads "FIT orders 5 to 7", stopping at 7 reads "FIT order 7".
    if (order <= 7)
        warnings.add(calibration.path() + ": FIT order" + (order < 7 ? "s " : " ") +
                     std::to_string(order) + (order < 7 ? " to 7" : "") +
                     " not checked for components the fit leaves uncorrected (" +
                     std::to_string(d.count) +
                     " entries make the check as costly as the fit itself); 'varnholt report "
                     "fit' shows them");

    // Output waits until here because the checks above still add warnings, which every format
    // prints.
    if (o.format == Format::text) {
        print_text(calibration, o.units, f, warnings);
    } else {
        const nlohmann::ordered_json j = info_json(calibration, o.units, f, warnings);
        if (o.format == Format::json)
            std::printf("%s\n", json_text(j, 2).c_str());
        else
            print_csv(j);
    }
    // Warnings do not change the exit status on this path; a file with many of them still returns
    // kExitOk.
    return kExitOk;
}

}  // namespace

void add_info_command(CLI::App &program, std::vector<Command> &commands)
{
    // Shared because the parser fills the fields after this function has returned, and the command
    // reads them later still.
    auto o = std::make_shared<InfoOptions>();
    CLI::App *app = program.add_subcommand(
        "info", "Summarise a calibration file and the grid it holds");
    // The figures in this text, such as 0.01, 0.8 and 5 degrees, are typed in and not taken from
    // constants, so a changed threshold has to be changed here as well.
    app->footer(
        "Prints the entry count, the box of the true and measured positions, the\n"
        "grid spacing per axis as the grid model detects it (the smallest non-zero\n"
        "difference of true coordinates), the grid cells a grid model would hold,\n"
        "repeated true positions (within 0.01) and points missing from an otherwise\n"
        "complete grid. When the true positions lie near a lattice: its planes and\n"
        "steps, how far the positions are from it, and the highest polynomial order\n"
        "the grid supports; for a grid turned against the axes, its turn, planes,\n"
        "steps and axes (the frame the grid model finds its cells in). Then every\n"
        "warning about the file (also on standard error): angles that look like the other unit or lie beyond one turn, an\n"
        "entry count that is not a plain integer or smaller than the data, cells of\n"
        "no volume, grid points that are the corner of no cell, polynomial\n"
        "components an order leaves uncorrected.\n"
        "The orientation frame that fits the run: each entry's correction is taken in\n"
        "the sensor frame (inverse(qm) * qt, applied from the right) and in the world\n"
        "frame (qt * inverse(qm), from the left), and compared with the correction of\n"
        "the entry nearest by measured position; the frame whose neighbouring\n"
        "corrections differ less on average fits, when its mean is below 0.8 times\n"
        "the other's (else either). A run whose true orientations all lie within 5\n"
        "degrees of the first entry's is held at one orientation and fits either:\n"
        "there the two corrections differ by a fixed turn. 'varnholt compare --folds'\n"
        "chooses the frame by cross-validation.\n"
        "--format json gives every figure and the warnings as one JSON object, the\n"
        "library's findings among them also as \"findings\" with their codes\n"
        "(calib/varnholt.h), line and entry (from 1) where they name one;\n"
        "--format csv gives rows field,value.\n"
        "A model file (from 'varnholt build') is named with its kind and described\n"
        "in the library's words.\n"
        "\nExample:\n"
        "  varnholt info examples/grid.calib --units degrees");
    app->add_option("CALIB", o->calibration, "calibration file, or a model file from 'varnholt build'")->required();
    add_units_option(*app, o->units, "the file");
    add_format_option(*app, o->format);
    // The lambda copies the shared pointer, which keeps the options alive until the command runs.
    commands.push_back({app, [o] { return run_info(*o); }});
}

}  // namespace tool

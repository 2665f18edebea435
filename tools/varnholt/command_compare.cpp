// varnholt compare: every model configuration on one calibration and test
// set, side by side, and optionally cross-validated on the calibration set.
// The position and angle errors are the accuracy report's own measures, so
// each mean printed here is the mean the report of that configuration
// prints; the rotation error (tools/common) stands beside them.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calib_file.h"
#include "cross_validation.h"
#include "frame_choice.h"
#include "model_handle.h"
#include "model_kind.h"
#include "options.h"
#include "output_format.h"
#include "pose_errors.h"
#include "ranking.h"
#if defined(VARNHOLT_RECORDINGS)
#include "table_options.h"
#endif
#include "text_file.h"
#include "tool.h"
#include "warnings.h"

namespace tool {
namespace {

// The command line fills these before run_compare reads them, and each default stands for an
// option left out, so a later check can tell "not given" from a value.
struct CompareOptions {
    std::string calibration;
    std::string test;
    int units = 0;
    // Zero means no cross-validation. The parser takes 2 or more, and evaluate refuses more folds
    // than the calibration set has entries.
    int folds = 0;
    std::uint64_t seed = 1;
    // A negative value means the option was not given; evaluate_model_file relies on that when it
    // refuses any value from 0 up.
    double resolution = -1;  // the scattered-data rows' thinning, as ModelHandle takes it
    Format format = Format::text;
    // When empty, evaluate chooses frames only with folds and a large enough orientation spread.
    std::string frame;  // --orientation-frame: "", sensor, world or auto
    // Read only where VARNHOLT_RECORDINGS is defined; elsewhere the option is not registered and
    // the default stands.
    std::string input_format = "calibration";
#if defined(VARNHOLT_RECORDINGS)
    TableOptions table;  // of --input-format table
#endif
};

// One line of the result, whatever the output format. The code builds rows by listing the members
// from name to missing in order, so a new member belongs after missing and needs a default of its
// own.
struct Row {
    std::string name;
    int kind;                          // VARNHOLT_MODEL_..., 0 for the uncorrected row
    int parameter;                     // the kind's (weights, order); 0 for the uncorrected row
    std::optional<ErrorSummary> test;  // on the test set, when given and built
    std::optional<ErrorSummary> cv;    // cross-validated, FIT, SCT and uncorrected rows
    bool above_grid = false;
    std::vector<std::string> uncorrected;  // components the model leaves uncorrected
    // Empty also means "built": the JSON and CSV derive their built value from this string, so
    // setting it for any other remark would change that value.
    std::string missing;                   // why a figure set is absent
    int degenerate_cells = 0;              // grid cells of no volume
    // When the frames are chosen: the frame of the row's figures, why, and
    // the folds' figures in the other frame (FIT and SCT).
    int frame = -1;
    // Set together with frame; the printers show it only where frame is 0 or more.
    std::string frame_reason{};
    std::optional<ErrorSummary> cv_other{};
};

// The test set corrected by correct(in, out).
template <typename Correct>
ErrorSummary measure(const CalibData &t, Correct correct)
{
    // Errors are stored by pose index. Each pose is copied into six floats in the order X, Y, Z,
    // AZ, EL, RL, and correct must write all six outputs, since out starts uninitialised.
    std::vector<PoseError> errors(t.count);
    for (int i = 0; i < t.count; ++i) {
        const float in[6] = {t.Xm[i], t.Ym[i], t.Zm[i], t.AZm[i], t.ELm[i], t.RLm[i]};
        float out[6];
        correct(in, out);
        errors[i] = pose_error(t, i, out);
    }
    return summarize(errors);
}

// The best row by the figures of the kind (ranking.h).
size_t choose(const std::vector<Row> &rows, std::optional<ErrorSummary> Row::*figures)
{
    // A row without these figures still pushes a null, so that an index into summaries is also an
    // index into rows. The pointers refer into rows, which must not change before the choice is
    // made.
    std::vector<const ErrorSummary *> summaries;
    for (const Row &row : rows)
        summaries.push_back(row.*figures ? &*(row.*figures) : nullptr);
    // Row 0 has to be the uncorrected one, because callers read a result of 0 as "nothing did
    // better".
    return choose_best(summaries);
}

double percent_change(double after, double before)
{
    // Negative means an improvement: from 0.5 to 0.2 gives 100 * (0.2 - 0.5) / 0.5 = -60. A zero
    // starting value has no relative change and yields 0 instead of a division by zero.
    return before != 0 ? 100.0 * (after - before) / before : 0.0;
}

// What the evaluation hands to the printers. rows[0] is the uncorrected row in both ways of
// filling it, which is why 0 can stand for "none" in best_test and best_cv. Comparing a model file
// leaves the calibration, fold and frame members at their defaults.
struct Outcome {
    std::vector<Row> rows;
    size_t best_test = 0;  // best on the test set (0: none better than uncorrected)
    size_t best_cv = 0;    // chosen by the folds
    int test_count = 0;
    int outside = 0;  // test poses outside the box of the measured calibration positions
    int calibration_count = 0;
    // Decides whether frames appear in the output at all: the remarks, the list after the table,
    // the extra JSON keys and the two extra CSV columns depend on it.
    bool choosing = false;  // each configuration's orientation frame chosen by the folds
    double spread = 0;      // orientation_spread_degrees of the calibration set
};

// A warning said once however many configurations of a kind find it.
void warn_once(std::vector<std::string> &said, const std::string &text, Warnings &warnings)
{
    // Texts are compared whole. The caller keeps one list per kind, so the same text found by
    // another kind is added again.
    for (const std::string &earlier : said)
        if (earlier == text) return;
    said.push_back(text);
    warnings.add(text);
}

// The findings of a configuration's model that the kind's earlier
// configurations have not reported (a kind whose parameter only weights the
// evaluation says each thing once), as warnings; then its thinning.
void check_model_once(const CalibSet &calibration, const ModelHandle &model, VarnholtFindings &seen,
                      std::vector<std::string> &said, Warnings &warnings)
{
    // The check writes into a fresh set, which is then filtered against seen; only new items reach
    // the calibration's own findings.
    VarnholtFindings found;
    found.entry_lines = calibration.findings().entry_lines;
    // evaluate does not catch this failure, so it ends the comparison, unlike a model that cannot
    // be built, which only leaves a note in its row.
    if (!varnholt_model_check(model.get(), &calibration.data(), &found))
        throw Failure(calibration.path() + ": cannot check the " + model.name() + " model: " + varnholt_last_error());
    // Two findings are the same only if both code and message agree. An item joins seen as soon as
    // it is accepted, so a repeat within this one check is dropped as well.
    for (const VarnholtFindings::Item &item : found.items) {
        bool repeated = false;
        for (const VarnholtFindings::Item &earlier : seen.items)
            repeated = repeated || (earlier.code == item.code && earlier.message == item.message);
        if (repeated) continue;
        seen.items.push_back(item);
        calibration.findings().items.push_back(item);
    }
    // Reporting comes after the filtering, so the warnings are made from findings that already
    // exclude the kind's repeats.
    calibration.report(warnings);
    if (const std::optional<std::string> note = thinning_note(calibration, model)) warn_once(said, *note, warnings);
}

// The row's figures in the frame of the lower cross-validated mean rotation
// error, the sensor frame on a tie.
void choose_frame(Row &row, const ErrorSummary &sensor, const ErrorSummary &world)
{
    // The strict comparison is what keeps the sensor frame on a tie. With 0.412 deg in the sensor
    // frame and 0.398 in the world frame the row takes the world frame; with 0.412 in both it
    // stays in the sensor frame.
    const bool in_world = world.mean_rotation < sensor.mean_rotation;
    row.frame = in_world ? VARNHOLT_FRAME_WORLD : VARNHOLT_FRAME_SENSOR;
    // The winning figures become the row's cv, the ones every later ranking reads; the losing ones
    // are kept only to be shown.
    row.cv = in_world ? world : sensor;
    row.cv_other = in_world ? sensor : world;
    char text[160];
    // The second figure belongs to the frame not taken, so the name printed beside it is the
    // opposite of row.frame. The tie remark needs exact equality, not equality at the three
    // decimals printed.
    std::snprintf(text, sizeof text, "cross-validated mean rotation error %.3f deg, %.3f in the %s frame%s",
                  row.cv->mean_rotation, row.cv_other->mean_rotation, in_world ? "sensor" : "world",
                  !in_world && world.mean_rotation == sensor.mean_rotation ? " (a tie keeps the sensor frame)" : "");
    row.frame_reason = text;
}

Outcome evaluate(const CompareOptions &o, const CalibSet &calibration, const CalibSet *test,
                 Warnings &warnings)
{
    // The fold assignment and the choosing flag are settled first, then the uncorrected row, then
    // each kind's models, and last the two rankings, which need the complete list of rows.
    const CalibData &c = calibration.data();
    const Lattice lattice = estimate_lattice(c);
    Outcome out;
    out.calibration_count = c.count;
    if (test) {
        // Both counts stay 0 without a test set.
        out.test_count = test->count();
        out.outside = count_outside(measured_box(c), test->data());
    }
    std::vector<int> fold_of;
    if (o.folds > 0) {
        // Entries are dealt into the folds in turn, so 12 folds of 10 entries would leave two
        // folds with nothing to hold out.
        if (o.folds > c.count)
            throw UsageError("--folds " + std::to_string(o.folds) + " is more than the " +
                             std::to_string(c.count) + " entries of " + calibration.path());
        // One assignment serves every configuration and both frames, so all cross-validated
        // figures come from the same splits and can be compared with each other.
        fold_of = assign_folds(c.count, o.folds, o.seed);
        out.spread = orientation_spread_degrees(c);
        // A frame fixed as sensor or world turns the choice off. "auto" turns it on whatever the
        // spread, and an option left out turns it on only above the limit. Without folds neither
        // the spread nor this flag is computed.
        out.choosing = o.frame == "auto" || (o.frame.empty() && out.spread > kHeldOrientationDegrees);
    }
    // The frame of every model when nothing is chosen. When the folds choose, it is only the frame
    // in which a cross-validated configuration is first built.
    const int given_frame = frame_code(o.frame);

    // This row passes poses through unchanged, which gives the baseline that rankings and
    // percentages are relative to.
    Row base{"uncorrected", 0, 0, {}, {}, false, {}, ""};
    if (test)
        base.test = measure(test->data(), [](const float in[6], float o6[6]) {
            for (int k = 0; k < 6; ++k)
                o6[k] = in[k];
        });
    // No model is involved, so no splitting is needed: the folds hold every entry out once, and
    // this covers the same entries.
    if (o.folds > 0)
        base.cv = summarize(uncorrected_errors(c));
    // It must be the first row pushed. The rows receive a copy; base itself is used again below
    // when the frame of the unmeasured kinds is chosen.
    out.rows.push_back(base);

    // Each kind's rows, measured in turn: when the frames are chosen, the
    // kinds the folds measure come first, and the others take the frame of
    // the configuration the folds choose among them.
    const std::vector<ModelKindEntry> &kinds = model_kinds();
    // Rows are filed under their kind's index in model_kinds(), so the order of evaluation can
    // differ from the order of printing.
    std::vector<std::vector<Row>> kind_rows(kinds.size());
    // Without a choice of frames, pass 0 takes every kind and pass 1 none. With one, pass 0 takes
    // the cross-validated kinds and pass 1 the others: for three kinds of which only the first is
    // not cross-validated, the order becomes 1, 2, 0.
    std::vector<std::size_t> kind_order;
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t k = 0; k < kinds.size(); ++k)
            if (!out.choosing ? pass == 0 : kinds[k].cross_validated == (pass == 0)) kind_order.push_back(k);
    // Stays the given frame unless the folds choose, in which case it is replaced once, before the
    // first unmeasured kind is built.
    int unmeasured_frame = given_frame;  // of the kinds the folds cannot measure
    std::string unmeasured_reason;
    bool measured_kinds_done = false;
    for (const std::size_t k : kind_order) {
        const ModelKindEntry &kind = kinds[k];
        // Runs at the first kind the folds cannot measure; by then kind_order has put every
        // cross-validated kind behind it. The flag keeps the choice from being repeated for later
        // kinds.
        if (out.choosing && !kind.cross_validated && !measured_kinds_done) {
            // The folds' choice among the configurations measured so far
            // (an unmeasured row has no figures to choose by).
            std::vector<Row> measured{base};
            for (const std::vector<Row> &rows : kind_rows)
                measured.insert(measured.end(), rows.begin(), rows.end());
            // The index refers to this temporary list, not to out.rows. base stands at 0 here too,
            // so 0 again means that nothing beat the uncorrected errors.
            const std::size_t chosen = choose(measured, &Row::cv);
            // The uncorrected row has frame -1, which no model can be built with, hence the fixed
            // fallback when it wins.
            unmeasured_frame = chosen != 0 ? measured[chosen].frame : VARNHOLT_FRAME_SENSOR;
            unmeasured_reason = chosen != 0 ? "as the chosen " + measured[chosen].name + ": " +
                                                  std::string(kind.noun) + " models take no part in the folds"
                                            : "the default: no configuration does better than uncorrected in "
                                              "the folds";
            measured_kinds_done = true;
        }
        // These three live for one kind: repeats are suppressed between its parameters, while
        // another kind reports its own findings afresh.
        VarnholtFindings seen;
        std::vector<std::string> said;
        std::vector<int> above_grid;  // orders warned of in one line
        for (const int parameter : kind.compared) {
            Row row{configuration_name(kind.code, parameter), kind.code, parameter, {}, {}, false, {}, ""};
            int frame = given_frame;
            if (out.choosing && !kind.cross_validated) {
                // The row records its frame only while frames are being chosen. Otherwise it keeps
                // -1 and the output names no frame for it.
                frame = row.frame = unmeasured_frame;
                row.frame_reason = unmeasured_reason;
            }
            // Empty means there is no model to measure. Each step below tests it, so a row whose
            // model is missing still appears, with its note and without figures.
            std::optional<ModelHandle> model;
            try {
                // This builds from the whole calibration set; the folds build their own models
                // inside cross_validate. Only a Failure is turned into a note, and any other
                // exception leaves the function.
                model.emplace(c, kind.code, parameter, calibration.path(), o.resolution, frame);
            } catch (const Failure &failure) {
                // The model could not be built (memory): listed, not built.
                warn_once(said, failure.what(), warnings);
                row.missing = "cannot be built here";
            }
            const bool empty = model && model->info().elements == 0;
            // A model without elements is dropped only if its kind has a warning text for that
            // case. A kind without one keeps its model, is measured like the rest and gets just
            // the note further down.
            if (model && empty && kind.empty) {
                warn_once(said, calibration.path() + ": " + kind.empty, warnings);
                row.missing = kind.empty_note;
                model.reset();
            }
            if (model && o.folds > 0 && kind.cross_validated) {
                if (out.choosing) {
                    // Every configuration is cross-validated twice here, once per frame on the
                    // same folds, so 5 folds mean 10 fold models besides the one built from the
                    // whole set.
                    choose_frame(row,
                                 summarize(cross_validate(c, fold_of, o.folds, kind.code, parameter,
                                                          VARNHOLT_FRAME_SENSOR, o.resolution)),
                                 summarize(cross_validate(c, fold_of, o.folds, kind.code, parameter,
                                                          VARNHOLT_FRAME_WORLD, o.resolution)));
                    // The whole-set model was built in the given frame. If the folds prefer the
                    // other one it has to be rebuilt before anything below uses it, or the test
                    // figures would belong to a different frame than the row names.
                    if (row.frame != frame)
                        model.emplace(c, kind.code, parameter, calibration.path(), o.resolution, row.frame);
                } else {
                    // With the frame fixed there is nothing to compare, so cv_other stays empty
                    // and row.frame stays -1.
                    row.cv = summarize(cross_validate(c, fold_of, o.folds, kind.code, parameter, frame, o.resolution));
                }
            }
            if (model) {
                // The library's answer, not kind.code, separates the two ways of checking: a null
                // fit sends the model to the general check, which filters repeats by kind.
                if (const FitModel *fit = varnholt_model_fit(model->get())) {
                    // The orders against the grid are said once for all of them.
                    check_uncorrected(calibration, *fit, parameter, warnings);
                    row.uncorrected = uncorrected_components(c, *fit);
                    // The order is flagged in its own row here and also collected, so that one
                    // warning can name all such orders after the loop.
                    row.above_grid = order_above_grid(calibration, parameter, lattice);
                    if (row.above_grid) above_grid.push_back(parameter);
                } else {
                    check_model_once(calibration, *model, seen, said, warnings);
                }
                // Null for a model without a grid, which leaves the count at 0 and the remark out.
                if (const ItpModel *grid = varnholt_model_itp(model->get()))
                    row.degenerate_cells = degenerate_cells(c, *grid);
                if (empty) row.missing = kind.empty_note;
                // Measured last, with the model in its final frame.
                if (test)
                    row.test = measure(test->data(),
                                       [&](const float in[6], float o6[6]) { model->correct(in, o6); });
            }
            kind_rows[k].push_back(row);
        }
        // Placed after the parameter loop because the list is complete only then.
        if (!above_grid.empty()) warn_orders_above_grid(calibration, above_grid, lattice, warnings);
    }
    // Joining by kind index restores the order of model_kinds(), even where the cross-validated
    // kinds were evaluated first.
    for (const std::vector<Row> &rows : kind_rows)
        out.rows.insert(out.rows.end(), rows.begin(), rows.end());
    if (test)
        check_outside(test->path(), out.outside, test->count(), calibration, warnings);
    // The two rankings are independent and may name different rows. With folds the printers
    // present best_cv as the choice and best_test only as a remark.
    out.best_test = choose(out.rows, &Row::test);
    out.best_cv = choose(out.rows, &Row::cv);
    return out;
}

// CALIB names a model file: the test set uncorrected and corrected by that
// one model, as built. Nothing of the calibration data is at hand, so there
// is no cross-validation and no count of poses outside its box.
Outcome evaluate_model_file(const CompareOptions &o, const CalibSet &test)
{
    // Options that only make sense when building are refused before the file is loaded, rather
    // than silently ignored.
    if (o.folds > 0)
        throw UsageError("--folds needs the calibration file: a model file holds no calibration data");
    if (o.resolution >= 0)
        throw UsageError("--resolution is a build's: the model file holds the model as it was built");
    const ModelHandle model = ModelHandle::load(o.calibration);
    // An explicit frame must match the one stored, since the model is used as built. "auto" does
    // not get this far: run_compare demands folds with it, and folds are refused above.
    if (!o.frame.empty() && frame_code(o.frame) != model.frame())
        throw Failure(o.calibration + ": the model file corrects orientation in the " +
                      (model.frame() == VARNHOLT_FRAME_WORLD ? "world" : "sensor") + " frame, not the " + o.frame +
                      " frame");
    // choosing stays false, so no frame is printed for the row, and best_cv stays 0 because
    // nothing is cross-validated.
    Outcome out;
    out.test_count = test.count();
    Row base{"uncorrected", 0, 0, {}, {}, false, {}, ""};
    base.test = measure(test.data(), [](const float in[6], float o6[6]) {
        for (int k = 0; k < 6; ++k) o6[k] = in[k];
    });
    out.rows.push_back(base);
    const std::string name = configuration_name(model.kind(), model.parameter());
    Row row{name, model.kind(), model.parameter(), {}, {}, false, {}, ""};
    row.test = measure(test.data(), [&](const float in[6], float o6[6]) { model.correct(in, o6); });
    out.rows.push_back(row);
    // With two rows the result is 1 if the model beats the uncorrected errors and 0 if not.
    out.best_test = choose(out.rows, &Row::test);
    return out;
}

std::string remarks(const Outcome &out, size_t r, bool folds)
{
    // Builds the text after a row's figures. Each remark brings its own leading spaces, so any
    // combination can be appended and a row without remarks gets an empty string.
    const Row &row = out.rows[r];
    std::string text;
    // Row 0 is excluded because a best index of 0 means "none", not that the uncorrected row has
    // won.
    if (r != 0 && r == (folds ? out.best_cv : out.best_test))
        text += folds ? "   <- chosen" : "   <- best";
    // Only with folds, where the arrow marks the folds' choice. One row can carry both marks when
    // the two rankings agree.
    if (folds && r != 0 && r == out.best_test)
        text += "   (best on the test set)";
    if (row.degenerate_cells > 0)
        text += "   cells of no volume";
    if (row.above_grid)
        text += "   order above grid";
    if (!row.uncorrected.empty()) {
        text += "   leaves";
        for (const std::string &name : row.uncorrected)
            text += " " + name;
        text += " uncorrected";
    }
    if (!row.missing.empty())
        text += "   " + row.missing;
    // The uncorrected row, and a cross-validated one that could not be built, still have frame -1
    // and are skipped.
    if (out.choosing && row.frame >= 0)
        text += std::string("   ") + frame_name(row.frame) + " frame";
    return text;
}

// The rule of the frames' choice, as the text and the JSON state it.
std::string frame_rule(const Outcome &out)
{
    // The caveat about a held orientation can appear only when "auto" was given, since a spread
    // within the limit does not start the choice by itself.
    char spread[64];
    std::snprintf(spread, sizeof spread, "%.1f", out.spread);
    return std::string("each FIT order and SCT in the frame of its lower cross-validated mean rotation error (the "
                       "sensor frame on a tie), the grid models in the frame of the configuration chosen; the "
                       "true orientations lie within ") +
           spread + " deg of the first entry's" +
           (out.spread > kHeldOrientationDegrees ? ""
                                                 : " (held at one orientation: the run cannot tell the frames apart, "
                                                   "and its choice is the folds' chance)");
}

// Positions are in the file's unit, which may be metres: below an uncorrected
// mean of 0.1 each tenfold smaller mean adds a decimal (up to 7, what the
// column holds), so that the corrected rows keep two significant digits.
// Angles are always degrees, three decimals.
int position_decimals(const std::optional<ErrorSummary> &uncorrected)
{
    // A mean of 0.05 is below 0.1 but not below 0.01, giving 4 decimals; 0.004 is below both but
    // not below 0.001, giving 5. Missing figures or a mean of 0 keep 3, and without that test a
    // mean of 0 would run up to the cap.
    int decimals = 3;
    if (uncorrected && uncorrected->mean_position > 0)
        for (double limit = 0.1; uncorrected->mean_position < limit && decimals < 7; limit /= 10)
            ++decimals;
    return decimals;
}

void print_figures(const std::optional<ErrorSummary> &e, bool full, int decimals)
{
    // The short format uses the first two dashes; printf evaluates and ignores the surplus
    // arguments. The widths match the figures below, so the columns stay aligned.
    if (!e) {
        std::printf(full ? " %9s %9s %9s %9s %9s %9s" : " %9s %9s", "-", "-", "-", "-", "-", "-");
        return;
    }
    // Each position takes its decimals as an extra argument just before the value, so the two must
    // stay paired.
    if (full)
        std::printf(" %9.*f %9.*f %9.3f %9.3f %9.3f %9.3f", decimals, e->mean_position, decimals,
                    e->max_position, e->mean_orientation, e->max_orientation, e->mean_rotation,
                    e->max_rotation);
    else
        std::printf(" %9.*f %9.3f", decimals, e->mean_position, e->mean_rotation);
}

void print_text(const CompareOptions &o, const Outcome &out)
{
    // These two flags decide which columns exist, and the headings, rows and closing lines must
    // agree on them.
    const bool folds = o.folds > 0, test = !o.test.empty();
    if (test)
        std::printf("%d test poses of %s corrected with models of %s\n", out.test_count,
                    input_name(o.test).c_str(), input_name(o.calibration).c_str());
    if (folds)
        std::printf("%d entries of %s in %d folds (seed %llu): each FIT order and SCT built on %d "
                    "folds and measured on the one held out\n",
                    out.calibration_count, input_name(o.calibration).c_str(), o.folds,
                    (unsigned long long)o.seed, o.folds - 1);
    std::printf("%-28s", "");
    if (test)
        std::printf(" %19s %19s %19s", "position error", "report's angle", "rotation error");
    if (folds)
        std::printf(" %19s", "cross-validated");
    std::printf("\n%-28s", "configuration");
    if (test)
        std::printf(" %9s %9s %9s %9s %9s %9s", "mean", "max", "mean deg", "max deg", "mean deg",
                    "max deg");
    if (folds)
        std::printf(" %9s %9s", "position", "rot deg");
    std::printf("\n");
    // Decimals come from the uncorrected row of each data set and hold for its whole column, so
    // the figures can be compared down the column.
    const int test_decimals = position_decimals(out.rows[0].test);
    const int cv_decimals = position_decimals(out.rows[0].cv);
    for (size_t r = 0; r < out.rows.size(); ++r) {
        const Row &row = out.rows[r];
        std::printf("%-28s", row.name.c_str());
        if (test)
            print_figures(row.test, true, test_decimals);
        if (folds)
            print_figures(row.cv, false, cv_decimals);
        std::printf("%s\n", remarks(out, r, folds).c_str());
    }
    // Folds take precedence over the test set, as in the JSON and CSV.
    const size_t best = folds ? out.best_cv : out.best_test;
    // A pointer to member lets the summary line read the same kind of figures from the chosen row
    // and from row 0.
    const std::optional<ErrorSummary> Row::*figures = folds ? &Row::cv : &Row::test;
    if (best != 0) {
        // Both rows are dereferenced unchecked. evaluate gives row 0 test figures whenever there
        // is a test set and cv figures whenever there are folds, so the set picked above is
        // present there.
        const ErrorSummary &b = *(out.rows[best].*figures), &u = *(out.rows[0].*figures);
        const int decimals = folds ? cv_decimals : test_decimals;
        const std::string frame =
            out.choosing ? std::string(" (") + frame_name(out.rows[best].frame) + " frame)" : std::string();
        std::printf("%s: %s%s, mean position error %.*f -> %.*f (%+.1f%%), mean rotation error "
                    "%.3f -> %.3f deg (%+.1f%%)\n",
                    folds ? "chosen" : "best", out.rows[best].name.c_str(), frame.c_str(), decimals,
                    u.mean_position, decimals, b.mean_position, percent_change(b.mean_position, u.mean_position),
                    u.mean_rotation, b.mean_rotation,
                    percent_change(b.mean_rotation, u.mean_rotation));
    } else {
        std::printf("%s: no configuration does better than uncorrected\n",
                    folds ? "chosen" : "best");
    }
    if (folds) {
        std::printf("chosen on the calibration data alone, by %d-fold cross-validation; grid "
                    "models need complete cells, so they take part only through the test "
                    "set\n",
                    o.folds);
    } else {
        std::printf("chosen on the test set, the same poses these figures measure (an "
                    "optimistic choice); --folds K chooses on the calibration data alone\n");
    }
    std::printf("ranked by mean position error and mean rotation error, each relative to "
                "the uncorrected one\n");
    if (out.choosing) {
        // Lists the reason for each row that has a frame; the uncorrected row has none.
        std::printf("orientation frames chosen by the folds: %s\n", frame_rule(out).c_str());
        for (const Row &row : out.rows)
            if (row.frame >= 0)
                std::printf("  %-28s %-7s %s\n", row.name.c_str(), frame_name(row.frame), row.frame_reason.c_str());
    }
}

nlohmann::ordered_json summary_json(const std::optional<ErrorSummary> &e)
{
    // Becomes a JSON null, so the key is present in every row even without figures.
    if (!e)
        return nullptr;
    // The nested pairs of a string and a value are read by the JSON library as objects, and
    // ordered_json keeps them in the order written here.
    return {{"position", {{"mean", e->mean_position}, {"max", e->max_position}}},
            {"orientation_deg", {{"mean", e->mean_orientation}, {"max", e->max_orientation}}},
            {"rotation_deg", {{"mean", e->mean_rotation}, {"max", e->max_rotation}}}};
}

// The kind's subcommand word, "uncorrected" for the uncorrected row.
const char *kind_name(int kind) { return kind ? model_kind_entry(kind).command : "uncorrected"; }

void print_json(const CompareOptions &o, const Outcome &out, const Warnings &warnings)
{
    // Keys appear in the order of assignment, so moving a line changes the layout of the output.
    nlohmann::ordered_json j;
    j["calibration"] = o.calibration;
    // A missing test set is written as null, not as an empty path.
    j["test"] = o.test.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(o.test);
    j["test_poses"] = out.test_count;
    j["test_poses_outside_box"] = out.outside;
    j["calibration_entries"] = out.calibration_count;
    j["folds"] = o.folds;
    j["seed"] = o.seed;
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (size_t r = 0; r < out.rows.size(); ++r) {
        const Row &row = out.rows[r];
        nlohmann::ordered_json item;
        item["configuration"] = row.name;
        item["kind"] = kind_name(row.kind);
        // The uncorrected row has no parameter; null keeps its internal 0 from reading as a real
        // one.
        item["parameter"] = row.kind == 0 ? nlohmann::ordered_json(nullptr)
                                          : nlohmann::ordered_json(row.parameter);
        item["built"] = row.missing.empty();
        item["test"] = summary_json(row.test);
        item["cross_validated"] = summary_json(row.cv);
        item["degenerate_cells"] = row.degenerate_cells;
        item["order_above_grid"] = row.above_grid;
        item["uncorrected_components"] = row.uncorrected;
        // The test on r stops the uncorrected row from being flagged when the index is 0 for
        // "none".
        item["best_on_test"] = r != 0 && r == out.best_test;
        item["chosen"] = r != 0 && r == (o.folds > 0 ? out.best_cv : out.best_test);
        // These keys exist only when frames were chosen, and then in every item, null where the
        // row has no frame.
        if (out.choosing) {
            item["orientation_frame"] =
                row.frame >= 0 ? nlohmann::ordered_json(frame_name(row.frame)) : nlohmann::ordered_json(nullptr);
            item["orientation_frame_reason"] =
                row.frame >= 0 ? nlohmann::ordered_json(row.frame_reason) : nlohmann::ordered_json(nullptr);
            item["cross_validated_other_frame"] = summary_json(row.cv_other);
        }
        rows.push_back(item);
    }
    j["configurations"] = rows;
    const size_t chosen = o.folds > 0 ? out.best_cv : out.best_test;
    // An index of 0 gives null, so a reader can tell "nothing beats uncorrected" from a
    // configuration's name.
    j["chosen"] = chosen ? nlohmann::ordered_json(out.rows[chosen].name)
                         : nlohmann::ordered_json(nullptr);
    j["chosen_on"] = o.folds > 0 ? "cross-validation" : "test set";
    if (out.choosing)
        j["orientation_frames"] = {{"chosen_on", "cross-validation"},
                                   {"rule", frame_rule(out)},
                                   {"orientation_spread_deg", out.spread}};
    j["ranking"] = "mean position error plus mean rotation error, each relative to uncorrected";
    // Of the three formats only this one carries the warnings in its own output.
    j["warnings"] = warnings.all();
    j["findings"] = findings_json(warnings);
    std::printf("%s\n", json_text(j, 2).c_str());
}

void print_csv(const CompareOptions &o, const Outcome &out)
{
    std::printf("configuration,kind,parameter,built");
    // Two sets times three measures times mean and maximum make 12 columns. figures() below must
    // give the same order: position, orientation, rotation, each mean then maximum.
    for (const char *set : {"test", "cv"})
        for (const char *what : {"position", "orientation_deg", "rotation_deg"})
            std::printf(",%s_%s_mean,%s_%s_max", set, what, set, what);
    // Four leading columns, the 12 figures and these five make 21, or 23 when frames were chosen.
    std::printf(",degenerate_cells,order_above_grid,uncorrected_components,best_on_test,chosen%s\n",
                out.choosing ? ",orientation_frame,orientation_frame_reason" : "");
    auto figures = [](const std::optional<ErrorSummary> &e) {
        // Six commas are six empty fields, since each field brings its own leading comma. The row
        // format therefore has no comma before either set of figures.
        if (!e)
            return std::string(",,,,,,");
        return "," + float_text(e->mean_position) + "," + float_text(e->max_position) + "," +
               float_text(e->mean_orientation) + "," + float_text(e->max_orientation) + "," +
               float_text(e->mean_rotation) + "," + float_text(e->max_rotation);
    };
    const size_t chosen = o.folds > 0 ? out.best_cv : out.best_test;
    for (size_t r = 0; r < out.rows.size(); ++r) {
        const Row &row = out.rows[r];
        // Names are joined with spaces, so a row's components stay in one column.
        std::string components;
        for (const std::string &name : row.uncorrected)
            components += (components.empty() ? "" : " ") + name;
        // Nothing when the columns do not exist, two empty fields for a row without a frame,
        // otherwise the frame and its reason. The reason contains commas of its own, which is why
        // it goes through csv_field.
        const std::string frame =
            !out.choosing   ? std::string()
            : row.frame < 0 ? std::string(",,")
                            : std::string(",") + frame_name(row.frame) + "," + csv_field(row.frame_reason);
        // The temporary strings behind the c_str() calls last until the end of this statement,
        // which is why they can be passed directly.
        std::printf("%s,%s,%s,%d%s%s,%d,%d,%s,%d,%d%s\n", csv_field(row.name).c_str(),
                    kind_name(row.kind),
                    row.kind == 0 ? "" : std::to_string(row.parameter).c_str(),
                    row.missing.empty() ? 1 : 0, figures(row.test).c_str(),
                    figures(row.cv).c_str(), row.degenerate_cells, row.above_grid ? 1 : 0,
                    components.c_str(),
                    r != 0 && r == out.best_test ? 1 : 0, r != 0 && r == chosen ? 1 : 0, frame.c_str());
    }
}

int run_compare(const CompareOptions &o)
{
    // Combinations the parser cannot rule out are refused here, before any input is read.
    if (o.test.empty() && o.folds == 0)
        throw UsageError("compare needs a test set TEST, or --folds K to cross-validate on "
                         "CALIB alone");
    if (o.frame == "auto" && o.folds == 0)
        throw UsageError("--orientation-frame auto chooses each configuration's frame by cross-validation: "
                         "it needs --folds K");
    std::vector<std::string> inputs{o.calibration};
    if (!o.test.empty())
        inputs.push_back(o.test);
    check_output("-", inputs);
    Warnings warnings;
    // calibration stays empty when CALIB is a model file, and that is what later selects the kind
    // of evaluation.
    std::optional<CalibSet> calibration, test;
    // A calibration file, or a recorded table read as 'varnholt import'
    // reads one and written as it writes it.
    auto read = [&](std::optional<CalibSet> &set, const std::string &path) {
#if defined(VARNHOLT_RECORDINGS)
        if (o.input_format == "table") {
            // The table becomes calibration text in memory and is then parsed like a file. Its
            // line numbers go along, so that messages can name the table's lines.
            const CalibrationFromTable t =
                calibration_from_table(path, o.table, o.units == ANGLES_DEGREES, warnings);
            set.emplace(t.name, t.text, o.units, warnings, t.lines);
            return;
        }
#endif
        set.emplace(path, o.units, warnings);
    };
    // A model file skips the reader, so the input format then applies to TEST alone.
    if (!is_model_file(o.calibration)) read(calibration, o.calibration);
    if (!o.test.empty()) read(test, o.test);
    // The last branch is reached with a model file, no TEST and --folds: the first check above
    // lets that through because folds were given.
    const Outcome out = calibration ? evaluate(o, *calibration, test ? &*test : nullptr, warnings)
                        : test      ? evaluate_model_file(o, *test)
                                    : throw UsageError("a model file is compared on a test set TEST");
    if (o.format == Format::text)
        print_text(o, out);
    else if (o.format == Format::json)
        print_json(o, out, warnings);
    else
        print_csv(o, out);
    return kExitOk;
}

}  // namespace

void add_compare_command(CLI::App &program, std::vector<Command> &commands)
{
    // The parser writes into these members through references, and the closure stored at the end
    // shares ownership, so the options are still alive when the command runs after this function
    // has returned.
    auto o = std::make_shared<CompareOptions>();
    CLI::App *app = program.add_subcommand(
        "compare", "Compare every model configuration on a test set or by cross-validation");
    app->footer(
        "Builds every configuration from CALIB once (ITP with weights 1, 2, 3 from one\n"
        "grid model; FIT with orders 2 to 7; SCT, the scattered-data model), corrects\n"
        "the test set TEST with each\n"
        "and prints one table: mean and maximum position error, the accuracy\n"
        "report's orientation angle (between the turned vectors (1, 1, 1), blind to\n"
        "turns about that vector) and the rotation error (the angle of the rotation\n"
        "from the true to the corrected orientation), the uncorrected errors first.\n"
        "The best configuration has the lowest sum of its mean position error and\n"
        "mean rotation error, each relative to the uncorrected one. Without --folds\n"
        "it is chosen on the very test set it is measured on.\n"
        "\n"
        "--folds K cross-validates on CALIB alone: its entries are shuffled with the\n"
        "seed (--seed, default 1; Fisher-Yates with the tool's generator) and dealt\n"
        "into K folds in turn; each FIT order and SCT is built on K - 1 folds and measured\n"
        "on the one held out, every entry held out once. The choice is then made on\n"
        "these figures. --resolution H thins the SCT row's calibration points, in each\n"
        "fold as in the whole set, as 'varnholt correct sct --resolution H' does.\n"
        "Grid models need complete cells, so they take part only\n"
        "through the test set, which --folds makes optional.\n"
        "\n"
        "The orientation frame: with --folds, on a run whose true orientations vary\n"
        "(one lies more than 5 degrees from the first entry's), each FIT order and SCT\n"
        "is cross-validated in the sensor and in the world frame and keeps the frame\n"
        "of the lower mean rotation error (the sensor frame on a tie); the grid models\n"
        "take the frame of the configuration chosen. Each row then names its frame\n"
        "and a list after the table says why. A run held at one orientation cannot\n"
        "tell the frames apart: it is corrected in the sensor frame, as without\n"
        "--folds; --orientation-frame auto asks for the choice there too, sensor or\n"
        "world fixes the frame of every row.\n"
        "\n"
        "Rows are marked when the order is higher than the grid supports or the\n"
        "model leaves components uncorrected. --format json or csv gives the same\n"
        "figures unrounded (JSON with the warnings, and the library's findings among\n"
        "them as \"findings\" with their codes, as 'varnholt info' gives them).\n"
        "\n"
        "--input-format table reads CALIB and TEST as recorded tables of true and\n"
        "measured poses (true_x ... measured_qw, by --input-columns or a header), as\n"
        "'varnholt import' reads one (--input-delimiter, --input-euler,\n"
        "--input-angle-unit), each as the calibration file import would write in\n"
        "--units: the figures are those of import and compare. Positions are taken\n"
        "as written; rows with a blank cell are left out and counted in a warning,\n"
        "and messages name the table's lines.\n"
        "\n"
        "CALIB may be a model file from 'varnholt build': TEST is then corrected by\n"
        "that model alone, as built, beside the uncorrected row (no --folds).\n"
        "\nExample:\n"
        "  varnholt compare examples/grid.calib examples/test.calib --units degrees --folds 5");
    app->add_option("CALIB", o->calibration, "calibration file the models are built from, or a model file")
        ->required();
    // Not marked as required, because --folds can stand in for it; run_compare enforces that one
    // of them is given.
    app->add_option("TEST", o->test, "test set (optional with --folds)");
    add_units_option(*app, o->units, "both files");
    add_frame_option(*app, o->frame,
                     "auto (with --folds) cross-validates each configuration in both frames and keeps the "
                     "better; left out, --folds does so when the true orientations vary");
    // The lower limit is 2 because each model is built on K - 1 folds. The handle is kept so that
    // --seed can be tied to it.
    CLI::Option *folds =
        app->add_option("--folds", o->folds, "cross-validate the FIT orders and SCT in K folds of CALIB")
            ->check(CLI::Range(2, 1000000))
            ->type_name("K");
    // A seed without --folds is a usage error at parsing, since nothing else uses it.
    app->add_option("--seed", o->seed, "seed of the fold assignment (default 1)")
        ->type_name("N")
        ->needs(folds);
    add_resolution_option(*app, o->resolution);
    add_format_option(*app, o->format);
#if defined(VARNHOLT_RECORDINGS)
    app->add_option("--input-format", o->input_format,
                    "the layout of CALIB and TEST: calibration (the calibration file's; the default) or table "
                    "(a recorded table of true and measured poses, read as 'varnholt import' reads it)")
        ->check(CLI::IsMember({"calibration", "table"}))
        ->type_name("FORM");
    add_table_options(*app, o->table, "--input-", "the input tables", false);
#endif
    // Registers the command without running it; the options hold their parsed values only once the
    // closure is called.
    commands.push_back({app, [o] { return run_compare(*o); }});
}

}  // namespace tool

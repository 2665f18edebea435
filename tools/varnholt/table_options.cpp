/*
 * Adds the options that describe a foreign table and turns such a table into poses.
 * read_recorded_table is the common first step: it settles the units, reads the cells and finds
 * out which column holds what. From there calibration_from_table pairs true and measured poses
 * into calibration text, while table_records takes the poses without a role and keeps the other
 * cells beside them. Rows without a complete pose are left out and noted by line. Wrong options
 * end in UsageError, unusable calibration tables in Failure.
 */
#include "table_options.h"

#include <CLI/CLI.hpp>

#include <stdexcept>

#include "recording_units.h"
#include "run_file.h"
#include "rotation_convention.h"
#include "tool.h"
#include "warning_list.h"

namespace tool {

const char *const kEulerConventionHelp =
    "The system's angles: a triple (az, el, rl) is the turn Rz(rl) Ry(el) Rx(az),\n"
    "first az about the x axis, then el about the fixed y axis, then rl about the\n"
    "fixed z axis; in scientific Python Rotation.from_euler('xyz', [az, el, rl]).\n";

// The prefix holds the dashes too: "--" gives "--columns". Every option writes into o, which must
// outlive the parse. The default_str texts are only shown in the help; the values used without an
// option are those that o starts with.
void add_table_options(CLI::App &app, TableOptions &o, const std::string &prefix,
                       const std::string &what, bool with_time)
{
    app.add_option(prefix + "columns", o.columns,
                   "names of the columns of " + what +
                       " in order, comma-separated ('-' leaves a column out); without "
                       "it the header line names them")
        ->type_name("NAMES");
    app.add_option(prefix + "delimiter", o.delimiter,
                   "cells of " + what + " separated by: auto, comma, tab, semicolon, space")
        ->check(CLI::IsMember({"auto", "comma", "tab", "semicolon", "space"}))
        ->default_str("auto")
        ->type_name("D");
    // The sequence is not checked during the parse; read_recorded_table does that when it
    // translates it.
    app.add_option(prefix + "euler", o.euler,
                   "sequence of the Euler angles e1 e2 e3 of " + what +
                       ", by scientific Python's names: lower case extrinsic (xyz, zyx, "
                       "zxz, ...), upper case intrinsic (XYZ, ZYX, ...)")
        ->default_str("xyz")
        ->type_name("SEQ");
    app.add_option(prefix + "length-unit", o.length_unit,
                   "length unit of " + what + ": m, cm, mm or in")
        ->check(CLI::IsMember({"m", "cm", "mm", "in"}))
        ->type_name("UNIT");
    app.add_option(prefix + "angle-unit", o.angle_unit,
                   "angle unit of " + what +
                       " (Euler angles, rotation vectors): degrees or radians")
        ->transform(CLI::IsMember({"degrees", "radians"}, CLI::ignore_case))
        ->type_name("UNIT");
    // Without this option o.time_unit keeps its starting value, which read_recorded_table still
    // converts, so it must name a valid unit.
    if (with_time)
        app.add_option(prefix + "time-unit", o.time_unit,
                       "time unit of " + what + ": s, ms, us or ns")
            ->check(CLI::IsMember({"s", "ms", "us", "ns"}))
            ->default_str("s")
            ->type_name("UNIT");
}

RecordedTable read_recorded_table(const std::string &path, const TableOptions &o,
                                  const std::string &written_length_unit)
{
    RecordedTable t;
    std::vector<std::string> names;
    // With no names given the list stays empty, which leaves the naming to the header line.
    if (!o.columns.empty()) {
        std::string name;
        // The added comma closes the last name, so no step is needed after the loop: "x,-,z" gives
        // "x", "" and "z". Blanks around a name stay part of it.
        for (char c : o.columns + ",") {
            if (c == ',') {
                names.push_back(name == "-" ? "" : name);
                name.clear();
            } else
                name += c;
        }
    }
    // The options are translated before the file is opened, so a mistake in them is reported
    // first. The parser's exception is turned into the tool's own kind for wrong usage.
    try {
        t.units.euler = recordings::parse_euler_sequence(o.euler);
    } catch (const std::invalid_argument &error) {
        throw UsageError(std::string("--euler: ") + error.what());
    }
    if (!o.angle_unit.empty())
        t.units.angle = recordings::radians_per(o.angle_unit);
    t.units.time = recordings::seconds_per(o.time_unit);
    // A factor is set only when both the table's unit and the written one are known: a table in cm
    // written in mm is scaled by 10. If either is empty, the lengths are not converted by this
    // step.
    if (!o.length_unit.empty() && !written_length_unit.empty())
        t.units.length =
            recordings::micrometres_per(o.length_unit) /
            recordings::micrometres_per(written_length_unit);
    t.table = recordings::read_table(path, recordings::parse_delimiter(o.delimiter), names);
    t.layout = recordings::recognise_columns(t.table);
    return t;
}

namespace {

// The tools that read a table in place of their usual input take its
// positions as written.
void refuse_length_unit(const TableOptions &options)
{
    // Both callers go on to read the table with an empty written unit, where a length unit would
    // have no effect, so it is refused up front.
    if (!options.length_unit.empty())
        throw UsageError("the poses' positions are corrected in the calibration file's unit: "
                         "convert them with 'varnholt import' first");
}

}  // namespace

TableCalibration table_calibration(const RecordedTable &t)
{
    const recordings::ColumnLayout &layout = t.layout;
    if (!layout.pose[(int)recordings::Role::truth].any() && !layout.pose[(int)recordings::Role::measured].any())
        throw Failure(t.table.name +
                      ": a calibration file needs true and measured poses, and no column names "
                      "a role (true_x, measured_x, ...)");
    TableCalibration c;
    // One reader per role, both over the same rows and units; each keeps its own kind of
    // orientation and its own count of irregular rows.
    recordings::PoseReader truth(t.table, layout, recordings::Role::truth, t.units, false);
    recordings::PoseReader measured(t.table, layout, recordings::Role::measured, t.units, false);
    for (size_t row = 0; row < t.table.rows.size(); ++row) {
        recordings::RecordedPose a, b;
        // Both reads come before the test, so a blank true pose does not stop the measured one
        // from being read.
        const bool have_a = truth.read(row, a);
        const bool have_b = measured.read(row, b);
        if (!have_a || !have_b) {
            c.skipped.add(t.table.lines[row]);
            continue;
        }
        // The three lists grow together: the same index in truth, measured and lines means the
        // same table row, so a row is added to all or to none.
        c.truth.push_back(a);
        c.measured.push_back(b);
        c.lines.push_back(t.table.lines[row]);
    }
    c.orientation = std::string("true orientation as ") + recordings::orientation_name(truth.kind()) +
                    ", measured as " + recordings::orientation_name(measured.kind());
    for (const recordings::PoseReader *reader : {&truth, &measured})
        if (reader->irregular() > 0) {
            // Keeps the smaller line of the two readers: 12 for the true poses and 7 for the
            // measured ones gives 7. A count of 0 means that first_irregular holds no line yet, so
            // the count must be raised after this test.
            if (c.irregular == 0 || reader->first_irregular_line() < c.first_irregular)
                c.first_irregular = reader->first_irregular_line();
            c.irregular += reader->irregular();
        }
    return c;
}

void warn_table(const RecordedTable &t, long irregular, long first_irregular, Warnings &warnings)
{
    if (!t.layout.unknown.empty()) {
        std::string names;
        // Gives a list such as 'foo', 'bar', with the comma only between names.
        for (const std::string &name : t.layout.unknown)
            names += (names.empty() ? "'" : ", '") + name + "'";
        warnings.add(t.table.name + ": columns left unused (no pose component by their name): " + names);
    }
    if (irregular > 0)
        warnings.add(t.table.name + ": " + std::to_string(irregular) +
                     " quaternions or matrices more than 1e-3 from unit length or orthogonality, "
                     "normalised (the first: line " +
                     std::to_string(first_irregular) + ")");
}

CalibrationFromTable calibration_from_table(const std::string &path, const TableOptions &options, bool degrees,
                                            Warnings &warnings)
{
    refuse_length_unit(options);
    const RecordedTable t = read_recorded_table(path, options, "");
    const TableCalibration c = table_calibration(t);
    // The warnings are added before the test for an empty result, so they are already in the
    // caller's list when that test throws.
    warn_table(t, c.irregular, c.first_irregular, warnings);
    if (c.skipped.count) warnings.add(t.table.name + ": " + c.skipped.describe());
    if (c.truth.empty())
        throw Failure(t.table.name + ": no row with a complete pose" +
                      (c.skipped.count ? " (" + c.skipped.describe() + ")" : std::string()));
    // The lines go along with the text so that a pair in it can be traced back to its row in the
    // table.
    return {t.table.name, recordings::calibration_text(c.truth, c.measured, degrees), c.lines};
}

std::vector<TableRecord> table_records(const std::string &path, const TableOptions &options,
                                       bool degrees, recordings::SkippedRows &skipped)
{
    refuse_length_unit(options);
    const RecordedTable t = read_recorded_table(path, options, "");
    recordings::PoseReader reader(t.table, t.layout, recordings::Role::plain, t.units, false);
    // The columns the pose takes; the others go to the rest.
    std::vector<char> used(t.table.columns.size(), 0);
    const recordings::PoseColumns &c = t.layout.pose[(int)recordings::Role::plain];
    // Every set with columns is marked, whichever of them the pose is read from. Time and sensor
    // columns are in none of these sets, so their cells go to the rest.
    for (const int *set : {c.position, c.quaternion, c.matrix, c.homogeneous, c.rotation_vector,
                           c.euler, c.system}) {
        // The sets are bare pointers without a length, so the size is found by comparing
        // addresses: 4 for a quaternion, 9 for a matrix, 12 for a homogeneous one, 3 for the
        // others. A new set of another size needs its own case, or the loop reads too few or too
        // many entries.
        const int n = set == c.quaternion ? 4 : set == c.matrix    ? 9
                                            : set == c.homogeneous ? 12
                                                                   : 3;
        // A negative entry means that the table has no such column.
        for (int i = 0; i < n; ++i)
            if (set[i] >= 0)
                used[(size_t)set[i]] = 1;
    }
    std::vector<TableRecord> records;
    for (size_t row = 0; row < t.table.rows.size(); ++row) {
        recordings::RecordedPose pose;
        if (!reader.read(row, pose)) {
            // Adds to the caller's tally without clearing it. When no row is complete the result
            // is simply empty; unlike calibration_from_table, this does not throw for it.
            skipped.add(t.table.lines[row]);
            continue;
        }
        TableRecord r;
        recordings::pose_numbers(pose, degrees, r.pose);
        // Each cell left over gets a blank in front, in table order: cells S1 and ok give " S1
        // ok", which can follow the pose's numbers directly.
        for (size_t k = 0; k < used.size(); ++k)
            if (!used[k])
                r.rest += " " + t.table.rows[row][k];
        r.line = t.table.lines[row];
        records.push_back(std::move(r));
    }
    return records;
}

}  // namespace tool

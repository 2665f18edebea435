// varnholt import: a recorded table (CSV, TSV or columns, with or without a
// header) turned into a calibration or test file of true and measured poses,
// or into a record file of one pose per line, in the system's own angles.
#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <utility>

#include "options.h"
#include "run_file.h"
#include "table_options.h"
#include "text_file.h"
#include "tool.h"
#include "varnholt.h"
#include "warnings.h"

namespace tool {
namespace {

// Filled by the parser and read by run_import. The options about columns, angles and the table's
// own units sit in table_options; the members here concern what is written.
struct ImportOptions {
    std::string table;
    std::string output;
    int units = 0;
    // "auto" leaves the choice to run_import, which makes it from the roles in the table's
    // columns.
    std::string as = "auto";
    // Empty means that lengths are written in the unit of the table.
    std::string output_length_unit;
    TableOptions table_options;
};

// Reads the whole table, collects the complete poses in memory, gives its warnings and only then
// opens the output. A bad sensor cell, a warning under --strict or a table without a usable row
// therefore stops the run before anything is written.
int run_import(const ImportOptions &o)
{
    // A conversion needs both ends: without the table's unit there is nothing to convert from. The
    // opposite case, only --length-unit, is allowed.
    if (!o.output_length_unit.empty() && o.table_options.length_unit.empty())
        throw UsageError("--output-length-unit needs --length-unit: the unit of the table");
    refuse_foreign_extension(o.output, "text");
    check_output(o.output, {o.table});
    const RecordedTable t = read_recorded_table(o.table, o.table_options, o.output_length_unit);
    const recordings::ColumnLayout &layout = t.layout;
    // One role is enough. A table with only true or only measured columns is still treated as a
    // calibration table and not quietly turned into records.
    const bool pairs = layout.pose[(int)recordings::Role::truth].any() ||
                       layout.pose[(int)recordings::Role::measured].any();
    std::string as = o.as;
    if (as == "auto")
        as = pairs ? "calibration" : "records";
    // A test file has the same format as a calibration file, so from here on as is either
    // "calibration" or "records".
    if (as == "test")
        as = "calibration";

    // For a calibration, first holds the true and second the measured poses, matched by index. For
    // records only first is filled.
    std::vector<recordings::RecordedPose> first, second;
    std::vector<std::string> sensors;
    recordings::SkippedRows skipped;
    std::string orientation;
    // Both branches fill these, so the warnings and the closing message below need not know which
    // one ran.
    long irregular = 0, first_irregular = 0;
    if (as == "calibration") {
        TableCalibration c = table_calibration(t);
        first = std::move(c.truth);
        second = std::move(c.measured);
        skipped = c.skipped;
        orientation = c.orientation;
        irregular = c.irregular;
        first_irregular = c.first_irregular;
    } else {
        // Reads the columns that carry no role, since a record has just one pose.
        recordings::PoseReader reader(t.table, layout, recordings::Role::plain, t.units, false);
        for (size_t row = 0; row < t.table.rows.size(); ++row) {
            recordings::RecordedPose a;
            // A row without a complete pose is noted by its line in the source and left out. The
            // continue also skips the sensor check, so a blank sensor cell in such a row is no
            // error.
            if (!reader.read(row, a)) {
                skipped.add(t.table.lines[row]);
                continue;
            }
            first.push_back(a);
            // A negative index means that the table has no such column. The sensor is added only
            // after its pose, so sensors is either empty or as long as first.
            if (layout.sensor >= 0) {
                const std::string &cell = t.table.rows[row][layout.sensor];
                // Records are separated by blanks, so a sensor called "left hand" would read back
                // as two columns and shift the time behind it. An empty name would drop a column
                // in the same way.
                if (cell.empty() || cell.find_first_of(" \t") != std::string::npos)
                    throw Failure(t.table.name + ":" + std::to_string(t.table.lines[row]) +
                                  ": the sensor '" + cell + "' is blank or holds a blank");
                sensors.push_back(cell);
            }
        }
        orientation = std::string("orientation as ") + recordings::orientation_name(reader.kind());
        // Asked after the loop, when every row has gone through the reader.
        irregular = reader.irregular();
        first_irregular = reader.first_irregular_line();
    }
    Warnings warnings;  // through it, --strict stops at the first
    warn_table(t, irregular, first_irregular, warnings);
    // Comes after the warnings, so what they say about the table is still seen when no row could
    // be used.
    if (first.empty())
        throw Failure(t.table.name + ": no row with a complete pose" +
                      (skipped.count ? " (" + skipped.describe() + ")" : std::string()) +
                      ", nothing written");

    const bool degrees = o.units == ANGLES_DEGREES;
    OutputText out(o.output);
    // The record writer learns of the time column from the layout and of the sensors from the
    // list, which is empty when there is no sensor column.
    if (as == "calibration")
        recordings::write_calibration(out.stream(), first, second, degrees);
    else
        recordings::write_records(out.stream(), first, degrees, layout.time >= 0, sensors);
    out.finish();
    const bool to_stdout = is_standard_stream(o.output);
    // The message moves to standard error when the data goes to standard output, so that a program
    // reading the pipe gets poses only. With 100 rows of which 5 are left out, it reports 95
    // entries or records from 100 rows, then what was skipped.
    std::fprintf(to_stdout ? stderr : stdout, "%s: %lu %s from %lu rows of %s (%s)%s%s\n",
                 to_stdout ? "standard output" : o.output.c_str(), (unsigned long)first.size(),
                 as == "calibration" ? "entries" : "records", (unsigned long)t.table.rows.size(),
                 t.table.name.c_str(), orientation.c_str(), skipped.count ? "; " : "",
                 skipped.describe().c_str());
    return kExitOk;
}

}  // namespace

void add_import_command(CLI::App &program, std::vector<Command> &commands)
{
    // The options store into this object when parsing happens, after this function has returned;
    // the lambda in commands keeps it alive until then.
    auto o = std::make_shared<ImportOptions>();
    CLI::App *app = program.add_subcommand(
        "import", "Turn a recorded table (CSV, TSV, columns) into a calibration or record file");
    app->footer(std::string(
                    "Reads TABLE, comma-, tab- or semicolon-separated or in columns, with a\n"
                    "header line naming the columns or without one (then --columns names them,\n"
                    "in order). Recognised names, in any case, with _ . or blanks anywhere:\n"
                    "  position     x y z (also px, pos_x, position_x, tx)\n"
                    "  quaternion   qw qx qy qz (any order of the columns)\n"
                    "  matrix       r11 ... r33, or r00 ... r22: a rotation matrix row by row\n"
                    "  4 x 4        m11 ... m34 (m44), or m00 ... m23: rotation and translation\n"
                    "  rotation     rx ry rz: a rotation vector, axis times angle\n"
                    "  Euler        e1 e2 e3 in the --euler sequence, or az el rl (the system's)\n"
                    "  time         t, time, timestamp\n"
                    "A calibration or test file needs the true and the measured pose of each\n"
                    "row, told apart by a role before or after the name: true, ref, reference\n"
                    "(true_x, x_ref) and measured, meas, tracker (measured_qw). Without roles\n"
                    "the rows become records: x y z az el rl, then the sensor (a column sensor)\n"
                    "and the time when there are such columns.\n"
                    "A row with a blank cell (or nan: an occluded marker) is left out and\n"
                    "counted. Lengths are written as read unless --length-unit and\n"
                    "--output-length-unit both say; angles in --units.\n") +
                kEulerConventionHelp +
                "\nExamples:\n"
                "  varnholt import run.csv --units degrees --length-unit m --output-length-unit mm "
                "--output run.calib\n"
                "  varnholt import poses.txt --columns t,x,y,z,qx,qy,qz,qw --units degrees "
                "--output records.txt\n"
                "  varnholt import angles.tsv --euler ZYX --angle-unit radians --units degrees "
                "--output records.txt");
    app->add_option("TABLE", o->table, "the recorded table ('-': standard input)")->required();
    // Required, so the poses go to standard output only when '-' is given.
    app->add_option("--output", o->output, "write the file to FILE ('-': standard output)")
        ->required()
        ->type_name("FILE");
    add_units_option(*app, o->units, "the file written");
    // Checked without ignoring case, so the value must be typed exactly as listed; run_import
    // compares it as it stands.
    app->add_option("--as", o->as,
                    "what to write: calibration (test: the same format) or records; by "
                    "default calibration when the columns name roles")
        ->check(CLI::IsMember({"auto", "calibration", "test", "records"}))
        ->default_str("auto")
        ->type_name("KIND");
    app->add_option("--output-length-unit", o->output_length_unit,
                    "length unit of the file written: m, cm, mm or in (default: the table's)")
        ->check(CLI::IsMember({"m", "cm", "mm", "in"}))
        ->type_name("UNIT");
    // Adds the options that describe the table itself, among them those run_import hands to
    // read_recorded_table.
    add_table_options(*app, o->table_options, "--", "the table", false);
    commands.push_back({app, [o] { return run_import(*o); }});
}

}  // namespace tool

// The options that say how a recorded table is laid out and in which units
// (import, pair), and the reading of such a table with them.
#pragma once

#include <string>
#include <vector>

#include "pose_columns.h"
#include "table.h"

namespace CLI {
class App;
}

namespace tool {

class Warnings;

struct TableOptions {
    std::string columns;  // comma-separated names, one per column; "" from the header
    std::string delimiter = "auto";
    std::string euler = "xyz";
    std::string length_unit;  // "" : written as read
    std::string angle_unit;
    std::string time_unit = "s";
};

// Adds --columns, --delimiter, --euler, --length-unit, --angle-unit and
// --time-unit, each name after prefix ("--" or "--reference-", ...); what
// names the table in the help ("the table", "the reference's table").
void add_table_options(CLI::App &app, TableOptions &options, const std::string &prefix,
                       const std::string &what, bool with_time);

// A table read with the options; the units towards written_length_unit (""
// when no conversion is asked for; then the table's unit must be "" too).
struct RecordedTable {
    recordings::Table table;
    recordings::ColumnLayout layout;
    recordings::TableUnits units;
};
RecordedTable read_recorded_table(const std::string &path, const TableOptions &options,
                                  const std::string &written_length_unit);

// A row of a table of poses as a record line: the six numbers x y z az el
// rl (angles in degrees when degrees, else radians), each rounded to float
// once, and the cells of the other columns, each after a blank.
struct TableRecord {
    float pose[6];
    std::string rest;
    long line;
};

// The records of a table of poses without roles (time, sensor and other
// columns kept in the rest); rows with a blank cell are left out and counted
// in skipped. Positions are taken as written.
std::vector<TableRecord> table_records(const std::string &path, const TableOptions &options,
                                       bool degrees, recordings::SkippedRows &skipped);

// The rows of a table whose columns name the true and the measured pose
// (true_x, measured_qw, ...): a calibration run. Rows where either pose has
// a blank cell are left out and counted in skipped.
struct TableCalibration {
    std::vector<recordings::RecordedPose> truth, measured;
    std::vector<long> lines;  // the table's line of each entry
    recordings::SkippedRows skipped;
    std::string orientation;   // "true orientation as ..., measured as ..."
    long irregular = 0;        // quaternions or matrices normalised
    long first_irregular = 0;  // the line of the first
};
// Throws Failure naming the table when no column names a role.
TableCalibration table_calibration(const RecordedTable &table);

// Warns of what a table's reading found: columns left unused, quaternions
// or matrices normalised (irregular of them, the first on that line).
void warn_table(const RecordedTable &table, long irregular, long first_irregular, Warnings &warnings);

// A calibration or test file's text from a table read with the options,
// with the angles in degrees when degrees (as 'varnholt import' writes it),
// for the tools that take a table in place of a calibration file. Positions
// are taken as written. Rows left out are warned of.
struct CalibrationFromTable {
    std::string name;         // the table, as messages name it
    std::string text;         // the calibration file's text
    std::vector<long> lines;  // the table's line of each entry
};
CalibrationFromTable calibration_from_table(const std::string &path, const TableOptions &options, bool degrees,
                                            Warnings &warnings);

// The help text that states the system's Euler convention.
extern const char *const kEulerConventionHelp;

}  // namespace tool

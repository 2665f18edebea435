// One timestamped pose stream of a recorded table (pair), with the rows it
// left out.
#pragma once

#include <string>
#include <vector>

#include "pose_columns.h"
#include "table_options.h"

namespace tool {

struct RecordedStream {
    std::string name;
    std::vector<recordings::RecordedPose> poses;  // in time order
    recordings::SkippedRows blank;                // rows with a blank cell
    long repeated = 0;                            // rows at the time of the row before
    long irregular = 0;                           // quaternions or matrices normalised
    recordings::OrientationKind kind = recordings::OrientationKind::none;
};

// Reads the stream's poses (the pose without a role, else the true one, else
// the measured one); of a table with a sensor column, the rows of sensor
// (all of them when sensor is empty and the column holds one number only).
// Throws Failure naming the file and line for a time that goes back, and for
// a table of several sensors when none was chosen; a row at the time of the
// row before is left out and counted.
RecordedStream read_stream(const std::string &path, const TableOptions &options,
                           const std::string &written_length_unit,
                           const std::string &sensor = "");

}  // namespace tool

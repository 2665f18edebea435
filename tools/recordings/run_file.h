// Writing calibration runs and record files from poses held in double.
// Every value is rounded once to float when it is written (%.9g, which reads
// back as the same float); angles are the system's triple (az, el, rl) in the
// file's unit.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "pose_columns.h"

namespace recordings {

// The six numbers x y z az el rl of a pose, angles in degrees when degrees,
// else radians, each rounded to float.
void pose_numbers(const RecordedPose &pose, bool degrees, float out[6]);

// "N\n" and one line per entry: true pose, then measured pose.
void write_calibration(std::FILE *out, const std::vector<RecordedPose> &truth,
                       const std::vector<RecordedPose> &measured, bool degrees);
// The same text, as a string.
std::string calibration_text(const std::vector<RecordedPose> &truth, const std::vector<RecordedPose> &measured,
                             bool degrees);

// One line per pose: x y z az el rl, then the sensor as written when sensors
// is not empty (one per pose), then the time (%.9g seconds) when with_time;
// the layout of a tracker's recorded stream.
void write_records(std::FILE *out, const std::vector<RecordedPose> &poses, bool degrees,
                   bool with_time, const std::vector<std::string> &sensors = {});

}  // namespace recordings

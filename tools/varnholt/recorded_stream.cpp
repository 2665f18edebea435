/*
 * Reads a recorded table and reduces it to one stream of poses whose times strictly increase. The
 * role and the sensor are settled first, then one pass over the rows keeps, counts or refuses
 * each. The reader gathers its own figures on the way, so they are fetched after the pass.
 */
#include "recorded_stream.h"

#include "tool_failure.h"

namespace tool {

RecordedStream read_stream(const std::string &path, const TableOptions &options,
                           const std::string &written_length_unit, const std::string &sensor)
{
    const RecordedTable t = read_recorded_table(path, options, written_length_unit);
    // A pose without a role wins. The measured role is the last resort and is taken without a
    // test.
    recordings::Role role = recordings::Role::plain;
    if (!t.layout.pose[(int)role].any())
        role = t.layout.pose[(int)recordings::Role::truth].any() ? recordings::Role::truth
                                                                 : recordings::Role::measured;
    recordings::PoseReader reader(t.table, t.layout, role, t.units, true);
    RecordedStream s;
    s.name = t.table.name;
    const int column = t.layout.sensor;
    if (column < 0 && !sensor.empty())
        throw Failure(s.name + ": no sensor column (named sensor or sensor_id) to choose sensor " +
                      sensor + " in");
    // With no sensor chosen, each row must hold the same sensor as the first. Cells are compared
    // as text, so "1" and "01" count as two sensors.
    if (column >= 0 && sensor.empty())
        for (size_t row = 1; row < t.table.rows.size(); ++row)
            if (t.table.rows[row][column] != t.table.rows[0][column])
                throw Failure(s.name + ":" + std::to_string(t.table.lines[row]) + ": sensor " +
                              t.table.rows[row][column] + " after sensor " +
                              t.table.rows[0][column] +
                              " (line " + std::to_string(t.table.lines[0]) +
                              "): choose the sensor to pair");
    for (size_t row = 0; row < t.table.rows.size(); ++row) {
        // Other sensors are dropped before the time test, so their interleaved rows cannot make
        // the time seem to go back.
        if (column >= 0 && !sensor.empty() && t.table.rows[row][column] != sensor)
            continue;
        recordings::RecordedPose pose;
        if (!reader.read(row, pose)) {
            s.blank.add(t.table.lines[row]);
            continue;
        }
        // The time is compared with the last pose kept. Times 0, 0.1, 0.1, 0.2 keep three poses
        // and count one as repeated; a 0.05 after them throws.
        if (!s.poses.empty() && pose.time <= s.poses.back().time) {
            if (pose.time == s.poses.back().time) {
                ++s.repeated;
                continue;
            }
            throw Failure(s.name + ":" + std::to_string(pose.line) + ": the time goes back (" +
                          t.table.rows[row][t.layout.time] + " after the row of line " +
                          std::to_string(s.poses.back().line) + ")");
        }
        s.poses.push_back(pose);
    }
    s.irregular = reader.irregular();
    s.kind = reader.kind();
    if (s.poses.size() < 3)
        throw Failure(s.name + ": fewer than three poses with a time" +
                      (sensor.empty() ? std::string() : " of sensor " + sensor) +
                      ", nothing to pair");
    return s;
}

}  // namespace tool

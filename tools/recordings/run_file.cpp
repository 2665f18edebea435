/*
 * Turns poses into lines of text. Both layouts go through pose_numbers, which reduces a pose to
 * six floats, and pose_text, which prints them, so a pose reads the same in either. A calibration
 * run is built whole in memory and written at once, while records go out pose by pose.
 */
#include "run_file.h"

#include "rotation_convention.h"

namespace recordings {

void pose_numbers(const RecordedPose &pose, bool degrees, float out[6])
{
    double a[3];
    system_angles(pose.rotation, a[0], a[1], a[2]);
    for (int k = 0; k < 3; ++k) {
        out[k] = (float)pose.position[k];
        // The change to degrees is done in double, before the cast, so the value is rounded to
        // float once.
        out[3 + k] = (float)(degrees ? a[k] * (180 / 3.141592653589793) : a[k]);
    }
}

namespace {

// The six numbers of a pose, "%.9g" each, blank-separated.
std::string pose_text(const RecordedPose &pose, bool degrees)
{
    float v[6];
    pose_numbers(pose, degrees, v);
    // A float in %.9g takes at most 15 characters, as in -1.23456789e-10, so 24 for each number
    // leaves room for the blanks and the final zero.
    char text[6 * 24];
    std::snprintf(text, sizeof text, "%.9g %.9g %.9g %.9g %.9g %.9g", v[0], v[1], v[2], v[3], v[4], v[5]);
    return text;
}

void write_pose(std::FILE *out, const RecordedPose &pose, bool degrees)
{
    std::fputs(pose_text(pose, degrees).c_str(), out);
}

}  // namespace

std::string calibration_text(const std::vector<RecordedPose> &truth, const std::vector<RecordedPose> &measured,
                             bool degrees)
{
    std::string text = std::to_string(truth.size()) + "\n";
    // The count and the loop follow truth alone, so measured must hold at least as many poses, in
    // the same order.
    for (size_t i = 0; i < truth.size(); ++i)
        text += pose_text(truth[i], degrees) + " " + pose_text(measured[i], degrees) + "\n";
    return text;
}

void write_calibration(std::FILE *out, const std::vector<RecordedPose> &truth,
                       const std::vector<RecordedPose> &measured, bool degrees)
{
    const std::string text = calibration_text(truth, measured, degrees);
    std::fwrite(text.data(), 1, text.size(), out);
}

void write_records(std::FILE *out, const std::vector<RecordedPose> &poses, bool degrees,
                   bool with_time, const std::vector<std::string> &sensors)
{
    for (size_t i = 0; i < poses.size(); ++i) {
        const RecordedPose &pose = poses[i];
        write_pose(out, pose, degrees);
        if (!sensors.empty())
            std::fprintf(out, " %s", sensors[i].c_str());
        if (with_time)
            std::fprintf(out, " %.9g", pose.time);
        std::fputc('\n', out);
    }
}

}  // namespace recordings

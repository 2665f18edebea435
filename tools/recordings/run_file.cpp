#include "run_file.h"

#include "rotation_convention.h"

namespace recordings {

void pose_numbers(const RecordedPose &pose, bool degrees, float out[6])
{
    double a[3];
    system_angles(pose.rotation, a[0], a[1], a[2]);
    for (int k = 0; k < 3; ++k) {
        out[k] = (float)pose.position[k];
        out[3 + k] = (float)(degrees ? a[k] * (180 / 3.141592653589793) : a[k]);
    }
}

namespace {

void write_pose(std::FILE *out, const RecordedPose &pose, bool degrees)
{
    float v[6];
    pose_numbers(pose, degrees, v);
    std::fprintf(out, "%.9g %.9g %.9g %.9g %.9g %.9g", v[0], v[1], v[2], v[3], v[4], v[5]);
}

}  // namespace

void write_calibration(std::FILE *out, const std::vector<RecordedPose> &truth,
                       const std::vector<RecordedPose> &measured, bool degrees)
{
    std::fprintf(out, "%lu\n", (unsigned long)truth.size());
    for (size_t i = 0; i < truth.size(); ++i) {
        write_pose(out, truth[i], degrees);
        std::fputc(' ', out);
        write_pose(out, measured[i], degrees);
        std::fputc('\n', out);
    }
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

// The rigid transform between a reference instrument's frame and the
// tracker's, and the offset between the marker the reference sees and the
// sensor the tracker sees, from a calibration run of true poses (the marker
// in the reference's frame F) and measured poses (the sensor in the tracker's
// frame W).
//
// Model: a transform (R, t) maps a point p of the inner frame to R p + t of
// the outer one. The sensor's pose in W is frame * marker pose * marker
// offset: rotation R_F Q_i R_X, position R_F (g_i + Q_i t_X) + t_F, where
// (Q_i, g_i) is true pose i, (R_F, t_F) the frame and (R_X, t_X) the sensor
// in the marker's frame.
//
// Estimation, in this order:
//   1. The frame from the positions alone (t_X taken as 0): Horn's and
//      Umeyama's closed form (centroids, the singular value decomposition of
//      the cross-covariance, no scale), trimmed: fitted again to the half of
//      the points nearest the last fit (a distance at most the median) until
//      that half stays the same, at most 50 times. A smooth distortion bends
//      the volume; the half that a rigid transform fits best is the least
//      distorted, and the trimmed fit follows it, where weights that only
//      soften the far points let the bend turn the frame.
//   2. When the true orientations turn about two axes or more (the second
//      principal spread of their rotation vectors about their mean at least
//      2 degrees), the frame's rotation from the orientations instead, the
//      hand-eye problem A X = Y B in closed form: the turn between two
//      measured orientations, R_i R_j^T, is R_F (Q_i Q_j^T) R_F^T, so the
//      rotation vectors of such turns in W are R_F times those in F (pairs i,
//      i + n/2), and R_F is their Kabsch rotation.
//   3. R_X, the rotation nearest the weighted sum of Q_i^T R_F^T R_i; t_F
//      (and t_X when the orientations turn about two axes) by weighted linear
//      least squares on the positions.
//   4. Refinement of all of them together by Gauss-Newton on the position
//      residuals and, unless the marker offset is off, the rotation residuals
//      log(R_i^T R_F Q_i R_X) (scaled to length units by the ratio of the two
//      residuals' medians after step 3), each trimmed to the half of the
//      samples with the smaller residuals before every step, until a step
//      moves less than 1e-12 and the halves stay the same, or after 100
//      steps. With the marker offset off the orientations do not turn the
//      frame: a tracker's orientation error would.
// Uncertainty: the covariance s^2 (J^T W J)^-1 at the end, s^2 the kept
// residuals' sum of squares over their degrees of freedom, times 2.4574 (a
// normal 3-vector's variance over that of the half with the shorter ones).
#pragma once

#include <Eigen/Dense>
#include <vector>

#include "pose_columns.h"

namespace recordings {

struct RigidTransform {
    Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();
    Eigen::Vector3d translation = Eigen::Vector3d::Zero();
};

enum class MarkerOffset {
    automatic,  // the rotation always, the translation where it is seen
    on,         // both; refused when the orientations do not turn enough
    off
};  // the reference sees the sensor itself

struct Residuals {
    double rms = 0, median = 0, max = 0;
};

struct Registration {
    RigidTransform frame;                                      // F in W
    RigidTransform marker;                                     // the sensor in the marker's frame
    bool marker_rotation = false, marker_translation = false;  // estimated
    double orientation_spread[3] = {0, 0, 0};                  // principal spreads, radians, largest first
    double frame_rotation_sd = 0;                              // radians, largest axis
    Eigen::Vector3d frame_translation_sd = Eigen::Vector3d::Zero();
    double marker_rotation_sd = 0;
    Eigen::Vector3d marker_translation_sd = Eigen::Vector3d::Zero();
    Residuals position, rotation;  // after registration; rotation in radians
    long trimmed = 0;              // samples left out of the final fit
    int iterations = 0;
    bool hand_eye = false;  // step 2 gave the starting rotation
};

// Throws tool::Failure when the true positions do not span a plane, or when
// the marker offset is asked for and the orientations do not turn enough.
Registration register_run(const std::vector<RecordedPose> &truth,
                          const std::vector<RecordedPose> &measured, MarkerOffset marker);

// True pose i in W: the sensor's pose.
RecordedPose sensor_pose(const Registration &registration, const RecordedPose &truth);

}  // namespace recordings

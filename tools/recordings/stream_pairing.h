// Two timestamped pose streams, a reference instrument's and a tracker's,
// made into one calibration run: the clock offset between them found from
// their motions, and the reference resampled at the tracker's times.
//
// The streams are in different frames (and may see different points of the
// sensor), so the offset is found from what no frame changes: the angular
// speed and the linear speed along each stream. The speeds at a sample's
// time t are the angle of the turn and the distance between the stream's
// poses at t - h and t + h (linear interpolation and slerp between its
// samples), over 2 h, the same h in both streams so that both are smoothed
// alike. A sample within h of a gap or an end has none. For a trial offset d (reference time = tracker
// time + d) the reference's speeds are interpolated linearly at the
// tracker's times plus d, and each speed's mismatch is 1 - rho^2, rho the
// correlation of the two series (so a scale between the streams' length
// units does no harm). The cost is the sum of the two mismatches, each
// divided by its value at the coarse minimum (an inverse-variance weight).
// Search: a coarse grid over the range (steps of one tracker period, at most
// 20000 steps, on at most 2000 evenly spread tracker samples) with h five
// periods of the slower stream; then, for h of 1, 2, 4, 8 and 16 times that
// (up to a twentieth of the tracker's span), 161 steps of a twentieth of the
// coarse step around the coarse best with every sample, and a least-squares
// parabola through the 41 fine points nearest the least cost, whose vertex is
// the offset; the h of the smallest uncertainty is kept. Uncertainty (one standard deviation):
// sqrt(2 J / (k N J'')), J the cost at the vertex, J'' the parabola's
// curvature, k the number of speeds used, N the samples compared. (On
// generated runs the errors made match it: 0.2 to 1.4 of it.)
#pragma once

#include <string>
#include <vector>

#include "pose_columns.h"

namespace recordings {

struct ClockOffset {
    double offset = 0;         // seconds: reference time = tracker time * (1 + drift) + offset
    double uncertainty = 0;    // seconds, one standard deviation; 0 when given
    long compared = 0;         // tracker samples compared at the offset
    double low = 0, high = 0;  // the range searched
    bool searched = false;
    int speeds = 0;       // speeds used: 1 or 2 (a still stream has none)
    double baseline = 0;  // seconds, the speeds' baseline 2 h chosen
    // The reference clock's rate against the tracker's, less 1, and its
    // uncertainty; drift stays 0 unless it is found (see estimate_clock).
    double drift = 0, drift_measured = 0, drift_uncertainty = 0;
};

// The median time between consecutive samples (0 for fewer than two).
double median_period(const std::vector<RecordedPose> &stream);

// Searches the offset in [low, high] (seconds). Throws tool::Failure when no
// offset leaves enough samples to compare, or neither speed varies.
ClockOffset estimate_clock_offset(const std::vector<RecordedPose> &reference,
                                  const std::vector<RecordedPose> &tracker, double low,
                                  double high);

// The offset and the rate of the clocks: the offset of the whole stream,
// then of each half of the tracker's samples (split at the middle sample,
// searched within 20 tracker periods of the whole's), whose difference over
// the time between the halves' mean times is the drift. A drift of more than
// three of its uncertainties (from the halves' ones) is applied: the
// tracker's times are scaled by 1 + drift and the offset searched again near
// the first. Throws as estimate_clock_offset.
ClockOffset estimate_clock(const std::vector<RecordedPose> &reference,
                           const std::vector<RecordedPose> &tracker, double low, double high);

// The offsets at which the streams overlap by at least half the shorter one.
void overlapping_offsets(const std::vector<RecordedPose> &reference,
                         const std::vector<RecordedPose> &tracker, double &low, double &high);

// The noise of a stream, one standard deviation per axis: from the third
// differences of consecutive samples without a gap between them (which
// leave smooth motion out), 1.4826 times their median absolute value over
// sqrt(20), averaged over the three axes. Positions in length units;
// orientations in radians, from the second differences of the turns between
// consecutive samples (in the sensor's frame). 0 for fewer than 4 samples.
void stream_noise(const std::vector<RecordedPose> &stream, double &position, double &angle);

struct PairingLimits {
    double max_gap = 0;             // seconds; 0: 2.5 reference periods
    double position_tolerance = 0;  // length units the timing error may move a pose
    double angle_tolerance = 0;     // radians it may turn it
};

struct PairingCounts {
    long paired = 0;
    long outside = 0;  // the tracker sample's time lies beyond the reference's
    long ends = 0;     // within the offset's uncertainty (3 sd) of the reference's ends
    long gaps = 0;     // a reference gap within 3 sd of the time
    long fast = 0;     // speed times the offset's uncertainty beyond a tolerance
};

// The reference at every tracker time plus the offset: positions linear,
// orientations by slerp between the two reference samples around it. Fills
// truth and measured (the tracker's poses) with the kept samples, in order.
PairingCounts pair_streams(const std::vector<RecordedPose> &reference,
                           const std::vector<RecordedPose> &tracker, const ClockOffset &offset,
                           const PairingLimits &limits, std::vector<RecordedPose> &truth,
                           std::vector<RecordedPose> &measured);

}  // namespace recordings

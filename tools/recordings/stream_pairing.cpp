/*
 * Finds how a tracker's clock runs against a reference's and pairs the two streams by it. The
 * offset search compares angular and linear speeds, which do not depend on the frame either stream
 * is written in, so no registration is needed first. A coarse scan over the range is refined on a
 * fine grid, and estimate_clock repeats this on the two halves to detect drift. pair_streams then
 * maps tracker time t to t * (1 + drift) + offset and interpolates the reference there. Times
 * within a stream must ascend, since the lookups use binary search and a forward walk.
 */
#include "stream_pairing.h"

#include <algorithm>
#include <cmath>

#include "rotation_convention.h"
#include "tool_failure.h"

namespace recordings {
namespace {

// Angular and linear speed at each sample, and whether it has them.
struct Speeds {
    std::vector<double> time;
    std::vector<double> value[2];  // 0 angular (rad/s), 1 linear (length/s)
    // 0 where an end of the baseline falls outside the stream or a gap is in the way; the speeds
    // there are placeholder zeros and must be skipped.
    std::vector<char> ok;
};

// a^T b is the same whatever outer frame both rotations are given in, because a common turn on the
// left cancels.
double turn_angle(const Eigen::Matrix3d &a, const Eigen::Matrix3d &b)
{
    return Eigen::AngleAxisd(a.transpose() * b).angle();
}

// Index k with time[k] <= t < time[k + 1] (k = n - 2 at the last time), or
// -1 outside.
long bracket(const std::vector<double> &time, double t);

// The pose at time t by linear interpolation and slerp between the samples
// around it; false outside the stream or across a gap.
bool pose_at(const std::vector<RecordedPose> &s, const std::vector<double> &time, double t,
             double max_gap, Eigen::Vector3d &position, Eigen::Quaterniond &rotation)
{
    const long k = bracket(time, t);
    // bracket returns at most n - 2, so k + 1 is a valid index here. At the last time u becomes 1
    // and the last sample itself comes out.
    if (k < 0 || time[k + 1] - time[k] > max_gap)
        return false;
    const double u = (t - time[k]) / (time[k + 1] - time[k]);
    position = (1 - u) * s[k].position + u * s[k + 1].position;
    rotation = Eigen::Quaterniond(s[k].rotation).slerp(u, Eigen::Quaterniond(s[k + 1].rotation));
    return true;
}

// Speeds over the baseline 2 h: the distance and the turn between the poses
// at t - h and t + h, over 2 h.
Speeds speeds_of(const std::vector<RecordedPose> &s, double max_gap, double h)
{
    Speeds out;
    const size_t n = s.size();
    out.time.resize(n);
    out.value[0].assign(n, 0);
    out.value[1].assign(n, 0);
    out.ok.assign(n, 0);
    for (size_t i = 0; i < n; ++i)
        out.time[i] = s[i].time;
    for (size_t i = 0; i < n; ++i) {
        Eigen::Vector3d pa, pb;
        Eigen::Quaterniond qa, qb;
        if (!pose_at(s, out.time, out.time[i] - h, max_gap, pa, qa) ||
            !pose_at(s, out.time, out.time[i] + h, max_gap, pb, qb))
            continue;
        // A gap between the two ends.
        const long a = bracket(out.time, out.time[i] - h), b = bracket(out.time, out.time[i] + h);
        bool gap = false;
        // pose_at checked only the interval each end falls in; this walk covers those between
        // them. Both ends were found inside the stream, so a and b are not -1.
        for (long k = a; k <= b && !gap; ++k)
            gap = out.time[k + 1] - out.time[k] > max_gap;
        if (gap)
            continue;
        out.value[0][i] = qa.angularDistance(qb) / (2 * h);
        out.value[1][i] = (pb - pa).norm() / (2 * h);
        out.ok[i] = 1;
    }
    return out;
}

// Index k with time[k] <= t < time[k + 1] (k = n - 2 at the last time), or
// -1 outside.
long bracket(const std::vector<double> &time, double t)
{
    const size_t n = time.size();
    // Written as negated comparisons so that a NaN time is also turned away.
    if (n < 2 || !(t >= time[0]) || !(t <= time[n - 1]))
        return -1;
    size_t k = (size_t)(std::upper_bound(time.begin(), time.end(), t) - time.begin());
    if (k == 0)
        return -1;
    // upper_bound gives the first time after t, so the one before it starts the interval. For
    // times 0, 1, 2: t = 1 gives 2 - 1 = 1, and t = 2 gives min(3 - 1, 1) = 1, which keeps k + 1
    // in range.
    return (long)std::min(k - 1, n - 2);
}

// A mismatch of 1 means no correlation and 0 a perfect one. The starting 1 stays for a speed not
// in use and when too few samples were compared.
struct Trial {
    double mismatch[2] = {1, 1};  // 1 - rho^2 per speed
    long count = 0;
};

// Correlates the tracker's speeds with the reference's speeds interpolated at tracker time +
// offset. Correlation ignores scale and a constant shift, so the streams may use different length
// units. samples must be in ascending order, because the walk does not go back.
Trial compare_at(const Speeds &r, const Speeds &t, const std::vector<size_t> &samples,
                 double offset, double max_gap, const bool use[2])
{
    double sum[2][5] = {};  // x, y, xx, yy, xy
    long count = 0;
    // The samples come in time order, so the reference sample before each
    // time only moves on: the bracket found by walking, as bracket() finds it.
    const size_t n = r.time.size();
    size_t walk = 0;
    for (size_t j : samples) {
        if (!t.ok[j])
            continue;
        const double tau = t.time[j] + offset;
        if (n < 2 || !(tau >= r.time[0]) || !(tau <= r.time[n - 1]))
            continue;
        while (walk + 1 < n && r.time[walk + 1] <= tau)
            ++walk;
        const long k = (long)std::min(walk, n - 2);
        // Both neighbours need a valid speed, as the value at tau is a blend of the two.
        if (!r.ok[k] || !r.ok[k + 1] || r.time[k + 1] - r.time[k] > max_gap)
            continue;
        const double u = (tau - r.time[k]) / (r.time[k + 1] - r.time[k]);
        for (int s = 0; s < 2; ++s) {
            const double x = t.value[s][j];
            const double y = (1 - u) * r.value[s][k] + u * r.value[s][k + 1];
            sum[s][0] += x;
            sum[s][1] += y;
            sum[s][2] += x * x;
            sum[s][3] += y * y;
            sum[s][4] += x * y;
        }
        ++count;
    }
    Trial trial;
    trial.count = count;
    // Two points lie on a line whatever they are and would look like a perfect match.
    if (count < 3)
        return trial;
    for (int s = 0; s < 2; ++s) {
        if (!use[s])
            continue;
        const double n = (double)count;
        const double sxx = sum[s][2] - sum[s][0] * sum[s][0] / n;
        const double syy = sum[s][3] - sum[s][1] * sum[s][1] / n;
        const double sxy = sum[s][4] - sum[s][0] * sum[s][1] / n;
        // For x = 1, 2, 3 and y = 2, 4, 6: sxx = 14 - 12 = 2, syy = 56 - 48 = 8, sxy = 28 - 24 =
        // 4, so the mismatch is 1 - 16 / 16 = 0. A constant speed has no spread and gets 1 instead
        // of a division by zero.
        trial.mismatch[s] = sxx > 0 && syy > 0 ? 1 - sxy * sxy / (sxx * syy) : 1;
    }
    return trial;
}

// Keeps an offset that leaves only a sliver of overlap from winning by a chance match. Of 2000
// samples 500 must compare; of 30 the floor of 10 decides.
bool enough(const Trial &trial, size_t n)
{
    return trial.count >= 10 && (double)trial.count >= 0.25 * (double)n;
}

double max_gap_of(const std::vector<RecordedPose> &s)
{
    // One missed sample makes an interval of about 2 periods and is still bridged; two in a row
    // make about 3 and count as a gap.
    return 2.5 * median_period(s);
}

}  // namespace

double median_period(const std::vector<RecordedPose> &s)
{
    if (s.size() < 2)
        return 0;
    std::vector<double> d;
    for (size_t i = 1; i < s.size(); ++i)
        d.push_back(s[i].time - s[i - 1].time);
    // The median keeps a few long dropouts from stretching the period. For an even count this is
    // the upper of the two middle values.
    std::nth_element(d.begin(), d.begin() + d.size() / 2, d.end());
    return d[d.size() / 2];
}

namespace {

// Takes the sd from the median size of the values, so outliers hardly count; 1.4826 makes it agree
// with the sd of normally distributed values. scale divides out the noise gain of the
// differencing. The caller's vector is overwritten and reordered.
double robust_sd(std::vector<double> &values, double scale)
{
    if (values.empty())
        return 0;
    for (double &v : values)
        v = std::fabs(v);
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return 1.4826 * values[values.size() / 2] / scale;
}

}  // namespace

// Estimates the noise per axis, averaged over the three axes, from third differences over four
// successive samples, which remove smooth motion and leave the noise. Fewer than four samples
// leave both results at 0.
void stream_noise(const std::vector<RecordedPose> &s, double &position, double &angle)
{
    position = angle = 0;
    const double max_gap = max_gap_of(s);
    std::vector<double> p[3], a[3];
    for (size_t i = 0; i + 3 < s.size(); ++i) {
        if (s[i + 3].time - s[i].time > 3 * max_gap)
            continue;
        // Evenly spaced samples of a quadratic path cancel: 0, 1, 4, 9 give 9 - 12 + 3 - 0 = 0.
        // Independent noise is amplified by sqrt(1 + 9 + 9 + 1) = sqrt(20), the scale passed to
        // robust_sd.
        const Eigen::Vector3d d3 = s[i + 3].position - 3 * s[i + 2].position +
                                   3 * s[i + 1].position - s[i].position;
        Eigen::Vector3d turn[3];
        for (int k = 0; k < 3; ++k)
            turn[k] = rotation_vector(s[i + k].rotation.transpose() * s[i + k + 1].rotation);
        // The turns are already first differences of orientation, so their second difference is a
        // third difference too and has the same sqrt(20) gain.
        const Eigen::Vector3d t2 = turn[2] - 2 * turn[1] + turn[0];
        for (int k = 0; k < 3; ++k) {
            p[k].push_back(d3[k]);
            a[k].push_back(t2[k]);
        }
    }
    for (int k = 0; k < 3; ++k) {
        position += robust_sd(p[k], std::sqrt(20.0)) / 3;
        angle += robust_sd(a[k], std::sqrt(20.0)) / 3;
    }
}

void overlapping_offsets(const std::vector<RecordedPose> &reference,
                         const std::vector<RecordedPose> &tracker, double &low, double &high)
{
    const double r0 = reference.front().time, r1 = reference.back().time;
    const double t0 = tracker.front().time, t1 = tracker.back().time;
    // The range keeps at least half of the shorter stream overlapping. For a reference over 0..100
    // and a tracker over 0..40, m = 20 and the range is -20 to 80; at -20 the tracker covers
    // -20..20. Neither stream may be empty.
    const double m = 0.5 * std::min(r1 - r0, t1 - t0);
    low = r0 - t1 + m;
    high = r1 - t0 - m;
}

namespace {

// Fine steps of a twentieth of step around best, with every sample, and the
// parabola through the 41 nearest the least cost; false when no step
// compares enough samples.
bool fine_search(const Speeds &r, const Speeds &t, const std::vector<size_t> &all, double best,
                 double step, double h, double r_gap, const bool use[2], ClockOffset &result)
{
    const Trial at_best = compare_at(r, t, all, best, r_gap, use);
    double weight[2];
    // Dividing by the mismatch at the coarse best gives each speed in use a cost near 1 there, so
    // the better-matching speed weighs more. The floor avoids dividing by zero on a perfect match.
    for (int s = 0; s < 2; ++s)
        weight[s] = use[s] ? 1 / std::max(at_best.mismatch[s], 1e-12) : 0;
    const double fine = step / 20;
    std::vector<double> x, y;
    std::vector<long> counts;
    // Covers 80 / 20 = 4 coarse steps to either side.
    for (int i = -80; i <= 80; ++i) {
        const double d = best + i * fine;
        const Trial trial = compare_at(r, t, all, d, r_gap, use);
        if (!enough(trial, all.size()))
            continue;
        x.push_back(d);
        y.push_back(weight[0] * trial.mismatch[0] + weight[1] * trial.mismatch[1]);
        counts.push_back(trial.count);
    }
    if (x.empty())
        return false;
    const size_t at = (size_t)(std::min_element(y.begin(), y.end()) - y.begin());
    const size_t from = at >= 20 ? at - 20 : 0, to = std::min(y.size(), at + 21);
    // y = a + b u + c u^2 with u = x - x[at], by least squares.
    Eigen::MatrixXd design((long)(to - from), 3);
    Eigen::VectorXd values((long)(to - from));
    for (size_t i = from; i < to; ++i) {
        // Measured from the offsets themselves, not the indices, because steps with too few
        // samples were left out of x. Centring on x[at] also keeps the fit well conditioned.
        const double u = x[i] - x[at];
        design((long)(i - from), 0) = 1;
        design((long)(i - from), 1) = u;
        design((long)(i - from), 2) = u * u;
        values((long)(i - from)) = y[i];
    }
    // The grid minimum, uncertain by one fine step, stands unless the parabola opens upward and
    // its vertex lies within half the window's width.
    result.offset = x[at];
    result.uncertainty = fine;
    result.compared = counts[at];
    result.baseline = 2 * h;
    if (to - from >= 5) {
        const Eigen::Vector3d c = design.colPivHouseholderQr().solve(values);
        if (c[2] > 0) {
            const double vertex = -c[1] / (2 * c[2]);
            if (std::fabs(vertex) <= (to - from) * fine / 2) {
                result.offset = x[at] + vertex;
                const double cost = c[0] + c[1] * vertex + c[2] * vertex * vertex;
                // The uncertainty shrinks with a sharper minimum and more samples. With cost 2,
                // two speeds, 1000 compared and c[2] = 0.5 the variance is 4 / 2000 = 0.002, an sd
                // of about 0.045. result.speeds must therefore be set before the call.
                const double variance = 2 * std::max(cost, 0.0) /
                                        (result.speeds * (double)result.compared * 2 * c[2]);
                result.uncertainty = std::sqrt(variance);
            }
        }
    }
    return true;
}

}  // namespace

ClockOffset estimate_clock_offset(const std::vector<RecordedPose> &reference,
                                  const std::vector<RecordedPose> &tracker, double low,
                                  double high)
{
    ClockOffset result;
    result.low = low;
    result.high = high;
    result.searched = true;
    const double r_gap = max_gap_of(reference), t_gap = max_gap_of(tracker);
    // The coarse search's baseline 2 h: ten periods of the slower stream.
    const double h = 5 * std::max(median_period(reference), median_period(tracker));
    const Speeds r = speeds_of(reference, r_gap, h), t = speeds_of(tracker, t_gap, h);

    // A speed that does not vary along the tracker's stream says nothing.
    bool use[2];
    for (int s = 0; s < 2; ++s) {
        double sum = 0, sum2 = 0;
        long n = 0;
        for (size_t j = 0; j < t.ok.size(); ++j)
            if (t.ok[j]) {
                sum += t.value[s][j];
                sum2 += t.value[s][j] * t.value[s][j];
                ++n;
            }
        const double mean = n ? sum / n : 0;
        // The variance is judged against the squared mean, so rounding noise on a constant speed
        // does not pass as motion.
        use[s] = n > 2 && sum2 / n - mean * mean > 1e-12 * (mean * mean + 1e-300);
    }
    result.speeds = use[0] + use[1];
    if (result.speeds == 0)
        throw tool::Failure("the tracker's stream does not move: no clock offset can be found "
                            "(give it with --offset)");

    std::vector<size_t> all, coarse_samples;
    for (size_t j = 0; j < tracker.size(); ++j)
        all.push_back(j);
    // Thins only long streams for the coarse scan: 10000 samples give a stride of 5, while fewer
    // than 4000 are used whole.
    const size_t stride = std::max<size_t>(1, tracker.size() / 2000);
    for (size_t j = 0; j < tracker.size(); j += stride)
        coarse_samples.push_back(j);

    const double period = median_period(tracker);
    double step = period;
    // The extra step and the clamp to high make the scan reach both ends: 0 to 1 by 0.3 gives 5
    // steps, at 0, 0.3, 0.6, 0.9 and 1. A zero period tries low alone.
    long steps = step > 0 ? (long)std::ceil((high - low) / step) + 1 : 1;
    if (steps > 20000) {
        steps = 20000;
        // Past the cap the steps widen so that the whole range is still covered. The fine search
        // scales with step and widens too.
        step = (high - low) / (steps - 1);
    }
    double best = low, best_cost = HUGE_VAL;
    Trial best_trial;
    for (long i = 0; i < steps; ++i) {
        const double d = std::min(high, low + (double)i * step);
        const Trial trial = compare_at(r, t, coarse_samples, d, r_gap, use);
        if (!enough(trial, coarse_samples.size()))
            continue;
        const double cost = trial.mismatch[0] * use[0] + trial.mismatch[1] * use[1];
        if (cost < best_cost) {
            best_cost = cost;
            best = d;
            best_trial = trial;
        }
    }
    if (best_cost == HUGE_VAL)
        throw tool::Failure("no clock offset in the range searched leaves the streams "
                            "overlapping: check their time columns and units");
    // The fine search with each baseline; the one of the smallest
    // uncertainty wins (a longer baseline averages more noise away, until it
    // smooths the motion itself away).
    const double span = tracker.back().time - tracker.front().time;
    bool found = false;
    for (int m = 0; m < 5; ++m) {
        // Tries h, 2h, 4h, 8h and 16h, stopping once the half-baseline passes a twentieth of the
        // tracker's span.
        const double hm = h * (double)(1 << m);
        if (m > 0 && hm > span / 20)
            break;
        const Speeds rm = m == 0 ? r : speeds_of(reference, r_gap, hm);
        const Speeds tm = m == 0 ? t : speeds_of(tracker, t_gap, hm);
        // The copy carries the search range and the number of speeds in use into fine_search,
        // which needs the latter for the uncertainty.
        ClockOffset candidate = result;
        if (!fine_search(rm, tm, all, best, step, hm, r_gap, use, candidate))
            continue;
        if (!found || candidate.uncertainty < result.uncertainty)
            result = candidate;
        found = true;
    }
    if (!found)
        throw tool::Failure("no clock offset in the range searched leaves the streams "
                            "overlapping: check their time columns and units");
    return result;
}

namespace {

double mean_time(const std::vector<RecordedPose> &s)
{
    double sum = 0;
    for (const RecordedPose &p : s)
        sum += p.time;
    return s.empty() ? 0 : sum / (double)s.size();
}

}  // namespace

ClockOffset estimate_clock(const std::vector<RecordedPose> &reference,
                           const std::vector<RecordedPose> &tracker, double low, double high)
{
    ClockOffset whole = estimate_clock_offset(reference, tracker, low, high);
    if (tracker.size() < 40)
        return whole;
    // The halves are searched only within 20 tracker periods of the whole stream's offset, so that
    // neither locks onto a distant chance match.
    const double near = 20 * median_period(tracker);
    const size_t half = tracker.size() / 2;
    const std::vector<RecordedPose> first(tracker.begin(), tracker.begin() + (long)half);
    const std::vector<RecordedPose> second(tracker.begin() + (long)half, tracker.end());
    ClockOffset a, b;
    try {
        a = estimate_clock_offset(reference, first, whole.offset - near, whole.offset + near);
        b = estimate_clock_offset(reference, second, whole.offset - near, whole.offset + near);
    } catch (const tool::Failure &) {
        return whole;  // a half alone does not say enough
    }
    const double apart = mean_time(second) - mean_time(first);
    if (!(apart > 0))
        return whole;
    // Offsets of 1.000 and 1.006 s from halves whose mean times lie 60 s apart give 0.006 / 60 =
    // 1e-4, or 0.1 ms per second.
    const double drift = (b.offset - a.offset) / apart;
    const double sd = std::hypot(a.uncertainty, b.uncertainty) / apart;
    whole.drift_measured = drift;
    whole.drift_uncertainty = sd;
    // Drift within three of its own sd is reported as measured but not applied. The negated form
    // also returns here when the comparison involves a NaN.
    if (!(std::fabs(drift) > 3 * sd))
        return whole;
    std::vector<RecordedPose> scaled = tracker;
    // Stretching the tracker's times first leaves a constant offset to find, and matches the order
    // in which pair_streams applies drift and then offset.
    for (RecordedPose &p : scaled)
        p.time *= 1 + drift;
    // The offset at tracker time 0 moves by about drift * the mean time.
    const double guess = whole.offset - drift * mean_time(tracker);
    ClockOffset again = estimate_clock_offset(reference, scaled, guess - near, guess + near);
    // Reports the range the caller asked for, not the narrow window of this second search.
    again.low = whole.low;
    again.high = whole.high;
    again.drift = drift;
    again.drift_measured = drift;
    again.drift_uncertainty = sd;
    return again;
}

// Each tracker sample ends in exactly one counter: the first check it fails, or paired. truth and
// measured are appended to together, so entries at the same index belong together if both had the
// same length on entry.
PairingCounts pair_streams(const std::vector<RecordedPose> &reference,
                           const std::vector<RecordedPose> &tracker, const ClockOffset &offset,
                           const PairingLimits &limits, std::vector<RecordedPose> &truth,
                           std::vector<RecordedPose> &measured)
{
    PairingCounts counts;
    std::vector<double> time;
    for (const RecordedPose &p : reference)
        time.push_back(p.time);
    const double max_gap = limits.max_gap > 0 ? limits.max_gap : max_gap_of(reference);
    const double sd = offset.uncertainty, margin = 3 * sd;
    const double angle_tolerance = limits.angle_tolerance;
    const size_t n = reference.size();
    for (const RecordedPose &sample : tracker) {
        const double tau = sample.time * (1 + offset.drift) + offset.offset;
        const long k = bracket(time, tau);
        if (k < 0) {
            ++counts.outside;
            continue;
        }
        // The sample's real instant may be off by up to the margin, which near an end could place
        // it outside the reference.
        if (tau - time[0] < margin || time[n - 1] - tau < margin) {
            ++counts.ends;
            continue;
        }
        const long first = std::max(0L, bracket(time, std::max(time[0], tau - margin)));
        const long last = std::max(0L, bracket(time, std::min(time[n - 1], tau + margin)));
        bool gap = false;
        // Looks for gaps over the whole span the instant may lie in, not just the interval at tau.
        // The times are clamped to the stream, so i + 1 stays in range.
        for (long i = first; i <= last; ++i)
            gap = gap || time[i + 1] - time[i] > max_gap;
        if (gap) {
            ++counts.gaps;
            continue;
        }
        const RecordedPose &a = reference[k], &b = reference[k + 1];
        const double dt = b.time - a.time;
        const double speed = (b.position - a.position).norm() / dt;
        const double turn = turn_angle(a.rotation, b.rotation) / dt;
        // Speed times clock uncertainty is the pose error the pairing itself may add: at 200
        // length units per second and an sd of 0.002 s that is 0.4 units.
        if (speed * sd > limits.position_tolerance || turn * sd > angle_tolerance) {
            ++counts.fast;
            continue;
        }
        const double u = (tau - a.time) / dt;
        RecordedPose p;
        // The true pose is stamped in the reference's clock, while the measured sample keeps its
        // own tracker time.
        p.time = tau;
        p.line = a.line;
        p.position = (1 - u) * a.position + u * b.position;
        const Eigen::Quaterniond qa(a.rotation), qb(b.rotation);
        p.rotation = qa.slerp(u, qb).toRotationMatrix();
        truth.push_back(p);
        measured.push_back(sample);
        ++counts.paired;
    }
    return counts;
}

}  // namespace recordings

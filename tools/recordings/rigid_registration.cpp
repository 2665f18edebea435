/*
 * Fits the rigid transform between the frame of the true poses and that of the measured ones, and
 * on request the fixed offset of the marker, so that measured = frame * truth * marker.
 * register_run gets a start from the positions, improves the rotation from turns between samples
 * where there are enough, and then refines all parameters together by Gauss-Newton steps. Position
 * and rotation samples with residuals above the median get weight 0, so that outliers do not pull
 * the fit. sensor_pose applies the finished registration to a true pose.
 */
#include "rigid_registration.h"

#include <algorithm>
#include <cmath>

#include "rotation_convention.h"
#include "tool_failure.h"

namespace recordings {
namespace {

constexpr double kPi = 3.141592653589793;
// The variance of a 3-vector of standard normal components, over the mean
// squared length of those of them below the median length: the mean of a
// chi-square of 3 degrees of freedom below its median is 1.2208.
constexpr double kTrimmedVariance = 3 / 1.2208184109121492;

// The matrix for which skew(v) * u is the cross product v x u; the refinement uses it for the
// effect of a small turn on a point.
Eigen::Matrix3d skew(const Eigen::Vector3d &v)
{
    Eigen::Matrix3d m;
    m << 0, -v.z(), v.y(), v.z(), 0, -v.x(), -v.y(), v.x(), 0;
    return m;
}

// For sums of matrices, where only the resulting rotation matters and the other two results are
// dropped.
Eigen::Matrix3d project_rotation(const Eigen::Matrix3d &m)
{
    double deviation;
    bool reflection;
    return nearest_rotation(m, deviation, reflection);
}

// Takes a copy because nth_element reorders its input. For an even count this is the upper of the
// two middle values: 4 1 3 2 gives 3.
double median_of(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// Weight 1 for the half of the samples with the smallest residuals (the
// median's own included), 0 for the rest. Returns whether a weight changed.
bool trimmed_weights(const std::vector<double> &r, std::vector<double> &w)
{
    // Residuals equal to the median are kept: 4 1 3 2 has the median 3 and gives the weights 0 1 1
    // 1.
    const double m = median_of(r);
    bool changed = w.size() != r.size();
    w.resize(r.size());
    for (size_t i = 0; i < r.size(); ++i) {
        const double v = r[i] <= m ? 1.0 : 0.0;
        changed = changed || v != w[i];
        w[i] = v;
    }
    return changed;
}

// Kabsch: the rotation R minimising sum w |R a - b|^2 of centred points.
Eigen::Matrix3d kabsch(const Eigen::Matrix3d &cross)  // sum w b a^T
{
    // The rotation nearest to the cross matrix has the largest trace(R^T cross), and that is the
    // only term of the sum that depends on R.
    return project_rotation(cross);
}

// Covers all samples it is given, those of weight 0 included, so outliers show in the rms and
// maximum.
Residuals summary(const std::vector<double> &r)
{
    Residuals s;
    double sum = 0;
    for (double v : r) {
        sum += v * v;
        s.max = std::max(s.max, v);
    }
    s.rms = r.empty() ? 0 : std::sqrt(sum / r.size());
    s.median = median_of(r);
    return s;
}

// A true pose (p, R) is predicted to be measured at rf * (p + R * tx) + tf with the rotation rf *
// R * rx. The defaults leave the marker without an offset until it is fitted.
struct Model {
    Eigen::Matrix3d rf = Eigen::Matrix3d::Identity(), rx = Eigen::Matrix3d::Identity();
    Eigen::Vector3d tf = Eigen::Vector3d::Zero(), tx = Eigen::Vector3d::Zero();
};

// Predicted minus measured, in the frame of the measured positions.
Eigen::Vector3d position_residual(const Model &m, const RecordedPose &t, const RecordedPose &s)
{
    return m.rf * (t.position + t.rotation * m.tx) + m.tf - s.position;
}

// The turn from the measured to the predicted orientation, in radians along the measured sensor's
// axes; zero when both agree.
Eigen::Vector3d rotation_residual(const Model &m, const RecordedPose &t, const RecordedPose &s)
{
    return rotation_vector(s.rotation.transpose() * m.rf * t.rotation * m.rx);
}

}  // namespace

// The two lists are paired by index and must be equally long; only the length of truth is looked
// at.
Registration register_run(const std::vector<RecordedPose> &truth,
                          const std::vector<RecordedPose> &measured, MarkerOffset marker)
{
    const size_t n = truth.size();
    Registration out;
    if (n < 3)
        throw tool::Failure("fewer than three entries: no frame can be registered");

    // The spread of the true positions: they must span a plane.
    {
        Eigen::Vector3d mean = Eigen::Vector3d::Zero();
        for (const RecordedPose &t : truth)
            mean += t.position;
        mean /= (double)n;
        Eigen::Matrix3d c = Eigen::Matrix3d::Zero();
        for (const RecordedPose &t : truth)
            c += (t.position - mean) * (t.position - mean).transpose();
        Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> e(c / (double)n);
        const Eigen::Vector3d v = e.eigenvalues();  // ascending
        // The middle eigenvalue is the variance across the main direction and is near 0 for points
        // on a line. The ratio 1e-12 of variances is 1e-6 in length: a spread of 1000 needs more
        // than 0.001 across it. The negated form rejects NaN too.
        if (!(v[1] > 1e-12 * std::max(v[2], 1e-300)) || v[2] <= 0)
            throw tool::Failure("the true positions lie on a line or at one point: no frame can "
                                "be registered");
    }

    // 1. Positions alone, trimmed.
    Model m;
    // All samples count at first. The rotation weights wq stay at 1 until the joint refinement.
    std::vector<double> wp(n, 1.0), wq(n, 1.0), rp(n), rq(n);
    // Alternates between fitting with the present weights and choosing new ones from the
    // residuals. The limit ends the loop should the weights go on changing.
    for (int round = 0; round < 50; ++round) {
        double total = 0;
        Eigen::Vector3d a = Eigen::Vector3d::Zero(), b = Eigen::Vector3d::Zero();
        for (size_t i = 0; i < n; ++i) {
            total += wp[i];
            a += wp[i] * truth[i].position;
            b += wp[i] * measured[i].position;
        }
        a /= total;
        b /= total;
        Eigen::Matrix3d cross = Eigen::Matrix3d::Zero();
        for (size_t i = 0; i < n; ++i)
            cross += wp[i] * (measured[i].position - b) * (truth[i].position - a).transpose();
        m.rf = kabsch(cross);
        // Puts the weighted mean of the true positions onto that of the measured ones; the best
        // shift for any given rotation.
        m.tf = b - m.rf * a;
        for (size_t i = 0; i < n; ++i)
            rp[i] = position_residual(m, truth[i], measured[i]).norm();
        // With the same weights the next fit would be the same.
        if (!trimmed_weights(rp, wp))
            break;
    }

    // The spread of the true orientations about their mean.
    {
        Eigen::Matrix3d sum = Eigen::Matrix3d::Zero();
        for (const RecordedPose &t : truth)
            sum += t.rotation;
        // The sum of rotation matrices is not a rotation itself; its nearest rotation serves as
        // the mean.
        const Eigen::Matrix3d mean = project_rotation(sum);
        Eigen::Matrix3d c = Eigen::Matrix3d::Zero();
        for (const RecordedPose &t : truth) {
            const Eigen::Vector3d v = rotation_vector(mean.transpose() * t.rotation);
            c += v * v.transpose();
        }
        Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> e(c / (double)n);
        // Eigenvalues come in ascending order, so 2 - k stores the largest spread first. The max
        // keeps a slightly negative rounding result out of the square root.
        for (int k = 0; k < 3; ++k)
            out.orientation_spread[k] = std::sqrt(std::max(0.0, e.eigenvalues()[2 - k]));
    }
    // The second largest spread must reach 2 degrees, about 0.035 radians. With turns about a
    // single axis, a marker shift along that axis moves all samples alike and cannot be told from
    // a frame shift.
    const bool turns = out.orientation_spread[1] >= 2 * kPi / 180;
    if (marker == MarkerOffset::on && !turns)
        throw tool::Failure("the true orientations turn about fewer than two axes (spreads " +
                            std::to_string(out.orientation_spread[0] * 180 / kPi) + " and " +
                            std::to_string(out.orientation_spread[1] * 180 / kPi) +
                            " degrees): the marker's offset cannot be found");
    // Any setting but off fits the marker's rotation. Its shift also needs the turns; where they
    // are too small it is left out, unless the setting is on, which has thrown above.
    out.marker_rotation = marker != MarkerOffset::off;
    out.marker_translation = marker != MarkerOffset::off && turns;

    // 2. Hand-eye rotation from the turns between pairs of samples.
    if (turns && out.marker_rotation) {
        Eigen::Matrix3d cross = Eigen::Matrix3d::Zero();
        for (size_t i = 0; i < n; ++i) {
            // Pairs each sample with one half the list away: with n = 10, sample 2 goes with 7 and
            // 7 with 2.
            const size_t j = (i + n / 2) % n;
            // In the product of one rotation with the transpose of the other the marker's rotation
            // cancels, so the measured turn a is the true turn b carried over by the frame
            // rotation: a = rf * b. That makes it a Kabsch problem on turn vectors.
            const Eigen::Vector3d a = rotation_vector(measured[i].rotation * measured[j].rotation.transpose());
            const Eigen::Vector3d b = rotation_vector(truth[i].rotation * truth[j].rotation.transpose());
            // Turns near half a revolution have an axis of either sign.
            if (a.norm() > 0.9 * kPi || b.norm() > 0.9 * kPi)
                continue;
            cross += a * b.transpose();
        }
        m.rf = kabsch(cross);
        out.hand_eye = true;
    }

    // 3. The marker's rotation, then the translations.
    const auto fit_marker_and_translations = [&]() {
        // Each sample by itself suggests R^T * rf^T * S for the marker's rotation, with R true and
        // S measured; the weighted sum is projected to one rotation.
        if (out.marker_rotation) {
            Eigen::Matrix3d sum = Eigen::Matrix3d::Zero();
            for (size_t i = 0; i < n; ++i)
                sum += wq[i] * truth[i].rotation.transpose() * m.rf.transpose() *
                       measured[i].rotation;
            m.rx = project_rotation(sum);
        }
        // With the rotations held fixed the shifts are linear: tf + rf * R * tx = s - rf * p. The
        // unknowns are tf alone, or tf followed by tx.
        const int k = out.marker_translation ? 6 : 3;
        Eigen::MatrixXd normal = Eigen::MatrixXd::Zero(k, k);
        Eigen::VectorXd rhs = Eigen::VectorXd::Zero(k);
        for (size_t i = 0; i < n; ++i) {
            Eigen::MatrixXd row(3, k);
            row.leftCols(3) = Eigen::Matrix3d::Identity();
            if (k == 6)
                row.rightCols(3) = m.rf * truth[i].rotation;
            const Eigen::Vector3d y = measured[i].position - m.rf * truth[i].position;
            normal += wp[i] * row.transpose() * row;
            rhs += wp[i] * row.transpose() * y;
        }
        const Eigen::VectorXd x = normal.ldlt().solve(rhs);
        m.tf = x.head(3);
        if (k == 6)
            m.tx = x.tail(3);
    };
    fit_marker_and_translations();

    // 4. Everything together.
    for (size_t i = 0; i < n; ++i) {
        rp[i] = position_residual(m, truth[i], measured[i]).norm();
        rq[i] = rotation_residual(m, truth[i], measured[i]).norm();
    }
    const double mp = median_of(rp), mq = median_of(rq);
    // Brings angles to the size of lengths so that both kinds weigh alike: medians of 0.5 length
    // units and 0.01 radians give 50. It stays fixed during the iterations, so the sum being
    // minimised keeps its meaning.
    const double scale = mq > 0 && mp > 0 ? mp / mq : 1;  // length units per radian
    // Parameters: frame turn, frame shift, marker turn, marker shift.
    const int k = 6 + (out.marker_rotation ? 3 : 0) + (out.marker_translation ? 3 : 0);
    // First columns of the marker's turn and shift. The frame takes 0 to 5, and k is 6, 9 or 12.
    const int at_b = 6, at_tx = out.marker_rotation ? 9 : 6;
    Eigen::MatrixXd normal(k, k);
    for (int iteration = 0; iteration < 100; ++iteration) {
        bool changed = trimmed_weights(rp, wp);
        // The call stands before the || so that it is always made; the other way round, a change
        // in wp would leave wq out of date.
        if (out.marker_rotation)
            changed = trimmed_weights(rq, wq) || changed;
        normal.setZero();
        Eigen::VectorXd rhs = Eigen::VectorXd::Zero(k);
        for (size_t i = 0; i < n; ++i) {
            const RecordedPose &t = truth[i], &s = measured[i];
            Eigen::MatrixXd jp = Eigen::MatrixXd::Zero(3, k), jq = Eigen::MatrixXd::Zero(3, k);
            const Eigen::Vector3d arm = m.rf * (t.position + t.rotation * m.tx);
            // The frame's small turn d is applied from the left and moves the point by d x arm,
            // which is -skew(arm) * d.
            jp.block<3, 3>(0, 0) = -skew(arm);
            jp.block<3, 3>(0, 3) = Eigen::Matrix3d::Identity();
            if (out.marker_translation)
                jp.block<3, 3>(0, at_tx) = m.rf * t.rotation;
            const Eigen::Matrix3d predicted = m.rf * t.rotation * m.rx;
            // The same turn, seen in the sensor's axes in which the residual is expressed, is
            // predicted^T * d; a marker turn acts from the right and needs no such change. Both
            // hold to first order for small residuals.
            jq.block<3, 3>(0, 0) = scale * predicted.transpose();
            if (out.marker_rotation)
                jq.block<3, 3>(0, at_b) = scale * Eigen::Matrix3d::Identity();
            const Eigen::Vector3d ep = position_residual(m, t, s);
            const Eigen::Vector3d eq = scale * rotation_residual(m, t, s);
            normal += wp[i] * jp.transpose() * jp;
            rhs -= wp[i] * jp.transpose() * ep;
            // Without a marker rotation the orientations stay out of the equations, and the frame
            // comes from the positions alone.
            if (out.marker_rotation) {
                normal += wq[i] * jq.transpose() * jq;
                rhs -= wq[i] * jq.transpose() * eq;
            }
        }
        const Eigen::VectorXd step = normal.ldlt().solve(rhs);
        // The sides must match the derivatives above: the frame's turn multiplies from the left,
        // the marker's from the right.
        m.rf = matrix_from_rotation_vector(step.segment<3>(0)) * m.rf;
        m.tf += step.segment<3>(3);
        if (out.marker_rotation)
            m.rx = m.rx * matrix_from_rotation_vector(step.segment<3>(at_b));
        if (out.marker_translation)
            m.tx += step.segment<3>(at_tx);
        // The next weights, the uncertainty and the final summary all use the residuals of the
        // updated model.
        for (size_t i = 0; i < n; ++i) {
            rp[i] = position_residual(m, truth[i], measured[i]).norm();
            rq[i] = rotation_residual(m, truth[i], measured[i]).norm();
        }
        out.iterations = iteration + 1;
        // A tiny step is not enough by itself: weights that changed in this round may still change
        // again. Reaching 100 rounds is not an error; it shows only in out.iterations.
        if (step.norm() < 1e-12 && !changed)
            break;
    }

    // Uncertainty.
    double weighted = 0, kept = 0;
    for (size_t i = 0; i < n; ++i) {
        weighted += wp[i] * rp[i] * rp[i];
        // Each kept sample gives three equations for its position and, below, three for its
        // rotation.
        kept += 3 * wp[i];
        if (out.marker_rotation) {
            weighted += wq[i] * std::pow(scale * rq[i], 2);
            kept += 3 * wq[i];
        }
    }
    // Divides by equations minus parameters, at least 1. The smaller half of the residuals
    // understates the noise, so the result is scaled up by about 2.46.
    const double variance = kTrimmedVariance * weighted / std::max(1.0, kept - k);
    const Eigen::MatrixXd covariance = variance * normal.inverse();
    // Standard deviation in the worst direction of a three-parameter block, from the largest
    // eigenvalue of its covariance.
    const auto largest_sd = [&](int at) {
        Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> e(covariance.block<3, 3>(at, at));
        return std::sqrt(std::max(0.0, e.eigenvalues()[2]));
    };
    out.frame_rotation_sd = largest_sd(0);
    for (int a = 0; a < 3; ++a)
        out.frame_translation_sd[a] = std::sqrt(std::max(0.0, covariance(3 + a, 3 + a)));
    if (out.marker_rotation)
        out.marker_rotation_sd = largest_sd(at_b);
    if (out.marker_translation)
        for (int a = 0; a < 3; ++a)
            out.marker_translation_sd[a] =
                std::sqrt(std::max(0.0, covariance(at_tx + a, at_tx + a)));

    out.frame.rotation = m.rf;
    out.frame.translation = m.tf;
    out.marker.rotation = m.rx;
    out.marker.translation = m.tx;
    out.position = summary(rp);
    out.rotation = summary(rq);
    // A sample counts once, even if both its position and its rotation were left out.
    for (size_t i = 0; i < n; ++i)
        out.trimmed += wp[i] < 0.5 || (out.marker_rotation && wq[i] < 0.5);
    return out;
}

// The same model as in the fit, so a true pose gives the pose the tracker should report. Time and
// line are carried over from t.
RecordedPose sensor_pose(const Registration &r, const RecordedPose &t)
{
    RecordedPose p = t;
    p.rotation = r.frame.rotation * t.rotation * r.marker.rotation;
    p.position = r.frame.rotation * (t.position + t.rotation * r.marker.translation) +
                 r.frame.translation;
    return p;
}

}  // namespace recordings

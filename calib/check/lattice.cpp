/*
 * Estimates the regular lattice behind the true positions and measures how far they stray from it.
 * Each axis is fitted alone: coordinates are clustered into planes, a line through the plane
 * indices gives step and origin, and both are rounded where the values allow it. estimate_lattice
 * then measures the finite coordinates against the result, and looks_like_grid judges those
 * figures. For a grid turned against the axes the same steps run on coordinates taken in the frame
 * of the grid build.
 */
#include "check/lattice.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "data/position_scale.h"
#include "itp/lattice_frame.h"

namespace varnholt {
namespace {

// A cluster's spread must stay this many times below the gaps between
// clusters for the split to count.
constexpr double kPlaneGapRatio = 4.0;

std::vector<double> plane_coordinates(const float *values, int count)
{
    std::vector<double> sorted;
    for (int i = 0; i < count; ++i)
        if (std::isfinite(values[i]))
            sorted.push_back(values[i]);
    std::sort(sorted.begin(), sorted.end());
    std::vector<double> planes;
    if (sorted.empty())
        return planes;
    std::vector<double> gaps;
    for (size_t i = 1; i < sorted.size(); ++i)
        gaps.push_back(sorted[i] - sorted[i - 1]);
    std::vector<double> ascending;
    for (const double g : gaps)
        if (g > 0.0)
            ascending.push_back(g);
    std::sort(ascending.begin(), ascending.end());
    // Split at the gaps above threshold; 0 makes every distinct value a plane.
    double threshold = 0.0;
    double best_ratio = 0.0;
    // Example: 0, 0.01, 10 and 10.02 have the ascending gaps 0.01, 0.02 and 9.99. The last ratio,
    // about 500, is the largest, so threshold becomes 0.02 and the planes are 0.005 and 10.01.
    for (size_t k = 0; k + 1 < ascending.size(); ++k) {
        const double ratio = ascending[k + 1] / ascending[k];
        if (ratio > best_ratio) {
            best_ratio = ratio;
            threshold = ascending[k];
        }
    }
    // An even grid such as 0, 10, 20 has ratio 1 and gets threshold 0; equal values still merge,
    // as their gap is not above it.
    if (best_ratio < kPlaneGapRatio)
        threshold = 0.0;
    double sum = sorted[0];
    int members = 1;
    for (size_t i = 1; i < sorted.size(); ++i) {
        if (gaps[i - 1] > threshold) {
            planes.push_back(sum / members);
            sum = 0.0;
            members = 0;
        }
        sum += sorted[i];
        ++members;
    }
    planes.push_back(sum / members);
    return planes;
}

// Largest distance of a finite value from its nearest lattice coordinate.
double largest_offset(const LatticeAxis &axis, const float *values, int count)
{
    double largest = 0;
    for (int i = 0; i < count; ++i)
        if (std::isfinite(values[i]))
            largest = std::max(largest, std::fabs(values[i] - axis.nearest(values[i])));
    return largest;
}

// The fitted step and origin rounded to the coarsest power of ten that
// leaves the values as near the lattice as the fit does (its largest offset
// grows by no more than a quarter, plus a millionth of the axis's extent for
// the floats' own rounding): a jittered grid of step 10 from -30 gets 10 and
// -30, not 10.0001 and -30.0002.
LatticeAxis rounded(const LatticeAxis &fitted, const float *values, int count)
{
    // A single plane has step 0, so its origin sets the magnitude; if that is 0 too, there is
    // nothing to round.
    const double scale = fitted.step > 0 ? fitted.step : std::fabs(fitted.origin);
    if (!(scale > 0) || !std::isfinite(scale))
        return fitted;
    const double extent = std::fabs(fitted.origin) + fitted.step * fitted.planes;
    const double limit = 1.25 * largest_offset(fitted, values, count) + 1e-6 * extent;
    // For exact values 2.5 apart the search starts at r = 1, where the step becomes 3 and misses
    // them; r = 0.1 then keeps 2.5.
    const int top = (int)std::floor(std::log10(scale));
    for (int k = top; k >= top - 9; --k) {
        const double r = std::pow(10.0, k);
        LatticeAxis candidate = fitted;
        candidate.step = std::round(fitted.step / r) * r;
        candidate.origin = std::round(fitted.origin / r) * r;
        if (fitted.step > 0 && !(candidate.step > 0))
            continue;
        if (largest_offset(candidate, values, count) <= limit)
            return candidate;
    }
    return fitted;
}

LatticeAxis fit_axis(const float *values, int count)
{
    LatticeAxis axis;
    const std::vector<double> planes = plane_coordinates(values, count);
    axis.planes = (int)planes.size();
    if (planes.empty())
        return axis;
    axis.origin = planes[0];
    if (planes.size() < 2)
        return rounded(axis, values, count);
    std::vector<double> steps;
    for (size_t i = 1; i < planes.size(); ++i)
        steps.push_back(planes[i] - planes[i - 1]);
    std::sort(steps.begin(), steps.end());
    // The median withstands a few missing planes: 0, 10, 30, 40 has the steps 10, 10, 20, so
    // typical is 10. The indices become 0, 1, 3, 4, and the line through them gives step 10 and
    // origin 0.
    const double typical = steps[(steps.size() - 1) / 2];
    // Least squares through (index, plane).
    double si = 0, sp = 0, sii = 0, sip = 0;
    const double n = (double)planes.size();
    for (const double p : planes) {
        const double index = std::round((p - planes[0]) / typical);
        si += index;
        sp += p;
        sii += index * index;
        sip += index * p;
    }
    // Positive as soon as two planes have different indices; otherwise no line is determined, and
    // the typical step is used from the lowest plane.
    const double denominator = n * sii - si * si;
    if (denominator > 0) {
        axis.step = (n * sip - si * sp) / denominator;
        axis.origin = (sp - axis.step * si) / n;
    } else {
        axis.step = typical;
    }
    if (!(axis.step > 0) || !std::isfinite(axis.step)) {
        axis.step = typical;
        axis.origin = planes[0];
    }
    return rounded(axis, values, count);
}

}  // namespace

double LatticeAxis::nearest(double v) const
{
    if (!(step > 0))
        return origin;
    return origin + std::round((v - origin) / step) * step;
}

Lattice estimate_lattice(const CalibData &d)
{
    Lattice lattice;
    const float *axes[3] = {d.Xt, d.Yt, d.Zt};
    for (int a = 0; a < 3; ++a)
        lattice.axis[a] = fit_axis(axes[a], d.count);
    for (int i = 0; i < d.count; ++i)
        for (int a = 0; a < 3; ++a) {
            const LatticeAxis &axis = lattice.axis[a];
            const double offset = std::fabs(axes[a][i] - axis.nearest(axes[a][i]));
            if (!std::isfinite(offset))
                continue;
            // The second condition names an entry even on an exact grid, so worst_entry stays -1
            // only when no coordinate is finite. Ties keep the first entry.
            if (offset > lattice.largest_offset || lattice.worst_entry < 0) {
                lattice.largest_offset = offset;
                lattice.worst_entry = i;
                lattice.worst_axis = a;
            }
            if (axis.step > 0)
                lattice.largest_fraction = std::max(lattice.largest_fraction, offset / axis.step);
        }
    return lattice;
}

bool looks_like_grid(const Lattice &lattice, int count)
{
    double points = 1;
    for (const LatticeAxis &axis : lattice.axis)
        points *= axis.planes;
    // 125 entries on 5 by 5 by 5 planes pass with 125 points against 564; 100 scattered entries
    // with 100 planes per axis fail with 1000000 against 464.
    return count > 0 && lattice.largest_fraction <= 0.25 && points <= 4.0 * count + 64;
}

TurnedLattice estimate_turned_lattice(const CalibData &d)
{
    TurnedLattice turned;
    const ScaledPositions scaled(&d);
    ItpLatticeFrame frame;
    if (!itp_lattice_frame(scaled.get(), frame) || !frame.turned) return turned;
    std::vector<float> xyz;
    // The frame comes from the scaled positions, but the coordinates are taken from d itself.
    itp_frame_coordinates(&d, frame, xyz);
    CalibData in_frame = d;
    const std::size_t n = d.count > 0 ? static_cast<std::size_t>(d.count) : 0;
    // The copy only borrows xyz, which must outlive its use; the n coordinates of each frame axis
    // follow one another.
    in_frame.Xt = xyz.data();
    in_frame.Yt = xyz.data() + n;
    in_frame.Zt = xyz.data() + 2 * n;
    turned.lattice = estimate_lattice(in_frame);
    // The lattice is already filled in on this return but axes and degrees are not, so callers
    // must test found first.
    if (!looks_like_grid(turned.lattice, d.count)) return turned;
    turned.found = true;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            turned.axes[a][b] = frame.axes[a][b] + 0.0;  // no -0
    const double cosine = (frame.axes[0][0] + frame.axes[1][1] + frame.axes[2][2] - 1) / 2;
    // Rounding can push the cosine just past 1, where acos gives no number, hence the clamp. A
    // quarter turn about Z has trace 1, so cosine 0 and 90 degrees.
    turned.degrees = std::acos(std::max(-1.0, std::min(1.0, cosine))) * 180 / 3.14159265358979323846;
    return turned;
}

}  // namespace varnholt

#include "grid_survey.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "itp/point_hash.h"

namespace tool {
namespace {

// A value that is not a number takes no part (both ends are not a number
// only when no value is a number).
Range extent(const float *values, int count)
{
    Range r{values[0], values[0]};
    for (int i = 1; i < count; ++i) {
        if (std::isnan(r.low)) {
            r = Range{values[i], values[i]};
            continue;
        }
        r.low = std::min(r.low, values[i]);
        r.high = std::max(r.high, values[i]);
    }
    return r;
}

// Two true positions within the tolerance on every axis, the differences
// taken in double.
bool same_place(const float a[3], const float b[3])
{
    return std::fabs((double)a[0] - b[0]) < varnholt::kCornerTolerance && std::fabs((double)a[1] - b[1]) < varnholt::kCornerTolerance &&
           std::fabs((double)a[2] - b[2]) < varnholt::kCornerTolerance;
}

// Pairs of entries at the same place, counted and the first `listed` of them
// (by later entry, then earlier) listed, without looking at every pair:
// entries at exactly the same true position form a class whose pairs are all
// repeats; the classes near each other are found through the library's hash
// of true positions (built over one entry per class) and tested as pairs of
// classes. An entry with a coordinate that is not finite repeats nothing
// (its differences are not numbers or infinite).
void find_duplicates(const CalibData &d, const float spacing[3], std::size_t listed, GridSurvey &s)
{
    std::vector<int> order;
    order.reserve(d.count);
    for (int i = 0; i < d.count; ++i)
        if (std::isfinite(d.Xt[i]) && std::isfinite(d.Yt[i]) && std::isfinite(d.Zt[i]))
            order.push_back(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        if (d.Xt[a] != d.Xt[b]) return d.Xt[a] < d.Xt[b];
        if (d.Yt[a] != d.Yt[b]) return d.Yt[a] < d.Yt[b];
        if (d.Zt[a] != d.Zt[b]) return d.Zt[a] < d.Zt[b];
        return a < b;
    });
    // Classes: members by index, one representative's position each.
    std::vector<int> class_start, class_of(d.count, -1), rank(d.count, 0);
    std::vector<float> rx, ry, rz;
    for (size_t n = 0; n < order.size(); ++n) {
        const int e = order[n];
        if (n == 0 || d.Xt[e] != d.Xt[order[n - 1]] || d.Yt[e] != d.Yt[order[n - 1]] ||
            d.Zt[e] != d.Zt[order[n - 1]]) {
            class_start.push_back((int)n);
            rx.push_back(d.Xt[e]);
            ry.push_back(d.Yt[e]);
            rz.push_back(d.Zt[e]);
        }
        class_of[e] = (int)class_start.size() - 1;
        rank[e] = (int)n - class_start.back();
    }
    const int classes = (int)class_start.size();
    class_start.push_back((int)order.size());
    auto members = [&](int c) { return class_start[c + 1] - class_start[c]; };

    CalibData representatives{};
    representatives.count = classes;
    representatives.Xt = rx.data();
    representatives.Yt = ry.data();
    representatives.Zt = rz.data();
    double widths[3];
    for (int axis = 0; axis < 3; ++axis)
        widths[axis] = std::max((double)spacing[axis], varnholt::ItpPointHash::kMinBucketWidth);
    const varnholt::ItpPointHash hash(&representatives, widths);

    std::vector<std::vector<int>> near(classes);
    std::vector<std::uint32_t> candidates;
    s.repeated = 0;
    for (int c = 0; c < classes; ++c) {
        s.repeated += (long long)members(c) * (members(c) - 1) / 2;
        const float target[3] = {rx[c], ry[c], rz[c]};
        hash.near_points(target, candidates);
        for (std::uint32_t o : candidates) {
            const int e = (int)o;
            const float other[3] = {rx[e], ry[e], rz[e]};
            if (e != c && same_place(target, other)) {
                near[c].push_back(e);
                if (e > c)
                    s.repeated += (long long)members(c) * members(e);
            }
        }
    }

    // The listed pairs: entry b with every earlier entry at its place, in
    // increasing b, until enough are found.
    std::vector<int> earlier;
    for (int b = 0; b < d.count && s.duplicates.size() < listed; ++b) {
        const int c = class_of[b];
        if (c < 0)
            continue;
        const size_t need = listed - s.duplicates.size();
        earlier.clear();
        for (int r = 0; r < rank[b] && (size_t)r < need; ++r)
            earlier.push_back(order[class_start[c] + r]);
        for (int e : near[c])
            for (int r = 0; r < members(e) && (size_t)r < need && order[class_start[e] + r] < b; ++r)
                earlier.push_back(order[class_start[e] + r]);
        std::sort(earlier.begin(), earlier.end());
        for (size_t n = 0; n < earlier.size() && n < need; ++n)
            s.duplicates.emplace_back(earlier[n], b);
    }
}

void survey_lattice(const CalibData &d, GridSurvey &s)
{
    const float *true_axes[3] = {d.Xt, d.Yt, d.Zt};
    long long points = 1;
    for (int axis = 0; axis < 3; ++axis) {
        const double step = s.spacing[axis];
        const double span = (double)s.true_box[axis].high - s.true_box[axis].low;
        // Counted in double: a tiny step over a wide span exceeds every integer.
        const double steps = step > 0 ? std::round(span / step) : 0.0;
        const long long n = steps < (double)(1LL << 30) ? (long long)steps + 1 : 1LL << 30;
        s.lattice[axis] = (int)n;
        points *= s.lattice[axis];
        if (points > 4LL * d.count + 64) {
            // Far more lattice points than entries: not a grid with a few gaps.
            s.lattice[0] = s.lattice[1] = s.lattice[2] = 0;
            s.off_lattice = d.count;
            return;
        }
    }
    std::vector<char> present((size_t)points, 0);
    for (int i = 0; i < d.count; ++i) {
        long long index = 0, scale = 1;
        bool on = true;
        for (int axis = 0; axis < 3; ++axis) {
            const double step = s.spacing[axis];
            const double offset = (double)true_axes[axis][i] - s.true_box[axis].low;
            const long long k = step > 0 ? std::llround(offset / step) : 0;
            if (std::fabs(offset - k * step) >= varnholt::kCornerTolerance || k < 0 || k >= s.lattice[axis])
                on = false;
            index += k * scale;
            scale *= s.lattice[axis];
        }
        if (on)
            present[(size_t)index] = 1;
        else
            ++s.off_lattice;
    }
    const long long found = std::count(present.begin(), present.end(), 1);
    s.regular = s.off_lattice == 0 && 2 * found >= points;
    if (s.regular)
        for (long long n = 0; n < points; ++n)
            if (!present[(size_t)n])
                s.missing.push_back((int)n);
}

GridSurvey survey_finite(const CalibData &d, std::size_t listed)
{
    GridSurvey s{};
    const float *true_axes[3] = {d.Xt, d.Yt, d.Zt};
    const float *measured_axes[3] = {d.Xm, d.Ym, d.Zm};
    for (int axis = 0; axis < 3; ++axis) {
        s.true_box[axis] = extent(true_axes[axis], d.count);
        s.measured_box[axis] = extent(measured_axes[axis], d.count);
    }
    float spacing[3];
    varnholt::itp_grid_spacing_sorted(&d, spacing);
    for (int axis = 0; axis < 3; ++axis)
        s.spacing[axis] = spacing[axis] < varnholt::kNoSpacing ? spacing[axis] : 0.0f;
    find_duplicates(d, s.spacing, listed, s);
    survey_lattice(d, s);
    return s;
}

// The finite entries of d, copied.
struct FiniteEntries {
    std::vector<int> kept;  // index in d of each copied entry
    std::vector<float> columns[12];
    CalibData data{};

    FiniteEntries(const CalibData &d, const std::vector<int> &finite) : kept(finite)
    {
        const float *from[12] = {d.Xt, d.Yt, d.Zt, d.AZt, d.ELt, d.RLt,
                                 d.Xm, d.Ym, d.Zm, d.AZm, d.ELm, d.RLm};
        float **to[12] = {&data.Xt, &data.Yt, &data.Zt, &data.AZt, &data.ELt, &data.RLt,
                          &data.Xm, &data.Ym, &data.Zm, &data.AZm, &data.ELm, &data.RLm};
        for (int c = 0; c < 12; ++c) {
            for (int i : kept)
                columns[c].push_back(from[c][i]);
            *to[c] = columns[c].data();
        }
        data.count = (int)kept.size();
    }
};

}  // namespace

GridSurvey survey_grid(const CalibData &d, std::size_t listed)
{
    std::vector<int> finite, not_finite;
    for (int i = 0; i < d.count; ++i)
        (std::isfinite(d.Xt[i]) && std::isfinite(d.Yt[i]) && std::isfinite(d.Zt[i]) ? finite
                                                                                    : not_finite)
            .push_back(i);
    if (not_finite.empty())
        return survey_finite(d, listed);
    GridSurvey s{};
    if (!finite.empty()) {
        const FiniteEntries copy(d, finite);
        s = survey_finite(copy.data, listed);
        for (auto &[first, second] : s.duplicates) {
            first = copy.kept[first];
            second = copy.kept[second];
        }
    }
    s.not_finite = not_finite;
    return s;
}

void lattice_point(const GridSurvey &s, int n, float position[3])
{
    for (int axis = 0; axis < 3; ++axis) {
        const int k = n % s.lattice[axis];
        n /= s.lattice[axis];
        position[axis] = (float)(s.true_box[axis].low + (double)k * s.spacing[axis]);
    }
}

}  // namespace tool

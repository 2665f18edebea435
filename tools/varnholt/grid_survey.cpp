/*
 * Measures a calibration set as a grid: boxes, spacing, duplicate positions, cell count, and
 * whether the true positions fill a regular lattice. Entries whose true position is not finite are
 * set aside, the rest are surveyed as a copy, and the duplicate pairs are then translated back to
 * indices of the full set. Box and spacing come first, because the lattice survey derives its
 * point counts from them. Lattice points are numbered with the first axis running fastest, and
 * lattice_point turns such a number back into a position.
 */
#include "grid_survey.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tool {
namespace {

// The grid model's corner tolerance, in position units.
constexpr double kTolerance = 0.01;

Range extent(const float *values, int count)
{
    Range r{values[0], values[0]};
    for (int i = 1; i < count; ++i) {
        r.low = std::min(r.low, values[i]);
        r.high = std::max(r.high, values[i]);
    }
    return r;
}

// The smallest non-zero difference over all pairs is the smallest non-zero
// difference of neighbours once sorted.
float smallest_step(const float *values, int count)
{
    // Sorts a copy, since the caller's column must keep its order. Values 0, 30, 10, 10 become 0,
    // 10, 10, 30 with differences 10, 0 and 20, so the step is 10.
    std::vector<float> sorted(values, values + count);
    std::sort(sorted.begin(), sorted.end());
    // Doubles as the mark for no step found: a column of equal values leaves it untouched and
    // yields 0, which the lattice survey takes as a single layer.
    float step = 100000.0f;
    for (int i = 1; i < count; ++i) {
        const float d = (float)std::fabs((double)sorted[i] - sorted[i - 1]);
        if (d != 0.0f && d < step)
            step = d;
    }
    return step < 100000.0f ? step : 0.0f;
}

bool same_place(const CalibData &d, int a, int b)
{
    return std::fabs((double)d.Xt[a] - d.Xt[b]) < kTolerance &&
           std::fabs((double)d.Yt[a] - d.Yt[b]) < kTolerance &&
           std::fabs((double)d.Zt[a] - d.Zt[b]) < kTolerance;
}

std::vector<std::pair<int, int>> find_duplicates(const CalibData &d)
{
    std::vector<int> order(d.count);
    std::iota(order.begin(), order.end(), 0);
    // With x ascending, the inner loop can stop at the first partner 0.01 or more away. The x
    // values must be finite, as a NaN would break the ordering the sort relies on.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return d.Xt[a] < d.Xt[b]; });
    std::vector<std::pair<int, int>> pairs;
    for (int i = 0; i < d.count; ++i)
        for (int j = i + 1; j < d.count && (double)d.Xt[order[j]] - d.Xt[order[i]] < kTolerance; ++j)
            if (same_place(d, order[i], order[j]))
                pairs.emplace_back(std::min(order[i], order[j]), std::max(order[i], order[j]));
    std::sort(pairs.begin(), pairs.end(),
              [](const auto &a, const auto &b) { return a.second < b.second || (a.second == b.second && a.first < b.first); });
    return pairs;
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
        // With 343 entries the limit is 1436 points. A jittered step of 0.001 over a span of 60
        // gives 60001 on one axis and ends here, before the flags are allocated.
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
            // The index can lie outside present when k is out of range, so it is used only while
            // on holds. Spacing errors add up: with a step of 9.998, an entry at offset 60 is
            // compared with 59.988 and counts as off.
            if (std::fabs(offset - k * step) >= kTolerance || k < 0 || k >= s.lattice[axis])
                on = false;
            // On a 7 by 7 by 7 lattice, k = 1, 2, 3 gives 1 + 2 * 7 + 3 * 49 = 162.
            index += k * scale;
            scale *= s.lattice[axis];
        }
        if (on)
            present[(size_t)index] = 1;
        else
            ++s.off_lattice;
    }
    const long long found = std::count(present.begin(), present.end(), 1);
    // Duplicates set the same flag, so found counts places, not entries. At least half must be
    // filled: 172 of 343 pass, 171 do not.
    s.regular = s.off_lattice == 0 && 2 * found >= points;
    if (s.regular)
        for (long long n = 0; n < points; ++n)
            if (!present[(size_t)n])
                s.missing.push_back((int)n);
}

GridSurvey survey_finite(const CalibData &d)
{
    GridSurvey s{};
    const float *true_axes[3] = {d.Xt, d.Yt, d.Zt};
    const float *measured_axes[3] = {d.Xm, d.Ym, d.Zm};
    for (int axis = 0; axis < 3; ++axis) {
        s.true_box[axis] = extent(true_axes[axis], d.count);
        s.measured_box[axis] = extent(measured_axes[axis], d.count);
        s.spacing[axis] = smallest_step(true_axes[axis], d.count);
    }
    ItpModel model{};
    if (itp_initialize(&d, &model))
        s.cell_count = model.cell_count;
    deleteitpmodel(&model);
    s.duplicates = find_duplicates(d);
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
        // Each pointer is taken after its column is full, because push_back may move the storage.
        // data points into this object's columns, so it is valid only while the object lives.
        for (int c = 0; c < 12; ++c) {
            for (int i : kept)
                columns[c].push_back(from[c][i]);
            *to[c] = columns[c].data();
        }
        data.count = (int)kept.size();
    }
};

}  // namespace

GridSurvey survey_grid(const CalibData &d)
{
    std::vector<int> finite, not_finite;
    for (int i = 0; i < d.count; ++i)
        (std::isfinite(d.Xt[i]) && std::isfinite(d.Yt[i]) && std::isfinite(d.Zt[i]) ? finite
                                                                                     : not_finite)
            .push_back(i);
    if (not_finite.empty())
        return survey_finite(d);
    GridSurvey s{};
    if (!finite.empty()) {
        const FiniteEntries copy(d, finite);
        s = survey_finite(copy.data);
        // With entries 0, 2 and 3 kept, the pair (1, 2) becomes (2, 3).
        for (auto &[first, second] : s.duplicates) {
            first = copy.kept[first];
            second = copy.kept[second];
        }
    }
    ItpModel model{};
    // Counted again on the full set, replacing the count that came from the copy.
    s.cell_count = itp_initialize(&d, &model) ? model.cell_count : 0;
    deleteitpmodel(&model);
    s.not_finite = not_finite;
    return s;
}

void lattice_point(const GridSurvey &s, int n, float position[3])
{
    // Undoes the numbering: 162 on a 7 by 7 by 7 lattice gives steps 1, 2, 3. No lattice size may
    // be 0, which is what a rejected lattice has.
    for (int axis = 0; axis < 3; ++axis) {
        const int k = n % s.lattice[axis];
        n /= s.lattice[axis];
        position[axis] = (float)(s.true_box[axis].low + (double)k * s.spacing[axis]);
    }
}

}  // namespace tool

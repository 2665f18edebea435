#include "grid_survey.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>
#include <vector>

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

// The sum of weight[c] * weight[e] over the pairs of distinct points c < e
// at the same place, without visiting the pairs. Along an axis the values
// within the tolerance of a value form an interval of the sorted distinct
// values (the difference only grows along them), so the points at the same
// place as c are those whose ranks lie in a box; the boxes are summed by a
// sweep over the X ranks, with a Fenwick tree over the Y ranks whose nodes
// hold Fenwick trees over the Z ranks that reach them: n log^2 n steps.
long long near_class_pairs(const std::vector<float> *const positions[3], const std::vector<int> &weight)
{
    const int n = (int)weight.size();
    std::vector<int> rank[3], low[3], high[3];
    int ranks[3] = {0, 0, 0};
    for (int a = 0; a < 3; ++a) {
        const std::vector<float> &v = *positions[a];
        std::vector<float> values(v.begin(), v.end());
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
        const int m = (int)values.size();
        ranks[a] = m;
        std::vector<int> lo(m), hi(m);
        for (int u = 0, l = 0, h = 0; u < m; ++u) {
            while (!(std::fabs((double)values[u] - values[l]) < varnholt::kCornerTolerance))
                ++l;
            h = std::max(h, u);
            while (h + 1 < m && std::fabs((double)values[h + 1] - values[u]) < varnholt::kCornerTolerance)
                ++h;
            lo[u] = l;
            hi[u] = h;
        }
        rank[a].resize(n);
        low[a].resize(n);
        high[a].resize(n);
        for (int c = 0; c < n; ++c) {
            const int u = (int)(std::lower_bound(values.begin(), values.end(), v[c]) - values.begin());
            rank[a][c] = u;
            low[a][c] = lo[u];
            high[a][c] = hi[u];
        }
    }

    // Fenwick tree over Y ranks; node i keeps the sorted Z ranks of the
    // points that are added through it, and their sums.
    const int ny = ranks[1];
    std::vector<std::vector<int>> z_of(ny + 1);
    for (int c = 0; c < n; ++c)
        for (int i = rank[1][c] + 1; i <= ny; i += i & -i)
            z_of[i].push_back(rank[2][c]);
    std::vector<std::vector<long long>> sums(ny + 1);
    for (int i = 1; i <= ny; ++i) {
        std::sort(z_of[i].begin(), z_of[i].end());
        z_of[i].erase(std::unique(z_of[i].begin(), z_of[i].end()), z_of[i].end());
        sums[i].assign(z_of[i].size() + 1, 0);
    }
    auto add = [&](int c) {
        for (int i = rank[1][c] + 1; i <= ny; i += i & -i) {
            const std::vector<int> &zs = z_of[i];
            const int size = (int)zs.size();
            for (int j = (int)(std::lower_bound(zs.begin(), zs.end(), rank[2][c]) - zs.begin()) + 1; j <= size;
                 j += j & -j)
                sums[i][j] += weight[c];
        }
    };
    // The weight of the points added so far with Y rank <= y and Z rank <= z.
    auto below = [&](int y, int z) {
        long long total = 0;
        if (z < 0)
            return total;
        for (int i = y + 1; i > 0; i -= i & -i) {
            const std::vector<int> &zs = z_of[i];
            for (int j = (int)(std::upper_bound(zs.begin(), zs.end(), z) - zs.begin()); j > 0; j -= j & -j)
                total += sums[i][j];
        }
        return total;
    };
    auto in_rectangle = [&](int c) {
        const int y0 = low[1][c] - 1, y1 = high[1][c], z0 = low[2][c] - 1, z1 = high[2][c];
        return below(y1, z1) - below(y0, z1) - below(y1, z0) + below(y0, z0);
    };

    // The points by X rank; each point's box asked for after the points up
    // to its last X rank are in (plus), and after those before its first
    // (minus).
    std::vector<std::vector<int>> at_rank(ranks[0]), ends(ranks[0]), starts(ranks[0]);
    for (int c = 0; c < n; ++c) {
        at_rank[rank[0][c]].push_back(c);
        ends[high[0][c]].push_back(c);
        if (low[0][c] > 0)
            starts[low[0][c] - 1].push_back(c);
    }
    std::vector<long long> in_box(n, 0);
    for (int t = 0; t < ranks[0]; ++t) {
        for (int c : at_rank[t])
            add(c);
        for (int c : ends[t])
            in_box[c] += in_rectangle(c);
        for (int c : starts[t])
            in_box[c] -= in_rectangle(c);
    }
    // Each pair is counted from both of its points; a point's box holds the
    // point itself.
    long long twice = 0;
    for (int c = 0; c < n; ++c)
        twice += (long long)weight[c] * (in_box[c] - weight[c]);
    return twice / 2;
}

// Pairs of entries at the same place, counted and the first `listed` of them
// (by later entry, then earlier) listed, without looking at every pair:
// entries at exactly the same true position form a class whose pairs are all
// repeats; the pairs of classes near each other are counted by
// near_class_pairs, and those of the listed entries found through the
// library's hash of true positions (built over one entry per class). An
// entry with a coordinate that is not finite repeats nothing (its
// differences are not numbers or infinite).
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

    s.repeated = 0;
    std::vector<int> weight(classes);
    for (int c = 0; c < classes; ++c) {
        weight[c] = members(c);
        s.repeated += (long long)members(c) * (members(c) - 1) / 2;
    }
    const std::vector<float> *positions[3] = {&rx, &ry, &rz};
    s.repeated += near_class_pairs(positions, weight);

    // The listed pairs: entry b with every earlier entry at its place, in
    // increasing b, until enough are found. The classes near a class are
    // found when an entry of it is listed, and kept while the listing lasts.
    std::unordered_map<int, std::vector<int>> near;
    std::vector<std::uint32_t> candidates;
    auto near_of = [&](int c) -> const std::vector<int> & {
        auto found = near.find(c);
        if (found != near.end())
            return found->second;
        std::vector<int> &list = near[c];
        const float target[3] = {rx[c], ry[c], rz[c]};
        hash.near_points(target, candidates);
        for (std::uint32_t o : candidates) {
            const int e = (int)o;
            const float other[3] = {rx[e], ry[e], rz[e]};
            if (e != c && same_place(target, other))
                list.push_back(e);
        }
        return list;
    };
    std::vector<int> earlier;
    for (int b = 0; b < d.count && s.duplicates.size() < listed; ++b) {
        const int c = class_of[b];
        if (c < 0)
            continue;
        const size_t need = listed - s.duplicates.size();
        earlier.clear();
        for (int r = 0; r < rank[b] && (size_t)r < need; ++r)
            earlier.push_back(order[class_start[c] + r]);
        for (int e : near_of(c))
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

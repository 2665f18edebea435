/*
 * Judges in which frame the orientation errors of a calibration set vary less from place to place.
 * survey_frames writes the error of each finite entry in two forms, one per frame, pairs the entry
 * with the one measured nearest to it, and averages the angle between their errors for both forms.
 * The frame with the clearly smaller average is reported, provided the orientations spread enough
 * to tell the frames apart. The neighbour search goes through a grid of cubes rather than all
 * pairs.
 */
#include "frame_choice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "double_quaternion.h"
#include "rotation_error.h"

namespace tool {
namespace {

bool finite_entry(const CalibData &d, int i)
{
    const float v[12] = {d.Xt[i], d.Yt[i], d.Zt[i], d.Xm[i], d.Ym[i], d.Zm[i],
                         d.AZt[i], d.ELt[i], d.RLt[i], d.AZm[i], d.ELm[i], d.RLm[i]};
    for (const float x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

DoubleQuaternion conjugate(const DoubleQuaternion &q) { return {q.w, -q.x, -q.y, -q.z}; }

// The angle between two unit turns, degrees (as rotation_error.h takes it).
double angle_between(const DoubleQuaternion &a, const DoubleQuaternion &b)
{
    const DoubleQuaternion r = multiply(conjugate(a), b);
    const double v = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    // A quaternion and its negative are the same turn, so the absolute w keeps the result within 0
    // to 180 degrees; w = 0 and v = 1 give 2 * 90 = 180.
    return 2.0 * std::atan2(v, std::fabs(r.w)) * (180.0 / std::numbers::pi);
}

// The nearest other point of each point, by buckets of about one point each
// searched in growing shells; the lowest index on a tie.
std::vector<int> nearest_neighbours(const std::vector<double> &x, const std::vector<double> &y,
                                    const std::vector<double> &z)
{
    const std::size_t n = x.size();
    std::vector<int> nearest(n, -1);
    if (n < 2) return nearest;
    const std::vector<double> *axes[3] = {&x, &y, &z};
    double low[3], extent[3], largest = 0;
    for (int a = 0; a < 3; ++a) {
        const auto [lo, hi] = std::minmax_element(axes[a]->begin(), axes[a]->end());
        low[a] = *lo;
        extent[a] = *hi - *lo;
        largest = std::max(largest, extent[a]);
    }
    // Cubes of the side that gives about one point per cube over the axes
    // that have an extent; all points at one place make one cube.
    double volume = 1;
    int dimensions = 0;
    for (const double e : extent)
        if (e > largest * 1e-9) {
            // A flat axis would make the volume, and with it the side, zero; it is left out and
            // the root below is taken over the remaining axes. 100 points on a 10 by 10 plane give
            // sqrt(100 / 100) = 1.
            volume *= e;
            ++dimensions;
        }
    const double side =
        dimensions == 0 ? 1.0 : std::pow(volume / static_cast<double>(n), 1.0 / dimensions);
    // At most 2^20 cubes per axis keep the combined key below 2^60, within 64 bits.
    std::int64_t cells[3];
    for (int a = 0; a < 3; ++a)
        cells[a] = std::clamp<std::int64_t>(static_cast<std::int64_t>(extent[a] / side) + 1, 1, 1 << 20);
    auto cell_of = [&](std::size_t i, int a) {
        return std::min<std::int64_t>(static_cast<std::int64_t>(((*axes[a])[i] - low[a]) / side),
                                      cells[a] - 1);
    };
    auto key = [&](std::int64_t cx, std::int64_t cy, std::int64_t cz) {
        return cx + cells[0] * (cy + cells[1] * cz);
    };
    std::vector<std::pair<std::int64_t, int>> order(n);
    for (std::size_t i = 0; i < n; ++i)
        order[i] = {key(cell_of(i, 0), cell_of(i, 1), cell_of(i, 2)), static_cast<int>(i)};
    std::sort(order.begin(), order.end());
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t c[3] = {cell_of(i, 0), cell_of(i, 1), cell_of(i, 2)};
        double best = std::numeric_limits<double>::infinity();
        int best_index = -1;
        // A shell this wide covers the grid from any cube, so another point is found before the
        // loop runs out, as n is at least 2 here.
        const std::int64_t widest = std::max({cells[0], cells[1], cells[2]});
        for (std::int64_t shell = 0; shell <= widest; ++shell) {
            // The cubes of the shell's surface that lie in the grid of cubes.
            const std::int64_t z0 = std::max<std::int64_t>(c[2] - shell, 0),
                               z1 = std::min<std::int64_t>(c[2] + shell, cells[2] - 1),
                               y0 = std::max<std::int64_t>(c[1] - shell, 0),
                               y1 = std::min<std::int64_t>(c[1] + shell, cells[1] - 1);
            for (std::int64_t cz = z0; cz <= z1; ++cz)
                for (std::int64_t cy = y0; cy <= y1; ++cy) {
                    const bool face = std::llabs(cz - c[2]) == shell || std::llabs(cy - c[1]) == shell;
                    // Inside the surface's rows only the two ends belong to it.
                    const std::int64_t step = face || shell == 0 ? 1 : 2 * shell;
                    // The two ends of an inner row are left unclamped, since moving the first
                    // would shift the second too: at cube 1 with shell 2 they are -1 and 3, and -1
                    // is skipped below.
                    const std::int64_t x0 = face ? std::max<std::int64_t>(c[0] - shell, 0) : c[0] - shell,
                                       x1 = face ? std::min<std::int64_t>(c[0] + shell, cells[0] - 1)
                                                 : c[0] + shell;
                    for (std::int64_t cx = x0; cx <= x1; cx += step) {
                        if (cx < 0 || cx >= cells[0]) continue;
                        const std::int64_t k = key(cx, cy, cz);
                        // The list is sorted by key and then index, so searching for index -1
                        // lands on the first point of the cube, and the rest follow it.
                        auto at = std::lower_bound(order.begin(), order.end(), std::make_pair(k, -1));
                        for (; at != order.end() && at->first == k; ++at) {
                            const int j = at->second;
                            if (static_cast<std::size_t>(j) == i) continue;
                            const double dx = x[j] - x[i], dy = y[j] - y[i], dz = z[j] - z[i];
                            const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
                            if (d < best || (d == best && j < best_index)) {
                                best = d;
                                best_index = j;
                            }
                        }
                    }
                }
            // A point of a cube beyond this shell lies at least shell sides
            // from the point, which lies in the shell's centre cube; a tie
            // there could still take a lower index.
            if (best_index >= 0 && best < static_cast<double>(shell) * side) break;
        }
        nearest[i] = best_index;
    }
    return nearest;
}

}  // namespace

double orientation_spread_degrees(const CalibData &d)
{
    // Measured from the first finite entry, not between all pairs: turns of 0, 30 and -30 degrees
    // about one axis give 30, though the last two are 60 apart.
    int first = -1;
    double spread = 0;
    for (int i = 0; i < d.count; ++i) {
        if (!finite_entry(d, i)) continue;
        if (first < 0) {
            first = i;
            continue;
        }
        spread = std::max(spread, rotation_error_degrees(d.AZt[first], d.ELt[first], d.RLt[first], d.AZt[i],
                                                         d.ELt[i], d.RLt[i]));
    }
    return spread;
}

FrameFit survey_frames(const CalibData &d)
{
    FrameFit f;
    f.spread = orientation_spread_degrees(d);
    std::vector<int> entries;
    std::vector<double> x, y, z;
    for (int i = 0; i < d.count; ++i)
        if (finite_entry(d, i)) {
            // Indices into x, y, z and the arrays below count finite entries only; entries[k]
            // leads back to the data set.
            entries.push_back(i);
            x.push_back(d.Xm[i]);
            y.push_back(d.Ym[i]);
            z.push_back(d.Zm[i]);
        }
    if (entries.size() < 2) return f;
    std::vector<DoubleQuaternion> sensor(entries.size()), world(entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const int i = entries[k];
        const DoubleQuaternion qt = from_euler(d.AZt[i], d.ELt[i], d.RLt[i]);
        const DoubleQuaternion qm = from_euler(d.AZm[i], d.ELm[i], d.RLm[i]);
        // The two products put the error on either side of the measured turn. An error constant in
        // one frame gives equal values in that frame's array whatever the orientation, and so a
        // zero angle between neighbours.
        sensor[k] = multiply(conjugate(qm), qt);
        world[k] = multiply(qt, conjugate(qm));
    }
    const std::vector<int> nearest = nearest_neighbours(x, y, z);
    double sum_sensor = 0, sum_world = 0;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const int j = nearest[k];
        sum_sensor += angle_between(sensor[k], sensor[j]);
        sum_world += angle_between(world[k], world[j]);
    }
    f.entries = static_cast<int>(entries.size());
    f.sensor = sum_sensor / f.entries;
    f.world = sum_world / f.entries;
    // At one held orientation the two forms differ by a fixed turn, so their averages agree and
    // say nothing. Otherwise the smaller must beat the ratio: 0.2 against 0.5 wins only with a
    // ratio above 0.4. If neither does, fits keeps its default.
    if (f.spread > kHeldOrientationDegrees) {
        if (f.world < kFrameFitRatio * f.sensor)
            f.fits = VARNHOLT_FRAME_WORLD;
        else if (f.sensor < kFrameFitRatio * f.world)
            f.fits = VARNHOLT_FRAME_SENSOR;
    }
    return f;
}

// Any value other than the world frame reads as "sensor", so the name alone does not show that a
// frame was chosen.
const char *frame_name(int frame) { return frame == VARNHOLT_FRAME_WORLD ? "world" : "sensor"; }

}  // namespace tool

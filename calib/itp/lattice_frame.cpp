// The lattice frame of a grid's true positions: the line of the nearest
// neighbours, the line of the nearest neighbours well off it, the normal of
// the two, and the steps along each.
#include "itp/lattice_frame.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "itp/itp.h"
#include "itp/neighbour_tree.h"

namespace varnholt {

namespace {

struct Vec {
    double v[3];
};

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// cos^2 of 10 degrees: two directions within 10 degrees of one line.
constexpr double kSameLine = 0.96984631039295421;

// Directions that found no line of their own are left out past this many
// lines: a lattice has three, scattered points have no line.
constexpr std::size_t kMostLines = 16;

// How many times its spread a turn must be.
constexpr double kTurnOverSpread = 4;

// The neighbours asked for first.
constexpr int kFirstNeighbours = 8;

bool on_line(const double a[3], const double b[3])
{
    const double d = dot(a, b);
    return d * d >= kSameLine * dot(a, a) * dot(b, b);
}

// The sum of the vectors, each turned to the side of the reference.
void aligned_sum(const std::vector<Vec> &vs, const std::vector<std::size_t> &members, const double ref[3],
                 double sum[3])
{
    sum[0] = sum[1] = sum[2] = 0;
    for (const std::size_t m : members) {
        const double *v = vs[m].v;
        const double side = dot(v, ref) < 0 ? -1.0 : 1.0;
        for (int a = 0; a < 3; ++a) sum[a] += side * v[a];
    }
}

bool normalised(const double v[3], double out[3])
{
    const double length = std::sqrt(dot(v, v));
    if (!(length > 0) || !std::isfinite(length)) return false;
    for (int a = 0; a < 3; ++a) out[a] = v[a] / length;
    return true;
}

// The line most of the vectors run along: greedily, each vector joins the
// first line whose first vector is within 10 degrees of it, or opens a new
// one; the line of most members (the first of equals) gives a direction,
// the mean of its members turned to its first vector's side; the members are
// then every vector within 10 degrees of that direction, and the direction
// their mean turned to its side.
bool dominant_line(const std::vector<Vec> &vs, double direction[3], std::vector<std::size_t> &members)
{
    std::vector<std::size_t> first;
    std::vector<std::size_t> counts;
    std::vector<std::vector<std::size_t>> lines;
    for (std::size_t i = 0; i < vs.size(); ++i) {
        std::size_t l = 0;
        while (l < first.size() && !on_line(vs[i].v, vs[first[l]].v)) ++l;
        if (l == first.size()) {
            if (first.size() == kMostLines) continue;
            first.push_back(i);
            lines.emplace_back();
        }
        lines[l].push_back(i);
    }
    if (lines.empty()) return false;
    std::size_t best = 0;
    for (std::size_t l = 1; l < lines.size(); ++l) {
        if (lines[l].size() > lines[best].size()) best = l;
    }
    double sum[3];
    aligned_sum(vs, lines[best], vs[first[best]].v, sum);
    double mean[3];
    if (!normalised(sum, mean)) return false;
    members.clear();
    for (std::size_t i = 0; i < vs.size(); ++i) {
        if (on_line(vs[i].v, mean)) members.push_back(i);
    }
    if (members.empty()) return false;
    aligned_sum(vs, members, mean, sum);
    return normalised(sum, direction);
}

// The lower median of the magnitudes of the members' components along the
// axis, rounded to float.
float median_step(const std::vector<Vec> &vs, const std::vector<std::size_t> &members, const double axis[3])
{
    std::vector<double> steps;
    steps.reserve(members.size());
    for (const std::size_t m : members) steps.push_back(std::fabs(dot(vs[m].v, axis)));
    std::sort(steps.begin(), steps.end());
    return static_cast<float>(steps[(steps.size() - 1) / 2]);
}

// The uncertainty of the axis as the line's vectors give it: the root of
// the sum over them of |v x axis|^2 / (v.v) (the squared sine of each one's
// angle to it, summed in member order), divided by their number.
double axis_spread(const std::vector<Vec> &vs, const std::vector<std::size_t> &members, const double axis[3])
{
    double sum = 0;
    for (const std::size_t m : members) {
        const double *v = vs[m].v;
        const double c[3] = {v[1] * axis[2] - v[2] * axis[1], v[2] * axis[0] - v[0] * axis[2],
                             v[0] * axis[1] - v[1] * axis[0]};
        sum += dot(c, c) / dot(v, v);
    }
    return std::sqrt(sum) / static_cast<double>(members.size());
}

Vec difference(const FramePoint &from, const FramePoint &to)
{
    Vec d;
    for (int a = 0; a < 3; ++a) d.v[a] = static_cast<double>(to.c[a]) - from.c[a];
    return d;
}

// Per point, the first of its neighbours whose difference passes the test,
// passing over those closer than twice the corner tolerance: no step of a
// lattice the search can match, but a crowd of points (repeats a little
// apart) would otherwise give the most lines.
template <typename Accept>
std::vector<Vec> first_accepted(const std::vector<FramePoint> &points, const FrameNeighbours &neighbours,
                                Accept accept)
{
    std::vector<Vec> vs;
    std::vector<std::uint32_t> near;
    for (std::uint32_t p = 0; p < points.size(); ++p) {
        for (const int k : {kFirstNeighbours, kFrameNeighbours}) {
            neighbours(p, k, near);
            bool found = false;
            for (const std::uint32_t q : near) {
                const Vec d = difference(points[p], points[q]);
                if (dot(d.v, d.v) >= 4 * kCornerTolerance * kCornerTolerance && accept(d.v)) {
                    vs.push_back(d);
                    found = true;
                    break;
                }
            }
            if (found || near.size() < static_cast<std::size_t>(k)) break;
        }
    }
    return vs;
}

// The 24 right-handed choices of which lattice axis takes the place of each
// coordinate axis, and its sign: the one nearest the coordinate frame (the
// largest trace, the first of equals in the order of the permutations, then
// of the signs, + before -).
void nearest_choice(const double e[3][3], const float steps[3], ItpLatticeFrame &frame)
{
    static const int kPermutations[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    static const int kParity[6] = {1, -1, -1, 1, 1, -1};
    double best = -std::numeric_limits<double>::infinity();
    for (int p = 0; p < 6; ++p) {
        for (int s = 0; s < 8; ++s) {
            const double sign[3] = {s & 4 ? -1.0 : 1.0, s & 2 ? -1.0 : 1.0, s & 1 ? -1.0 : 1.0};
            if (kParity[p] * sign[0] * sign[1] * sign[2] < 0) continue;
            const double trace = sign[0] * e[kPermutations[p][0]][0] + sign[1] * e[kPermutations[p][1]][1] +
                                 sign[2] * e[kPermutations[p][2]][2];
            if (!(trace > best)) continue;
            best = trace;
            for (int a = 0; a < 3; ++a) {
                for (int b = 0; b < 3; ++b) frame.axes[a][b] = sign[a] * e[kPermutations[p][a]][b];
                frame.steps[a] = steps[kPermutations[p][a]];
            }
        }
    }
}

}  // namespace

std::vector<FramePoint> itp_distinct_positions(const CalibData *data)
{
    const int n = data->count > 0 ? data->count : 0;
    std::vector<FramePoint> points;
    points.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const float c[3] = {data->Xt[i], data->Yt[i], data->Zt[i]};
        if (!std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2])) continue;
        // Adding 0 makes -0 into 0 and leaves every other float as it is.
        points.push_back({{c[0] + 0.0f, c[1] + 0.0f, c[2] + 0.0f}});
    }
    const auto before = [](const FramePoint &a, const FramePoint &b) {
        return std::lexicographical_compare(a.c, a.c + 3, b.c, b.c + 3);
    };
    std::sort(points.begin(), points.end(), before);
    points.erase(std::unique(points.begin(), points.end(),
                             [](const FramePoint &a, const FramePoint &b) {
                                 return a.c[0] == b.c[0] && a.c[1] == b.c[1] && a.c[2] == b.c[2];
                             }),
                 points.end());
    return points;
}

bool itp_estimate_frame(const std::vector<FramePoint> &points, const FrameNeighbours &neighbours,
                        ItpLatticeFrame &frame)
{
    // A cube needs eight points.
    if (points.size() < 8) return false;
    // The nearest neighbours: the line of the shortest step.
    std::vector<Vec> vs = first_accepted(points, neighbours, [](const double *) { return true; });
    double u1[3];
    std::vector<std::size_t> m1;
    if (!dominant_line(vs, u1, m1)) return false;
    const std::vector<Vec> along1 = vs;
    // The nearest neighbours at least 45 degrees off that line.
    vs = first_accepted(points, neighbours, [&](const double *v) {
        const double d = dot(v, u1);
        return d * d <= 0.5 * dot(v, v);
    });
    double u2[3];
    std::vector<std::size_t> m2;
    if (!dominant_line(vs, u2, m2)) return false;
    const std::vector<Vec> along2 = vs;
    // Gram-Schmidt: the first line as it is, the second made normal to it,
    // the third their cross product.
    double e[3][3];
    for (int a = 0; a < 3; ++a) e[0][a] = u1[a];
    const double along = dot(u2, e[0]);
    double rest[3];
    for (int a = 0; a < 3; ++a) rest[a] = u2[a] - along * e[0][a];
    if (!normalised(rest, e[1])) return false;
    e[2][0] = e[0][1] * e[1][2] - e[0][2] * e[1][1];
    e[2][1] = e[0][2] * e[1][0] - e[0][0] * e[1][2];
    e[2][2] = e[0][0] * e[1][1] - e[0][1] * e[1][0];
    // The nearest neighbours within 45 degrees of the normal, whose line
    // must lie within 10 degrees of it.
    vs = first_accepted(points, neighbours, [&](const double *v) {
        const double d = dot(v, e[2]);
        return d * d >= 0.5 * dot(v, v);
    });
    double u3[3];
    std::vector<std::size_t> m3;
    if (!dominant_line(vs, u3, m3) || !on_line(u3, e[2])) return false;
    const float steps[3] = {median_step(along1, m1, e[0]), median_step(along2, m2, e[1]), median_step(vs, m3, e[2])};
    // Steps below twice the tolerance would let one point match two corners.
    for (const float s : steps) {
        if (!(s >= 2 * kCornerTolerance) || !std::isfinite(s)) return false;
    }
    nearest_choice(e, steps, frame);
    frame.turn = 0;
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
            if (a != b) frame.turn = std::max(frame.turn, std::fabs(frame.axes[a][b]));
        }
    }
    // The widest extent of the points along a coordinate axis.
    double extent = 0;
    for (int a = 0; a < 3; ++a) {
        float low = points[0].c[a], high = low;
        for (const FramePoint &p : points) {
            low = std::min(low, p.c[a]);
            high = std::max(high, p.c[a]);
        }
        extent = std::max(extent, static_cast<double>(high) - low);
    }
    // A turn within the axes' own uncertainty is the noise of the positions.
    frame.spread = std::max(axis_spread(along1, m1, e[0]),
                            std::max(axis_spread(along2, m2, e[1]), axis_spread(vs, m3, e[2])));
    frame.turned = frame.turn * extent >= kCornerTolerance && frame.turn >= kTurnOverSpread * frame.spread;
    return true;
}

bool itp_lattice_frame(const CalibData *data, ItpLatticeFrame &frame)
{
    const std::vector<FramePoint> points = itp_distinct_positions(data);
    if (points.size() < 8) return false;
    const FrameNeighbourTree tree(points);
    return itp_estimate_frame(
        points, [&](std::uint32_t p, int k, std::vector<std::uint32_t> &out) { tree.nearest(p, k, out); }, frame);
}

void itp_frame_coordinates(const CalibData *data, const ItpLatticeFrame &frame, std::vector<float> &xyz)
{
    const std::size_t n = data->count > 0 ? static_cast<std::size_t>(data->count) : 0;
    xyz.assign(3 * n, std::numeric_limits<float>::quiet_NaN());
    for (std::size_t i = 0; i < n; ++i) {
        const double c[3] = {data->Xt[i], data->Yt[i], data->Zt[i]};
        if (!std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2])) continue;
        for (int a = 0; a < 3; ++a) xyz[a * n + i] = static_cast<float>(dot(frame.axes[a], c));
    }
}

}  // namespace varnholt

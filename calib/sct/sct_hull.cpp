// The nearest face of the convex hull, for measured positions outside it:
// the closest point of each triangle by its Voronoi regions, and a tree of
// bounding boxes that skips faces which cannot be as near as the best.
#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "sct/sct_triangulation.h"

namespace varnholt {

namespace {

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Goes from face to point index to the slot the triangulation keeps that point under. It therefore
// needs model.triangulation in place, which sct_tetrahedralize moves into the model before it
// starts the hull build.
void corners_of(const SctModel &model, int f, double c[3][3])
{
    const SctTriangulation &t = *model.triangulation;
    for (int k = 0; k < 3; ++k) t.point(t.slot[static_cast<std::size_t>(model.faces[static_cast<std::size_t>(f)][k])], c[k]);
}

constexpr int kLeafFaces = 1;

// The bucket lattice: about four buckets per face a side's cube root, at
// most 48 a side; a search that would look into more than kBucketReach
// buckets goes to the tree instead.
constexpr int kMostBuckets = 48;
constexpr int kBucketReach = 64;

// Clamps to 0 .. buckets - 1 and never falls as v rises, which the cube search relies on. With lo
// 0, step 2 and 5 buckets, v = 10 floors to 5 and goes into bucket 4. The negated tests also send
// NaN to bucket 0, and both limits are checked before the cast because converting an out-of-range
// double to int is undefined.
int bucket_index(double v, double lo, double step, int buckets)
{
    // A hull with no extent along this axis has step 0; everything then shares bucket 0 instead of
    // dividing by zero.
    if (!(step > 0)) return 0;
    const double b = std::floor((v - lo) / step);
    if (!(b >= 0)) return 0;
    if (b >= buckets) return buckets - 1;
    return static_cast<int>(b);
}

void build_buckets(SctModel &model)
{
    SctHullTree &tree = model.hull;
    // 100 faces give cbrt(400) = 7.4, so 8 buckets a side and 512 in all.
    const int b = static_cast<int>(
        std::clamp(std::ceil(std::cbrt(4.0 * static_cast<double>(model.faces.size()))), 1.0, double{kMostBuckets}));
    tree.buckets = b;
    for (int a = 0; a < 3; ++a) {
        tree.lo[a] = model.lo[a];
        tree.step[a] = (static_cast<double>(model.hi[a]) - model.lo[a]) / b;
    }
    // Each face's range of buckets, counted and then listed (faces in
    // number order within a bucket).
    const std::size_t total = static_cast<std::size_t>(b) * b * b;
    std::vector<std::array<int, 6>> range(model.faces.size());
    // One entry more than there are buckets: pass 0 counts bucket n in first[n + 1], so the
    // running sum turns counts 2, 0, 3 into 0, 2, 2, 5, and bucket n's faces lie at first[n] ..
    // first[n + 1] - 1.
    tree.first.assign(total + 1, 0);
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<int> at;
        if (pass == 1) {
            for (std::size_t k = 1; k <= total; ++k) tree.first[k] += tree.first[k - 1];
            tree.listed.resize(static_cast<std::size_t>(tree.first[total]));
            // Write positions are a copy, since first must keep the begin of each bucket for the
            // searches.
            at.assign(tree.first.begin(), tree.first.end() - 1);
        }
        for (std::size_t f = 0; f < model.faces.size(); ++f) {
            std::array<int, 6> &r = range[f];
            if (pass == 0) {
                double c[3][3];
                corners_of(model, static_cast<int>(f), c);
                for (int a = 0; a < 3; ++a) {
                    const double lo = std::min({c[0][a], c[1][a], c[2][a]}), hi = std::max({c[0][a], c[1][a], c[2][a]});
                    r[a] = bucket_index(lo, tree.lo[a], tree.step[a], b);
                    r[3 + a] = bucket_index(hi, tree.lo[a], tree.step[a], b);
                }
            }
            // A face goes into every bucket its bounding box touches, so a search may meet it more
            // than once; measuring it again changes nothing. Both passes walk the same stored
            // range, so the second fills exactly the places the first counted.
            for (int i = r[0]; i <= r[3]; ++i)
                for (int j = r[1]; j <= r[4]; ++j)
                    for (int k = r[2]; k <= r[5]; ++k) {
                        const std::size_t n = (static_cast<std::size_t>(i) * b + j) * b + k;
                        if (pass == 0)
                            ++tree.first[n + 1];
                        else
                            tree.listed[static_cast<std::size_t>(at[n]++)] = static_cast<int>(f);
                    }
        }
    }
}

// Builds the subtree over order[first .. first + count) and returns its node index. The node is
// pushed before its children, which puts the root at index 0. Later pushes may move the vector, so
// nodes are reached by index and no reference is held across the recursion.
int build_node(SctModel &model, int first, int count)
{
    SctHullTree &tree = model.hull;
    SctHullNode node{};
    for (int a = 0; a < 3; ++a) {
        node.lo[a] = INFINITY;
        node.hi[a] = -INFINITY;
    }
    for (int i = first; i < first + count; ++i) {
        double c[3][3];
        corners_of(model, tree.order[static_cast<std::size_t>(i)], c);
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a) {
                node.lo[a] = std::min(node.lo[a], c[k][a]);
                node.hi[a] = std::max(node.hi[a], c[k][a]);
            }
    }
    const int index = static_cast<int>(tree.nodes.size());
    tree.nodes.push_back(node);
    // Only leaves get a positive count; inner nodes keep the zero from the initialization, and
    // that is how visit and the lattice build tell them apart.
    if (count <= kLeafFaces) {
        tree.nodes[static_cast<std::size_t>(index)].first = first;
        tree.nodes[static_cast<std::size_t>(index)].count = count;
        return index;
    }
    int axis = 0;
    for (int a = 1; a < 3; ++a)
        if (node.hi[a] - node.lo[a] > node.hi[axis] - node.lo[axis]) axis = a;
    // The sum of the corners is three times the centroid's coordinate, which orders the faces just
    // as the centroid would.
    auto centre = [&](int f) {
        double c[3][3];
        corners_of(model, f, c);
        return c[0][axis] + c[1][axis] + c[2][axis];
    };
    auto begin = tree.order.begin() + first, middle = begin + count / 2, end = begin + count;
    // Only the split matters, not a full sort: 5 faces part into 2 and 3. With at least two faces
    // here neither half is empty, so the recursion ends, and each child reorders only its own
    // range.
    std::nth_element(begin, middle, end, [&](int a, int b) { return centre(a) < centre(b); });
    const int left = build_node(model, first, count / 2);
    const int right = build_node(model, first + count / 2, count - count / 2);
    tree.nodes[static_cast<std::size_t>(index)].left = left;
    tree.nodes[static_cast<std::size_t>(index)].right = right;
    return index;
}

// State of one query: the best face so far and the distance beyond which a box can be skipped. p
// is borrowed and must outlive the search.
struct Search {
    const SctModel &model;
    const double *p;
    int best = -1;
    double best_d2 = INFINITY;
    double reach2 = INFINITY;  // the square of the pruning bound's reach of the best face

    void take(int f, double d2)
    {
        best = f;
        best_d2 = d2;
        // Boxes are compared by squared distance, so the widened reach is squared once here.
        // best_d2 itself stays unwidened, because faces are compared with each other exactly.
        const double reach = sct_hull_reach(model.hull, best_d2);
        reach2 = reach * reach;
    }
    // Nothing is skipped until a face has been taken, and a box exactly at the reach is still
    // visited.
    bool beyond(double box_d2) const { return best >= 0 && box_d2 > reach2; }

    // Depth first, nearer child first, so that a small reach is found early.
    void visit(int n)
    {
        const SctHullNode &node = model.hull.nodes[static_cast<std::size_t>(n)];
        if (node.count > 0) {
            for (int i = node.first; i < node.first + node.count; ++i) {
                const int f = model.hull.order[static_cast<std::size_t>(i)];
                const double d2 = sct_face_distance(model, f, p);
                // On equal distances the lower face number wins, so the answer does not depend on
                // the order of the visit.
                if (best < 0 || d2 < best_d2 || (d2 == best_d2 && f < best)) take(f, d2);
            }
            return;
        }
        const double dl = sct_box_distance(model.hull.nodes[static_cast<std::size_t>(node.left)], p);
        const double dr = sct_box_distance(model.hull.nodes[static_cast<std::size_t>(node.right)], p);
        const int near = dl <= dr ? node.left : node.right, far = dl <= dr ? node.right : node.left;
        const double dnear = std::min(dl, dr), dfar = std::max(dl, dr);
        if (!beyond(dnear)) visit(near);
        // Tested only after the near side is done, as that visit may have shrunk the reach.
        if (!beyond(dfar)) visit(far);
    }
};

}  // namespace

// Returns the squared distance from p to the triangle and sets bary to the weights of a, b and c
// at the closest point. The regions are tried in turn, corners and edges before the interior, and
// later tests count on the earlier ones having failed.
double sct_triangle_closest(const double a[3], const double b[3], const double c[3], const double p[3],
                            double bary[3])
{
    auto set = [&](double u, double v, double w) {
        bary[0] = u;
        bary[1] = v;
        bary[2] = w;
    };
    const double ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double ac[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double ap[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
    const double bp[3] = {p[0] - b[0], p[1] - b[1], p[2] - b[2]};
    const double cp[3] = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
    const double d1 = dot(ab, ap), d2 = dot(ac, ap);
    const double d3 = dot(ab, bp), d4 = dot(ac, bp);
    const double d5 = dot(ab, cp), d6 = dot(ac, cp);
    // These are proportional to the weights of c, b and a at p's projection; one that is not
    // positive puts p on or beyond the opposite edge. For a = (0,0,0), b = (4,0,0), c = (0,4,0), p
    // = (1,1,3) they are 64, 64 and 128, giving weights 0.5, 0.25, 0.25, the point (1,1,0) and a
    // result of 9.
    const double vc = d1 * d4 - d3 * d2;
    const double vb = d5 * d2 - d1 * d6;
    const double va = d3 * d6 - d5 * d4;
    if (d1 <= 0 && d2 <= 0)
        set(1, 0, 0);
    else if (d3 >= 0 && d4 <= d3)
        set(0, 1, 0);
    else if (vc <= 0 && d1 >= 0 && d3 <= 0) {
        // d1 - d3 is the squared length of ab, so v is the fraction of the way from a to b. In the
        // same triangle p = (1,-2,0) gives 4 / 16 = 0.25, the point (1,0,0).
        const double v = d1 / (d1 - d3);
        set(1 - v, v, 0);
    } else if (d6 >= 0 && d5 <= d6)
        set(0, 0, 1);
    else if (vb <= 0 && d2 >= 0 && d6 <= 0) {
        const double w = d2 / (d2 - d6);
        set(1 - w, 0, w);
    } else if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) {
        // The two differences add up to the squared length of bc; w is the fraction of the way
        // from b to c.
        const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        set(0, 1 - w, w);
    } else if (va + vb + vc > 0) {
        const double denom = va + vb + vc;
        const double v = vb / denom, w = vc / denom;
        set(1 - v - w, v, w);
    } else {
        // A face too flat for the rounding: its first corner.
        set(1, 0, 0);
    }
    // Measured to the point the weights give, so distance and weights agree whichever branch set
    // them.
    double d2sum = 0;
    for (int k = 0; k < 3; ++k) {
        const double q = bary[0] * a[k] + bary[1] * b[k] + bary[2] * c[k];
        d2sum += (p[k] - q) * (p[k] - q);
    }
    return d2sum;
}

double sct_face_distance(const SctModel &model, int f, const double p[3])
{
    double c[3][3], bary[3];
    corners_of(model, f, c);
    return sct_triangle_closest(c[0], c[1], c[2], p, bary);
}

// Turns a squared distance into a pruning distance, widened so that rounding cannot discard a face
// that ties or wins. Tree, buckets and lattice share it; d2 = 4 gives 2.000000002 plus the slack.
double sct_hull_reach(const SctHullTree &tree, double d2) { return std::sqrt(d2) * (1 + 1e-9) + tree.slack; }

// The order of the steps matters: the slack comes from the root's box, and sct_build_hull_cells
// runs last because it calls sct_nearest_face, which needs the finished tree and slack.
void sct_build_hull_tree(SctModel &model)
{
    SctHullTree &tree = model.hull;
    tree.nodes.clear();
    tree.order.resize(model.faces.size());
    std::iota(tree.order.begin(), tree.order.end(), 0);
    if (model.faces.empty()) return;
    tree.nodes.reserve(2 * model.faces.size() / kLeafFaces + 2);
    build_node(model, 0, static_cast<int>(model.faces.size()));
    // The computed distances of a face and of a box each carry a rounding of
    // a few units in the last place of the coordinates' magnitude.
    double extent = 0;
    const SctHullNode &root = tree.nodes[0];
    for (int a = 0; a < 3; ++a) extent = std::max({extent, std::fabs(root.lo[a]), std::fabs(root.hi[a])});
    // An extent of 100 gives a slack of 1e-7; the tiny addend keeps it above zero when all
    // coordinates are zero.
    tree.slack = extent * 1e-9 + 1e-300;
    build_buckets(model);
    sct_build_hull_cells(model);
}

int sct_nearest_face(const SctModel &model, float x, float y, float z, double *distance2)
{
    return sct_nearest_face_from(model, x, y, z, -1, distance2);
}

// Tries the lattice, then the buckets around near, then the tree. near is only a hint, -1 for
// none, and otherwise must be a valid face number. Without faces the result is -1 and the distance
// infinite; distance2 may be null.
int sct_nearest_face_from(const SctModel &model, float x, float y, float z, int near, double *distance2)
{
    const double p[3] = {x, y, z};
    // The lattice decides wherever it can; the result is the same either way.
    const int found = sct_nearest_face_in_cells(model, p, distance2);
    if (found >= 0) return found;
    Search search{model, p};
    // A face taken first is taken again in the tree, where the lower
    // number among faces of equal distance wins as always.
    if (near >= 0) {
        search.take(near, sct_face_distance(model, near, p));
        // Near the hull: only faces whose boxes reach into the cube of the
        // pruning bound's reach around p can be as near as the best, and
        // every bucket such a box reaches into that lies in the cube is
        // looked into (bucket numbers rise with the coordinate).
        const SctHullTree &tree = model.hull;
        const double reach = sct_hull_reach(tree, search.best_d2);
        int lo[3], hi[3];
        long long count = 1;
        for (int a = 0; a < 3; ++a) {
            lo[a] = bucket_index(p[a] - reach, tree.lo[a], tree.step[a], tree.buckets);
            hi[a] = bucket_index(p[a] + reach, tree.lo[a], tree.step[a], tree.buckets);
            count *= hi[a] - lo[a] + 1;
        }
        // Four buckets along each axis make 64 and are still scanned; 5 by 4 by 4 makes 80 and
        // goes to the tree, which starts with near's reach already set.
        if (std::isfinite(reach) && count <= kBucketReach) {
            const int b = tree.buckets;
            for (int i = lo[0]; i <= hi[0]; ++i)
                for (int j = lo[1]; j <= hi[1]; ++j)
                    for (int k = lo[2]; k <= hi[2]; ++k) {
                        const std::size_t n = (static_cast<std::size_t>(i) * b + j) * b + k;
                        for (int at = tree.first[n]; at < tree.first[n + 1]; ++at) {
                            const int f = tree.listed[static_cast<std::size_t>(at)];
                            const double d2 = sct_face_distance(model, f, p);
                            if (d2 < search.best_d2 || (d2 == search.best_d2 && f < search.best)) search.take(f, d2);
                        }
                    }
            if (distance2) *distance2 = search.best_d2;
            return search.best;
        }
    }
    if (!model.hull.nodes.empty()) search.visit(0);
    if (distance2) *distance2 = search.best_d2;
    return search.best;
}

// Blend weights at the face's closest point to the position, so a position outside the hull takes
// the values found on its surface.
void sct_face_weights(const SctModel &model, int f, float x, float y, float z, SctBlendCorners &out)
{
    double c[3][3], bary[3];
    corners_of(model, f, c);
    const double p[3] = {x, y, z};
    sct_triangle_closest(c[0], c[1], c[2], p, bary);
    out.count = 3;
    for (int k = 0; k < 3; ++k) {
        out.corner[k] = model.faces[static_cast<std::size_t>(f)][k];
        out.slot[k] = model.triangulation->slot[static_cast<std::size_t>(out.corner[k])];
        // 1 - v - w can round to just below zero; such a weight, or NaN, becomes 0.
        out.weight[k] = static_cast<float>(bary[k] > 0 ? bary[k] : 0.0);
    }
    // The unused fourth corner gets a valid point index and no weight, so it adds nothing to a sum
    // over four.
    out.corner[3] = 0;
    out.weight[3] = 0;
}

}  // namespace varnholt

// The prepared grid model: building the cell index, locating through it, and
// the exported itp_prepare / itp_evaluate_prepared / itp_release.
#include "itp/itp_index.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>

namespace varnholt {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// Which points a cell's tetrahedron tests can accept.
enum class Reach {
    Nothing,    // every tetrahedron is flat (D = 0) or not a number: no point
    Box,        // only points in the cell's box
    Everywhere  // no box is known: the cell is tested for every point
};

// A tetrahedron gets a box when its determinant D is finite, at least
// kMinDeterminant and at least kMinConditioning times E^3, E being the largest
// edge coordinate. Then the rounding of the test is small against D: with the
// test's arithmetic (products of floats exact in double, at most four roundings
// per determinant, each determinant and weight rounded to float), an accepted
// point has exact barycentric weights of at least -1.1e-6 summing to at most
// 1 + 3.3e-6, so it lies within 1e-5 E of the bounding box of the four
// corners, rounding of the edges and of the point's offset included. The box
// margin kMarginFactor * E is ten times that.
constexpr double kMinDeterminant = 1e-30;
constexpr double kMinConditioning = 1e-8;
constexpr double kMarginFactor = 1e-4;
// Relative slack for the double subtraction that forms a box bound.
constexpr double kBoundSlack = 0x1p-40;

// A cell whose box spans more buckets than this is tested for every point;
// this keeps the bucket lists within a fixed size per cell.
constexpr std::int64_t kMaxBucketsPerCell = 27;

constexpr std::uint32_t kLeafSize = 32;

float round_down(double v)
{
    float r = static_cast<float>(v);
    if (static_cast<double>(r) > v) r = std::nextafter(r, -kInf);
    return r;
}

float round_up(double v)
{
    float r = static_cast<float>(v);
    if (static_cast<double>(r) < v) r = std::nextafter(r, kInf);
    return r;
}

Reach cell_box(const GridCell &c, float lo[3], float hi[3])
{
    double vmin[3] = {kInf, kInf, kInf}, vmax[3] = {-kInf, -kInf, -kInf};
    double margin = 0.0;
    bool bounded = false;
    for (const int *row : kCellTetrahedra) {
        float px[4], py[4], pz[4];
        for (int v = 0; v < 4; ++v) {
            px[v] = c.mx[row[v]];
            py[v] = c.my[row[v]];
            pz[v] = c.mz[row[v]];
        }
        float e[3][3];
        const float D = itp_tetrahedron_edges(px, py, pz, e);
        // D = 0 makes every weight infinite or not a number, and the last
        // weight then fails; a non-number fails every test.
        if (std::isnan(D) || D == 0.0f) continue;
        double E = 0.0;
        for (const float *edge : e) {
            for (int a = 0; a < 3; ++a) E = std::max(E, std::fabs(static_cast<double>(edge[a])));
        }
        const double size = std::fabs(static_cast<double>(D));
        if (std::isinf(D) || size < kMinDeterminant || size < kMinConditioning * E * E * E) return Reach::Everywhere;
        bounded = true;
        margin = std::max(margin, kMarginFactor * E);
        for (int v = 0; v < 4; ++v) {
            const float p[3] = {px[v], py[v], pz[v]};
            for (int a = 0; a < 3; ++a) {
                vmin[a] = std::min(vmin[a], static_cast<double>(p[a]));
                vmax[a] = std::max(vmax[a], static_cast<double>(p[a]));
            }
        }
    }
    if (!bounded) return Reach::Nothing;
    for (int a = 0; a < 3; ++a) {
        const double m = margin + kBoundSlack * std::max(std::fabs(vmin[a]), std::fabs(vmax[a])) + 1e-30;
        lo[a] = round_down(vmin[a] - m);
        hi[a] = round_up(vmax[a] + m);
        if (!std::isfinite(lo[a]) || !std::isfinite(hi[a])) return Reach::Everywhere;
    }
    return Reach::Box;
}

std::int64_t bucket_key(const ItpIndex &index, int axis, float v)
{
    // Monotone in v: a value between two bounds gets a key between theirs.
    const double q = std::floor((static_cast<double>(v) - index.origin[axis]) / index.size[axis]);
    if (!(q >= 0.0)) return 0;
    if (q >= static_cast<double>(index.dims[axis])) return index.dims[axis] - 1;
    return static_cast<std::int64_t>(q);
}

std::int64_t bucket_of(const ItpIndex &index, const std::int64_t k[3])
{
    return (k[0] * index.dims[1] + k[1]) * index.dims[2] + k[2];
}

void build_buckets(ItpIndex &index, const std::vector<std::uint32_t> &boxed, std::vector<bool> &everywhere)
{
    if (boxed.empty()) return;
    const float *box = index.boxes.data();
    for (int a = 0; a < 3; ++a) {
        index.region_lo[a] = kInf;
        index.region_hi[a] = -kInf;
    }
    std::vector<double> extent[3];
    for (auto &e : extent) e.reserve(boxed.size());
    for (std::uint32_t c : boxed) {
        const float *b = box + 6 * static_cast<std::size_t>(c);
        for (int a = 0; a < 3; ++a) {
            index.region_lo[a] = std::min(index.region_lo[a], b[a]);
            index.region_hi[a] = std::max(index.region_hi[a], b[3 + a]);
            extent[a].push_back(static_cast<double>(b[3 + a]) - b[a]);
        }
    }
    // Buckets as wide as the median box, so that a typical box spans two per
    // axis; no more buckets than about twice the boxes.
    double dims[3];
    const double cap = 2.0 * static_cast<double>(boxed.size()) + 1.0;
    for (int a = 0; a < 3; ++a) {
        auto mid = extent[a].begin() + static_cast<std::ptrdiff_t>(extent[a].size() / 2);
        std::nth_element(extent[a].begin(), mid, extent[a].end());
        index.origin[a] = index.region_lo[a];
        index.size[a] = std::max(*mid, 1e-30);
    }
    for (;;) {
        double product = 1.0;
        for (int a = 0; a < 3; ++a) {
            const double span = static_cast<double>(index.region_hi[a]) - index.region_lo[a];
            dims[a] = std::min(std::max(1.0, std::ceil(span / index.size[a])), 1e7);
            product *= dims[a];
        }
        if (product <= cap) break;
        const double grow = std::cbrt(product / cap) * 1.01;
        for (double &s : index.size) s *= grow;
    }
    for (int a = 0; a < 3; ++a) index.dims[a] = static_cast<std::int64_t>(dims[a]);
    const std::size_t buckets = static_cast<std::size_t>(index.dims[0] * index.dims[1] * index.dims[2]);

    // Two passes in increasing cell order: count, then fill, so that every
    // bucket lists its cells in increasing index.
    std::vector<std::uint32_t> start(buckets + 1, 0);
    auto visit = [&](std::uint32_t c, auto &&action) {
        const float *b = box + 6 * static_cast<std::size_t>(c);
        std::int64_t lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            lo[a] = bucket_key(index, a, b[a]);
            hi[a] = bucket_key(index, a, b[3 + a]);
        }
        if ((hi[0] - lo[0] + 1) * (hi[1] - lo[1] + 1) * (hi[2] - lo[2] + 1) > kMaxBucketsPerCell) return false;
        std::int64_t k[3];
        for (k[0] = lo[0]; k[0] <= hi[0]; ++k[0]) {
            for (k[1] = lo[1]; k[1] <= hi[1]; ++k[1]) {
                for (k[2] = lo[2]; k[2] <= hi[2]; ++k[2]) action(static_cast<std::size_t>(bucket_of(index, k)));
            }
        }
        return true;
    };
    std::size_t refs = 0;
    for (std::uint32_t c : boxed) {
        if (!visit(c, [&](std::size_t b) { ++start[b + 1]; ++refs; })) everywhere[c] = true;
    }
    for (std::size_t b = 0; b < buckets; ++b) start[b + 1] += start[b];
    index.bucket_cells.resize(refs);
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (std::uint32_t c : boxed) {
        if (everywhere[c]) continue;
        visit(c, [&](std::size_t b) { index.bucket_cells[fill[b]++] = c; });
    }
    index.bucket_start = std::move(start);
}

std::uint32_t build_tree(ItpIndex &index, std::vector<ItpIndex::Centre> &centres, std::uint32_t begin,
                         std::uint32_t end)
{
    const auto at = static_cast<std::uint32_t>(index.nodes.size());
    ItpIndex::Node node{};
    for (int a = 0; a < 3; ++a) {
        node.lo[a] = kInf;
        node.hi[a] = -kInf;
    }
    node.begin = begin;
    node.end = end;
    node.min_cell = std::numeric_limits<std::uint32_t>::max();
    for (std::uint32_t i = begin; i < end; ++i) {
        const ItpIndex::Centre &c = centres[i];
        for (int a = 0; a < 3; ++a) {
            node.lo[a] = std::min(node.lo[a], c.c[a]);
            node.hi[a] = std::max(node.hi[a], c.c[a]);
        }
        node.min_cell = std::min(node.min_cell, c.cell);
    }
    index.nodes.push_back(node);
    if (end - begin <= kLeafSize) return at;
    int axis = 0;
    for (int a = 1; a < 3; ++a) {
        if (static_cast<double>(node.hi[a]) - node.lo[a] > static_cast<double>(node.hi[axis]) - node.lo[axis]) axis = a;
    }
    const std::uint32_t mid = begin + (end - begin) / 2;
    std::nth_element(centres.begin() + begin, centres.begin() + mid, centres.begin() + end,
                     [axis](const ItpIndex::Centre &p, const ItpIndex::Centre &q) { return p.c[axis] < q.c[axis]; });
    index.nodes[at].axis = static_cast<std::uint32_t>(axis);
    index.nodes[at].split = centres[mid].c[axis];
    build_tree(index, centres, begin, mid);
    const std::uint32_t right = build_tree(index, centres, mid, end);
    index.nodes[at].right = right;
    return at;
}

void build_centres(ItpIndex &index)
{
    const ItpModel &model = *index.model;
    std::vector<ItpIndex::Centre> all;
    all.reserve(6 * static_cast<std::size_t>(model.cell_count));
    for (int c = 0; c < model.cell_count; ++c) {
        for (int face = 0; face < 6; ++face) {
            ItpIndex::Centre centre{};
            itp_face_centre(model.cells[c], face, centre.c);
            // A centre with a non-finite coordinate is at an infinite or
            // undefined distance from every finite point: never nearest.
            if (!std::isfinite(centre.c[0]) || !std::isfinite(centre.c[1]) || !std::isfinite(centre.c[2])) continue;
            centre.cell = static_cast<std::uint32_t>(c);
            all.push_back(centre);
        }
    }
    // Centres at the same coordinates are at the same computed distance from
    // every point, so only the lowest cell's can be chosen (-0 and +0 give
    // the same distance too).
    auto same = [](const ItpIndex::Centre &p, const ItpIndex::Centre &q) {
        return p.c[0] == q.c[0] && p.c[1] == q.c[1] && p.c[2] == q.c[2];
    };
    std::sort(all.begin(), all.end(), [](const ItpIndex::Centre &p, const ItpIndex::Centre &q) {
        for (int a = 0; a < 3; ++a) {
            if (p.c[a] != q.c[a]) return p.c[a] < q.c[a];
        }
        return p.cell < q.cell;
    });
    all.erase(std::unique(all.begin(), all.end(), same), all.end());
    if (all.empty()) return;
    index.nodes.reserve(all.size() / (kLeafSize / 4) + 1);
    build_tree(index, all, 0, static_cast<std::uint32_t>(all.size()));
    index.nodes.shrink_to_fit();
    const std::size_t n = all.size();
    index.centre_x.resize(n);
    index.centre_y.resize(n);
    index.centre_z.resize(n);
    index.centre_cell.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        index.centre_x[i] = all[i].c[0];
        index.centre_y[i] = all[i].c[1];
        index.centre_z[i] = all[i].c[2];
        index.centre_cell[i] = all[i].cell;
    }
}

void build_index(ItpIndex &index)
{
    const ItpModel &model = *index.model;
    const std::size_t cells = model.cell_count > 0 ? static_cast<std::size_t>(model.cell_count) : 0;
    index.boxes.assign(6 * cells, 0.0f);
    std::vector<std::uint32_t> boxed;
    std::vector<bool> everywhere(cells, false);
    for (std::size_t c = 0; c < cells; ++c) {
        float *b = &index.boxes[6 * c];
        switch (cell_box(model.cells[c], b, b + 3)) {
        case Reach::Nothing:
            std::fill(b, b + 3, kInf);
            std::fill(b + 3, b + 6, -kInf);
            break;
        case Reach::Everywhere:
            std::fill(b, b + 3, -kInf);
            std::fill(b + 3, b + 6, kInf);
            everywhere[c] = true;
            break;
        case Reach::Box:
            boxed.push_back(static_cast<std::uint32_t>(c));
            break;
        }
    }
    build_buckets(index, boxed, everywhere);
    for (std::size_t c = 0; c < cells; ++c) {
        if (everywhere[c]) index.every_point.push_back(static_cast<std::uint32_t>(c));
    }
    index.every_point.shrink_to_fit();
    build_centres(index);
}

bool in_box(const float *b, float x, float y, float z)
{
    return x >= b[0] && y >= b[1] && z >= b[2] && x <= b[3] && y <= b[4] && z <= b[5];
}

}  // namespace

int itp_index_containing_cell(const ItpIndex &index, float x, float y, float z)
{
    const std::uint32_t *a = nullptr, *a_end = nullptr;
    if (!index.bucket_start.empty() && x >= index.region_lo[0] && x <= index.region_hi[0] &&
        y >= index.region_lo[1] && y <= index.region_hi[1] && z >= index.region_lo[2] && z <= index.region_hi[2]) {
        const std::int64_t k[3] = {bucket_key(index, 0, x), bucket_key(index, 1, y), bucket_key(index, 2, z)};
        const auto b = static_cast<std::size_t>(bucket_of(index, k));
        a = index.bucket_cells.data() + index.bucket_start[b];
        a_end = index.bucket_cells.data() + index.bucket_start[b + 1];
    }
    // The bucket's cells and the cells tested everywhere, merged in
    // increasing index: the first that contains the point is the first of
    // the whole model.
    const std::uint32_t *g = index.every_point.data(), *g_end = g + index.every_point.size();
    while (a != a_end || g != g_end) {
        const std::uint32_t c = (g == g_end || (a != a_end && *a < *g)) ? *a++ : *g++;
        if (in_box(&index.boxes[6 * static_cast<std::size_t>(c)], x, y, z) &&
            cell_contains_point(index.model, static_cast<int>(c), x, y, z)) {
            return static_cast<int>(c);
        }
    }
    return -1;
}

int itp_index_nearest_cell(const ItpIndex &index, float x, float y, float z)
{
    // A non-finite point is at an infinite or undefined distance from every
    // centre, which never beats the start bound.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || index.nodes.empty()) return 0;
    float best = kNearestStart;
    std::uint32_t best_cell = 0;
    bool found = false;
    // The distance to the nearest point of a node's box bounds the distance
    // of each of its centres from below, rounding included.
    auto bound = [&](const ItpIndex::Node &n) {
        const float near[3] = {std::min(std::max(x, n.lo[0]), n.hi[0]), std::min(std::max(y, n.lo[1]), n.hi[1]),
                               std::min(std::max(z, n.lo[2]), n.hi[2])};
        return itp_face_distance(near, x, y, z);
    };
    // Equal distances go to the lower cell; the start bound itself is never
    // taken.
    auto better = [&](float d2, std::uint32_t cell) {
        return d2 < best || (found && d2 == best && cell < best_cell);
    };
    // Depth first, into the child on the point's side of the split first;
    // the other waits on the stack and is looked at only if its box can
    // still beat the best.
    std::uint32_t stack[128];
    int top = 0;
    stack[top++] = 0;
    const float point[3] = {x, y, z};
    while (top > 0) {
        std::uint32_t at = stack[--top];
        bool open = better(bound(index.nodes[at]), index.nodes[at].min_cell);
        while (open && index.nodes[at].right != 0) {
            const ItpIndex::Node &n = index.nodes[at];
            const bool first = point[n.axis] < n.split;
            stack[top++] = first ? n.right : at + 1;
            at = first ? at + 1 : n.right;
            open = better(bound(index.nodes[at]), index.nodes[at].min_cell);
        }
        if (!open) continue;
        const ItpIndex::Node &n = index.nodes[at];
        // The leaf's distances first, each as itp_face_distance forms it (a
        // loop the compiler can run two lanes at a time), then the
        // comparisons in order.
        const std::uint32_t count = n.end - n.begin;
        const float *cx = &index.centre_x[n.begin], *cy = &index.centre_y[n.begin], *cz = &index.centre_z[n.begin];
        float d2[kLeafSize];
        for (std::uint32_t i = 0; i < count; ++i) {
            const double gx = static_cast<double>(cx[i]) - x, gy = static_cast<double>(cy[i]) - y,
                         gz = static_cast<double>(cz[i]) - z;
            d2[i] = static_cast<float>(gx * gx + gy * gy + gz * gz);
        }
        const std::uint32_t *cell = &index.centre_cell[n.begin];
        for (std::uint32_t i = 0; i < count; ++i) {
            if (better(d2[i], cell[i])) {
                best = d2[i];
                best_cell = cell[i];
                found = true;
            }
        }
    }
    return static_cast<int>(best_cell);
}

int itp_index_locate(const ItpIndex &index, float x, float y, float z, int *inside)
{
    const int cell = itp_index_containing_cell(index, x, y, z);
    if (cell >= 0) {
        *inside = 1;
        return cell;
    }
    *inside = 0;
    return itp_index_nearest_cell(index, x, y, z);
}

std::size_t itp_index_bytes(const ItpIndex &index)
{
    return sizeof(ItpIndex) + index.boxes.capacity() * sizeof(float) +
           index.bucket_start.capacity() * sizeof(std::uint32_t) +
           index.bucket_cells.capacity() * sizeof(std::uint32_t) +
           index.every_point.capacity() * sizeof(std::uint32_t) +
           (index.centre_x.capacity() + index.centre_y.capacity() + index.centre_z.capacity()) * sizeof(float) +
           index.centre_cell.capacity() * sizeof(std::uint32_t) + index.nodes.capacity() * sizeof(ItpIndex::Node);
}

std::size_t itp_model_bytes(const ItpModel &model)
{
    const std::size_t n = model.count > 0 ? static_cast<std::size_t>(model.count) : 0;
    return sizeof(ItpModel) + n * (6 * sizeof(float) + sizeof(Quaternion) + sizeof(GridCell));
}

}  // namespace varnholt

extern "C" ItpIndex *itp_prepare(const ItpModel *model)
{
    if (!model) return nullptr;
    // The index numbers its entries (up to 27 bucket entries and 6 face
    // centres a cell) in 32 bits.
    if (model->cell_count > static_cast<int>(std::numeric_limits<std::uint32_t>::max() / varnholt::kMaxBucketsPerCell)) {
        return nullptr;
    }
    try {
        auto index = std::make_unique<ItpIndex>();
        index->model = model;
        varnholt::build_index(*index);
        return index.release();
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

extern "C" int itp_evaluate_prepared(const ItpIndex *index, int weighting,
                                     float x, float y, float z,
                                     float az, float el, float rl,
                                     float *xc, float *yc, float *zc,
                                     float *azc, float *elc, float *rlc)
{
    const ItpModel *model = index->model;
    if (model->cell_count <= 0) return itp_evaluate(model, weighting, x, y, z, az, el, rl, xc, yc, zc, azc, elc, rlc);
    int inside = 0;
    const int cell = varnholt::itp_index_locate(*index, x, y, z, &inside);
    varnholt::itp_blend(model->cells[cell], weighting, x, y, z, az, el, rl, xc, yc, zc, azc, elc, rlc);
    return inside;
}

extern "C" void itp_release(ItpIndex *index)
{
    delete index;
}

extern "C" size_t itp_evaluate_batch(const ItpIndex *index, int weighting, size_t n,
                                     const float *poses, float *corrected, int *inside)
{
    size_t in_cells = 0;
    for (size_t i = 0; i < n; ++i) {
        // The pose is read whole before its results are written, which
        // allows correcting in place.
        const float *p = poses + 6 * i;
        const float x = p[0], y = p[1], z = p[2], az = p[3], el = p[4], rl = p[5];
        float *r = corrected + 6 * i;
        const int flag = itp_evaluate_prepared(index, weighting, x, y, z, az, el, rl,
                                               &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
        if (inside) inside[i] = flag;
        in_cells += static_cast<size_t>(flag);
    }
    return in_cells;
}

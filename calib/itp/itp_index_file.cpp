// The prepared index of a grid model in its model file's "INDX" section.
// The tables of the first layout (flag 1: boxes, buckets, determinants and a
// face-centre tree over the model's cells) are read through and checked
// against the cells, then left: the index is made again from the cells,
// which gives the same corrections.
#include "itp/itp_index_file.h"

#include <algorithm>
#include <memory>
#include <string>

#include "model/model_file.h"
#include "model/model_kind.h"

namespace varnholt {

namespace {

// The first layout's tables, in the order they are stored.
struct IndexV1 {
    std::vector<float> boxes;
    float region_lo[3] = {0, 0, 0}, region_hi[3] = {-1, -1, -1};
    double origin[3] = {0, 0, 0}, size[3] = {1, 1, 1};
    std::int64_t dims[3] = {0, 0, 0};
    std::vector<std::uint32_t> bucket_start, bucket_cells, every_point;
    std::vector<float> radius, determinants;
    std::vector<float> centre_x, centre_y, centre_z;
    std::vector<std::uint32_t> centre_cell;
    struct Node {
        float lo[3], hi[3];
        std::uint32_t begin, end, right, min_cell, axis;
        float split;
    };
    std::vector<Node> nodes;
};

// Face centres per leaf of the first layout's tree.
constexpr std::uint32_t kLeafSizeV1 = 32;

// Deeper than any tree the build makes (a balanced tree over 2^32 centres),
// shallower than the search's stack.
constexpr int kMaxTreeDepth = 64;

std::size_t length(ModelReader &in, std::size_t item_bytes, const char *what)
{
    const std::uint64_t n = in.u64();
    if (n > 0x7FFFFFFFull) in.damaged(std::string("too many ") + what);
    return in.count(static_cast<std::int32_t>(n), item_bytes, what);
}

void get(ModelReader &in, std::vector<float> &v, const char *what)
{
    v.resize(length(in, 4, what));
    for (float &x : v) x = in.f32();
}

void get(ModelReader &in, std::vector<std::uint32_t> &v, const char *what)
{
    v.resize(length(in, 4, what));
    for (std::uint32_t &x : v) x = in.u32();
}

// The depth of the tree below node at, or more than kMaxTreeDepth.
int depth(const IndexV1 &index, std::uint32_t at, int level)
{
    if (level > kMaxTreeDepth) return level;
    const IndexV1::Node &n = index.nodes[at];
    if (n.right == 0) return level;
    const int left = depth(index, at + 1, level + 1);
    if (left > kMaxTreeDepth) return left;
    return std::max(left, depth(index, n.right, level + 1));
}

// Why the index cannot be the one of these cells, or null.
const char *inconsistent(const IndexV1 &index, std::size_t cells)
{
    if (index.boxes.size() != 6 * cells || index.radius.size() != 2 * cells || index.determinants.size() != 10 * cells)
        return "the per-cell tables do not match the cells";
    if (!index.bucket_start.empty()) {
        std::uint64_t product = 1;
        for (std::int64_t d : index.dims) {
            if (d < 1 || d > 10000000) return "a bucket grid dimension is out of range";
            product *= static_cast<std::uint64_t>(d);
            if (product > 0xFFFFFFFFull) return "the bucket grid is too large";
        }
        if (index.bucket_start.size() != product + 1 || index.bucket_start.front() != 0 ||
            index.bucket_start.back() != index.bucket_cells.size())
            return "the bucket offsets do not match the bucket grid";
        for (std::size_t b = 1; b < index.bucket_start.size(); ++b)
            if (index.bucket_start[b] < index.bucket_start[b - 1]) return "the bucket offsets fall";
    } else if (!index.bucket_cells.empty()) {
        return "bucket cells without buckets";
    }
    for (std::uint32_t c : index.bucket_cells)
        if (c >= cells) return "a bucket names no cell";
    for (std::uint32_t c : index.every_point)
        if (c >= cells) return "a cell tested everywhere is no cell";
    const std::size_t centres = index.centre_cell.size();
    if (index.centre_x.size() != centres || index.centre_y.size() != centres || index.centre_z.size() != centres)
        return "the face centres' tables differ in length";
    for (std::uint32_t c : index.centre_cell)
        if (c >= cells) return "a face centre names no cell";
    for (std::size_t at = 0; at < index.nodes.size(); ++at) {
        const IndexV1::Node &n = index.nodes[at];
        if (n.begin > n.end || n.end > centres || n.axis > 2) return "a tree node is out of range";
        if (n.right == 0) {
            if (n.end - n.begin > kLeafSizeV1) return "a tree leaf holds too many centres";
        } else if (n.right <= at + 1 || n.right >= index.nodes.size()) {
            return "a tree node's children are out of order";
        }
    }
    if (!index.nodes.empty() && depth(index, 0, 0) > kMaxTreeDepth) return "the tree is too deep";
    return nullptr;
}

}  // namespace

void itp_skip_index_v1(ModelReader &in, const ItpModel *model)
{
    auto index = std::make_unique<IndexV1>();
    get(in, index->boxes, "cell boxes");
    for (int a = 0; a < 3; ++a) index->region_lo[a] = in.f32();
    for (int a = 0; a < 3; ++a) index->region_hi[a] = in.f32();
    for (int a = 0; a < 3; ++a) index->origin[a] = in.f64();
    for (int a = 0; a < 3; ++a) index->size[a] = in.f64();
    for (int a = 0; a < 3; ++a) index->dims[a] = static_cast<std::int64_t>(in.u64());
    get(in, index->bucket_start, "bucket offsets");
    get(in, index->bucket_cells, "bucket cells");
    get(in, index->every_point, "cells tested everywhere");
    get(in, index->radius, "cell radii");
    get(in, index->determinants, "tetrahedron determinants");
    get(in, index->centre_x, "face centres");
    get(in, index->centre_y, "face centres");
    get(in, index->centre_z, "face centres");
    get(in, index->centre_cell, "face centres' cells");
    index->nodes.resize(length(in, 44, "tree nodes"));
    for (IndexV1::Node &n : index->nodes) {
        for (float &v : n.lo) v = in.f32();
        for (float &v : n.hi) v = in.f32();
        n.begin = in.u32();
        n.end = in.u32();
        n.right = in.u32();
        n.min_cell = in.u32();
        n.axis = in.u32();
        n.split = in.f32();
    }
    const std::size_t cells = model->cell_count > 0 ? static_cast<std::size_t>(model->cell_count) : 0;
    if (const char *why = inconsistent(*index, cells)) in.damaged(std::string("the cell index: ") + why);
}

}  // namespace varnholt

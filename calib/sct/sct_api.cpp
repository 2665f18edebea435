// The exported entry points of the scattered-data model.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "error/last_error.h"
#include "memory/prefetch.h"
#include "parallel/pose_blocks.h"
#include "parallel/pose_order.h"
#include "parallel/thread_team.h"
#include "sct/sct_triangulation.h"

using namespace varnholt;

namespace varnholt {

static_assert(kSctCellsPerPoint == 100, "the reason below names the bound");

const char *sct_too_many_cells_reason()
{
    return "refused: the tetrahedralization of the kept points would pass 100 tetrahedra per point (points "
           "along a curve or on a surface, densely sampled); build it with a resolution that merges them "
           "(sct_initialize_resolution, --resolution)";
}

namespace {

// The kept points of model thinned at h, tetrahedralized, and the anchors
// of the walks from the points before the thinning. Throws as
// sct_tetrahedralize, before the model's lists are filled.
void thin_and_tetrahedralize(SctModel &model, double h)
{
    model.resolution = h;
    std::vector<float> dense[3];
    if (h > 0) {
        dense[0] = model.points.mx;
        dense[1] = model.points.my;
        dense[2] = model.points.mz;
    }
    model.merged = sct_thin_points(model.points, h);
    sct_tetrahedralize(model);
    if (model.merged > 0) sct_prepare_anchors(model, dense[0].size(), dense[0].data(), dense[1].data(), dense[2].data());
}

}  // namespace

void sct_build(const CalibData *data, double h, SctModel &model, int frame)
{
    sct_keep_points(data, model.points, frame);
    if (h >= 0) {
        thin_and_tetrahedralize(model, h);
        return;
    }
    const double d = sct_default_resolution(model.points);
    if (!(d > 0)) {
        thin_and_tetrahedralize(model, 0);
        return;
    }
    // The finest of the default's resolutions within the bound.
    const double divisor[] = {std::sqrt(8.0), 2.0, std::sqrt(2.0), 1.0};
    const SctPoints kept = model.points;
    for (std::size_t r = 0;; ++r) {
        try {
            thin_and_tetrahedralize(model, d / divisor[r]);
            return;
        } catch (const SctTooManyCells &) {
            if (r + 1 == std::size(divisor)) throw;
            model.points = kept;
        }
    }
}

}  // namespace varnholt

namespace {

// The model of the data set thinned at h (h < 0: the default resolution).
SctModel *build(const CalibData *data, double h, const char *name)
{
    if (!data) {
        set_last_error(std::string(name) + ": no data set (NULL)");
        return nullptr;
    }
    if (std::isnan(h) || std::isinf(h)) {
        set_last_error(std::string(name) + ": the resolution is not a finite number");
        return nullptr;
    }
    try {
        auto model = std::make_unique<SctModel>();
        sct_build(data, h, *model);
        return model.release();
    } catch (const std::bad_alloc &) {
        set_last_error(std::string(name) + ": out of memory");
        return nullptr;
    } catch (const SctTooManyCells &) {
        set_last_error(std::string(name) + ": " + sct_too_many_cells_reason());
        return nullptr;
    }
}

}  // namespace

extern "C" SctModel *sct_initialize(const CalibData *data) { return build(data, -1, "sct_initialize"); }

extern "C" SctModel *sct_initialize_resolution(const CalibData *data, double resolution)
{
    return build(data, resolution, "sct_initialize_resolution");
}

extern "C" int sct_describe_thinning(const SctModel *model, double *resolution, int *merged)
{
    if (!model) return 0;
    if (resolution) *resolution = model->resolution;
    if (merged) *merged = model->merged;
    return model->merged > 0 ? 1 : 0;
}

extern "C" int sct_describe(const SctModel *model, int *points, int *tetrahedra, int *hull_faces)
{
    if (!model) return 0;
    if (points) *points = static_cast<int>(model->points.size());
    if (tetrahedra) *tetrahedra = static_cast<int>(model->tetrahedra.size());
    if (hull_faces) *hull_faces = static_cast<int>(model->faces.size());
    return model->tetrahedra.empty() ? 0 : 1;
}

namespace {

// Below this many poses the batch is taken in its own order.
constexpr size_t kSortedBatch = 256;

// How many poses ahead a group asks for the pose, its leaf and the place of
// its results, which lie anywhere in the batch.
constexpr size_t kPoseAhead = 16;

// The order of a batch of n poses, leaf by leaf of the start tree, the
// leaves along their Morton curve, in the batch's order within a leaf, with
// each pose's leaf; both lists empty when there is no room for them or no
// point in them, or for 2^32 poses or more. A batch with at least a pose
// for four leaves is counted (order_by_key), the leaf found as the pose's
// key is formed: its counting is left to fill by a team's members (sort
// holds it then).
class LeafOrder {
public:
    LeafOrder(const SctModel &model, size_t n, const float *poses, unsigned threads) : poses_(poses)
    {
        if (n < kSortedBatch || n > 0xFFFFFFFFu || !model.triangulation) return;
        tree_ = model.triangulation.get();
        try {
            out.leaf.resize(n);
        } catch (const std::bad_alloc &) {
            return;
        }
        const size_t nodes = tree_->leaf_rank.size();
        if (nodes <= 4 * n) {
            sort.emplace(n, static_cast<std::uint32_t>(nodes), threads, out.order);
            if (!sort->ready()) {
                sort.reset();
                out.leaf.clear();
            }
            return;
        }
        // Few poses for many leaves: sorted by comparison instead of counted.
        try {
            std::vector<std::pair<std::uint32_t, std::uint32_t>> keyed(n);
            for (size_t i = 0; i < n; ++i) keyed[i] = {rank_of(i), static_cast<std::uint32_t>(i)};
            std::sort(keyed.begin(), keyed.end());
            out.order.resize(n);
            for (size_t i = 0; i < n; ++i) out.order[i] = keyed[i].second;
        } catch (const std::bad_alloc &) {
            out.order.clear();
            out.leaf.clear();
        }
    }

    // The order counted on the members of a team, each calling it.
    void fill(Team &team)
    {
        if (sort) sort->fill(team, [&](size_t i) { return rank_of(i); });
    }

    SctBatchOrder out;
    std::optional<KeyOrder> sort;

private:
    // Pose i's leaf, noted, and the leaf's place on the curve.
    std::uint32_t rank_of(size_t i)
    {
        const int leaf = tree_->leaf_of(poses_[6 * i], poses_[6 * i + 1], poses_[6 * i + 2]);
        out.leaf[i] = leaf;
        return static_cast<std::uint32_t>(tree_->leaf_rank[static_cast<size_t>(leaf)]);
    }

    const float *poses_;
    const SctTriangulation *tree_ = nullptr;
};

}  // namespace

SctBatchOrder varnholt::sct_batch_order(const SctModel &model, size_t n, const float *poses, unsigned threads)
{
    LeafOrder order(model, n, poses, threads);
    if (order.sort) run_team(threads, [&](Team &team) { order.fill(team); });
    return std::move(order.out);
}

size_t varnholt::sct_correct_ordered(const SctModel &model, int frame, const SctBatchOrder &order, size_t first,
                                     size_t last, const float *poses, float *corrected, int *inside)
{
    size_t count = 0;
    if (!model.triangulation) {
        for (size_t i = first; i < last; ++i) {
            const int in = sct_correct(model, frame, poses + 6 * i, corrected + 6 * i);
            if (inside) inside[i] = in;
            count += static_cast<size_t>(in);
        }
        return count;
    }
    constexpr size_t kGroup = SctGroupCorners::kSize;
    SctGroupCorners group(model);
    // A group's poses are read whole before any of its results is written,
    // so that corrected may be poses itself.
    float pose[6 * kGroup];
    int pose_leaf[kGroup];
    size_t index[kGroup];
    const bool ordered = !order.order.empty();
    for (size_t begin = first; begin < last; begin += kGroup) {
        const size_t m = std::min(kGroup, last - begin);
        for (size_t j = 0; j < m; ++j) {
            if (ordered && j + kPoseAhead < m) {
                const size_t ahead = order.order[begin + j + kPoseAhead];
                prefetch(poses + 6 * ahead);
                prefetch(poses + 6 * ahead + 5);
                prefetch(&order.leaf[ahead]);
            }
            const size_t i = ordered ? order.order[begin + j] : begin + j;
            index[j] = i;
            pose_leaf[j] = ordered ? order.leaf[i] : -1;
            std::copy(poses + 6 * i, poses + 6 * i + 6, pose + 6 * j);
        }
        group.locate(m, pose, pose_leaf);
        for (size_t j = 0; j < m; ++j) {
            if (ordered && j + kPoseAhead < m) {
                prefetch_for_write(corrected + 6 * index[j + kPoseAhead]);
                prefetch_for_write(corrected + 6 * index[j + kPoseAhead] + 5);
                if (inside) prefetch_for_write(inside + index[j + kPoseAhead]);
            }
            SctBlendCorners corners;
            const int in = group.corners(j, corners);
            sct_apply(model, corners, pose + 6 * j, corrected + 6 * index[j], frame);
            if (inside) inside[index[j]] = in;
            count += static_cast<size_t>(in);
        }
    }
    return count;
}

size_t varnholt::sct_correct_batch(const SctModel &model, int frame, size_t n, const float *poses, float *corrected,
                                   int *inside, unsigned threads)
{
    // Poses taken leaf by leaf of the start tree: the walks of neighbouring
    // poses run over the same part of the triangulation while it is in the
    // cache. Each pose's result depends on that pose alone, so the order
    // changes no result. The threads, started once for the call, make the
    // order together and then take contiguous runs of it.
    LeafOrder order(model, n, poses, threads);
    const PoseBlocks blocks(n, threads);
    std::atomic<size_t> total{0};
    run_team(threads, [&](Team &team) {
        order.fill(team);
        run_in_blocks(team, blocks, [&](size_t begin, size_t end) {
            total += sct_correct_ordered(model, frame, order.out, begin, end, poses, corrected, inside);
        });
    });
    return total;
}

int varnholt::sct_correct(const SctModel &model, int frame, const float p[6], float out[6])
{
    const float pose[6] = {p[0], p[1], p[2], p[3], p[4], p[5]};
    SctBlendCorners corners;
    const int in = sct_blend_corners(model, pose[0], pose[1], pose[2], corners);
    sct_apply(model, corners, pose, out, frame);
    return in;
}

extern "C" int sct_evaluate(const SctModel *model, float x, float y, float z, float az, float el, float rl,
                            float *xc, float *yc, float *zc, float *azc, float *elc, float *rlc)
{
    const float pose[6] = {x, y, z, az, el, rl};
    float out[6];
    const int inside = sct_correct(*model, VARNHOLT_FRAME_SENSOR, pose, out);
    *xc = out[0];
    *yc = out[1];
    *zc = out[2];
    *azc = out[3];
    *elc = out[4];
    *rlc = out[5];
    return inside;
}

extern "C" size_t sct_evaluate_batch(const SctModel *model, size_t n, const float *poses, float *corrected,
                                     int *inside)
{
    if (!poses || !corrected) return 0;
    if (!model) {
        // No model blends nothing, as a model without tetrahedra.
        const SctModel none;
        sct_correct_batch(none, VARNHOLT_FRAME_SENSOR, n, poses, corrected, inside);
        return 0;
    }
    return sct_correct_batch(*model, VARNHOLT_FRAME_SENSOR, n, poses, corrected, inside);
}

extern "C" void sct_release(SctModel *model) { delete model; }

// The batch calls of the prepared grid model: many poses at a time, taken
// by region of the index when the index is larger than a cache holds, on
// one thread or several.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "itp/itp_index.h"
#include "memory/prefetch.h"
#include "parallel/pose_blocks.h"
#include "parallel/pose_order.h"
#include "parallel/thread_team.h"

namespace varnholt {

namespace {

// How many poses ahead the batch in its own order asks for each prefetch
// stage's data.
constexpr std::size_t kAhead[3] = {12, 8, 4};

// How many poses ahead the batch taken by region asks for the pose and the
// place of its results; the index itself is then read in storage order,
// which the memory fetches ahead unasked.
constexpr std::size_t kPoseAhead = 16;

// Fewest poses, and fewest cells, for which the batch is taken by region:
// below either, sorting costs more than the cache gains.
constexpr std::size_t kRegionBatch = 256;
constexpr std::size_t kRegionCells = 4096;

// Poses per region a batch aims at, at least: regions are runs of 2^k
// consecutive buckets, k the smallest that leaves no more regions than a
// quarter of the poses.
constexpr std::size_t kPosesPerRegion = 4;

// Pairs of neighbouring poses sampled to tell a stream, and how many of
// them in one region make one.
constexpr std::size_t kSampledPairs = 256;
constexpr std::size_t kStreamPairs = 128;

// Pose i, read whole before its own results are written (corrected may be
// poses itself).
int correct_pose(const ItpIndex &index, int weighting, int frame, const float *poses, float *corrected, int *inside,
                 std::size_t i)
{
    const float pose[6] = {poses[6 * i], poses[6 * i + 1], poses[6 * i + 2],
                           poses[6 * i + 3], poses[6 * i + 4], poses[6 * i + 5]};
    const int flag = itp_evaluate_prepared_in(&index, weighting, frame, pose, corrected + 6 * i);
    if (inside) inside[i] = flag;
    return flag;
}

// Poses [begin, end) in their order. Poses in random order would wait for
// memory at every step of the search; each step is asked for some poses
// ahead, the one that needs the last one's data four poses after it.
std::size_t correct_in_turn(const ItpIndex &index, int weighting, int frame, std::size_t begin, std::size_t end,
                            const float *poses, float *corrected, int *inside)
{
    std::size_t count = 0;
    for (std::size_t i = begin; i < end; ++i) {
        for (int stage = 0; stage < 3; ++stage) {
            const std::size_t next = i + kAhead[stage];
            if (next < end)
                itp_index_prefetch(index, stage, poses[6 * next], poses[6 * next + 1], poses[6 * next + 2]);
        }
        count += static_cast<std::size_t>(correct_pose(index, weighting, frame, poses, corrected, inside, i));
    }
    return count;
}

// The poses order[0 .. n) in that order.
std::size_t correct_in_order(const ItpIndex &index, int weighting, int frame, const std::uint32_t *order,
                             std::size_t n, const float *poses, float *corrected, int *inside)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i + kPoseAhead < n) {
            const std::size_t j = order[i + kPoseAhead];
            prefetch(poses + 6 * j);
            prefetch(poses + 6 * j + 5);
            prefetch_for_write(corrected + 6 * j);
            prefetch_for_write(corrected + 6 * j + 5);
            if (inside) prefetch_for_write(inside + j);
        }
        count += static_cast<std::size_t>(correct_pose(index, weighting, frame, poses, corrected, inside, order[i]));
    }
    return count;
}

// The regions of a batch: runs of 2^shift consecutive buckets of the level
// that holds the most cells, in storage order (x major, z minor); a
// position outside the level's buckets takes the bucket its coordinates
// clamp to, a position with a coordinate that is not a number the last
// region.
struct Regions {
    const ItpIndex::Level *level = nullptr;
    unsigned shift = 0;
    std::uint32_t count = 0;

    std::uint32_t of(float x, float y, float z) const
    {
        const float p[3] = {x, y, z};
        std::int64_t k[3];
        for (int a = 0; a < 3; ++a) {
            const double q = std::floor((static_cast<double>(p[a]) - level->origin[a]) / level->size[a]);
            if (std::isnan(q)) return count - 1;
            const double top = static_cast<double>(level->dims[a] - 1);
            k[a] = static_cast<std::int64_t>(q < 0.0 ? 0.0 : q > top ? top
                                                                     : q);
        }
        const std::int64_t bucket = (k[0] * level->dims[1] + k[1]) * level->dims[2] + k[2];
        return static_cast<std::uint32_t>(bucket >> shift);
    }
};

// The regions for a batch of n poses, or none (level null) when the batch
// is taken in its own order: a small batch or index, or a stream (half of
// the sampled neighbouring pairs in one region), whose poses follow each
// other through the index already.
Regions regions_for(const ItpIndex &index, std::size_t n, const float *poses)
{
    Regions r;
    if (n < kRegionBatch || index.cell_count() < kRegionCells || n > 0xFFFFFFFFu) return r;
    std::uint32_t most = 0;
    for (const ItpIndex::Level &level : index.levels) {
        const std::uint32_t cells = level.start.back() - level.start.front();
        if (cells > most) {
            most = cells;
            r.level = &level;
        }
    }
    if (!r.level) return r;
    const auto buckets = static_cast<std::uint64_t>(r.level->dims[0] * r.level->dims[1] * r.level->dims[2]);
    const std::uint64_t wanted = std::max<std::uint64_t>(n / kPosesPerRegion, 1);
    while (((buckets - 1) >> r.shift) + 1 > wanted) ++r.shift;
    r.count = static_cast<std::uint32_t>(((buckets - 1) >> r.shift) + 2);
    std::size_t together = 0;
    for (std::size_t s = 0; s < kSampledPairs; ++s) {
        const std::size_t i = s * (n - 1) / kSampledPairs;
        const float *p = poses + 6 * i;
        together += r.of(p[0], p[1], p[2]) == r.of(p[6], p[7], p[8]) ? 1 : 0;
    }
    if (together >= kStreamPairs) r.level = nullptr;
    return r;
}

}  // namespace

std::uint32_t itp_batch_regions(const ItpIndex &index, std::size_t n, const float *poses)
{
    const Regions regions = regions_for(index, n, poses);
    return regions.level ? regions.count : 0;
}

std::size_t itp_correct_batch(const ItpIndex &index, int weighting, int frame, std::size_t n, const float *poses,
                              float *corrected, int *inside, unsigned threads)
{
    if (index.cell_count() == 0) {
        std::size_t count = 0;
        for (std::size_t i = 0; i < n; ++i)
            count += static_cast<std::size_t>(correct_pose(index, weighting, frame, poses, corrected, inside, i));
        return count;
    }
    // The batch taken by region: the cells and points of a region are read
    // from memory once for all its poses, and the regions follow each other
    // in storage order. The threads, started once for the call, make the
    // order together and then take contiguous runs of it.
    PoseOrder order;
    const Regions regions = regions_for(index, n, poses);
    std::optional<KeyOrder> sort;
    if (regions.level) {
        sort.emplace(n, regions.count, threads, order);
        if (!sort->ready()) sort.reset();
    }
    const PoseBlocks blocks(n, threads);
    std::atomic<std::size_t> total{0};
    run_team(threads, [&](Team &team) {
        if (sort) {
            sort->fill(team, [&](std::size_t i) { return regions.of(poses[6 * i], poses[6 * i + 1], poses[6 * i + 2]); });
            run_in_blocks(team, blocks, [&](std::size_t begin, std::size_t end) {
                total += correct_in_order(index, weighting, frame, order.data() + begin, end - begin, poses,
                                          corrected, inside);
            });
        } else {
            run_in_blocks(team, blocks, [&](std::size_t begin, std::size_t end) {
                total += correct_in_turn(index, weighting, frame, begin, end, poses, corrected, inside);
            });
        }
    });
    return total;
}

}  // namespace varnholt

extern "C" size_t itp_evaluate_batch(const ItpIndex *index, int weighting, size_t n, const float *poses,
                                     float *corrected, int *inside)
{
    if (!poses || !corrected) return 0;
    if (!index) {
        // Without an index, as without a model: the measured pose back.
        size_t count = 0;
        for (size_t i = 0; i < n; ++i) {
            const float *p = poses + 6 * i;
            const float x = p[0], y = p[1], z = p[2], az = p[3], el = p[4], rl = p[5];
            float *r = corrected + 6 * i;
            const int flag = itp_evaluate(nullptr, weighting, x, y, z, az, el, rl, &r[0], &r[1], &r[2], &r[3], &r[4],
                                          &r[5]);
            if (inside) inside[i] = flag;
            count += static_cast<size_t>(flag);
        }
        return count;
    }
    return varnholt::itp_correct_batch(*index, weighting, VARNHOLT_FRAME_SENSOR, n, poses, corrected, inside, 1);
}

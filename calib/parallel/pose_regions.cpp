/*
 * Sorts a batch's poses by position so that each block a thread takes lies close together in
 * space. pose_grid measures the finite positions and lays out the cells, and PoseGrid::key turns a
 * position into the number that order_by_key sorts on. run_in_regions then gathers each range of
 * that order into a local buffer, corrects it in place and scatters the results back by original
 * index. With no order to follow, the blocks are taken straight from the batch.
 */
#include "parallel/pose_regions.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "memory/prefetch.h"
#include "parallel/pose_blocks.h"
#include "parallel/pose_order.h"

namespace varnholt {

namespace {

// The grid over the finite positions of the poses.
struct PoseGrid {
    // scale is cells per unit length; 0 on an axis without extent, which puts every position in
    // that axis's cell 0.
    double origin[3] = {0, 0, 0}, scale[3] = {0, 0, 0};
    std::int64_t dims[3] = {1, 1, 1};
    std::uint32_t cells = 1;

    // Keys run from 0 to cells, the last one for positions that are not finite, so a sort needs
    // cells + 1 keys. With dims {4, 2, 3}, cell (1, 1, 2) has key (1 * 2 + 1) * 3 + 2 = 11.
    std::uint32_t key(const float *p) const
    {
        std::int64_t k[3];
        for (int a = 0; a < 3; ++a) {
            if (!std::isfinite(p[a])) return cells;
            // A position on the upper edge scales to about dims[a], one past the last cell, so q
            // is clamped before it becomes an integer.
            const double q = std::floor((static_cast<double>(p[a]) - origin[a]) * scale[a]);
            const double top = static_cast<double>(dims[a] - 1);
            k[a] = static_cast<std::int64_t>(q < 0.0 ? 0.0 : q > top ? top
                                                                     : q);
        }
        return static_cast<std::uint32_t>((k[0] * dims[1] + k[1]) * dims[2] + k[2]);
    }
};

PoseGrid pose_grid(std::size_t n, unsigned threads, const float *poses)
{
    const std::size_t parts = threads > 1 && n >= threads ? threads : 1;
    std::vector<std::array<double, 6>> boxes(parts);
    constexpr double kInf = std::numeric_limits<double>::infinity();
    run_each(parts, threads, [&](std::size_t p) {
        std::array<double, 6> box = {kInf, kInf, kInf, -kInf, -kInf, -kInf};
        // Contiguous parts without gaps: 10 poses in 4 parts split at 0, 2, 5, 7 and 10.
        for (std::size_t i = p * n / parts, end = (p + 1) * n / parts; i < end; ++i) {
            const float *q = poses + 6 * i;
            if (!std::isfinite(q[0]) || !std::isfinite(q[1]) || !std::isfinite(q[2])) continue;
            for (int a = 0; a < 3; ++a) {
                box[a] = std::min(box[a], static_cast<double>(q[a]));
                box[3 + a] = std::max(box[3 + a], static_cast<double>(q[a]));
            }
        }
        boxes[p] = box;
    });
    double lo[3] = {kInf, kInf, kInf}, hi[3] = {-kInf, -kInf, -kInf};
    for (const auto &box : boxes)
        for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], box[a]), hi[a] = std::max(hi[a], box[3 + a]);
    PoseGrid g;
    // Still inverted when no pose had a finite position; the default single cell then serves.
    if (!(lo[0] <= hi[0])) return g;
    // Cells of equal side over the axes that have an extent.
    const double wanted = std::max<double>(1.0, static_cast<double>(n / kPosesPerCell));
    double volume = 1;
    int axes = 0;
    // A flat axis would make the volume 0, so it is left out: 6400 poses over 40 x 10 x 0 want 100
    // cells, giving side sqrt(400 / 100) = 2 and dims 20, 5, 1.
    for (int a = 0; a < 3; ++a) {
        if (hi[a] > lo[a]) {
            volume *= hi[a] - lo[a];
            ++axes;
        }
    }
    const double side = axes > 0 ? std::pow(volume / wanted, 1.0 / axes) : 1.0;
    double cells = 1;
    for (int a = 0; a < 3; ++a) {
        g.origin[a] = lo[a];
        const double extent = hi[a] - lo[a];
        const double d = extent > 0 && side > 0 ? std::clamp(std::floor(extent / side), 1.0, wanted) : 1.0;
        g.dims[a] = static_cast<std::int64_t>(d);
        g.scale[a] = extent > 0 ? d / extent : 0.0;
        cells *= d;
    }
    // Raising a thin axis to one cell can push the product far past wanted: extents 100, 100 and
    // 0.01 with 100 wanted give side 1 and 10000 cells. One cell then replaces the grid, which
    // bounds the sort's counters.
    if (cells > wanted * 8) return PoseGrid{};
    g.cells = static_cast<std::uint32_t>(cells);
    return g;
}

}  // namespace

std::size_t run_in_regions(std::size_t n, unsigned threads, const float *poses, float *corrected, int *inside,
                           const BlockBatch &batch)
{
    if (threads <= 1 || n == 0) return n == 0 ? 0 : batch(n, poses, corrected, inside);
    std::atomic<std::size_t> total{0};
    std::vector<std::uint32_t> order;
    // Pose numbers are 32-bit; a larger batch leaves order empty, as a failed sort does.
    if (n <= 0xFFFFFFFFu) {
        const PoseGrid grid = pose_grid(n, threads, poses);
        order_by_key(
            n, grid.cells + 1, threads, [&](std::size_t i) { return grid.key(poses + 6 * i); }, order);
    }
    if (order.empty()) {
        run_in_blocks(n, threads, [&](std::size_t begin, std::size_t end) {
            total += batch(end - begin, poses + 6 * begin, corrected + 6 * begin, inside ? inside + begin : nullptr);
        });
        return total;
    }
    run_in_blocks(n, threads, [&](std::size_t begin, std::size_t end) {
        const std::uint32_t *take = order.data() + begin;
        const std::size_t m = end - begin;
        std::vector<float> block;
        std::vector<int> flags;
        try {
            block.resize(6 * m);
            if (inside) flags.resize(m);
        } catch (const std::bad_alloc &) {
            // No room for the block: its poses one at a time.
            for (std::size_t k = 0; k < m; ++k) {
                const std::size_t j = take[k];
                float pose[6];
                std::copy_n(poses + 6 * j, 6, pose);
                int flag = 0;
                total += batch(1, pose, pose, inside ? &flag : nullptr);
                std::copy_n(pose, 6, corrected + 6 * j);
                if (inside) inside[j] = flag;
            }
            return;
        }
        // The order holds each pose number once, so no other block reads or writes these poses,
        // and correcting in place stays correct.
        for (std::size_t k = 0; k < m; ++k) {
            if (k + 16 < m) prefetch(poses + 6 * static_cast<std::size_t>(take[k + 16]));
            std::copy_n(poses + 6 * static_cast<std::size_t>(take[k]), 6, &block[6 * k]);
        }
        total += batch(m, block.data(), block.data(), inside ? flags.data() : nullptr);
        for (std::size_t k = 0; k < m; ++k) {
            const std::size_t j = take[k];
            std::copy_n(&block[6 * k], 6, corrected + 6 * j);
            if (inside) inside[j] = flags[k];
        }
    });
    return total;
}

}  // namespace varnholt

// The threads' share of a batch for a kind whose one-thread batch call takes
// its poses by region of space itself (the scattered-data model): the whole
// batch is sorted once by a grid over the poses' positions, and each block
// of that order is copied out, corrected by the kind's batch call and copied
// back, so that every thread's block is as compact in space as the
// one-thread call's runs are. A pose's result depends on that pose alone,
// so the order changes no bit.
#pragma once

#include <cstddef>
#include <functional>

namespace varnholt {

// batch(m, in, out, flags) corrects m poses (flags may be null) and returns
// the number inside; it must not throw and must allow out == in.
using BlockBatch = std::function<std::size_t(std::size_t, const float *, float *, int *)>;

// Corrects n poses (6 floats each; corrected may be poses) on up to
// `threads` threads through batch, returns the number inside. On one
// thread, or when memory for the order runs out, batch takes the poses as
// they are (on one thread all at once, else in run_in_blocks' blocks). The
// grid: about one cell per kPosesPerCell poses over the box of the finite
// positions, as many along each axis as its share of the box's extent
// gives, cells numbered x major, z minor; a pose with a coordinate that is
// not finite goes after every cell.
std::size_t run_in_regions(std::size_t n, unsigned threads, const float *poses, float *corrected, int *inside,
                           const BlockBatch &batch);

// Poses per grid cell the sort aims at.
constexpr std::size_t kPosesPerCell = 64;

}  // namespace varnholt

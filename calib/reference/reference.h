// The plain versions of the library's fast paths, and the sizes the tests
// and the benchmarks compare. Linked only by tests/ and bench/ (the library
// varnholt_reference): the equality tests hold every fast path to these, bit
// for bit, and the benchmarks measure against them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "itp/itp_index.h"
#include "itp/lattice_frame.h"
#include "varnholt.h"

namespace varnholt {

// Per-axis grid spacing by the plain scan over all ordered pairs of points:
// the smallest non-zero |a - b| (rounded to float) below kNoSpacing.
void itp_grid_spacing(const CalibData *data, float spacing[3]);

// The plain corner search: the lowest-indexed point that matches the target,
// or -1.
int itp_find_corner(const CalibData *data, const float target[3]);

// The plain corner search of the build for every origin, as a CornerSearch.
void itp_search_corners_plain(const CalibData *grid, const float spacing[3], std::vector<int> &corners);

// The k nearest other points of point p by the plain scan over every point.
void itp_nearest_plain(const std::vector<FramePoint> &points, std::uint32_t p, int k,
                       std::vector<std::uint32_t> &out);

// itp_lattice_frame with the plain neighbour scan.
bool itp_lattice_frame_plain(const CalibData *data, ItpLatticeFrame &frame);

// itp_initialize with the plain scans (every pair of points for the spacing,
// every point for each corner and each neighbour search).
int itp_initialize_reference(const CalibData *data, ItpModel *model);

// nearest_cell and locate_cell testing every cell: every face centre, all
// ten tetrahedra.
int nearest_cell_reference(const ItpModel *model, float x, float y, float z);
int locate_cell_reference(const ItpModel *model, float x, float y, float z, int *inside);

// itp_evaluate through locate_cell_reference.
int itp_evaluate_reference(const ItpModel *model, int weighting,
                           float x, float y, float z,
                           float az, float el, float rl,
                           float *xc, float *yc, float *zc,
                           float *azc, float *elc, float *rlc);

// fit_evaluate computing every power afresh for every term.
void fit_evaluate_reference(const FitModel *model,
                            float x, float y, float z,
                            float az, float el, float rl,
                            float *xc, float *yc, float *zc,
                            float *azc, float *elc, float *rlc);

// fit_initialize forming the design matrix and the normal equations anew for
// each of the six components.
int fit_initialize_reference(const CalibData *data, int order, FitModel *model);

// Bytes the index holds, for comparison with the model it indexes.
std::size_t itp_index_bytes(const ItpIndex &index);

// Bytes a built model holds: its point arrays and its cell capacity.
std::size_t itp_model_bytes(const ItpModel &model);

}  // namespace varnholt

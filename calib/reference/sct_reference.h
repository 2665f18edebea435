// The plain versions of the scattered-data model's fast paths, in the test
// library varnholt_reference: the equality tests hold the hashed point filter, the walk and the face search
// tree to these, bit for bit, and the benchmarks measure against them.
#pragma once

#include "sct/sct.h"

namespace varnholt {

// sct_keep_points by the plain scan over all earlier kept points.
void sct_keep_points_reference(const CalibData *data, SctPoints &points);

// sct_locate testing every tetrahedron in number order with the exact
// orientation predicate.
int sct_locate_reference(const SctModel &model, float x, float y, float z);

// sct_nearest_face testing every face in number order.
int sct_nearest_face_reference(const SctModel &model, float x, float y, float z, double *distance2);

// sct_blend_corners_by with the two plain scans.
int sct_blend_corners_reference(const SctModel &model, float x, float y, float z, SctBlendCorners &out);

}  // namespace varnholt

// Error measures and the accuracy report.
//
// A per-pose error is one float; a statistic block reduces the per-pose errors
// of a whole test set to mean, standard deviation, minimum and maximum. Sums
// run in double in index order; every result is rounded to float once.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>

#include "varnholt.h"

namespace varnholt {

// The four figures of one statistic block.
struct ErrorStats {
    float mean, stdev, min, max;
};

// The statistics expect count >= 1 (min and max start from element 0).
float stats_mean(const float *values, int count);

// Sample deviation (divisor count - 1) about the double mean, which is not
// rounded first. A single value gives 0/0: not-a-number.
float stats_stdev(const float *values, int count);

// Running minimum replaced whenever an element is not greater than it: the
// later of equal elements wins, and a not-a-number element (or running
// minimum) is replaced by the next element, so a final one stays.
float stats_min(const float *values, int count);

// Running maximum replaced only when an element is >= it (ordered): a
// not-a-number element never enters, a not-a-number element 0 never leaves.
float stats_max(const float *values, int count);

// All four figures of one block.
ErrorStats stats_block(const float *values, int count);

// |truth - value|, the difference in double.
inline float stats_coordinate_error(float truth, float value)
{
    double d = static_cast<double>(truth) - static_cast<double>(value);
    if (d < 0.0) d = -d;
    return static_cast<float>(d);
}

// |angle| of the measured or corrected angle alone; the true angle does not
// enter this measure.
inline float stats_angle_magnitude(float angle)
{
    return angle < 0.0f ? -angle : angle;
}

// Euclidean distance of a position from the true one, summed in double.
float position_distance(float xt, float yt, float zt, float x, float y, float z);

// The angle in degrees between the reference vector (1, 1, 1) turned by the
// true orientation and turned by the other one (angles in radians). Converted
// with the floats 180 and 3.1416, so slightly below an exact conversion.
float orientation_angle(float azt, float elt, float rlt, float az, float el, float rl);

// Where write_accuracy_report gets its working arrays: count zero-filled
// floats, or null when memory runs out; release gets back each array it gave.
struct ReportMemory {
    float *(*allocate)(std::size_t count, void *context);
    void (*release)(float *array, void *context);
    void *context;
};

// Heap memory: calloc and free.
ReportMemory report_heap_memory();

// Corrects every pose of test with the model (a grid model under the
// weighting code, or a polynomial model) and writes the sixteen statistic
// blocks and the pose table to stream. Everything is computed before the
// first write, so the stream gets the whole report or nothing. Returns 1 when
// written; 0 for a test set with count <= 0, or when an array cannot be
// obtained from memory ("Unable to allocate memory for internal data" on
// stderr, the arrays obtained so far released).
int write_accuracy_report(const CalibData *test, const ItpModel *model, int weighting, FILE *stream,
                          const ReportMemory &memory = report_heap_memory());
int write_accuracy_report(const CalibData *test, const FitModel *model, FILE *stream,
                          const ReportMemory &memory = report_heap_memory());

// The same for any model: correct(in, out) turns measured pose i of test
// (x y z az el rl, radians) into the corrected one.
using PoseCorrection = std::function<void(const float in[6], float out[6])>;
int write_accuracy_report(const CalibData *test, FILE *stream, const PoseCorrection &correct,
                          const ReportMemory &memory = report_heap_memory());

}  // namespace varnholt

/*
 * Builds the accuracy report: it corrects the test poses, reduces their errors to sixteen blocks
 * of figures and prints those above a table with one row per pose. The three write_accuracy_report
 * overloads differ in the lambda they pass to the write_report template, and that lambda is the
 * one place where a model is used. write_report works in a fixed order of allocating, correcting,
 * reducing and printing, so the stream is untouched until every figure exists. The working memory
 * comes from the caller's ReportMemory callbacks and is held by a WorkArrays object for the rest
 * of the call.
 */
#include <cstdlib>
#include <memory>

#include "stats/stats.h"

namespace varnholt {

namespace {

// The working arrays, in order of allocation.
enum WorkArray {
    kXc,
    kYc,
    kZc,
    kAzc,
    kElc,
    kRlc,
    kDistM,
    kDistC,
    kAnglM,
    kAnglC,
    kScratch,
    // Stays last: its value, 11, sizes arrays_, ends the allocation loop and is what complete()
    // compares with.
    kWorkArrays
};

enum {
    kBlocks = 16
};

// Entry b names figures[b] in write_report, so moving a title means moving its reduction too. Even
// indexes are measured values, and the odd index after each is the corrected counterpart.
const char *const kBlockTitles[kBlocks] = {
    "Error in measured values of X:\n",
    "Error in corrected values of X:\n",
    "Error in measured values of Y:\n",
    "Error in corrected values of Y:\n",
    "Error in measured values of Z:\n",
    "Error in corrected values of Z:\n",
    "Error in measured values of AZ:\n",
    "Error in corrected values of AZ:\n",
    "Error in measured values of EL:\n",
    "Error in corrected values of EL:\n",
    "Error in measured values of RL:\n",
    "Error in corrected values of RL:\n",
    "Error in distances between measured and true points\n",
    "Error in distances between corrected and true points\n",
    "Error in angles between measured and true vectors\n",
    "Error in angles between corrected and true vectors\n",
};

// Names 22 columns in the order in which the four fprintf calls per row emit them: three pose
// groups of six, then four error values.
const char *const kTableHeader =
    " Xt     Yt     Zt     AZt    ELt    RLt     Xm     Ym     Zm     AZm    ELm    RLm"
    "     Xc     Yc     Zc     AZc    ELc    RLc    DISTm  DISTc  ANGLm  ANGLc\n";

// The width 2 never pads, because a signed number with two decimals takes at least five
// characters; 123.456 prints as +123.46 and pushes the rest of its row to the right.
const char *const kPoseGroup = "%+2.2f  %+2.2f  %+2.2f  %+2.2f  %+2.2f  %+2.2f   ";

// The eleven working arrays, obtained in order until one fails; whatever was
// obtained goes back to the memory when this leaves scope.
class WorkArrays {
public:
    WorkArrays(const ReportMemory &memory, std::size_t count) : memory_(memory)
    {
        for (obtained_ = 0; obtained_ < kWorkArrays; ++obtained_) {
            arrays_[obtained_] = memory_.allocate(count, memory_.context);
            // Leaves the loop before the increment, so obtained_ is the number of valid arrays: a
            // failure at kAzc (3) leaves 3, and the destructor releases entries 0 to 2.
            if (!arrays_[obtained_]) break;
        }
    }
    ~WorkArrays()
    {
        for (int k = 0; k < obtained_; ++k) memory_.release(arrays_[k], memory_.context);
    }
    WorkArrays(const WorkArrays &) = delete;
    WorkArrays &operator=(const WorkArrays &) = delete;

    bool complete() const { return obtained_ == kWorkArrays; }
    float *operator[](WorkArray k) const { return arrays_[k]; }

private:
    // A copy of the callbacks, so the destructor does not depend on the caller's struct; whatever
    // context points to must still outlive this object.
    ReportMemory memory_;
    float *arrays_[kWorkArrays] = {};
    int obtained_ = 0;
};

float *heap_allocate(std::size_t count, void *)
{
    return static_cast<float *>(std::calloc(count, sizeof(float)));
}

void heap_release(float *array, void *) { std::free(array); }

// Obtains the working arrays, has correct(test, corrected) fill the six
// corrected columns of every pose, then reduces and writes.
template <typename Correct>
int write_report(const ReportMemory &memory, const CalibData *test, FILE *stream, Correct correct)
{
    // An empty test set has no statistics to read: nothing is reported.
    const int n = test->count;
    // Also keeps a negative count from turning into a huge size_t in the cast below.
    if (n <= 0) return 0;

    const WorkArrays work(memory, static_cast<std::size_t>(n));
    if (!work.complete()) {
        std::fputs("Unable to allocate memory for internal data\n", stderr);
        return 0;
    }

    const CalibData &t = *test;
    float *const xc = work[kXc], *const yc = work[kYc], *const zc = work[kZc];
    float *const azc = work[kAzc], *const elc = work[kElc], *const rlc = work[kRlc];
    float *const distm = work[kDistM], *const distc = work[kDistC];
    float *const anglm = work[kAnglM], *const anglc = work[kAnglC];
    float *const scratch = work[kScratch];

    // Whether a pose lies in a grid cell does not matter: every pose counts.
    float *const corrected[6] = {xc, yc, zc, azc, elc, rlc};
    // Must write elements 0 to n - 1 of all six columns, because the reductions and the table read
    // every one of them.
    correct(t, corrected);

    ErrorStats figures[kBlocks];

    // Blocks 1 to 6: coordinate errors, measured then corrected, per axis.
    const float *const truth[3] = {t.Xt, t.Yt, t.Zt};
    const float *const position[6] = {t.Xm, xc, t.Ym, yc, t.Zm, zc};
    for (int b = 0; b < 6; ++b) {
        // Two blocks share one axis: b = 3 takes truth[1], which is Yt, and position[3], which is
        // yc.
        const float *const tv = truth[b / 2], *const v = position[b];
        for (int i = 0; i < n; ++i) scratch[i] = stats_coordinate_error(tv[i], v[i]);
        // Reduced at once, because the next pass overwrites scratch.
        figures[b] = stats_block(scratch, n);
    }
    // Blocks 7 to 12: magnitudes of the measured and corrected angles alone.
    const float *const angle[6] = {t.AZm, azc, t.ELm, elc, t.RLm, rlc};
    for (int b = 0; b < 6; ++b) {
        const float *const v = angle[b];
        for (int i = 0; i < n; ++i) scratch[i] = stats_angle_magnitude(v[i]);
        // Offset past the six coordinate blocks: b = 0, measured AZ, lands in figures[6]. These
        // figures stay in radians, whereas blocks 15 and 16 are in degrees.
        figures[6 + b] = stats_block(scratch, n);
    }
    // Blocks 13 to 16, kept for the pose table.
    for (int i = 0; i < n; ++i) {
        distm[i] = position_distance(t.Xt[i], t.Yt[i], t.Zt[i], t.Xm[i], t.Ym[i], t.Zm[i]);
        distc[i] = position_distance(t.Xt[i], t.Yt[i], t.Zt[i], xc[i], yc[i], zc[i]);
        anglm[i] = orientation_angle(t.AZt[i], t.ELt[i], t.RLt[i], t.AZm[i], t.ELm[i], t.RLm[i]);
        anglc[i] = orientation_angle(t.AZt[i], t.ELt[i], t.RLt[i], azc[i], elc[i], rlc[i]);
    }
    figures[12] = stats_block(distm, n);
    figures[13] = stats_block(distc, n);
    figures[14] = stats_block(anglm, n);
    figures[15] = stats_block(anglc, n);

    for (int b = 0; b < kBlocks; ++b) {
        const ErrorStats &s = figures[b];
        std::fputs(kBlockTitles[b], stream);
        // Both formats give the same text, as even nan fills three characters. With a single test
        // pose the deviation is 0/0, so StDev prints as a not-a-number.
        std::fprintf(stream, b == 6 ? "Mean = %2.3f   StDev = %3.3f\n" : "Mean = %2.3f   StDev = %2.3f\n",
                     static_cast<double>(s.mean), static_cast<double>(s.stdev));
        std::fprintf(stream,
                     b == kBlocks - 1 ? "Min Value = %2.3f   Max Value = %2.3f\n\n\n"
                                      : "Min Value = %2.3f   Max Value = %2.3f\n\n",
                     static_cast<double>(s.min), static_cast<double>(s.max));
    }

    std::fputs(kTableHeader, stream);
    for (int i = 0; i < n; ++i) {
        std::fprintf(stream, kPoseGroup, static_cast<double>(t.Xt[i]), static_cast<double>(t.Yt[i]),
                     static_cast<double>(t.Zt[i]), static_cast<double>(t.AZt[i]),
                     static_cast<double>(t.ELt[i]), static_cast<double>(t.RLt[i]));
        std::fprintf(stream, kPoseGroup, static_cast<double>(t.Xm[i]), static_cast<double>(t.Ym[i]),
                     static_cast<double>(t.Zm[i]), static_cast<double>(t.AZm[i]),
                     static_cast<double>(t.ELm[i]), static_cast<double>(t.RLm[i]));
        std::fprintf(stream, kPoseGroup, static_cast<double>(xc[i]), static_cast<double>(yc[i]),
                     static_cast<double>(zc[i]), static_cast<double>(azc[i]),
                     static_cast<double>(elc[i]), static_cast<double>(rlc[i]));
        std::fprintf(stream, "%+2.2f  %+2.2f  %+2.2f  %+2.2f\n", static_cast<double>(distm[i]),
                     static_cast<double>(distc[i]), static_cast<double>(anglm[i]),
                     static_cast<double>(anglc[i]));
    }
    return 1;
}

}  // namespace

ReportMemory report_heap_memory() { return {heap_allocate, heap_release, nullptr}; }

int write_accuracy_report(const CalibData *test, const ItpModel *model, int weighting, FILE *stream,
                          const ReportMemory &memory)
{
    // The index is built once inside the lambda and released when the lambda returns, before any
    // error is computed.
    return write_report(memory, test, stream, [&](const CalibData &t, float *const c[6]) {
        // The model's cell index, for the whole test set; without it (out of
        // memory) the plain search gives the same corrections.
        const std::unique_ptr<ItpIndex, void (*)(ItpIndex *)> index(itp_prepare(model), itp_release);
        for (int i = 0; i < t.count; ++i) {
            if (index)
                itp_evaluate_prepared(index.get(), weighting, t.Xm[i], t.Ym[i], t.Zm[i], t.AZm[i], t.ELm[i],
                                      t.RLm[i], &c[0][i], &c[1][i], &c[2][i], &c[3][i], &c[4][i], &c[5][i]);
            else
                itp_evaluate(model, weighting, t.Xm[i], t.Ym[i], t.Zm[i], t.AZm[i], t.ELm[i], t.RLm[i],
                             &c[0][i], &c[1][i], &c[2][i], &c[3][i], &c[4][i], &c[5][i]);
        }
    });
}

int write_accuracy_report(const CalibData *test, const FitModel *model, FILE *stream,
                          const ReportMemory &memory)
{
    return write_report(memory, test, stream, [&](const CalibData &t, float *const c[6]) {
        for (int i = 0; i < t.count; ++i)
            fit_evaluate(model, t.Xm[i], t.Ym[i], t.Zm[i], t.AZm[i], t.ELm[i], t.RLm[i], &c[0][i], &c[1][i],
                         &c[2][i], &c[3][i], &c[4][i], &c[5][i]);
    });
}

int write_accuracy_report(const CalibData *test, FILE *stream, const PoseCorrection &correct,
                          const ReportMemory &memory)
{
    return write_report(memory, test, stream, [&](const CalibData &t, float *const c[6]) {
        for (int i = 0; i < t.count; ++i) {
            const float in[6] = {t.Xm[i], t.Ym[i], t.Zm[i], t.AZm[i], t.ELm[i], t.RLm[i]};
            float out[6];
            // The callback has to set all six elements, as out starts uninitialised. An empty
            // PoseCorrection throws std::bad_function_call here, while the stream is still
            // untouched.
            correct(in, out);
            for (int k = 0; k < 6; ++k) c[k][i] = out[k];
        }
    });
}

}  // namespace varnholt

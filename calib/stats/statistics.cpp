// The two exported report operations: build a model, report on it, release it.
#include "stats/stats.h"

int itp_statistics(const CalibData *calibration, const CalibData *test, int weighting, FILE *stream)
{
    // Checked before the build, so a call that could not report anything allocates no model.
    if (!stream || !calibration || !test) return 0;
    ItpModel model{};
    if (!itp_initialize(calibration, &model)) return 0;
    const int written = varnholt::write_accuracy_report(test, &model, weighting, stream);
    deleteitpmodel(&model);
    return written;
}

int fit_statistics(const CalibData *calibration, const CalibData *test, int order, FILE *stream)
{
    if (!stream || !calibration || !test) return 0;
    FitModel model{};
    if (!fit_initialize(calibration, order, &model)) return 0;
    // The result is kept until the model is released, so the release happens whether or not a
    // report was written. The early return above needs none, as a failed build leaves nothing
    // allocated.
    const int written = varnholt::write_accuracy_report(test, &model, stream);
    deletefitmodel(&model);
    return written;
}

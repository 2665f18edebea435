// calib_init: checks the four words in a fixed order, reads the calibration
// file, builds the model and hands out the handle.
#include "sindrel.h"

#include "filter_message.h"
#include "filter_shortfall.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

// Every refusal starts so; the line it completes names the reason.
#define NOT_ATTACHED "WARNING: calibration filter is not attached ("

namespace {

// The decimal value of a word as the standard integer conversion reads it:
// leading white space, an optional sign, digits up to the first other
// character, 0 without digits. Out-of-range values saturate instead of
// being undefined, which keeps them outside every accepted range.
int decimal_value(const char *word)
{
    const long value = std::strtol(word, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// The handle around a built model, or null when it cannot be allocated
// (then the model is released). The model's record is shown in the field of
// its kind.
CalibFilter *wrap_model(VarnholtModel *model, int order_or_weights)
{
    if (!model) return nullptr;
    CalibFilter *filter = static_cast<CalibFilter *>(std::calloc(1, sizeof(CalibFilter)));
    if (!filter) {
        varnholt_model_release(model);
        return nullptr;
    }
    filter->order_or_weights = order_or_weights;
    filter->model = model;
    filter->fit_model = const_cast<FitModel *>(varnholt_model_fit(model));
    filter->itp_model = const_cast<ItpModel *>(varnholt_model_itp(model));
    filter->sct_model = const_cast<SctModel *>(varnholt_model_sct(model));
    return filter;
}

// The handle with its model built from data, or null when an allocation or
// the build failed (then nothing is left allocated). The handle is
// allocated first, as it always was. A grid or polynomial model is built
// with the library's own record builders, which bind the plug-in to them by
// name when it is loaded; the scattered-data model through the handle.
CalibFilter *build_filter(int method, int order_or_weights, const CalibData *data)
{
    if (method == FILTER_METHOD_SCT) {
        CalibFilter *filter = static_cast<CalibFilter *>(std::calloc(1, sizeof(CalibFilter)));
        if (!filter) return nullptr;
        VarnholtModelSpec spec = {};
        spec.kind = method;
        spec.parameter = order_or_weights;
        VarnholtModel *model = varnholt_model_build(data, &spec);
        std::free(filter);
        return wrap_model(model, order_or_weights);
    }
    CalibFilter *filter = static_cast<CalibFilter *>(std::calloc(1, sizeof(CalibFilter)));
    if (!filter) return nullptr;
    filter->order_or_weights = order_or_weights;
    if (method == FILTER_METHOD_FIT) {
        FitModel *model = static_cast<FitModel *>(std::calloc(1, sizeof(FitModel)));
        filter->fit_model = model;
        if (model && fit_initialize(data, order_or_weights, model)) return filter;
        if (model) deletefitmodel(model);
        std::free(model);
    } else {
        ItpModel *model = static_cast<ItpModel *>(std::calloc(1, sizeof(ItpModel)));
        filter->itp_model = model;
        if (model && itp_initialize(data, model)) {
            // Without the index every record is still corrected, by the
            // plain search.
            filter->itp_index = itp_prepare(model);
            return filter;
        }
        if (model) deleteitpmodel(model);
        std::free(model);
    }
    std::free(filter);
    return nullptr;
}

// How a missing word (a null argument vector, or a null entry in it) is
// quoted in the warning of the check it fails.
constexpr const char *kMissingWord = "(null)";

bool same_word(const char *word, const char *expected)
{
    return word && std::strcmp(word, expected) == 0;
}

const char *quoted(const char *word) { return word ? word : kMissingWord; }

}  // namespace

extern "C" SINDREL_API CalibFilter *calib_init(char **arguments, int argument_count)
{
    if (argument_count != 4) {
        filter_message(NOT_ATTACHED "wrong number of arguments: %i\n", argument_count);
        return nullptr;
    }
    const char *procedure = arguments ? arguments[0] : nullptr;
    const char *number = arguments ? arguments[1] : nullptr;
    const char *path = arguments ? arguments[2] : nullptr;
    const char *units = arguments ? arguments[3] : nullptr;

    int method;
    if (same_word(procedure, "FIT")) {
        method = FILTER_METHOD_FIT;
    } else if (same_word(procedure, "ITP")) {
        method = FILTER_METHOD_ITP;
    } else if (same_word(procedure, "SCT")) {
        method = FILTER_METHOD_SCT;
    } else {
        filter_message(NOT_ATTACHED "unknown calibration procedure specified: %s\n", quoted(procedure));
        return nullptr;
    }

    // A missing number reads as a word without digits: 0, outside both ranges.
    const int n = number ? decimal_value(number) : 0;
    if (method == FILTER_METHOD_FIT && (n < 2 || n > 7)) {
        filter_message(NOT_ATTACHED "unsupported polynomial order: %s\n", quoted(number));
        return nullptr;
    }
    // The scattered-data model has one weighting, the barycentric; the word
    // is kept for others later.
    if ((method == FILTER_METHOD_ITP && (n < 1 || n > 3)) || (method == FILTER_METHOD_SCT && n != 1)) {
        filter_message(NOT_ATTACHED "unsupported weights type: %s\n", quoted(number));
        return nullptr;
    }

    int angle_units;
    if (same_word(units, "RADIANS")) {
        angle_units = ANGLES_RADIANS;
    } else if (same_word(units, "DEGREES")) {
        angle_units = ANGLES_DEGREES;
    } else {
        filter_message(NOT_ATTACHED "unsupported type of angular units: %s\n", quoted(units));
        return nullptr;
    }

    // A FIFO, a device or a folder would hold the host's thread in a read,
    // perhaps for ever: only a regular file is read.
    struct stat file;
    if (path && stat(path, &file) == 0 && !S_ISREG(file.st_mode)) {
        filter_message(NOT_ATTACHED "calibration file is not a regular file: %s\n", path);
        return nullptr;
    }

    // A model file: its kind and parameter must be the words'.
    if (path && varnholt_is_model_file(path)) {
        VarnholtModel *model = varnholt_model_load(path);
        if (!model) {
            filter_message(NOT_ATTACHED "unable to read model file: %s\n", varnholt_last_error());
            return nullptr;
        }
        VarnholtModelInfo info;
        varnholt_model_info(model, &info);
        if (info.kind != method || info.parameter != n) {
            filter_message(NOT_ATTACHED "model file %s holds %s %i, not %s %i\n", path,
                           varnholt_model_kind_name(info.kind), info.parameter, procedure, n);
            varnholt_model_release(model);
            return nullptr;
        }
        CalibFilter *filter = wrap_model(model, n);
        if (!filter) {
            filter_message(NOT_ATTACHED "unable to initialize)\n");
            return nullptr;
        }
        filter_message("Calibration filter is attached: %s %i %s %s\n", procedure, filter->order_or_weights, path,
                       units);
        return filter;
    }

    // The data set lives only for this call. A read that found no complete
    // entry still leaves its arrays allocated, so it is released either way.
    // A missing file name is a file that cannot be read.
    CalibData data = {};
    if (!path || readcalibfile(path, &data, angle_units) == 0) {
        deletecalibdata(&data);
        filter_message(NOT_ATTACHED "unable to read calibration file: %s\n", quoted(path));
        return nullptr;
    }
    CalibFilter *filter = build_filter(method, n, &data);
    // What the model falls short of is judged on the data it was built from.
    const std::string shortfall = filter ? filter_shortfall(filter, &data, path) : std::string();
    const std::string wild_angle = filter ? filter_wild_angle(&data, angle_units) : std::string();
    deletecalibdata(&data);
    if (!filter) {
        filter_message(NOT_ATTACHED "unable to initialize)\n");
        return nullptr;
    }
    filter_message("Calibration filter is attached: %s %i %s %s\n", procedure,
                   filter->order_or_weights, path, units);
    if (!shortfall.empty()) filter_message("%s\n", shortfall.c_str());
    if (!wild_angle.empty()) filter_message("%s\n", wild_angle.c_str());
    return filter;
}

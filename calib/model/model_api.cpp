// The exported calls of the model handle. Every failure leaves its reason
// for varnholt_last_error; nothing throws past these functions.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "error/last_error.h"
#include "model/model_kind.h"

using varnholt::ModelError;
using varnholt::ModelKind;
using varnholt::set_last_error;

namespace {

// Builds a model handle from a data set and a description, then answers questions about it through
// a C interface. A build looks up the kind by its code, lets that kind refuse the parameter, and
// stores the kind, the parameter and the body the kind made. Later calls mostly forward to that
// body and hand the stored parameter back to it, so one set of functions serves different kinds.
// The handle belongs to the caller from a successful build until varnholt_model_release.
constexpr const char *kOutOfMemory = "out of memory";

// One reserved slot carries the orientation frame and may hold either of two values. The other
// slots must be 0, so that a description setting an option unknown here is refused rather than
// built with the option ignored.
bool reserved_zero(const VarnholtModelSpec &spec)
{
    const int frame = spec.reserved[VARNHOLT_SPEC_ORIENTATION_FRAME];
    if (frame != VARNHOLT_FRAME_SENSOR && frame != VARNHOLT_FRAME_WORLD) return false;
    for (int k = 0; k < 6; ++k)
        if (k != VARNHOLT_SPEC_ORIENTATION_FRAME && spec.reserved[k] != 0) return false;
    // A NaN compares unequal to 0 and is refused too, while -0.0 passes.
    for (double v : spec.reserved_values)
        if (v != 0.0) return false;
    return true;
}

// c must be 0 to 5, the bit number in a component mask: the table is indexed unchecked.
const char *component_name(int c)
{
    static const char *const kNames[6] = {"X", "Y", "Z", "AZ", "EL", "RL"};
    return kNames[c];
}

// "X Y Z" of the set bits of mask, "none" without any.
std::string components(int mask)
{
    std::string text;
    for (int c = 0; c < 6; ++c)
        if (mask & (1 << c)) text += std::string(text.empty() ? "" : " ") + component_name(c);
    return text.empty() ? "none" : text;
}

std::string description(const VarnholtModel &model)
{
    const ModelKind &kind = *model.kind;
    VarnholtModelInfo info{};
    model.body->info(info);
    std::string text = std::string(kind.name) + " " + kind.title + ", " + kind.parameter_name + " " +
                       std::to_string(model.parameter);
    // A kind may have no words for its parameter at all, or none for this value; either way the
    // parenthesis is left out.
    const char *word = kind.parameter_word ? kind.parameter_word(model.parameter) : nullptr;
    if (word) text += std::string(" (") + word + ")";
    if (model.body->frame == VARNHOLT_FRAME_WORLD) text += ", orientation corrected in the world frame";
    text += ": " + std::to_string(info.points) + " calibration points" + model.body->points_note() + ", " +
            std::to_string(info.elements) + " " + kind.elements;
    if (info.hull_faces > 0) text += ", " + std::to_string(info.hull_faces) + " hull faces";
    if (info.corrected == 0) return text + "; corrects nothing: every measured pose is given back";
    text += "; corrects " + components(info.corrected);
    // 63 has the six component bits set: with corrected 7 (X Y Z), left is 56, which reads "AZ EL
    // RL".
    const int left = 63 & ~info.corrected;
    if (left) text += ", leaves " + components(left) + " uncorrected";
    return text + "; " + kind.outside;
}

}  // namespace

// Counts the available kinds even past capacity, so a call with null kinds tells how large the
// array must be.
extern "C" int varnholt_model_kinds(int *kinds, int capacity)
{
    std::size_t count = 0;
    const ModelKind *const *all = varnholt::model_kinds(count);
    int available = 0;
    for (std::size_t k = 0; k < count; ++k) {
        if (!all[k]->available) continue;
        if (kinds && available < capacity) kinds[available] = all[k]->code;
        ++available;
    }
    return available;
}

extern "C" const char *varnholt_model_kind_name(int kind)
{
    const ModelKind *found = varnholt::model_kind(kind);
    return found ? found->name : nullptr;
}

// Only the caller's letters are raised to capitals, so the names in the kind table must be in
// capitals to be found.
extern "C" int varnholt_model_kind_code(const char *name)
{
    if (!name) return 0;
    std::size_t count = 0;
    const ModelKind *const *all = varnholt::model_kinds(count);
    for (std::size_t k = 0; k < count; ++k) {
        const char *a = all[k]->name, *b = name;
        while (*a && *b && std::toupper(static_cast<unsigned char>(*b)) == *a) ++a, ++b;
        // Both strings must end together: for a kind named ABC, "abc" matches, but "ab" and "abcd"
        // do not.
        if (!*a && !*b) return all[k]->code;
    }
    return 0;
}

extern "C" VarnholtModel *varnholt_model_build(const CalibData *data, const VarnholtModelSpec *spec)
{
    if (!data || !spec) {
        set_last_error(!data ? "no data set (NULL)" : "no model description (NULL)");
        return nullptr;
    }
    const ModelKind *kind = varnholt::model_kind(spec->kind);
    if (!kind) {
        set_last_error("unknown model kind " + std::to_string(spec->kind));
        return nullptr;
    }
    // refuse gives null for a parameter it accepts, otherwise the start of a sentence that is
    // completed here with the refused value.
    if (const char *why = kind->refuse(spec->parameter)) {
        set_last_error(std::string(why) + ", not " + std::to_string(spec->parameter));
        return nullptr;
    }
    // A resolution of 0 passes for every kind. Any other value needs a kind that takes one, and
    // NaN or infinity is refused whatever the kind.
    if (!std::isfinite(spec->resolution) || (spec->resolution != 0 && !kind->resolution)) {
        set_last_error(std::string("the resolution ") +
                       (kind->resolution ? "is not a finite number" : "is for a scattered-data model only"));
        return nullptr;
    }
    if (!reserved_zero(*spec)) {
        set_last_error("the model description sets an option this library does not know (a reserved field is not 0)");
        return nullptr;
    }
    try {
        // The smart pointer owns the unfinished handle, so a throw from the kind's build frees it;
        // the caller gets it only once the body is in place.
        auto model = std::make_unique<VarnholtModel>();
        model->kind = kind;
        model->parameter = spec->parameter;
        const int frame = spec->reserved[VARNHOLT_SPEC_ORIENTATION_FRAME];
        model->body = kind->build(*data, spec->parameter, spec->resolution, frame);
        model->body->frame = frame;
        return model.release();
    } catch (const ModelError &error) {
        set_last_error(std::string("cannot build the ") + kind->title + " model: " + error.what());
    } catch (const std::bad_alloc &) {
        set_last_error(std::string("cannot build the ") + kind->title + " model: " + kOutOfMemory);
    }
    return nullptr;
}

// The handle is used without a test, so model must not be null.
extern "C" int varnholt_model_evaluate(const VarnholtModel *model, const float *pose, float *corrected)
{
    return model->body->evaluate(model->parameter, pose, corrected);
}

extern "C" size_t varnholt_model_evaluate_batch(const VarnholtModel *model, size_t n, const float *poses,
                                                float *corrected, int *inside)
{
    // An empty batch returns before the handle or the arrays are touched, so these may be null
    // then.
    if (n == 0) return 0;
    return model->body->evaluate_batch(model->parameter, n, poses, corrected, inside);
}

// A null model counts as being in the sensor frame.
extern "C" int varnholt_model_orientation_frame(const VarnholtModel *model)
{
    return model ? model->body->frame : VARNHOLT_FRAME_SENSOR;
}

extern "C" int varnholt_model_info(const VarnholtModel *model, VarnholtModelInfo *info)
{
    if (!model || !info) {
        set_last_error(!model ? "no model (NULL)" : "no record for the facts (NULL)");
        return 0;
    }
    *info = VarnholtModelInfo{};
    // The record has just been cleared, so a fact the body does not fill in reads as 0.
    info->kind = model->kind->code;
    info->parameter = model->parameter;
    model->body->info(*info);
    return 1;
}

// Returns the length of the whole line without its terminator, even when it is cut to fit, so a
// result of size or more means it was cut. A line of 100 characters with size 16 stores 15 and a
// terminator and returns 100. With size 0 the text is not touched, which serves to measure.
extern "C" size_t varnholt_model_describe(const VarnholtModel *model, char *text, size_t size)
{
    if (!model) {
        set_last_error("no model (NULL)");
        return 0;
    }
    try {
        const std::string line = description(*model);
        if (size > 0) {
            const std::size_t n = line.size() < size ? line.size() : size - 1;
            std::memcpy(text, line.data(), n);
            text[n] = '\0';
        }
        return line.size();
    } catch (const std::bad_alloc &) {
        set_last_error(kOutOfMemory);
        if (size > 0) text[0] = '\0';
        return 0;
    }
}

// The result tells whether the checks could be carried out, not whether they found anything; that
// is in findings.
extern "C" int varnholt_model_check(const VarnholtModel *model, const CalibData *data, VarnholtFindings *findings)
{
    if (!model || !data || !findings) {
        set_last_error(!model ? "no model (NULL)" : !data ? "no data set (NULL)"
                                                          : "no list of findings (NULL)");
        return 0;
    }
    if (!model->kind->check(data, model->body->record(), model->parameter, findings)) {
        set_last_error("the checks of the model ran out of memory");
        return 0;
    }
    return 1;
}

// What record() points to depends on the kind, so the code is tested before the cast. A null model
// or one of another kind gives null.
extern "C" const ItpModel *varnholt_model_itp(const VarnholtModel *model)
{
    return model && model->kind->code == VARNHOLT_MODEL_ITP ? static_cast<const ItpModel *>(model->body->record())
                                                            : nullptr;
}

extern "C" const FitModel *varnholt_model_fit(const VarnholtModel *model)
{
    return model && model->kind->code == VARNHOLT_MODEL_FIT ? static_cast<const FitModel *>(model->body->record())
                                                            : nullptr;
}

extern "C" const SctModel *varnholt_model_sct(const VarnholtModel *model)
{
    return model && model->kind->code == VARNHOLT_MODEL_SCT ? static_cast<const SctModel *>(model->body->record())
                                                            : nullptr;
}

// Undoes varnholt_model_build; a null model is allowed and does nothing.
extern "C" void varnholt_model_release(VarnholtModel *model) { delete model; }

/*
 * Owns a library model and passes the tools' requests on to it. A model comes from a build on
 * calibration data or from the decoded bytes of a file, and both ways fill info_ once, which
 * name() then reads without asking the library again. Failed builds, reads, decodes and encodes
 * are thrown as Failure, while the evaluate calls hand back the library's result unchanged.
 */
#include "model_handle.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "model_kind.h"
#include "text_file.h"
#include "tool_failure.h"

namespace tool {

// Takes ownership of model, which must not be null: load() checks the decoded pointer before it
// comes here.
ModelHandle::ModelHandle(VarnholtModel *model) : model_(model) { varnholt_model_info(model, &info_); }

// The sign convention of resolution is turned round for the library: the default argument -1
// becomes 0.0, 0 becomes -1.0, and a positive value such as 2.5 passes as it is. For a kind
// without a resolution the field keeps the 0 of the value-initialized spec, whatever the caller
// gave.
ModelHandle::ModelHandle(const CalibData &data, int kind, int parameter, const std::string &what, double resolution,
                         int frame)
{
    VarnholtModelSpec spec{};
    spec.kind = kind;
    spec.parameter = parameter;
    spec.reserved[VARNHOLT_SPEC_ORIENTATION_FRAME] = frame;
    // The model description's convention: 0 the default, below 0 none; a
    // kind that takes no resolution is given 0.
    if (takes_resolution(kind)) spec.resolution = resolution < 0 ? 0.0 : resolution == 0 ? -1.0
                                                                                         : resolution;
    model_.reset(varnholt_model_build(&data, &spec));
    if (!model_) throw Failure(what + ": " + varnholt_last_error());
    varnholt_model_info(model_.get(), &info_);
}

ModelHandle ModelHandle::load(const std::string &path)
{
    const InputText input(path);
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, input.stream())) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    // fread returns 0 both at the end and on an error, so only ferror tells a complete file from a
    // truncated one.
    if (std::ferror(input.stream())) throw Failure(input.name() + ": cannot read: " + std::strerror(errno));
    VarnholtModel *model = varnholt_model_decode(bytes.data(), bytes.size());
    if (!model) throw Failure(input.name() + ": " + varnholt_last_error());
    return ModelHandle(model);
}

std::string ModelHandle::name() const
{
    return std::string(varnholt_model_kind_name(info_.kind)) + " " + std::to_string(info_.parameter);
}

std::string ModelHandle::describe() const
{
    // The first call, without a buffer, only asks for the length; the extra character is room for
    // the terminating NUL, which pop_back then removes from the string.
    std::string text(varnholt_model_describe(model_.get(), nullptr, 0) + 1, '\0');
    varnholt_model_describe(model_.get(), text.data(), text.size());
    text.pop_back();
    return text;
}

int ModelHandle::correct(const float in[6], float out[6]) const
{
    return varnholt_model_evaluate(model_.get(), in, out);
}

std::size_t ModelHandle::correct_batch(std::size_t n, const float *in, float *out, int *inside, int threads) const
{
    return varnholt_model_evaluate_batch_threads(model_.get(), n, in, out, inside, threads);
}

std::vector<unsigned char> ModelHandle::encode() const
{
    std::vector<unsigned char> bytes(varnholt_model_encode(model_.get(), nullptr, 0));
    // The second call must write exactly the size the first one announced; a size of 0 or a
    // differing count throws, so no partial model is returned.
    if (bytes.empty() || varnholt_model_encode(model_.get(), bytes.data(), bytes.size()) != bytes.size())
        throw Failure(std::string("cannot encode the model: ") + varnholt_last_error());
    return bytes;
}

bool is_model_file(const std::string &path)
{
    // Standard input is ruled out first, so the library is not asked about it; a result other than
    // 1 counts as no model file.
    return !is_standard_stream(path) && varnholt_is_model_file(path.c_str()) == 1;
}

int model_kind_of(const std::string &word) { return varnholt_model_kind_code(word.c_str()); }

}  // namespace tool

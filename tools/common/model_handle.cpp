#include "model_handle.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "text_file.h"
#include "tool_failure.h"

namespace tool {

namespace {

// Below this many poses a thread of its own is not worth starting.
constexpr std::size_t kPosesPerThread = 2048;

}  // namespace

ModelHandle::ModelHandle(VarnholtModel *model) : model_(model) { varnholt_model_info(model, &info_); }

ModelHandle::ModelHandle(const CalibData &data, int kind, int parameter, const std::string &what)
{
    VarnholtModelSpec spec{};
    spec.kind = kind;
    spec.parameter = parameter;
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
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t most = threads > 0 ? static_cast<std::size_t>(threads) : hardware;
    const std::size_t parts = std::max<std::size_t>(1, std::min(most, n / kPosesPerThread));
    if (parts == 1) return varnholt_model_evaluate_batch(model_.get(), n, in, out, inside);
    // Contiguous parts, one a thread, the first on the calling thread: each
    // pose's result depends on that pose alone.
    std::vector<std::size_t> counts(parts, 0);
    std::vector<std::thread> workers;
    const auto part = [&](std::size_t k) {
        const std::size_t from = n * k / parts, to = n * (k + 1) / parts;
        counts[k] = varnholt_model_evaluate_batch(model_.get(), to - from, in + 6 * from, out + 6 * from,
                                                  inside ? inside + from : nullptr);
    };
    for (std::size_t k = 1; k < parts; ++k) workers.emplace_back(part, k);
    part(0);
    for (std::thread &w : workers) w.join();
    std::size_t total = 0;
    for (std::size_t c : counts) total += c;
    return total;
}

std::vector<unsigned char> ModelHandle::encode() const
{
    std::vector<unsigned char> bytes(varnholt_model_encode(model_.get(), nullptr, 0));
    if (bytes.empty() || varnholt_model_encode(model_.get(), bytes.data(), bytes.size()) != bytes.size())
        throw Failure(std::string("cannot encode the model: ") + varnholt_last_error());
    return bytes;
}

bool is_model_file(const std::string &path)
{
    return !is_standard_stream(path) && varnholt_is_model_file(path.c_str()) == 1;
}

int model_kind_of(const std::string &word) { return varnholt_model_kind_code(word.c_str()); }

}  // namespace tool

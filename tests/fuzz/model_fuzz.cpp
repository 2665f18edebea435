// libFuzzer target: arbitrary bytes as a model file.
//
// The first byte chooses how the rest is taken: with its lowest bit set, the
// header's and every section's checksums are made right first (sections
// walked by their stored lengths), so that the fuzzer reaches the readers of
// the sections' contents; otherwise the bytes go as they are. A model that
// loads must evaluate poses without a sanitizer report, encode again, and
// the encoded bytes must load into a model that gives the same bits.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "model/model_file.h"
#include "varnholt.h"

namespace {

void store32(unsigned char *p, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(v >> (8 * k));
}

void reseal(std::vector<unsigned char> &b)
{
    if (b.size() < varnholt::kModelHeaderSize) return;
    store32(&b[28], varnholt::crc32(b.data(), 28));
    std::size_t p = varnholt::kModelHeaderSize;
    while (b.size() - p >= 16) {
        std::uint64_t length = 0;
        for (int k = 7; k >= 0; --k) length = length << 8 | b[p + 4 + k];
        if (length > b.size() - p - 16) return;
        const std::size_t total = 12 + static_cast<std::size_t>(length);
        store32(&b[p + total], varnholt::crc32(&b[p], total));
        p += total + 4;
    }
}

void check(bool condition)
{
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0) return 0;
    std::vector<unsigned char> bytes(data + 1, data + size);
    if (data[0] & 1) reseal(bytes);
    VarnholtModel *model = varnholt_model_decode(bytes.data(), bytes.size());
    if (!model) {
        check(varnholt_last_error()[0] != '\0');
        return 0;
    }
    const float poses[4][6] = {{0, 0, 0, 0, 0, 0},
                               {1.5f, -2.0f, 30.0f, 0.3f, -0.2f, 3.1f},
                               {1e6f, 1e6f, -1e6f, 1.0f, 1.0f, 1.0f},
                               {-40.0f, 12.0f, 7.0f, -3.0f, 1.5f, -0.5f}};
    float first[4][6], second[4][6];
    int inside[4];
    varnholt_model_evaluate_batch(model, 4, &poses[0][0], &first[0][0], inside);
    VarnholtModelInfo info;
    check(varnholt_model_info(model, &info) == 1);
    char text[256];
    varnholt_model_describe(model, text, sizeof text);

    std::vector<unsigned char> again(varnholt_model_encode(model, nullptr, 0));
    check(!again.empty());
    check(varnholt_model_encode(model, again.data(), again.size()) == again.size());
    VarnholtModel *reloaded = varnholt_model_decode(again.data(), again.size());
    check(reloaded != nullptr);
    varnholt_model_evaluate_batch(reloaded, 4, &poses[0][0], &second[0][0], nullptr);
    check(std::memcmp(first, second, sizeof first) == 0);
    varnholt_model_release(reloaded);
    varnholt_model_release(model);
    return 0;
}

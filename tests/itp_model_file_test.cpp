// Grid model files: those whose "INDX" section holds the tables of the
// first index layout (tests/data/model/*-v1.vmodel, written by
// `varnholt build` before the index was made compact) load to the bits of a
// fresh build, and an index flag no library wrote is refused with the reason.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "model/model_file.h"
#include "owned_model.h"
#include "read_data.h"
#include "reference/reference.h"
#include "same_bits.h"
#include "test_support.h"
#include "varnholt.h"

namespace {

using testing_support::OwnedHandle;
using testing_support::ReadData;
using testing_support::same_bits;

struct FileCase {
    const char *file;   // in tests/data/model
    const char *calib;  // the calibration file it was built from, degrees
    int weights;
    int frame;
};

void PrintTo(const FileCase &c, std::ostream *os) { *os << c.file; }

// Poses at every calibration point, between points and around the grid.
std::vector<float> poses_around(const CalibData &d)
{
    std::vector<float> poses;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> offset(-12.0f, 12.0f), angle(-3.0f, 3.0f);
    for (int i = 0; i < d.count; ++i) {
        for (float v : {d.Xm[i], d.Ym[i], d.Zm[i], d.AZm[i], d.ELm[i], d.RLm[i]}) poses.push_back(v);
        for (int k = 0; k < 4; ++k)
            for (float v : {d.Xm[i] + offset(rng), d.Ym[i] + offset(rng), d.Zm[i] + offset(rng), angle(rng),
                            angle(rng) / 2, angle(rng)})
                poses.push_back(v);
    }
    for (float v : {1e4f, -3e3f, 5.0f, 3.1f, -1.5f, 0.2f}) poses.push_back(v);
    return poses;
}

class FirstIndexLayout : public ::testing::TestWithParam<FileCase> {};

TEST_P(FirstIndexLayout, LoadsToTheBitsOfAFreshBuild)
{
    const FileCase &c = GetParam();
    ReadData data(testing_support::data_path(c.calib), ANGLES_DEGREES);
    ASSERT_GT(data.entries, 0);
    VarnholtModelSpec spec{};
    spec.kind = VARNHOLT_MODEL_ITP;
    spec.parameter = c.weights;
    spec.reserved[VARNHOLT_SPEC_ORIENTATION_FRAME] = c.frame;
    OwnedHandle built(varnholt_model_build(&data.data, &spec));
    ASSERT_TRUE(built) << varnholt_last_error();
    OwnedHandle loaded(varnholt_model_load(testing_support::data_path(std::string("model/") + c.file).c_str()));
    ASSERT_TRUE(loaded) << varnholt_last_error();

    const std::vector<float> poses = poses_around(data.data);
    const std::size_t n = poses.size() / 6;
    std::vector<float> a(poses.size()), b(poses.size());
    std::vector<int> fa(n), fb(n);
    varnholt_model_evaluate_batch(built.get(), n, poses.data(), a.data(), fa.data());
    varnholt_model_evaluate_batch(loaded.get(), n, poses.data(), b.data(), fb.data());
    EXPECT_TRUE(same_bits(a.data(), b.data(), static_cast<std::ptrdiff_t>(a.size())));
    EXPECT_EQ(fa, fb);
    // And the plain scan over the loaded record says the same.
    if (c.frame == VARNHOLT_FRAME_SENSOR) {
        const ItpModel *record = varnholt_model_itp(loaded.get());
        ASSERT_NE(record, nullptr);
        for (std::size_t i = 0; i < n; ++i) {
            const float *p = &poses[6 * i];
            float r[6];
            const int inside = varnholt::itp_evaluate_reference(record, 1000 + c.weights, p[0], p[1], p[2], p[3], p[4],
                                                                p[5], &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
            ASSERT_EQ(inside, fb[i]) << "pose " << i;
            ASSERT_TRUE(same_bits(r, &b[6 * i], 6)) << "pose " << i;
        }
    }
    // Saved again, it is the fresh build's file.
    std::vector<unsigned char> again(varnholt_model_encode(loaded.get(), nullptr, 0)),
        fresh(varnholt_model_encode(built.get(), nullptr, 0));
    varnholt_model_encode(loaded.get(), again.data(), again.size());
    varnholt_model_encode(built.get(), fresh.data(), fresh.size());
    EXPECT_EQ(again, fresh);
}

INSTANTIATE_TEST_SUITE_P(Files, FirstIndexLayout,
                         ::testing::Values(FileCase{"itp-repeat-v1.vmodel", "tools/grid-repeat-deg.calib", 3,
                                                    VARNHOLT_FRAME_SENSOR},
                                           FileCase{"itp-world-v1.vmodel", "reference/grid-deg.calib", 1,
                                                    VARNHOLT_FRAME_WORLD}));

TEST(GridModelFile, UnknownIndexFlagIsRefused)
{
    std::vector<unsigned char> bytes;
    {
        const std::string text = testing_support::read_text(testing_support::data_path("model/itp-repeat-v1.vmodel"));
        bytes.assign(text.begin(), text.end());
    }
    // The sections after the header: PNTS, CELL, then INDX with its flag.
    std::size_t at = varnholt::kModelHeaderSize;
    for (int s = 0; s < 2; ++s) {
        std::uint64_t length = 0;
        for (int k = 7; k >= 0; --k) length = length << 8 | bytes[at + 4 + k];
        at += 16 + static_cast<std::size_t>(length);
    }
    ASSERT_EQ(std::memcmp(&bytes[at], "INDX", 4), 0);
    std::uint64_t length = 0;
    for (int k = 7; k >= 0; --k) length = length << 8 | bytes[at + 4 + k];
    ASSERT_EQ(bytes[at + 12], 1);  // the first layout's flag
    bytes[at + 12] = 2;
    const std::uint32_t crc = varnholt::crc32(&bytes[at], 12 + static_cast<std::size_t>(length));
    for (int k = 0; k < 4; ++k) bytes[at + 12 + length + k] = static_cast<unsigned char>(crc >> (8 * k));
    EXPECT_EQ(varnholt_model_decode(bytes.data(), bytes.size()), nullptr);
    EXPECT_NE(std::string(varnholt_last_error()).find("unknown index flag 2"), std::string::npos)
        << varnholt_last_error();
}

}  // namespace

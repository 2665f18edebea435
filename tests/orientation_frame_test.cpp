// The frame of the orientation correction. A run whose error is a turn of
// the tracker's frame that depends on the position (a distorted field), with
// the sensor's orientation varied from point to point: the world frame
// removes it as well as either frame removes it from a run held at one
// orientation; the sensor frame does not. The sensor frame stays the kinds'
// own calls to the bit, and a world-frame model gives the same bits one pose
// at a time, in batches, on threads, by the grid's plain search and after a
// model file.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "itp/itp.h"
#include "owned_data.h"
#include "owned_model.h"
#include "same_bits.h"
#include "varnholt.h"
#include "world_turn_run.h"

using testing_support::OwnedData;
using testing_support::same_bits;

namespace {

using Model = testing_support::OwnedHandle;

using testing_support::turn_degrees;
using testing_support::turn_from_euler;

// Both tests build their models from runs with grid true and score them on runs with grid false
// and another seed, so a model is not judged on the points it was built from.
OwnedData run(bool grid, bool held, unsigned seed) { return testing_support::world_turn_run(grid, held, seed); }

// Flattens the measured side of a run, the fields ending in m, into the layout the batch calls
// take: six floats per point, x, y, z, then azimuth, elevation and roll. Point i starts at index 6
// * i, so the second point fills 6 to 11.
std::vector<float> poses_of(const CalibData &test)
{
    std::vector<float> poses;
    for (int i = 0; i < test.count; ++i)
        for (float v : {test.Xm[i], test.Ym[i], test.Zm[i], test.AZm[i], test.ELm[i], test.RLm[i]}) poses.push_back(v);
    return poses;
}

// The mean rotation error of the corrected test poses (as measured without
// a model), degrees.
double rotation_error(const VarnholtModel *model, const CalibData &test)
{
    // The output starts as a copy of the measured poses, so with a null model the loop below
    // scores them as they are, which gives the uncorrected error.
    std::vector<float> poses = poses_of(test), out = poses;
    if (model) varnholt_model_evaluate_batch(model, static_cast<size_t>(test.count), poses.data(), out.data(), nullptr);
    double sum = 0;
    // Each term is the angle of one turn between the corrected and the true orientation, not a
    // difference of Euler angles, which could jump where an angle wraps. Positions do not enter
    // the score.
    for (int i = 0; i < test.count; ++i)
        sum += turn_degrees(turn_from_euler(out[6 * i + 3], out[6 * i + 4], out[6 * i + 5]),
                            turn_from_euler(test.AZt[i], test.ELt[i], test.RLt[i]));
    // The run must hold at least one point, as the mean divides by its count.
    return sum / test.count;
}

// The handle owns the model and is empty when the build fails, so callers check it before use.
Model build(const CalibData *data, int kind, int parameter, int frame)
{
    VarnholtModelSpec spec{};
    spec.kind = kind;
    spec.parameter = parameter;
    // The frame travels in a slot of the reserved array; the other slots stay zero from the
    // initialization above.
    spec.reserved[VARNHOLT_SPEC_ORIENTATION_FRAME] = frame;
    return Model(varnholt_model_build(data, &spec));
}

// The kind's own call on one pose.
void record_call(const VarnholtModel *model, int kind, int parameter, const float *p, float *o)
{
    // Of the three calls only the grid's takes the parameter again, with 1000 added: parameter 1
    // is passed as 1001. The plain search in the second test must be given the same value, or the
    // bits could not match.
    if (kind == VARNHOLT_MODEL_ITP)
        itp_evaluate(varnholt_model_itp(model), 1000 + parameter, p[0], p[1], p[2], p[3], p[4], p[5], &o[0], &o[1],
                     &o[2], &o[3], &o[4], &o[5]);
    else if (kind == VARNHOLT_MODEL_FIT)
        fit_evaluate(varnholt_model_fit(model), p[0], p[1], p[2], p[3], p[4], p[5], &o[0], &o[1], &o[2], &o[3], &o[4],
                     &o[5]);
    else
        sct_evaluate(varnholt_model_sct(model), p[0], p[1], p[2], p[3], p[4], p[5], &o[0], &o[1], &o[2], &o[3], &o[4],
                     &o[5]);
}

// One case of the suite: the kind and parameter handed to build, the parameter being read
// according to the kind.
struct KindCase {
    int kind, parameter;
};

class OrientationFrame : public testing::TestWithParam<KindCase> {};

TEST_P(OrientationFrame, WorldFrameRemovesAWorldTurnAtEveryOrientation)
{
    const KindCase c = GetParam();
    // The varied pair gives the sensor and world models the same data, so their errors differ only
    // by the frame. The held pair sets the yardstick.
    OwnedData varied = run(true, false, 1), varied_test = run(false, false, 2);
    OwnedData held = run(true, true, 3), held_test = run(false, true, 4);
    const Model held_model = build(held.get(), c.kind, c.parameter, VARNHOLT_FRAME_SENSOR);
    const Model sensor = build(varied.get(), c.kind, c.parameter, VARNHOLT_FRAME_SENSOR);
    const Model world = build(varied.get(), c.kind, c.parameter, VARNHOLT_FRAME_WORLD);
    ASSERT_TRUE(held_model && sensor && world) << varnholt_last_error();
    const double uncorrected = rotation_error(nullptr, *varied_test.get());
    const double held_error = rotation_error(held_model.get(), *held_test.get());
    const double sensor_error = rotation_error(sensor.get(), *varied_test.get());
    const double world_error = rotation_error(world.get(), *varied_test.get());
    std::printf("%s: uncorrected %.4f deg, held %.4f, varied sensor %.4f, varied world %.4f\n",
                varnholt_model_kind_name(c.kind), uncorrected, held_error, sensor_error, world_error);
    // The limit scales with the held error, and the extra 0.01 degrees keeps it usable when that
    // error is close to zero: a held error of 0.02 allows the world model up to 0.04.
    EXPECT_LT(world_error, 1.5 * held_error + 0.01);
    // The sensor frame has to do clearly worse, otherwise the run would not tell the two frames
    // apart and the check above would show little.
    EXPECT_GT(sensor_error, 3 * world_error);
    EXPECT_EQ(varnholt_model_orientation_frame(world.get()), VARNHOLT_FRAME_WORLD);
    EXPECT_EQ(varnholt_model_orientation_frame(sensor.get()), VARNHOLT_FRAME_SENSOR);
}

TEST_P(OrientationFrame, SensorIsTheKindsOwnCallAndWorldKeepsItsBitsEverywhere)
{
    const KindCase c = GetParam();
    OwnedData varied = run(true, false, 5), test = run(false, false, 6);
    const Model sensor = build(varied.get(), c.kind, c.parameter, VARNHOLT_FRAME_SENSOR);
    const Model world = build(varied.get(), c.kind, c.parameter, VARNHOLT_FRAME_WORLD);
    ASSERT_TRUE(sensor && world) << varnholt_last_error();
    // Poses outside the domain too.
    std::vector<float> poses = poses_of(*test.get());
    // These six values make one more pose, so n is the test count plus one.
    for (float v : {80.0f, -30.0f, 25.0f, 2.5f, 0.2f, -2.9f}) poses.push_back(v);
    const size_t n = poses.size() / 6;

    // own holds the sensor-frame reference and single the world-frame one; batch is reused for one
    // result after another.
    std::vector<float> own(poses.size()), batch(poses.size()), single(poses.size()), threads(poses.size());
    for (size_t i = 0; i < n; ++i) record_call(sensor.get(), c.kind, c.parameter, &poses[6 * i], &own[6 * i]);
    varnholt_model_evaluate_batch(sensor.get(), n, poses.data(), batch.data(), nullptr);
    EXPECT_TRUE(same_bits(own.data(), batch.data(), static_cast<std::ptrdiff_t>(own.size())));

    std::vector<int> in_single(n), in_batch(n), in_threads(n);
    // The one-pose results and their flags are the reference for all the world-frame comparisons
    // that follow.
    for (size_t i = 0; i < n; ++i) in_single[i] = varnholt_model_evaluate(world.get(), &poses[6 * i], &single[6 * i]);
    varnholt_model_evaluate_batch(world.get(), n, poses.data(), batch.data(), in_batch.data());
    varnholt_model_evaluate_batch_threads(world.get(), n, poses.data(), threads.data(), in_threads.data(), 3);
    EXPECT_TRUE(same_bits(single.data(), batch.data(), static_cast<std::ptrdiff_t>(single.size())));
    EXPECT_TRUE(same_bits(single.data(), threads.data(), static_cast<std::ptrdiff_t>(single.size())));
    EXPECT_EQ(in_single, in_batch);
    EXPECT_EQ(in_single, in_threads);
    // Without this check a model that ignored the world setting and used the sensor frame could
    // still agree with itself in every comparison above.
    EXPECT_FALSE(same_bits(own.data(), single.data(), static_cast<std::ptrdiff_t>(own.size())));
    if (c.kind == VARNHOLT_MODEL_ITP) {
        // The grid model's indexed search against the plain one.
        std::vector<float> plain(poses.size());
        // The plain search works on the bare grid model, so the frame is passed explicitly, and
        // its return value has to match the flag as well as the bits.
        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ(varnholt::itp_evaluate_in(varnholt_model_itp(world.get()), 1000 + c.parameter,
                                                VARNHOLT_FRAME_WORLD, &poses[6 * i], &plain[6 * i]),
                      in_single[i]);
        EXPECT_TRUE(same_bits(single.data(), plain.data(), static_cast<std::ptrdiff_t>(single.size())));
    }

    // The first call, with no buffer, only asks for the size; the second fills a buffer of exactly
    // that size and must report the same number.
    std::vector<unsigned char> bytes(varnholt_model_encode(world.get(), nullptr, 0));
    ASSERT_EQ(varnholt_model_encode(world.get(), bytes.data(), bytes.size()), bytes.size());
    const Model loaded(varnholt_model_decode(bytes.data(), bytes.size()));
    ASSERT_TRUE(loaded) << varnholt_last_error();
    EXPECT_EQ(varnholt_model_orientation_frame(loaded.get()), VARNHOLT_FRAME_WORLD);
    varnholt_model_evaluate_batch(loaded.get(), n, poses.data(), batch.data(), nullptr);
    EXPECT_TRUE(same_bits(single.data(), batch.data(), static_cast<std::ptrdiff_t>(single.size())));
    char text[512];
    varnholt_model_describe(world.get(), text, sizeof text);
    EXPECT_NE(std::string(text).find("world frame"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Kinds, OrientationFrame,
                         testing::Values(KindCase{VARNHOLT_MODEL_ITP, 1}, KindCase{VARNHOLT_MODEL_FIT, 3},
                                         KindCase{VARNHOLT_MODEL_SCT, 1}),
                         [](const testing::TestParamInfo<KindCase> &info) {
                             // The kind's name becomes the suffix of the test name. GoogleTest
                             // needs these suffixes to be unique, so a second case of the same
                             // kind would also need its parameter in the name.
                             return std::string(varnholt_model_kind_name(info.param.kind));
                         });

TEST(OrientationFrameSpec, AnUnknownFrameIsRefused)
{
    OwnedData data = run(true, false, 7);
    // Frame 2 is neither of the two frames, so the build must give an empty handle, and the error
    // text must name the reserved field that carried the value.
    EXPECT_EQ(build(data.get(), VARNHOLT_MODEL_ITP, 1, 2), nullptr);
    EXPECT_NE(std::string(varnholt_last_error()).find("reserved"), std::string::npos);
}

}  // namespace

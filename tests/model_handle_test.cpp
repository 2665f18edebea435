// The model handle over the three kinds: the same bits as each kind's own
// calls, one pose and batches; saved and loaded models (file and memory)
// giving the same bits and the same bytes again; refused builds and damaged
// files with their reasons; the reason kept per thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "model/model_file.h"
#include "owned_data.h"
#include "read_data.h"
#include "same_bits.h"
#include "owned_model.h"
#include "test_support.h"
#include "varnholt.h"
#include "varnholt_version.h"

using testing_support::OwnedData;
using testing_support::same_bits;

namespace {

using Model = testing_support::OwnedHandle;

// The braces zero every field of the spec, so resolution and the reserved fields stay 0 unless a
// test fills in a spec itself. A refused build comes back as a Model that tests false, with the
// reason in varnholt_last_error(), so callers assert on it before they use get().
Model build(const CalibData *data, int kind, int parameter)
{
    VarnholtModelSpec spec{};
    spec.kind = kind;
    spec.parameter = parameter;
    return Model(varnholt_model_build(data, &spec));
}

// Takes two calls: a null buffer of size 0 asks how many bytes are needed, then a buffer of
// exactly that size is filled. The second call must return the same count, or the vector would not
// be the whole file image that the byte comparisons rely on.
std::vector<unsigned char> encode(const VarnholtModel *model)
{
    std::vector<unsigned char> bytes(varnholt_model_encode(model, nullptr, 0));
    EXPECT_EQ(varnholt_model_encode(model, bytes.data(), bytes.size()), bytes.size());
    return bytes;
}

// The inverse of encode(). Damaged bytes give a Model that tests false, so the round-trip tests
// assert on the result first.
Model decode(const std::vector<unsigned char> &bytes)
{
    return Model(varnholt_model_decode(bytes.data(), bytes.size()));
}

std::string describe(const VarnholtModel *model)
{
    // The returned length leaves out the terminating zero. The second call therefore gets size() +
    // 1 as its room, and the terminator falls on the one the string already holds; with size()
    // alone the last character would be cut.
    std::string text(varnholt_model_describe(model, nullptr, 0), '\0');
    varnholt_model_describe(model, text.data(), text.size() + 1);
    return text;
}

// The test set's measured poses, then poses far outside and a moving
// sensor's stream through the volume and beyond it.
std::vector<float> poses_for(const CalibData &test)
{
    // A flat array with six floats a pose, in the order X Y Z AZ EL RL; pose i starts at 6 * i,
    // and callers get the number of poses as size() / 6.
    std::vector<float> poses;
    for (int i = 0; i < test.count; ++i)
        for (float v : {test.Xm[i], test.Ym[i], test.Zm[i], test.AZm[i], test.ELm[i], test.RLm[i]}) poses.push_back(v);
    // Two poses: one far away on X and Y, and one with all six values 0.
    for (float v : {1e4f, -3e3f, 5.0f, 3.1f, -1.5f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}) poses.push_back(v);
    // The fixed seed makes the stream the same on each run of a build, so a failing pose can be
    // found again.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> step(-4.0f, 4.0f), angle(-3.1f, 3.1f);
    float p[3] = {0, 0, 0};
    for (int i = 0; i < 200; ++i) {
        // A random walk: each axis moves by up to 4 from the pose before, so neighbouring poses
        // lie close together while the path as a whole wanders.
        for (float &c : p) c += step(random);
        // The three angles are drawn anew for each pose and do not follow the walk. Halving the
        // second keeps EL within 1.55 radians either way, just short of a quarter turn. A braced
        // list is evaluated from left to right, so the draws always go to AZ, EL and RL in that
        // order.
        for (float v : {p[0], p[1], p[2], angle(random), angle(random) / 2, angle(random)}) poses.push_back(v);
    }
    return poses;
}

// One pose through the kind's own call.
int own_call(int kind, const void *record, const ItpIndex *index, int weights, const float *p, float *r)
{
    // Returns the inside flag of the pose. The grid case reads index and weights and leaves record
    // alone; the other two read record, cast to their own type, and ignore index and weights. A
    // wrong pairing of kind and record would compile, since record is a void pointer.
    switch (kind) {
    case VARNHOLT_MODEL_ITP:
        return itp_evaluate_prepared(index, 1000 + weights, p[0], p[1], p[2], p[3], p[4], p[5], &r[0], &r[1], &r[2],
                                     &r[3], &r[4], &r[5]);
    case VARNHOLT_MODEL_FIT:
        fit_evaluate(static_cast<const FitModel *>(record), p[0], p[1], p[2], p[3], p[4], p[5], &r[0], &r[1], &r[2],
                     &r[3], &r[4], &r[5]);
        // The polynomial call gives no flag of its own, so each pose counts as inside.
        return 1;
    default:
        return sct_evaluate(static_cast<const SctModel *>(record), p[0], p[1], p[2], p[3], p[4], p[5], &r[0], &r[1],
                            &r[2], &r[3], &r[4], &r[5]);
    }
}

// What parameter means depends on the kind: the weights type for ITP, the polynomial order for
// FIT, the weighting for SCT.
struct KindCase {
    int kind;
    int parameter;
    const char *name;
};

// Name and parameter joined make the test's name, such as ITP2 and ITP3, and googletest needs
// those to be distinct within a suite. A new entry must not repeat a pair.
const KindCase kKinds[] = {
    {VARNHOLT_MODEL_ITP, 2, "ITP"},
    {VARNHOLT_MODEL_ITP, 3, "ITP"},
    {VARNHOLT_MODEL_FIT, 3, "FIT"},
    {VARNHOLT_MODEL_SCT, 1, "SCT"},
};

// The call returns how many kinds there are, which may be more than the room given, so the loop is
// bounded by the array's size as well as by n.
bool has_kind(int kind)
{
    int kinds[8];
    const int n = varnholt_model_kinds(kinds, 8);
    for (int i = 0; i < n && i < 8; ++i)
        if (kinds[i] == kind) return true;
    return false;
}

class ModelKinds : public ::testing::TestWithParam<KindCase> {};

// Each pose is evaluated three ways: by the kind's own call, by the handle one pose at a time, and
// by the handle as a batch. The own results then serve again as the measure for the two loaded
// copies of the model.
TEST_P(ModelKinds, EvaluatesAsTheKindsOwnCallsAndSurvivesAFileBitForBit)
{
    const KindCase &c = GetParam();
    if (!has_kind(c.kind)) GTEST_SKIP() << c.name << " is not in this build";
    const auto calibration = testing_support::reference_calibration();
    const auto test = testing_support::reference_test_set();
    Model model = build(&calibration.data, c.kind, c.parameter);
    ASSERT_TRUE(model) << varnholt_last_error();

    // The kind's own record, built afresh, is the oracle.
    ItpModel itp{};
    // Only the record of the case's own kind is filled below. The others stay null or zeroed, and
    // all of them go through the same release calls at the end.
    ItpIndex *index = nullptr;
    FitModel fit{};
    SctModel *sct = nullptr;
    const void *record = nullptr;
    if (c.kind == VARNHOLT_MODEL_ITP) {
        ASSERT_TRUE(itp_initialize(&calibration.data, &itp));
        // The index is prepared from itp, so itp has to stay in place as long as the index is
        // used.
        index = itp_prepare(&itp);
        record = &itp;
    } else if (c.kind == VARNHOLT_MODEL_FIT) {
        ASSERT_TRUE(fit_initialize(&calibration.data, c.parameter, &fit));
        record = &fit;
    } else {
        sct = sct_initialize(&calibration.data);
        record = sct;
    }

    const std::vector<float> poses = poses_for(test.data);
    const std::size_t n = poses.size() / 6;
    std::vector<float> expected(poses.size()), single(poses.size()), batch(poses.size());
    std::vector<int> expected_flags(n), single_flags(n), batch_flags(n);
    std::size_t expected_inside = 0;
    for (std::size_t i = 0; i < n; ++i) {
        expected_flags[i] = own_call(c.kind, record, index, c.parameter, &poses[6 * i], &expected[6 * i]);
        // Flags of 1 and 0 add up to the number of poses inside, which is the count the batch call
        // must return.
        expected_inside += static_cast<std::size_t>(expected_flags[i]);
        single_flags[i] = varnholt_model_evaluate(model.get(), &poses[6 * i], &single[6 * i]);
    }
    // Bits are compared, not values: a result of -0 in place of 0 fails here, though == would
    // accept it.
    EXPECT_TRUE(same_bits(expected.data(), single.data(), static_cast<std::ptrdiff_t>(expected.size())));
    EXPECT_EQ(expected_flags, single_flags);
    EXPECT_EQ(varnholt_model_evaluate_batch(model.get(), n, poses.data(), batch.data(), batch_flags.data()),
              expected_inside);
    EXPECT_TRUE(same_bits(expected.data(), batch.data(), static_cast<std::ptrdiff_t>(expected.size())));
    EXPECT_EQ(expected_flags, batch_flags);
    // FIT has no domain; the others see poses on both sides of theirs.
    EXPECT_GT(expected_inside, 0u);
    // own_call() gives 1 for each FIT pose, so there expected_inside equals n and the strict bound
    // cannot hold.
    if (c.kind != VARNHOLT_MODEL_FIT) {
        EXPECT_LT(expected_inside, n);
    }

    // Saved and loaded, in memory and through a file: the same bits, and the
    // same bytes when saved again.
    const std::vector<unsigned char> bytes = encode(model.get());
    // The parameter in the name keeps the two grid cases apart, as ITP2.vmodel and ITP3.vmodel, so
    // that neither overwrites the other's file when tests run side by side.
    const std::string path = testing_support::temp_path(std::string(c.name) + std::to_string(c.parameter) + ".vmodel");
    ASSERT_EQ(varnholt_model_save(model.get(), path.c_str()), 1) << varnholt_last_error();
    Model from_memory = decode(bytes);
    Model from_file(varnholt_model_load(path.c_str()));
    for (const Model *loaded : {&from_memory, &from_file}) {
        ASSERT_TRUE(*loaded) << varnholt_last_error();
        // Equal bytes after a second encoding mean that loading lost nothing the format stores,
        // which equal results on these poses alone would not show.
        EXPECT_EQ(encode(loaded->get()), bytes);
        std::vector<float> again(poses.size());
        std::vector<int> flags(n);
        varnholt_model_evaluate_batch(loaded->get(), n, poses.data(), again.data(), flags.data());
        EXPECT_TRUE(same_bits(expected.data(), again.data(), static_cast<std::ptrdiff_t>(expected.size())));
        EXPECT_EQ(flags, expected_flags);
        // The two structs are compared whole, so both start from the same zeroed state.
        VarnholtModelInfo a{}, b{};
        ASSERT_TRUE(varnholt_model_info(model.get(), &a));
        ASSERT_TRUE(varnholt_model_info(loaded->get(), &b));
        EXPECT_TRUE(same_bits(a, b));
    }
    // Loading does not tell whether the file is the same image as the one in memory; here its
    // length must at least agree with encode().
    EXPECT_EQ(testing_support::read_text(path).size(), bytes.size());

    // The index goes before the grid model it was prepared from.
    itp_release(index);
    deleteitpmodel(&itp);
    deletefitmodel(&fit);
    sct_release(sct);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ModelKinds, ::testing::ValuesIn(kKinds),
                         [](const auto &info) { return std::string(info.param.name) + std::to_string(info.param.parameter); });

TEST(ModelHandle, InfoAndDescriptionSayWhatIsCorrected)
{
    const auto calibration = testing_support::reference_calibration();
    Model itp = build(&calibration.data, VARNHOLT_MODEL_ITP, 2);
    ASSERT_TRUE(itp);
    VarnholtModelInfo info{};
    ASSERT_EQ(varnholt_model_info(itp.get(), &info), 1);
    EXPECT_EQ(info.kind, VARNHOLT_MODEL_ITP);
    EXPECT_EQ(info.parameter, 2);
    EXPECT_EQ(info.points, calibration.data.count);
    EXPECT_GT(info.elements, 0);
    // 63 is 1 + 2 + 4 + 8 + 16 + 32: six bits, one for each of X Y Z AZ EL RL, which the
    // description below lists as corrected.
    EXPECT_EQ(info.corrected, 63);

    char text[512];
    // The returned length equals strlen only if nothing was cut, so the next check also shows that
    // 512 bytes were enough for the searches after it.
    const std::size_t length = varnholt_model_describe(itp.get(), text, sizeof text);
    EXPECT_EQ(length, std::strlen(text));
    EXPECT_NE(std::string(text).find("ITP grid interpolation, weights 2 (quadratic)"), std::string::npos) << text;
    EXPECT_NE(std::string(text).find("corrects X Y Z AZ EL RL"), std::string::npos) << text;
    // Cut as snprintf cuts, the full length still returned.
    char small[8];
    EXPECT_EQ(varnholt_model_describe(itp.get(), small, sizeof small), length);
    // Eight bytes hold seven characters and the terminator.
    EXPECT_STREQ(small, "ITP gri");

    // A set whose angles carry no correction: the orientation is named as
    // left uncorrected.
    OwnedData flat;
    // Counts through a 3 x 3 x 3 grid with steps of 10, X fastest. Point 14, for instance, has 14
    // % 3 = 2, 14 / 3 % 3 = 1 and 14 / 9 = 1, and so lies at (20, 10, 10).
    for (int i = 0; i < 27; ++i) flat.add_point(10.0f * (i % 3), 10.0f * (i / 3 % 3), 10.0f * (i / 9));
    // Only the measured X is moved away from the true one, which leaves X as the single coordinate
    // with something to correct.
    for (int i = 0; i < flat.size(); ++i) flat.Xm[i] += 0.5f;
    Model positions = build(flat.get(), VARNHOLT_MODEL_ITP, 1);
    ASSERT_TRUE(positions) << varnholt_last_error();
    ASSERT_TRUE(varnholt_model_info(positions.get(), &info));
    EXPECT_EQ(info.corrected, VARNHOLT_X);
    varnholt_model_describe(positions.get(), text, sizeof text);
    EXPECT_NE(std::string(text).find("corrects X, leaves Y Z AZ EL RL uncorrected"), std::string::npos) << text;
    Model fit = build(flat.get(), VARNHOLT_MODEL_FIT, 1);
    ASSERT_TRUE(fit);
    ASSERT_TRUE(varnholt_model_info(fit.get(), &info));
    EXPECT_EQ(info.corrected, VARNHOLT_X);
    // A first-order polynomial in three variables has four terms: the constant, X, Y and Z.
    EXPECT_EQ(info.elements, 4);
}

TEST(ModelHandle, RefusedBuildsGiveTheirReason)
{
    const auto calibration = testing_support::reference_calibration();
    // A grid cell has eight corners, so three points in a row can form none. They serve further
    // down for a model that builds without a cell.
    OwnedData three;
    for (int i = 0; i < 3; ++i) three.add_point(static_cast<float>(i), 0.0f, 0.0f);
    // The reason is a part of the expected message, not the whole, so wording around it may change
    // without breaking the test.
    struct Case {
        const CalibData *data;
        int kind, parameter, reserved;
        const char *reason;
    };
    // The parameters lie just outside their ranges: 0 and 4 for weights of 1 to 3, -1 and 31 for
    // orders of 0 to 30. An off-by-one in either bound lets one of them through.
    const Case cases[] = {
        {nullptr, VARNHOLT_MODEL_ITP, 1, 0, "no data set"},
        {&calibration.data, 77, 1, 0, "unknown model kind 77"},
        {&calibration.data, VARNHOLT_MODEL_ITP, 0, 0, "weights type of a grid model is 1"},
        {&calibration.data, VARNHOLT_MODEL_ITP, 4, 0, "not 4"},
        {&calibration.data, VARNHOLT_MODEL_FIT, -1, 0, "order of a polynomial model is 0 to 30, not -1"},
        {&calibration.data, VARNHOLT_MODEL_FIT, 31, 0, "not 31"},
        {&calibration.data, VARNHOLT_MODEL_SCT, 2, 0, "weighting of a scattered-data model is 1"},
        {&calibration.data, VARNHOLT_MODEL_FIT, 2, 5, "reserved field"},
    };
    for (const Case &c : cases) {
        VarnholtModelSpec spec{};
        spec.kind = c.kind;
        spec.parameter = c.parameter;
        // Only the last case puts something other than 0 here. Its kind and order are valid, so
        // the reserved field is the one thing left to refuse.
        spec.reserved[3] = c.reserved;
        EXPECT_EQ(varnholt_model_build(c.data, &spec), nullptr) << c.reason;
        EXPECT_NE(std::string(varnholt_last_error()).find(c.reason), std::string::npos)
            << varnholt_last_error() << " / " << c.reason;
    }
    EXPECT_EQ(varnholt_model_build(&calibration.data, nullptr), nullptr);
    VarnholtModelSpec spec{};
    spec.kind = VARNHOLT_MODEL_ITP;
    spec.parameter = 1;
    // Kind and weights are valid here, so the refusal can only come from the resolution.
    spec.resolution = 2.0;
    EXPECT_EQ(varnholt_model_build(&calibration.data, &spec), nullptr);
    EXPECT_STREQ(varnholt_last_error(), "the resolution is for a scattered-data model only");
    // The same spec with another kind: a resolution is now allowed as such, and the refusal has to
    // come from its value.
    spec.kind = VARNHOLT_MODEL_SCT;
    spec.resolution = std::numeric_limits<double>::infinity();
    EXPECT_EQ(varnholt_model_build(&calibration.data, &spec), nullptr);
    EXPECT_STREQ(varnholt_last_error(), "the resolution is not a finite number");

    // A grid model without a cell is built, and says that it corrects nothing.
    Model empty = build(three.get(), VARNHOLT_MODEL_ITP, 1);
    ASSERT_TRUE(empty);
    VarnholtModelInfo info{};
    ASSERT_TRUE(varnholt_model_info(empty.get(), &info));
    EXPECT_EQ(info.elements, 0);
    EXPECT_EQ(info.corrected, 0);
    char text[256];
    varnholt_model_describe(empty.get(), text, sizeof text);
    EXPECT_NE(std::string(text).find("3 calibration points, 0 cells; corrects nothing"), std::string::npos) << text;

    // Its kind's checks, through the handle, say why.
    VarnholtFindings *findings = varnholt_findings_new();
    ASSERT_EQ(varnholt_model_check(empty.get(), three.get(), findings), 1);
    // An assertion that stops the test, because the first finding is read next and must exist.
    ASSERT_GE(varnholt_findings_count(findings), 1u);
    VarnholtFinding finding{};
    varnholt_findings_get(findings, 0, &finding);
    EXPECT_EQ(finding.code, VARNHOLT_CHECK_NO_CELL);
    // A check that runs returns 1 even when it has findings; 0 means that it could not run, and
    // then the reason is set.
    EXPECT_EQ(varnholt_model_check(empty.get(), nullptr, findings), 0);
    EXPECT_STREQ(varnholt_last_error(), "no data set (NULL)");
    varnholt_findings_release(findings);
}

TEST(ModelHandle, KindsAndVersionAreKnownAtRunTime)
{
    EXPECT_STREQ(varnholt_version(), VARNHOLT_VERSION_STRING);
    // With no array and no room the call only counts, which gives the size for the second call.
    // The count is found at run time and must agree with the VARNHOLT_HAS_SCT this test was
    // compiled with.
    const int n = varnholt_model_kinds(nullptr, 0);
    std::vector<int> kinds(static_cast<std::size_t>(n));
    EXPECT_EQ(varnholt_model_kinds(kinds.data(), n), n);
    EXPECT_GE(n, 2);
    EXPECT_EQ(kinds[0], VARNHOLT_MODEL_FIT);
    EXPECT_EQ(kinds[1], VARNHOLT_MODEL_ITP);
#if defined(VARNHOLT_HAS_SCT)
    EXPECT_EQ(n, 3);
#else
    EXPECT_EQ(n, 2);
#endif
    // Names and codes are expected for all three kinds, also in a build where SCT cannot be built
    // as a model.
    for (int kind : {VARNHOLT_MODEL_FIT, VARNHOLT_MODEL_ITP, VARNHOLT_MODEL_SCT}) {
        const char *name = varnholt_model_kind_name(kind);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(varnholt_model_kind_code(name), kind);
        std::string lower = name;
        // This shift is right for capital letters only: 'F' is 70, and 70 - 65 + 97 = 102 is 'f'.
        // A kind name with a digit or a space would need another conversion.
        for (char &ch : lower) ch = static_cast<char>(ch - 'A' + 'a');
        EXPECT_EQ(varnholt_model_kind_code(lower.c_str()), kind);
    }
    EXPECT_EQ(varnholt_model_kind_name(1014), nullptr);
    // Both a shortened and a lengthened name must fail, so whole words are compared and not
    // prefixes. 0 stands for no kind.
    for (const char *word : {"", "IT", "ITPX", "grid"}) EXPECT_EQ(varnholt_model_kind_code(word), 0) << word;
    EXPECT_EQ(varnholt_model_kind_code(nullptr), 0);
}

TEST(ModelHandle, TheReasonIsKeptPerThread)
{
    // A failure on this thread first, so that there is a reason which the other thread could
    // wrongly see or replace.
    EXPECT_EQ(varnholt_model_load("/nonexistent/a.vmodel"), nullptr);
    const std::string mine = varnholt_last_error();
    EXPECT_NE(mine.find("/nonexistent/a.vmodel: cannot open"), std::string::npos) << mine;
    std::string other;
    // The new thread reads its reason before it fails itself, and must find it empty. join() comes
    // before other is read, so the two threads do not touch the string at the same time.
    std::thread([&] {
        other = varnholt_last_error();
        VarnholtModelSpec spec{};
        spec.kind = 5;
        varnholt_model_build(nullptr, &spec);
    }).join();
    EXPECT_EQ(other, "");
    EXPECT_EQ(varnholt_last_error(), mine);
}

// ---- damaged files ------------------------------------------------------

// The header's CRC made right again after a change of it.
void reseal_header(std::vector<unsigned char> &bytes)
{
    // The checksum covers the header's first 28 bytes and is stored in the next four, lowest byte
    // first: 0x11223344 is written as 44 33 22 11. Without this step a changed field would come
    // with a wrong checksum, and the loader might never get to judge the field itself.
    const std::uint32_t crc = varnholt::crc32(bytes.data(), 28);
    for (int k = 0; k < 4; ++k) bytes[28 + k] = static_cast<unsigned char>(crc >> (8 * k));
}

// Offsets where sections begin, and the file's end.
std::vector<std::size_t> section_boundaries(const std::vector<unsigned char> &bytes)
{
    // The cut at 8 falls where the byte order mark begins, the four bytes that the swapped case of
    // the damage test overwrites.
    std::vector<std::size_t> at = {0, 8, varnholt::kModelHeaderSize};
    std::size_t p = varnholt::kModelHeaderSize;
    // A section has 4 bytes, then 8 bytes of payload length, the payload and 4 closing bytes. The
    // length can be read only if 12 bytes are left.
    while (p + 12 <= bytes.size()) {
        std::uint64_t length = 0;
        // The length is stored lowest byte first, so it is put together from the highest byte
        // down: 2C 01 followed by zeros gives 300.
        for (int k = 7; k >= 0; --k) length = length << 8 | bytes[p + 4 + k];
        at.push_back(p + 4);
        at.push_back(p + 12);
        // The 16 is the 4 + 8 + 4 bytes around the payload. With a length of 100, a section at p
        // gives cuts at p + 4, p + 12, p + 112 and p + 116, the last being the start of the next
        // section.
        p += 16 + static_cast<std::size_t>(length);
        at.push_back(p - 4);
        at.push_back(p);
    }
    return at;
}

class DamagedFiles : public ::testing::TestWithParam<KindCase> {};

TEST_P(DamagedFiles, AreRefusedWithTheReason)
{
    const KindCase &c = GetParam();
    if (!has_kind(c.kind)) GTEST_SKIP();
    const auto calibration = testing_support::reference_calibration();
    Model model = build(&calibration.data, c.kind, c.parameter);
    ASSERT_TRUE(model);
    const std::vector<unsigned char> bytes = encode(model.get());

    const std::vector<std::size_t> boundaries = section_boundaries(bytes);
    // If the walk ends exactly at the end of the file, it has read the section lengths rightly and
    // the cuts below do fall on boundaries.
    EXPECT_EQ(boundaries.back(), bytes.size());
    for (std::size_t cut : boundaries) {
        if (cut == bytes.size()) continue;
        const std::vector<unsigned char> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(varnholt_model_decode(part.data(), part.size()), nullptr) << cut;
        const std::string reason = varnholt_last_error();
        // Two reasons are accepted, because a very short piece may not even be recognised as a
        // model file.
        EXPECT_TRUE(reason.find("truncated") != std::string::npos || reason.find("not a model file") != std::string::npos)
            << cut << ": " << reason;
    }
    // Every length, every byte with one bit flipped, one byte more: refused.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_EQ(varnholt_model_decode(bytes.data(), cut), nullptr) << cut;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        std::vector<unsigned char> flipped = bytes;
        // The bit moves on with the byte, bit 0 in byte 0, bit 1 in byte 9, so all eight positions
        // get their turn without eight passes over the file. Each round copies and decodes the
        // whole file, so the time grows with the square of its size.
        flipped[at] ^= static_cast<unsigned char>(1u << (at % 8));
        EXPECT_EQ(varnholt_model_decode(flipped.data(), flipped.size()), nullptr) << at;
        EXPECT_NE(std::string(varnholt_last_error()), "");
    }
    std::vector<unsigned char> longer = bytes;
    longer.push_back(0);
    EXPECT_EQ(varnholt_model_decode(longer.data(), longer.size()), nullptr);
    EXPECT_NE(std::string(varnholt_last_error()).find("1 bytes after the last section"), std::string::npos);

    std::vector<unsigned char> version = bytes;
    // Byte 12 holds the low byte of the format version. The header is sealed again so that the
    // version is what gets refused.
    version[12] = 2;
    reseal_header(version);
    EXPECT_EQ(varnholt_model_decode(version.data(), version.size()), nullptr);
    EXPECT_NE(std::string(varnholt_last_error()).find("format version 2; this library reads version 1"),
              std::string::npos)
        << varnholt_last_error();

    std::vector<unsigned char> swapped = bytes;
    // Bytes 8 to 11 become 0A 0B 0C 0D. The checksum is left as it was on purpose of the case: the
    // loader must recognise the byte order before it relies on any number in the header, the
    // checksum included.
    for (std::size_t k = 0; k < 4; ++k) swapped.at(8 + k) = static_cast<unsigned char>(0x0A + k);
    EXPECT_EQ(varnholt_model_decode(swapped.data(), swapped.size()), nullptr);
    EXPECT_NE(std::string(varnholt_last_error()).find("other byte order"), std::string::npos);

    std::vector<unsigned char> kind = bytes;
    // Byte 16 holds the low byte of the kind, and 0x7F is the code of none.
    kind[16] = 0x7F;
    reseal_header(kind);
    EXPECT_EQ(varnholt_model_decode(kind.data(), kind.size()), nullptr);
    EXPECT_NE(std::string(varnholt_last_error()).find("unknown kind"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedFiles, ::testing::ValuesIn(kKinds),
                         [](const auto &info) { return std::string(info.param.name) + std::to_string(info.param.parameter); });

TEST(ModelFile, ChecksumIsTheCommonCrc32)
{
    const char *text = "123456789";
    // 0xCBF43926 is the well-known check value of CRC-32 for these nine digits; the length of 9
    // leaves out the terminating zero.
    EXPECT_EQ(varnholt::crc32(reinterpret_cast<const unsigned char *>(text), 9), 0xCBF43926u);
    std::vector<unsigned char> long_text(1000);
    for (std::size_t i = 0; i < long_text.size(); ++i) long_text[i] = static_cast<unsigned char>(i * 7 + 3);
    // Taken in pieces of every length, the same sum as in one.
    const std::uint32_t whole = varnholt::crc32(long_text.data(), long_text.size());
    // The sum of the first piece is handed on as the third argument for the rest. Splits of 7, 8
    // and 9 lie around a multiple of eight, and 1 and 999 leave a piece of a single byte.
    for (std::size_t split : {1u, 7u, 8u, 9u, 500u, 999u})
        EXPECT_EQ(varnholt::crc32(long_text.data() + split, long_text.size() - split,
                                  varnholt::crc32(long_text.data(), split)),
                  whole);
}

}  // namespace

namespace {

// A scattered-data model file (found by the model fuzz target, checksums
// right) whose point lies near 1e38: the loader's repeat check once took its
// bucket number beyond the integer range. Now it is read through, and the
// file refused for the bytes after its last section.
TEST(ModelFileBadData, FarPointIsReadWithoutOverflow)
{
    EXPECT_EQ(varnholt_model_load(testing_support::data_path("bad/model-sct-far-point.vmodel").c_str()), nullptr);
    EXPECT_NE(std::string(varnholt_last_error()).find("damaged model file: 2 bytes after the last section"),
              std::string::npos)
        << varnholt_last_error();
}

}  // namespace

namespace {

// A grid model file without its index section (as the first model files
// were written) loads to the same bits: the index is made on loading.
TEST(ModelFile, GridModelWithoutItsIndexLoadsTheSame)
{
    const auto calibration = testing_support::reference_calibration();
    Model model = build(&calibration.data, VARNHOLT_MODEL_ITP, 1);
    ASSERT_TRUE(model);
    std::vector<unsigned char> bytes = encode(model.get());
    // The header, the points and the cells: up to where the third section starts.
    std::size_t end = varnholt::kModelHeaderSize;
    // Steps over two sections by their lengths, with the same layout that section_boundaries()
    // walks.
    for (int s = 0; s < 2; ++s) {
        std::uint64_t length = 0;
        for (int k = 7; k >= 0; --k) length = length << 8 | bytes[end + 4 + k];
        end += 16 + static_cast<std::size_t>(length);
    }
    // There must be a third section to cut off, or the test would load the complete file and show
    // nothing.
    ASSERT_LT(end, bytes.size());
    bytes.resize(end);
    // The header's count of sections has to match the two that are left, and as it lies within the
    // first 28 bytes the header is sealed again afterwards.
    bytes[24] = 2;
    reseal_header(bytes);
    Model loaded = decode(bytes);
    ASSERT_TRUE(loaded) << varnholt_last_error();
    // Encoding the loaded model writes the index section again, so the index made on loading must
    // equal the saved one byte for byte.
    EXPECT_EQ(encode(loaded.get()), encode(model.get()));
    const auto test = testing_support::reference_test_set();
    const std::vector<float> poses = poses_for(test.data);
    std::vector<float> a(poses.size()), b(poses.size());
    varnholt_model_evaluate_batch(model.get(), poses.size() / 6, poses.data(), a.data(), nullptr);
    varnholt_model_evaluate_batch(loaded.get(), poses.size() / 6, poses.data(), b.data(), nullptr);
    EXPECT_TRUE(same_bits(a.data(), b.data(), static_cast<std::ptrdiff_t>(a.size())));
}

}  // namespace

namespace {

// The model description's resolution builds what sct_initialize_resolution builds, and a
// thinned model's file keeps its thinning.
TEST(ModelHandle, ScatteredResolutionIsTheThinnings)
{
    const auto calibration = testing_support::reference_calibration();
    const auto test = testing_support::reference_test_set();
    const std::vector<float> poses = poses_for(test.data);
    const std::size_t n = poses.size() / 6;
    struct Case {
        double spec, library;
    };
    // The two interfaces number the special settings differently: 0 in the spec is -1 for the
    // library call, and -1 in the spec is 0 there. A positive side such as 25 means the same in
    // both.
    for (const Case &c : {Case{0.0, -1.0}, Case{-1.0, 0.0}, Case{25.0, 25.0}}) {
        VarnholtModelSpec spec{};
        spec.kind = VARNHOLT_MODEL_SCT;
        spec.parameter = 1;
        spec.resolution = c.spec;
        Model model(varnholt_model_build(&calibration.data, &spec));
        ASSERT_TRUE(model) << varnholt_last_error();
        SctModel *own = sct_initialize_resolution(&calibration.data, c.library);
        ASSERT_NE(own, nullptr);
        std::vector<float> a(poses.size()), b(poses.size()), d(poses.size());
        varnholt_model_evaluate_batch(model.get(), n, poses.data(), a.data(), nullptr);
        sct_evaluate_batch(own, n, poses.data(), b.data(), nullptr);
        EXPECT_TRUE(same_bits(a.data(), b.data(), static_cast<std::ptrdiff_t>(a.size()))) << c.spec;
        Model loaded = decode(encode(model.get()));
        ASSERT_TRUE(loaded) << varnholt_last_error();
        varnholt_model_evaluate_batch(loaded.get(), n, poses.data(), d.data(), nullptr);
        EXPECT_TRUE(same_bits(a.data(), d.data(), static_cast<std::ptrdiff_t>(a.size()))) << c.spec;
        double h[2];
        int merged[2];
        sct_describe_thinning(own, &h[0], &merged[0]);
        // Slot 0 is for the model built directly, slot 1 for the one loaded. The record got from
        // the handle still belongs to loaded; only own is released here.
        sct_describe_thinning(varnholt_model_sct(loaded.get()), &h[1], &merged[1]);
        EXPECT_EQ(h[0], h[1]);
        EXPECT_EQ(merged[0], merged[1]);
        // At 25 some points must merge, otherwise the comparisons would pass without any thinning
        // having taken place.
        if (c.spec == 25.0) {
            EXPECT_GT(merged[0], 0);
        }
        // The description names the thinning when it merged points, also
        // once the model has been through its file.
        const std::string described = describe(model.get());
        EXPECT_EQ(describe(loaded.get()), described);
        const std::string note = " calibration points (" + std::to_string(merged[0]) +
                                 " more merged by the thinning into cubes of side 25), ";
        // Compares two truths, so the note must be there at 25 and must be absent in the other two
        // cases.
        EXPECT_EQ(described.find(note) != std::string::npos, c.spec == 25.0) << described;
        EXPECT_EQ(described.find("merged") == std::string::npos, merged[0] == 0) << described;
        sct_release(own);
    }
}

}  // namespace

TEST(ModelHandle, GridWeightsGivenPerCallAreThoseOfTheModelBuiltWithThem)
{
    const auto calibration = testing_support::reference_calibration();
    const auto test = testing_support::reference_test_set();
    std::vector<float> poses = poses_for(test.data);
    // Enough poses for blocks on several threads.
    const std::vector<float> first = poses;
    // Appends whole copies of the first poses until there are at least 10000. Copy number c has
    // 0.25 * c added to all six values, angles too, so the copies differ from one another. The
    // source is first and not poses itself, and n is taken before resize() because it marks where
    // the new copy starts.
    while (poses.size() < 6 * 10000) {
        const std::size_t n = poses.size();
        poses.resize(n + first.size());
        for (std::size_t k = 0; k < first.size(); ++k) poses[n + k] = first[k] + 0.25f * float(n / first.size());
    }
    const std::size_t n = poses.size() / 6;
    for (int frame : {VARNHOLT_FRAME_SENSOR, VARNHOLT_FRAME_WORLD}) {
        VarnholtModelSpec spec{};
        spec.kind = VARNHOLT_MODEL_ITP;
        spec.parameter = 2;
        spec.reserved[VARNHOLT_SPEC_ORIENTATION_FRAME] = frame;
        const Model own(varnholt_model_build(&calibration.data, &spec));
        ASSERT_TRUE(own) << varnholt_last_error();
        for (int weights : {1, 2, 3}) {
            // Changing the spec does not touch own, which was built with weights 2. For 1 and 3
            // the results can therefore match only if the weights given with the call replace the
            // model's.
            spec.parameter = weights;
            const Model built(varnholt_model_build(&calibration.data, &spec));
            ASSERT_TRUE(built) << varnholt_last_error();
            std::vector<float> expected(poses.size()), got(poses.size());
            std::vector<int> expected_inside(n), got_inside(n);
            const std::size_t count = varnholt_model_evaluate_batch(built.get(), n, poses.data(), expected.data(),
                                                                    expected_inside.data());
            // The thread count may change how the work is divided, but not one bit, flag or count
            // of the result.
            for (int threads : {1, 4}) {
                SCOPED_TRACE("frame " + std::to_string(frame) + ", weights " + std::to_string(weights) +
                             ", threads " + std::to_string(threads));
                EXPECT_EQ(varnholt_model_evaluate_batch_weights(own.get(), weights, n, poses.data(), got.data(),
                                                                got_inside.data(), threads),
                          count);
                EXPECT_TRUE(same_bits(got.data(), expected.data(), std::ptrdiff_t(got.size())));
                EXPECT_EQ(got_inside, expected_inside);
            }
        }
        // Another code blends nothing: the measured positions come back.
        std::vector<float> got(6 * 5);
        varnholt_model_evaluate_batch_weights(own.get(), 0, 5, poses.data(), got.data(), nullptr, 1);
        // Only the first three floats of each pose are compared, the position; nothing is expected
        // here of the angles.
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(same_bits(&got[6 * i], &poses[6 * i], 3)) << i;
    }
    // Another kind evaluates with its own parameter.
    const Model fit = build(&calibration.data, VARNHOLT_MODEL_FIT, 3);
    std::vector<float> expected(6 * 50), got(6 * 50);
    varnholt_model_evaluate_batch(fit.get(), 50, poses.data(), expected.data(), nullptr);
    // Weights 1 are given to a polynomial of order 3 and must have no effect. The 300 floats are
    // 50 poses of six.
    varnholt_model_evaluate_batch_weights(fit.get(), 1, 50, poses.data(), got.data(), nullptr, 1);
    EXPECT_TRUE(same_bits(got.data(), expected.data(), 300));
}

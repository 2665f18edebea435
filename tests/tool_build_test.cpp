// varnholt build and export, and the model files that correct takes in place
// of a calibration file: the same corrections to the byte, a model file that
// does not match the command refused, the JSON export's contents.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "test_support.h"
#include "tool_run.h"

namespace {

using testing_support::data_path;
using testing_support::temp_path;

struct KindCase {
    const char *name;
    std::vector<std::string> model;    // the correct command's kind and option
    std::vector<std::string> options;  // build's --model and option
};

const KindCase kKinds[] = {
    {"itp", {"itp", "--weights", "2"}, {"--model", "itp", "--weights", "2"}},
    {"fit", {"fit", "--order", "3"}, {"--model", "fit", "--order", "3"}},
    {"sct", {"sct"}, {"--model", "sct"}},
};

std::string built(const KindCase &c)
{
    const std::string path = temp_path(std::string("reference-") + c.name + ".vmodel");
    std::vector<std::string> args{"build", data_path("reference/grid-deg.calib"), "--units", "degrees", "--output", path};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const tool_run::Result r = tool_run::varnholt(args, std::string("build-") + c.name);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(tool_run::has(r.err, path + ": ")) << r.err;
    return path;
}

std::vector<std::string> correct_args(const KindCase &c, const std::string &source)
{
    std::vector<std::string> args{"correct"};
    args.insert(args.end(), c.model.begin(), c.model.end());
    args.insert(args.end(), {source, "--units", "degrees", "--pose-units", "radians", "--input",
                             data_path("reference/poses-rad.txt")});
    if (std::string(c.name) != "fit") args.push_back("--inside");
    return args;
}

TEST(ToolBuild, ModelFileCorrectsAsTheCalibrationFile)
{
    for (const KindCase &c : kKinds) {
        SCOPED_TRACE(c.name);
        const std::string model = built(c);
        const tool_run::Result raw = tool_run::varnholt(correct_args(c, data_path("reference/grid-deg.calib")),
                                                        std::string("raw-") + c.name);
        const tool_run::Result saved = tool_run::varnholt(correct_args(c, model), std::string("saved-") + c.name);
        ASSERT_EQ(raw.status, 0) << raw.err;
        ASSERT_EQ(saved.status, 0) << saved.err;
        EXPECT_FALSE(raw.out.empty());
        EXPECT_EQ(raw.out, saved.out);
    }
}

TEST(ToolBuild, RefusesWhatDoesNotMatch)
{
    const std::string itp = built(kKinds[0]);
    const std::string fit = built(kKinds[1]);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::string poses = data_path("reference/poses-rad.txt");
    const Case cases[] = {
        {{"correct", "itp", itp, "--weights", "3", "--units", "radians", "--input", poses}, 1, itp + ": the model file holds ITP 2, not ITP 3"},
        {{"correct", "sct", itp, "--units", "radians", "--input", poses}, 1, itp + ": the model file holds ITP 2, not SCT 1"},
        {{"correct", "fit", fit, "--order", "3", "--inside", "--units", "radians", "--input", poses}, 2, "--inside of a polynomial model needs the calibration file"},
        {{"build", data_path("reference/grid-deg.calib"), "--model", "itp", "--units", "degrees", "--output",
          temp_path("x.vmodel")},
         2,
         "--model itp needs --weights"},
        {{"build", data_path("reference/grid-deg.calib"), "--model", "sct", "--order", "2", "--units", "degrees",
          "--output", temp_path("x.vmodel")},
         2,
         "--model sct takes neither"},
        {{"export", data_path("reference/grid-deg.calib")}, 1, "not a model file"},
        {{"build", data_path("reference/grid-deg.calib"), "--model", "itp", "--weights", "2", "--resolution", "1",
          "--units", "degrees", "--output", temp_path("x.vmodel")},
         2,
         "--resolution is for --model sct"},
        {{"correct", "sct", built(kKinds[2]), "--resolution", "2", "--units", "radians", "--input", poses}, 2, "--resolution is a build's"},
    };
    for (const Case &c : cases) {
        const tool_run::Result r = tool_run::varnholt(c.args, "refused");
        EXPECT_EQ(r.status, c.status) << c.message << "\n"
                                      << r.err;
        EXPECT_TRUE(tool_run::has(r.err, c.message)) << r.err;
    }
}

TEST(ToolExport, JsonHoldsTheModel)
{
    const nlohmann::json fit = nlohmann::json::parse(tool_run::varnholt({"export", built(kKinds[1])}, "export-fit").out);
    EXPECT_EQ(fit["kind"], "FIT");
    EXPECT_EQ(fit["order"], 3);
    ASSERT_EQ(fit["terms"].size(), 20u);
    EXPECT_EQ(fit["terms"][1]["exponents"], nlohmann::json::array({0, 0, 1}));
    EXPECT_TRUE(fit["terms"][0]["AZ"].is_number());

    const nlohmann::json itp =
        nlohmann::json::parse(tool_run::varnholt({"export", built(kKinds[0]), "--format", "json"}, "export-itp").out);
    EXPECT_EQ(itp["kind"], "ITP");
    ASSERT_FALSE(itp["cells"].empty());
    const nlohmann::json &corner = itp["cells"][0]["corners"][7];
    EXPECT_EQ(corner["measured"].size(), 3u);
    EXPECT_EQ(corner["correction"].size(), 4u);
    EXPECT_EQ(itp["corner_steps"][7], nlohmann::json::array({1, 1, 0}));

    const nlohmann::json sct = nlohmann::json::parse(tool_run::varnholt({"export", built(kKinds[2])}, "export-sct").out);
    ASSERT_FALSE(sct["tetrahedra"].empty());
    const std::size_t points = sct["points"].size();
    for (const auto &t : sct["tetrahedra"])
        for (const auto &p : t) EXPECT_LT(p.get<std::size_t>(), points);
    EXPECT_FALSE(sct["hull_faces"].empty());
}

}  // namespace

namespace {

// The row of a configuration in compare's text table.
std::string row_of(const std::string &table, const std::string &name)
{
    const std::size_t at = table.find("\n" + name + " ");
    if (at == std::string::npos) return "";
    const std::size_t end = table.find('\n', at + 1);
    // The figures only: the remarks after them need the calibration data.
    const std::string row = table.substr(at + 1, end - at - 1);
    const std::size_t remarks = row.find("   ", 28 + 6 * 10);
    return row.substr(0, remarks);
}

// compare on a model file measures the model as the full compare measures
// the configuration it was built as.
TEST(ToolBuild, CompareMeasuresAModelFileAsItsConfiguration)
{
    const std::string test = data_path("reference/grid-deg.test");
    const tool_run::Result all =
        tool_run::varnholt({"compare", data_path("reference/grid-deg.calib"), test, "--units", "degrees"}, "compare-all");
    ASSERT_EQ(all.status, 0) << all.err;
    const struct {
        const KindCase &kind;
        const char *row;
    } cases[] = {{kKinds[0], "ITP weights 2 (quadratic)"}, {kKinds[1], "FIT order 3"}, {kKinds[2], "SCT"}};
    for (const auto &c : cases) {
        const tool_run::Result one = tool_run::varnholt({"compare", built(c.kind), test, "--units", "degrees"},
                                                        std::string("compare-") + c.kind.name);
        ASSERT_EQ(one.status, 0) << one.err;
        EXPECT_FALSE(row_of(all.out, c.row).empty()) << all.out;
        EXPECT_EQ(row_of(one.out, c.row), row_of(all.out, c.row)) << one.out;
        EXPECT_EQ(row_of(one.out, "uncorrected"), row_of(all.out, "uncorrected"));
    }
    const tool_run::Result folds =
        tool_run::varnholt({"compare", built(kKinds[1]), test, "--units", "degrees", "--folds", "3"}, "compare-folds");
    EXPECT_EQ(folds.status, 2);
    EXPECT_TRUE(tool_run::has(folds.err, "--folds needs the calibration file")) << folds.err;
}

}  // namespace

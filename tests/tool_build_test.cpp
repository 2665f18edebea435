// varnholt build and export, and the model files that correct takes in place
// of a calibration file: the same corrections to the byte, a model file that
// does not match the command refused, the JSON export's contents.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "read_data.h"
#include "stats/stats.h"
#include "test_support.h"
#include "tool_run.h"
#include "varnholt.h"

namespace {

using testing_support::data_path;
using testing_support::temp_path;

// Both argument lists must describe the same model, since the tests compare what correct computes
// directly with what a built file gives.
struct KindCase {
    const char *name;
    std::vector<std::string> model;    // the correct command's kind and option
    std::vector<std::string> options;  // build's --model and option
};

// The tests pick entries by index (0 itp, 1 fit, 2 sct), so a new kind belongs at the end.
const KindCase kKinds[] = {
    {"itp", {"itp", "--weights", "2"}, {"--model", "itp", "--weights", "2"}},
    {"fit", {"fit", "--order", "3"}, {"--model", "fit", "--order", "3"}},
    {"sct", {"sct"}, {"--model", "sct"}},
};

// Builds the model file of a kind from the reference grid and returns its path. The path depends
// on the kind alone, so a second call in the same process writes the same file again.
std::string built(const KindCase &c)
{
    const std::string path = temp_path(std::string("reference-") + c.name + ".vmodel");
    std::vector<std::string> args{"build", data_path("reference/grid-deg.calib"), "--units", "degrees", "--output", path};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const tool_run::Result r = tool_run::varnholt(args, std::string("build-") + c.name);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string. After a failed build the path is still returned and the
    // caller's own checks follow.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(tool_run::has(r.err, path + ": ")) << r.err;
    return path;
}

// Makes the same command line for a calibration file and for a model file, with source as the one
// difference, so a difference in output comes from the source.
std::vector<std::string> correct_args(const KindCase &c, const std::string &source)
{
    std::vector<std::string> args{"correct"};
    args.insert(args.end(), c.model.begin(), c.model.end());
    // The two units differ on purpose: the calibration grid is in degrees, the poses to correct
    // are in radians.
    args.insert(args.end(), {source, "--units", "degrees", "--pose-units", "radians", "--input",
                             data_path("reference/poses-rad.txt")});
    // For a polynomial, --inside needs the calibration file and is refused with a model file, as
    // RefusesWhatDoesNotMatch checks, so neither run of the fit case uses it.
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
        // Without this, two empty outputs would pass the comparison below.
        EXPECT_FALSE(raw.out.empty());
        EXPECT_EQ(raw.out, saved.out);
    }
}

TEST(ToolBuild, RefusesWhatDoesNotMatch)
{
    const std::string itp = built(kKinds[0]);
    const std::string fit = built(kKinds[1]);
    // message is a part of standard error, not the whole of it. In the table, status 1 goes with a
    // file that is not what the command asked for, and status 2 with a command line that has to be
    // written differently.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::string poses = data_path("reference/poses-rad.txt");
    // The first row asks for weights 3 of a file built with weights 2, so the message must name
    // both. The x.vmodel and x.calib outputs belong to commands expected to be refused.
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
        {{"compare", built(kKinds[2]), data_path("reference/grid-deg.test"), "--resolution", "2", "--units",
          "degrees"},
         2,
         "--resolution is a build's"},
        {{"report", "itp", data_path("reference/grid-deg.calib"), data_path("reference/grid-deg.test"), "--weights",
          "2", "--resolution", "2", "--units", "degrees"},
         2,
         "'report itp' takes no --resolution"},
        // A model file where the command wants its kind, or calibration data.
        {{"correct", itp, "--units", "radians", "--input", poses}, 2, "'" + itp + "' is a model file of ITP 2; name its kind first: varnholt correct itp " + itp + " --weights 2"},
        {{"correct", fit, "--units", "radians", "--input", poses}, 2, "varnholt correct fit " + fit + " --order 3"},
        {{"report", "itp", itp, data_path("reference/grid-deg.test"), "--weights", "2", "--units", "degrees"},
         1,
         itp + ": a model file (from 'varnholt build'), not calibration data"},
        {{"snap", fit, "--units", "degrees", "--output", temp_path("x.calib")},
         1,
         fit + ": a model file (from 'varnholt build'), not calibration data"},
    };
    for (const Case &c : cases) {
        // One tag can serve all rows because the runs follow one another and run has read the
        // captured output before it returns.
        const tool_run::Result r = tool_run::varnholt(c.args, "refused");
        // EXPECT lets the remaining rows run after a failure; the message text tells which row it
        // was.
        EXPECT_EQ(r.status, c.status) << c.message << "\n"
                                      << r.err;
        EXPECT_TRUE(tool_run::has(r.err, c.message)) << r.err;
    }
}

TEST(ToolBuild, InfoDescribesAModelFile)
{
    const std::string sct = built(kKinds[2]);
    const tool_run::Result text = tool_run::varnholt({"info", sct, "--units", "degrees"}, "info-text");
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_TRUE(tool_run::has(text.out, "model file          SCT 1\n")) << text.out;
    EXPECT_TRUE(tool_run::has(text.out, "SCT scattered-data interpolation")) << text.out;
    const tool_run::Result json =
        tool_run::varnholt({"info", sct, "--units", "degrees", "--format", "json"}, "info-json");
    ASSERT_EQ(json.status, 0) << json.err;
    // parse throws on malformed JSON, which fails the test, so reaching the next line already
    // shows that the output is a JSON document.
    const nlohmann::json j = nlohmann::json::parse(json.out);
    EXPECT_EQ(j["model_file"], "SCT 1");
    EXPECT_EQ(j["file"], sct);
}

TEST(ToolExport, JsonHoldsTheModel)
{
    // Exported here without --format and below with --format json; both must parse, so JSON is
    // what export writes by default.
    const nlohmann::json fit = nlohmann::json::parse(tool_run::varnholt({"export", built(kKinds[1])}, "export-fit").out);
    EXPECT_EQ(fit["kind"], "FIT");
    EXPECT_EQ(fit["order"], 3);
    // A polynomial in three variables of total degree up to 3 has 1 + 3 + 6 + 10 = 20 terms.
    // ASSERT, because the lines below index into the array.
    ASSERT_EQ(fit["terms"].size(), 20u);
    // Fixes the order of the terms: the second one is the third variable to the first power.
    EXPECT_EQ(fit["terms"][1]["exponents"], nlohmann::json::array({0, 0, 1}));
    EXPECT_TRUE(fit["terms"][0]["AZ"].is_number());

    const nlohmann::json itp =
        nlohmann::json::parse(tool_run::varnholt({"export", built(kKinds[0]), "--format", "json"}, "export-itp").out);
    EXPECT_EQ(itp["kind"], "ITP");
    ASSERT_FALSE(itp["cells"].empty());
    const nlohmann::json &corner = itp["cells"][0]["corners"][7];
    EXPECT_EQ(corner["measured"].size(), 3u);
    EXPECT_EQ(corner["correction"].size(), 4u);
    // Plain binary counting would put {1, 1, 1} at index 7. The expected {1, 1, 0} pins the corner
    // order that the export states in corner_steps, by which a reader matches corners to
    // positions.
    EXPECT_EQ(itp["corner_steps"][7], nlohmann::json::array({1, 1, 0}));

    const nlohmann::json sct = nlohmann::json::parse(tool_run::varnholt({"export", built(kKinds[2])}, "export-sct").out);
    ASSERT_FALSE(sct["tetrahedra"].empty());
    const std::size_t points = sct["points"].size();
    // The entries are zero-based indices into points, so the largest one allowed is points - 1. A
    // negative number would turn into a huge unsigned one and fail as well.
    for (const auto &t : sct["tetrahedra"])
        for (const auto &p : t) EXPECT_LT(p.get<std::size_t>(), points);
    EXPECT_FALSE(sct["hull_faces"].empty());
}

}  // namespace

namespace {

// The row of a configuration in compare's text table.
std::string row_of(const std::string &table, const std::string &name)
{
    // The newline ties the name to the start of a line and the space ends it, so a longer name
    // with the same beginning followed by other characters does not match. The table's first line
    // can never be found this way.
    const std::size_t at = table.find("\n" + name + " ");
    if (at == std::string::npos) return "";
    const std::size_t end = table.find('\n', at + 1);
    // The figures only: the remarks after them need the calibration data.
    const std::string row = table.substr(at + 1, end - at - 1);
    // The search for three spaces starts at character 28 + 60 = 88, past the name and the figures,
    // whose own padding would otherwise match. A row without such a gap is kept whole, since
    // substr then takes everything.
    const std::size_t remarks = row.find("   ", 28 + 6 * 10);
    return row.substr(0, remarks);
}

// compare on a model file measures the model as the full compare measures
// the configuration it was built as.
TEST(ToolBuild, CompareMeasuresAModelFileAsItsConfiguration)
{
    const std::string test = data_path("reference/grid-deg.test");
    // The full compare on the calibration file supplies the expected rows for the three model
    // files, so it runs once before the loop.
    const tool_run::Result all =
        tool_run::varnholt({"compare", data_path("reference/grid-deg.calib"), test, "--units", "degrees"}, "compare-all");
    ASSERT_EQ(all.status, 0) << all.err;
    // kind is a reference to an entry of kKinds, which lives as long as the program. row must
    // repeat the table's wording exactly, as row_of searches for it.
    const struct {
        const KindCase &kind;
        const char *row;
    } cases[] = {{kKinds[0], "ITP weights 2 (quadratic)"}, {kKinds[1], "FIT order 3"}, {kKinds[2], "SCT"}};
    for (const auto &c : cases) {
        const tool_run::Result one = tool_run::varnholt({"compare", built(c.kind), test, "--units", "degrees"},
                                                        std::string("compare-") + c.kind.name);
        ASSERT_EQ(one.status, 0) << one.err;
        // row_of gives "" for a missing row, and two missing rows would compare equal, so the row
        // must be seen to exist first.
        EXPECT_FALSE(row_of(all.out, c.row).empty()) << all.out;
        EXPECT_EQ(row_of(one.out, c.row), row_of(all.out, c.row)) << one.out;
        // This row involves no model, so it has to agree whenever the same test set was read in
        // the same units.
        EXPECT_EQ(row_of(one.out, "uncorrected"), row_of(all.out, "uncorrected"));
    }
    // Folds mean fitting again on parts of the calibration data, which the command says a model
    // file cannot provide.
    const tool_run::Result folds =
        tool_run::varnholt({"compare", built(kKinds[1]), test, "--units", "degrees", "--folds", "3"}, "compare-folds");
    EXPECT_EQ(folds.status, 2);
    EXPECT_TRUE(tool_run::has(folds.err, "--folds needs the calibration file")) << folds.err;
}

// The first figure after the row's name: its mean position error.
std::string first_figure(const std::string &row)
{
    // Starts at character 28 because a name may hold digits itself: "ITP weights 2 (quadratic)" is
    // 25 characters long and would otherwise give 2.
    const std::size_t at = row.find_first_of("0123456789", 28);
    return at == std::string::npos ? "" : row.substr(at, row.find(' ', at) - at);
}

// The text of the SVG element of the given class.
std::string element_text(const std::string &page, const std::string &cls)
{
    // The whole attribute value must match, so "mean after" is found as written but not with its
    // words swapped or another class added.
    const std::size_t at = page.find("class=\"" + cls + "\"");
    if (at == std::string::npos) return "";
    const std::size_t begin = page.find('>', at) + 1;
    // Takes the raw text up to the next tag; entities stay as written and nested elements are not
    // followed.
    return page.substr(begin, page.find('<', begin) - begin);
}

// Every command that builds a scattered-data model from the calibration file
// takes --resolution H, and its SCT figures are those of the model that
// 'build --model sct --resolution H' writes: the report to the byte, compare's
// row, the plot's mean. H = 25 merges the 20-spaced grid into fewer points,
// which the default leaves alone, so a dropped option shows.
TEST(ToolBuild, ResolutionGivesTheFiguresOfTheBuiltModel)
{
    const std::string calib = data_path("reference/grid-deg.calib");
    const std::string test = data_path("reference/grid-deg.test");
    const std::string model = temp_path("reference-sct-25.vmodel");
    const tool_run::Result build = tool_run::varnholt(
        {"build", calib, "--model", "sct", "--resolution", "25", "--units", "degrees", "--output", model},
        "build-sct-25");
    ASSERT_EQ(build.status, 0) << build.err;

    // The report of the model file's corrections, written by the library.
    std::unique_ptr<VarnholtModel, void (*)(VarnholtModel *)> loaded(varnholt_model_load(model.c_str()),
                                                                     varnholt_model_release);
    ASSERT_TRUE(loaded) << varnholt_last_error();
    const testing_support::ReadData tests(test, ANGLES_DEGREES);
    ASSERT_GT(tests.entries, 0);
    const std::string report_path = temp_path("library-sct-25.txt");
    std::FILE *stream = std::fopen(report_path.c_str(), "w");
    ASSERT_NE(stream, nullptr);
    // The library computes the expected report by running the loaded model on each pose it passes
    // to the callback, independently of the command that the test compares with it. The result 1
    // is required as the sign of success.
    EXPECT_EQ(varnholt::write_accuracy_report(&tests.data, stream,
                                              [&](const float in[6], float out[6]) {
                                                  varnholt_model_evaluate(loaded.get(), in, out);
                                              }),
              1);
    // Closing writes out the buffered text; read_text opens the file by name and could otherwise
    // see only part of it.
    std::fclose(stream);
    const std::string report = testing_support::read_text(report_path);
    const tool_run::Result on_file = tool_run::varnholt({"compare", model, test, "--units", "degrees"}, "compare-sct-25");
    ASSERT_EQ(on_file.status, 0) << on_file.err;
    const std::string row = row_of(on_file.out, "SCT");
    ASSERT_FALSE(row.empty()) << on_file.out;

    const std::string page = temp_path("plot-sct-25.svg");
    // figures takes from a run the part to compare. It is a plain function pointer, which a lambda
    // converts to only when it captures nothing, so the page's path is passed as an argument.
    struct Case {
        const char *name;
        std::vector<std::string> args;  // without --resolution
        std::string (*figures)(const tool_run::Result &, const std::string &page);
        std::string expected;
    } cases[] = {
        {"report sct", {"report", "sct", calib, test, "--units", "degrees"}, [](const tool_run::Result &r, const std::string &) { return r.out; }, report},
        {"compare", {"compare", calib, test, "--units", "degrees"}, [](const tool_run::Result &r, const std::string &) { return row_of(r.out, "SCT"); }, row},
        {"plot sct", {"plot", "sct", calib, test, "--units", "degrees", "--output", page}, [](const tool_run::Result &, const std::string &page) {
             return element_text(testing_support::read_text(page), "mean after");
         },
         first_figure(row)},
    };
    // The plot's expected figure comes from a text search that can give "", and element_text gives
    // "" as well when the element is missing; the two would then agree for no reason.
    ASSERT_FALSE(cases[2].expected.empty()) << row;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const tool_run::Result plain = tool_run::varnholt(c.args, "default");
        ASSERT_EQ(plain.status, 0) << plain.err;
        // Must be taken before the second run: both plot runs write the same page, and the later
        // one replaces it.
        const std::string by_default = c.figures(plain, page);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--resolution", "25"});
        const tool_run::Result r = tool_run::varnholt(args, "resolution");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(c.figures(r, page), c.expected);
        // Shows that the option has an effect. If the default gave the same figures, a command
        // that ignored --resolution would pass the check above.
        EXPECT_NE(by_default, c.expected);
    }

    // Each fold is thinned as the whole set is.
    const std::vector<std::string> folds{"compare", calib, "--units", "degrees", "--folds", "3"};
    std::vector<std::string> thinned = folds;
    thinned.insert(thinned.end(), {"--resolution", "25"});
    // No built model file corresponds to a cross-validation, so there is no expected value here:
    // the test asks that the SCT row is present and differs from the one without the option.
    const tool_run::Result cv = tool_run::varnholt(folds, "folds"), cv_thinned = tool_run::varnholt(thinned, "folds-25");
    ASSERT_EQ(cv.status, 0) << cv.err;
    ASSERT_EQ(cv_thinned.status, 0) << cv_thinned.err;
    EXPECT_FALSE(row_of(cv_thinned.out, "SCT").empty()) << cv_thinned.out;
    EXPECT_NE(row_of(cv_thinned.out, "SCT"), row_of(cv.out, "SCT"));
}

}  // namespace

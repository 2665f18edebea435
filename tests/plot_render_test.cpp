// The plot pages: well-formed and self-contained, every panel, one marker
// per test pose and error (aggregates for a large set), one arrow per column
// of calibration points, the figures written out as the accuracy report has
// them, a perfect model at zero, and the comparison page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>

#include "owned_data.h"
#include "owned_model.h"
#include "plot.h"
#include "read_data.h"
#include "stats/stats.h"
#include "svg_check.h"
#include "test_support.h"
#include "tool_run.h"

using namespace varnholt;

using testing_support::data_path;

namespace {

struct Page {
    testing_support::ReadData calib_set = testing_support::reference_calibration();
    testing_support::ReadData test_set = testing_support::reference_test_set();
    CalibData &calib = calib_set.data, &test = test_set.data;
    std::string svg, error;
    std::unique_ptr<svg_check::Element> root;

    Page()
    {
        EXPECT_EQ(calib_set.entries, 58);
        EXPECT_EQ(test_set.entries, 60);
    }

    void render(const PlotRequest &request, const CalibData *t = nullptr)
    {
        ASSERT_EQ(plot_render(&calib, t ? t : &test, request, &svg, &error), 1) << error;
        svg_check::Parser parser(svg);
        root = parser.parse();
        ASSERT_TRUE(root) << parser.error_text();
    }

    // The text of the first element with this class (and optional second).
    std::string text_of(const std::string &cls, const std::string &also = "") const
    {
        for (const auto *e : root->with_class(cls))
            if (also.empty() || e->has_class(also)) return e->text;
        return "<none>";
    }
};

PlotRequest request(int kind, int parameter)
{
    PlotRequest r;
    r.model = {kind, parameter};
    r.calibration_name = "grid-deg.calib";
    r.test_name = "grid-deg.test";
    r.length_unit = "cm";
    return r;
}

std::string f3(float v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.3f", static_cast<double>(v));
    return b;
}

// Every legend's texts end inside its frame. Text is measured at half its
// font size a character, the narrowest the page's sans-serif font sets
// lower-case text: a text that ends past the frame by that measure surely
// does in a renderer.
void expect_legends_within_frames(const svg_check::Element &root)
{
    for (const svg_check::Element *legend : root.with_class("legend")) {
        const svg_check::Element *frame = nullptr;
        for (const auto &child : legend->children)
            if (child->name == "rect") {
                frame = child.get();
                break;
            }
        if (!frame) continue;
        const double right = std::stod(frame->attribute("x")) + std::stod(frame->attribute("width"));
        for (const auto &child : legend->children) {
            if (child->name != "text") continue;
            const auto characters = std::count_if(child->text.begin(), child->text.end(),
                                                  [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
            const double end = std::stod(child->attribute("x")) +
                               0.5 * std::stod(child->attribute("font-size")) * static_cast<double>(characters);
            EXPECT_LE(end, right) << "legend text '" << child->text << "' runs past its frame";
        }
    }
}

const char *const kPanels[] = {"panel-field", "panel-residual-position", "panel-residual-rotation",
                               "panel-position", "panel-rotation", "panel-cdf"};

// Nothing that a browser would fetch or run.
void expect_self_contained(const svg_check::Element &root, const std::string &svg)
{
    EXPECT_EQ(root.name, "svg");
    EXPECT_EQ(root.attribute("xmlns"), "http://www.w3.org/2000/svg");
    std::vector<const svg_check::Element *> all;
    root.collect(all);
    for (const auto *e : all) {
        EXPECT_NE(e->name, "script");
        EXPECT_NE(e->name, "image");
        EXPECT_NE(e->name, "style");
        EXPECT_TRUE(e->attribute("href").empty() && e->attribute("xlink:href").empty()) << e->name;
    }
    EXPECT_EQ(svg.find("url("), std::string::npos);
    EXPECT_EQ(svg.find("@import"), std::string::npos);
}

// Whether any text element below holds the fragment.
bool says(const svg_check::Element &e, const std::string &fragment)
{
    std::vector<const svg_check::Element *> all;
    e.collect(all);
    for (const auto *t : all)
        if (t->text.find(fragment) != std::string::npos) return true;
    return false;
}

TEST(PlotPage, IsSelfContainedSvgWithEveryPanel)
{
    Page page;
    page.render(request(VARNHOLT_MODEL_ITP, 2));
    const auto &root = *page.root;
    for (const char *id : kPanels) {
        const svg_check::Element *panel = root.find_id(id);
        ASSERT_TRUE(panel) << id;
        EXPECT_TRUE(panel->has_class("panel")) << id;
        EXPECT_GE(panel->count_class({"axes"}), 1) << id;
        EXPECT_GE(panel->count_class({"legend"}) + panel->count_class({"colour-bar"}), 1) << id;
    }
    EXPECT_EQ(root.count_class({"panel"}), 6);
    expect_self_contained(root, page.svg);
    expect_legends_within_frames(root);
    // Each orientation panel says which measure it shows.
    for (const char *id : {"panel-rotation", "panel-residual-rotation", "cdf-rotation"})
        EXPECT_TRUE(says(*root.find_id(id), "rotation error") || says(*root.find_id(id), "angle of the turn")) << id;
}

TEST(PlotPage, OneMarkerPerTestPoseBeforeAndAfterWithOutsideMarked)
{
    Page page;
    page.render(request(VARNHOLT_MODEL_FIT, 3));
    PlotErrors e;
    std::string error;
    ASSERT_EQ(plot_compute_errors(&page.calib, &page.test, {VARNHOLT_MODEL_FIT, 3}, &e, &error), 1);
    ASSERT_GT(e.outside_count, 0);
    // The residual maps: one mark per pose in each view, outside poses as
    // triangles.
    for (const char *id : {"panel-residual-position", "panel-residual-rotation"}) {
        for (const char *view : {"-top", "-side"}) {
            const svg_check::Element *v = page.root->find_id(std::string(id) + view);
            ASSERT_TRUE(v) << id << view;
            EXPECT_EQ(v->count_class({"pose"}), 60) << id << view;
            EXPECT_EQ(v->count_class({"pose", "outside"}), e.outside_count) << id << view;
            EXPECT_EQ(v->count_class({"cell"}), page.root->find_id(std::string("field") + view)->count_class({"cell"}));
        }
    }
    for (const char *id : {"panel-position", "panel-rotation"}) {
        const svg_check::Element *panel = page.root->find_id(id);
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->count_class({"pose", "before"}), 60) << id;
        EXPECT_EQ(panel->count_class({"pose", "after"}), 60) << id;
        EXPECT_EQ(panel->count_class({"pose", "before", "outside"}), e.outside_count) << id;
        EXPECT_EQ(panel->count_class({"pose", "after", "outside"}), e.outside_count) << id;
        // Outside poses have a marker of their own shape.
        for (const auto *m : panel->with_class("pose"))
            EXPECT_EQ(m->name, m->has_class("outside") ? "polygon" : "circle");
    }
}

// One arrow per column of calibration points along the hidden axis, one
// rectangle per column of cells, the transmitter under the arrows.
TEST(PlotPage, FieldShowsOneArrowPerColumnCellColumnsAndUnusedPoints)
{
    Page page;
    page.render(request(VARNHOLT_MODEL_ITP, 1));
    const PlotGrid grid = [&] {
        testing_support::OwnedItpModel model;
        EXPECT_EQ(itp_initialize(&page.calib, &model.m), 1);
        return plot_grid_cells(&page.calib, model.m);
    }();
    const float *t[3] = {page.calib.Xt, page.calib.Yt, page.calib.Zt};
    const struct {
        const char *id;
        int a, b;
    } views[] = {{"field-top", 0, 1}, {"field-side", 0, 2}};
    for (const auto &v : views) {
        std::set<std::pair<float, float>> points, cells;
        for (int i = 0; i < page.calib.count; ++i) points.insert({t[v.a][i], t[v.b][i]});
        for (const auto &cell : grid.cells) cells.insert({t[v.a][cell[0]], t[v.b][cell[0]]});
        const svg_check::Element *view = page.root->find_id(v.id);
        ASSERT_TRUE(view) << v.id;
        EXPECT_EQ(view->count_class({"arrow"}), static_cast<int>(points.size())) << v.id;
        EXPECT_LT(points.size(), 58u);
        EXPECT_EQ(view->count_class({"cell"}), static_cast<int>(cells.size())) << v.id;
        EXPECT_EQ(view->count_class({"unused-point"}), 3) << v.id;
        // The transmitter comes before the arrows: drawn under them.
        std::vector<const svg_check::Element *> all;
        view->collect(all);
        size_t transmitter = all.size(), first_arrow = all.size();
        for (size_t k = 0; k < all.size(); ++k) {
            if (all[k]->has_class("transmitter") && transmitter == all.size()) transmitter = k;
            if (all[k]->has_class("arrow") && first_arrow == all.size()) first_arrow = k;
        }
        if (transmitter < all.size()) {
            EXPECT_LT(transmitter, first_arrow) << v.id;
        }
    }
    // The arrow scale is stated in the panel.
    const svg_check::Element *field = page.root->find_id("panel-field");
    std::vector<const svg_check::Element *> all;
    field->collect(all);
    bool stated = false;
    for (const auto *e : all) stated = stated || e->text.find("length \xc3\x97 ") != std::string::npos;
    EXPECT_TRUE(stated);
    EXPECT_TRUE(says(*field, "along the hidden axis"));
}

TEST(PlotPage, FiguresWrittenOutAreTheReports)
{
    Page page;
    page.render(request(VARNHOLT_MODEL_ITP, 2));
    const svg_check::Element *cdf = page.root->find_id("cdf-position");
    ASSERT_TRUE(cdf);
    // Means of blocks 13 to 16 of the reference report: the distances in
    // the position panel and the header, the orientation angles in the
    // header.
    EXPECT_EQ(page.text_of("mean", "before"), "0.933");
    EXPECT_EQ(page.text_of("mean", "after"), "0.247");
    EXPECT_NE(page.text_of("summary", "position").find("0.933 \xe2\x86\x92 0.247 cm"), std::string::npos)
        << page.text_of("summary", "position");
    EXPECT_NE(page.text_of("summary", "report-angle").find("1.068 \xe2\x86\x92 0.196 degrees"), std::string::npos)
        << page.text_of("summary", "report-angle");
    // The rotation figures are the means of the rotation errors.
    PlotErrors r;
    std::string message;
    ASSERT_EQ(plot_compute_errors(&page.calib, &page.test, {VARNHOLT_MODEL_ITP, 2}, &r, &message), 1);
    const svg_check::Element *rotation = page.root->find_id("cdf-rotation");
    ASSERT_TRUE(rotation);
    EXPECT_EQ(rotation->with_class("after")[0]->name, "polyline");
    for (const auto *t : rotation->with_class("mean"))
        if (t->name == "text" && t->has_class("after")) {
            EXPECT_EQ(t->text, f3(plot_summary(r.rotation_corrected).mean));
        }
    EXPECT_NE(page.text_of("summary", "rotation").find(f3(plot_summary(r.rotation_corrected).mean)), std::string::npos);
    // The 95th percentile follows the nearest-rank rule on the corrected
    // distances.
    PlotErrors e;
    std::string error;
    ASSERT_EQ(plot_compute_errors(&page.calib, &page.test, {VARNHOLT_MODEL_ITP, 2}, &e, &error), 1);
    EXPECT_EQ(page.text_of("p95", "after"), f3(plot_percentile(e.dist_corrected, 95)));
    // The cumulative curve has two corners per pose, the start and the end.
    for (const auto *curve : cdf->with_class("cdf-curve")) {
        const std::string pts = curve->attribute("points");
        EXPECT_EQ(std::count(pts.begin(), pts.end(), ','), 2 * 60 + 2);
    }
}

TEST(PlotPage, PerfectModelShowsZeroCorrectedError)
{
    Page page;
    CalibData &c = page.calib;
    for (int i = 0; i < c.count; ++i) {
        c.Xm[i] = c.Xt[i], c.Ym[i] = c.Yt[i], c.Zm[i] = c.Zt[i];
        c.AZm[i] = c.AZt[i], c.ELm[i] = c.ELt[i], c.RLm[i] = c.RLt[i];
    }
    page.render(request(VARNHOLT_MODEL_ITP, 2), &c);
    for (const char *which : {"before", "after"}) {
        EXPECT_EQ(page.text_of("mean", which), "0.000") << which;
        EXPECT_EQ(page.text_of("p95", which), "0.000") << which;
    }
    EXPECT_EQ(page.root->find_id("panel-position")->count_class({"pose", "after"}), 58);
    // Zero errors have no place on a logarithmic axis: on the bottom line,
    // and said so.
    EXPECT_TRUE(says(*page.root->find_id("panel-position"), "on the bottom line"));
}

TEST(PlotPage, FileNamesWithMarkupStayWellFormed)
{
    Page page;
    PlotRequest r = request(VARNHOLT_MODEL_FIT, 2);
    r.calibration_name = "a&b <c>.calib";
    r.test_name = "\"t\"'s.test";
    r.length_unit = "<mm>";
    page.render(r);
    EXPECT_NE(page.svg.find("a&amp;b &lt;c&gt;.calib"), std::string::npos);
}

// A file name in another encoding than UTF-8: the page stays well-formed
// for an XML reader that checks the encoding.
TEST(PlotPage, FileNamesThatAreNotUtf8StayWellFormed)
{
    Page page;
    PlotRequest r = request(VARNHOLT_MODEL_FIT, 2);
    r.calibration_name = "gr\xf6\xdf"
                         "e.calib";
    r.test_name = "cut\xe2\x86.test";
    page.render(r);
    EXPECT_NE(page.svg.find("gr\xef\xbf\xbd\xef\xbf\xbd"
                            "e.calib"),
              std::string::npos);
    if (tool_run::shell("xmllint --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint not installed";
    const std::string path = testing_support::temp_path("plot-not-utf8.svg");
    std::ofstream(path, std::ios::binary) << page.svg;
    EXPECT_EQ(tool_run::shell("xmllint --noout --nonet " + tool_run::quote(path)), 0);
}

TEST(PlotPage, LongPathsShrinkToFileNamesInTheSubtitle)
{
    Page page;
    PlotRequest r = request(VARNHOLT_MODEL_FIT, 2);
    const std::string dir = "/very/long/directory/name/" + std::string(120, 'd');
    r.calibration_name = dir + "/grid.calib";
    r.test_name = dir + "/test.calib";
    page.render(r);
    EXPECT_NE(page.svg.find("calibration set grid.calib (58 points, 18 grid cells); test set test.calib (60 poses"),
              std::string::npos);
    EXPECT_EQ(page.svg.find(dir), std::string::npos);
    // Short paths stay as given.
    r.calibration_name = "data/grid.calib";
    r.test_name = "data/test.calib";
    page.render(r);
    EXPECT_NE(page.svg.find("calibration set data/grid.calib ("), std::string::npos);
}

TEST(PlotPage, FailuresGiveAMessageAndNoPage)
{
    Page page;
    CalibData empty{};
    std::string svg = "untouched", error;
    EXPECT_EQ(plot_render(&page.calib, &empty, request(VARNHOLT_MODEL_ITP, 1), &svg, &error), 0);
    EXPECT_EQ(svg, "untouched");
    EXPECT_FALSE(error.empty());

    PlotComparison none;
    EXPECT_EQ(plot_compare_render(none, &svg, &error), 0);
    EXPECT_EQ(svg, "untouched");
    EXPECT_EQ(error, "no configuration to compare");
}

TEST(PlotPage, NamesTheModel)
{
    EXPECT_EQ(plot_model_name({VARNHOLT_MODEL_ITP, 1}), "ITP, linear weights");
    EXPECT_EQ(plot_model_name({VARNHOLT_MODEL_ITP, 3}), "ITP, logarithmic weights");
    EXPECT_EQ(plot_model_name({VARNHOLT_MODEL_FIT, 4}), "FIT, polynomial order 4");
}

}  // namespace

namespace {

using testing_support::OwnedData;

// A 7 x 7 x 7 grid of step 10 from (-30, -30, 10) and n poses anywhere in it
// (and a little beyond), with a distortion that grows with the distance
// from the origin, as a tracker's does.
void distort(CalibData &d, int i, float x, float y, float z, float az, float el, float rl)
{
    const double r = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    d.Xt[i] = x, d.Yt[i] = y, d.Zt[i] = z, d.AZt[i] = az, d.ELt[i] = el, d.RLt[i] = rl;
    d.Xm[i] = static_cast<float>(x + 2e-4 * r * r * std::sin(0.05 * y));
    d.Ym[i] = static_cast<float>(y + 2e-4 * r * r * std::cos(0.04 * z));
    d.Zm[i] = static_cast<float>(z + 1e-4 * r * x * 0.3);
    d.AZm[i] = static_cast<float>(az + 2e-4 * r);
    d.ELm[i] = static_cast<float>(el - 1e-4 * r);
    d.RLm[i] = static_cast<float>(rl + 1.5e-4 * r);
}

OwnedData grid_set()
{
    OwnedData g(343);
    CalibData &d = *g.get();
    int i = 0;
    for (int a = 0; a < 7; ++a)
        for (int b = 0; b < 7; ++b)
            for (int c = 0; c < 7; ++c, ++i) distort(d, i, -30.0f + 10 * a, -30.0f + 10 * b, 10.0f + 10 * c, 0, 0, 0);
    return g;
}

OwnedData random_set(int n)
{
    OwnedData t(n);
    CalibData &d = *t.get();
    unsigned long long s = 12345;
    auto next = [&s] {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(s >> 11) / 9007199254740992.0;
    };
    for (int i = 0; i < n; ++i) {
        const float x = static_cast<float>(-33 + 66 * next()), y = static_cast<float>(-33 + 66 * next());
        const float z = static_cast<float>(7 + 66 * next());
        distort(d, i, x, y, z, static_cast<float>(next() - 0.5), static_cast<float>(next() - 0.5),
                static_cast<float>(next() - 0.5));
    }
    return t;
}

}  // namespace

// 100,000 test poses: aggregates instead of one marker per pose, said on
// the page, a page under 2 MB, and the figures still the full set's.
TEST(PlotPage, LargeTestSetIsBinnedAndSmall)
{
    OwnedData grid = grid_set(), test = random_set(100000);
    PlotRequest r = request(VARNHOLT_MODEL_ITP, 1);
    std::string svg, error;
    ASSERT_EQ(plot_render(grid.get(), test.get(), r, &svg, &error), 1) << error;
    EXPECT_LT(svg.size(), 2u * 1000 * 1000);
    svg_check::Parser parser(svg);
    auto root = parser.parse();
    ASSERT_TRUE(root) << parser.error_text();
    EXPECT_EQ(root->count_class({"pose"}), 0);
    expect_legends_within_frames(*root);
    for (const char *id : {"panel-residual-position", "panel-residual-rotation"}) {
        const svg_check::Element *panel = root->find_id(id);
        ASSERT_TRUE(panel);
        EXPECT_TRUE(says(*panel, "Binned")) << id;
        for (const char *view : {"-top", "-side"}) {
            const int bins = panel->find_id(std::string(id) + view)->count_class({"bin"});
            EXPECT_GT(bins, 100) << id << view;
            EXPECT_LE(bins, 40 * 40) << id << view;
        }
    }
    for (const char *id : {"panel-position", "panel-rotation"}) {
        const svg_check::Element *panel = root->find_id(id);
        EXPECT_TRUE(says(*panel, "Binned")) << id;
        EXPECT_EQ(panel->count_class({"binned", "median"}), 2) << id;
        EXPECT_EQ(panel->count_class({"binned", "p95"}), 2) << id;
        EXPECT_LE(panel->count_class({"bin-mark"}), 4 * 30) << id;
    }
    // The cumulative curves through 1000 quantiles: two corners each, the
    // start and the end.
    for (const auto *curve : root->find_id("cdf-position")->with_class("cdf-curve")) {
        const std::string pts = curve->attribute("points");
        EXPECT_EQ(std::count(pts.begin(), pts.end(), ','), 2 * 1000 + 2);
    }
    PlotErrors e;
    ASSERT_EQ(plot_compute_errors(grid.get(), test.get(), r.model, &e, &error), 1);
    const svg_check::Element *cdf = root->find_id("cdf-position");
    for (const auto *t : cdf->with_class("mean"))
        if (t->name == "text") {
            EXPECT_EQ(t->text, f3(plot_summary(t->has_class("after") ? e.dist_corrected : e.dist_measured).mean));
        }
    for (const auto *t : cdf->with_class("p95"))
        if (t->name == "text") {
            EXPECT_EQ(t->text, f3(plot_summary(t->has_class("after") ? e.dist_corrected : e.dist_measured).p95));
        }
}

// Scattered calibration points make the grid build a cell of no volume at
// nearly every point: the page of a scattered-data model draws none of
// them, names none in its legends, and rings no point as outside them.
TEST(PlotPage, ScatteredPointsDrawNoGridCells)
{
    OwnedData scattered = random_set(400), test = grid_set();
    {
        testing_support::OwnedItpModel model;
        ASSERT_EQ(itp_initialize(scattered.get(), &model.m), 1);
        ASSERT_GT(model.m.cell_count, 100);
        EXPECT_TRUE(plot_grid_cells(scattered.get(), model.m).cells.empty());
    }
    std::string svg, error;
    ASSERT_EQ(plot_render(scattered.get(), test.get(), request(VARNHOLT_MODEL_SCT, 1), &svg, &error), 1) << error;
    svg_check::Parser parser(svg);
    auto root = parser.parse();
    ASSERT_TRUE(root) << parser.error_text();
    EXPECT_EQ(root->count_class({"cell"}), 0);
    EXPECT_EQ(root->count_class({"unused-point"}), 0);
    EXPECT_GT(root->count_class({"arrow"}), 400);
    EXPECT_EQ(svg.find("grid cells ("), std::string::npos);
    EXPECT_EQ(svg.find(">grid cells<"), std::string::npos);
}

// Below the threshold every pose has its marker; the comparison page gives
// each configuration a row in both panels with the best marked once.
TEST(PlotComparePage, OneRowPerConfigurationBestMarked)
{
    OwnedData grid = grid_set(), test = random_set(500);
    PlotModels models;
    std::string error;
    ASSERT_EQ(models.build(grid.get(), &error), 1);
    PlotComparison c;
    const PlotModelChoice choices[] = {{kPlotUncorrected, 0}, {VARNHOLT_MODEL_ITP, 1}, {VARNHOLT_MODEL_FIT, 2}, {VARNHOLT_MODEL_FIT, 3}};
    for (const PlotModelChoice &choice : choices) {
        PlotConfiguration row{plot_model_name(choice), {}, ""};
        ASSERT_EQ(models.errors(test.get(), choice, &row.errors, &error), 1) << error;
        c.rows.push_back(std::move(row));
    }
    c.best = 2;
    c.calibration_name = "grid";
    c.test_name = "test";
    std::string svg;
    ASSERT_EQ(plot_compare_render(c, &svg, &error), 1) << error;
    svg_check::Parser parser(svg);
    auto root = parser.parse();
    ASSERT_TRUE(root) << parser.error_text();
    expect_legends_within_frames(*root);
    expect_self_contained(*root, svg);
    for (const char *id : {"panel-position", "panel-rotation"}) {
        const svg_check::Element *panel = root->find_id(id);
        ASSERT_TRUE(panel) << id;
        const auto rows = panel->with_class("row");
        ASSERT_EQ(rows.size(), 4u) << id;
        for (size_t k = 0; k < rows.size(); ++k) {
            EXPECT_EQ(rows[k]->with_class("name")[0]->text, c.rows[k].name);
            EXPECT_EQ(rows[k]->has_class("best"), k == 2);
            const auto &v = std::string(id) == "panel-position" ? c.rows[k].errors.dist_corrected
                                                                : c.rows[k].errors.rotation_corrected;
            EXPECT_EQ(rows[k]->with_class("mean")[0]->text, f3(plot_summary(v).mean));
        }
    }
    EXPECT_EQ(root->find_id("panel-cdf")->count_class({"cdf-curve"}), 8);
    EXPECT_EQ(root->find_id("panel-cdf")->count_class({"cdf-curve", "best"}), 2);
    // Rows measured on different test sets cannot share a page.
    c.rows[1].errors.count = 3;
    EXPECT_EQ(plot_compare_render(c, &svg, &error), 0);
}

// A grid finer than the page: the arrows and cell rectangles gather blocks
// of columns, at most 30 across, each block as many grid steps wide.
TEST(PlotPage, FineGridGathersBlocksOfColumns)
{
    OwnedData grid(61 * 61 * 3);
    CalibData &d = *grid.get();
    int i = 0;
    for (int a = 0; a < 61; ++a)
        for (int b = 0; b < 61; ++b)
            for (int c = 0; c < 3; ++c, ++i) distort(d, i, -30.0f + a, -30.0f + b, 10.0f + c, 0, 0, 0);
    OwnedData test = random_set(50);
    std::string svg, error;
    ASSERT_EQ(plot_render(grid.get(), test.get(), request(VARNHOLT_MODEL_FIT, 2), &svg, &error), 1) << error;
    svg_check::Parser parser(svg);
    auto root = parser.parse();
    ASSERT_TRUE(root) << parser.error_text();
    // X and Y: 61 coordinates in blocks of two steps, 31 blocks (the last
    // holds one); Z: 3 coordinates, a column each. Cells start at 60 X and
    // Y coordinates and 2 Z ones.
    EXPECT_EQ(root->find_id("field-top")->count_class({"arrow"}), 31 * 31);
    EXPECT_EQ(root->find_id("field-side")->count_class({"arrow"}), 31 * 3);
    EXPECT_EQ(root->find_id("field-top")->count_class({"cell"}), 30 * 30);
    EXPECT_EQ(root->find_id("field-side")->count_class({"cell"}), 30 * 2);
    EXPECT_TRUE(says(*root->find_id("panel-field"), "per block of columns"));
}

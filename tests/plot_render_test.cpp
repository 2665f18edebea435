// The plot page: well-formed and self-contained, the four panels, one marker
// per test pose and error, one arrow per calibration point, the figures
// written out as the accuracy report has them, and a perfect model at zero.
#include <gtest/gtest.h>

#include <cstdio>

#include "plot.h"
#include "read_data.h"
#include "stats/stats.h"
#include "svg_check.h"
#include "test_support.h"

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

PlotRequest request(PlotKind kind, int parameter)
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

TEST(PlotPage, IsSelfContainedSvgWithFourPanels)
{
    Page page;
    page.render(request(PlotKind::itp, ITP_WEIGHTS_QUADRATIC));
    const auto &root = *page.root;
    EXPECT_EQ(root.name, "svg");
    EXPECT_EQ(root.attribute("xmlns"), "http://www.w3.org/2000/svg");
    for (const char *id : {"panel-field", "panel-position", "panel-orientation", "panel-cdf"}) {
        const svg_check::Element *panel = root.find_id(id);
        ASSERT_TRUE(panel) << id;
        EXPECT_TRUE(panel->has_class("panel")) << id;
        EXPECT_GE(panel->count_class({"axes"}), 1) << id;
        EXPECT_GE(panel->count_class({"legend"}), 1) << id;
    }
    EXPECT_EQ(root.count_class({"panel"}), 4);
    // Nothing that a browser would fetch or run.
    std::vector<const svg_check::Element *> all;
    root.collect(all);
    for (const auto *e : all) {
        EXPECT_NE(e->name, "script");
        EXPECT_NE(e->name, "image");
        EXPECT_NE(e->name, "style");
        EXPECT_TRUE(e->attribute("href").empty() && e->attribute("xlink:href").empty()) << e->name;
    }
    EXPECT_EQ(page.svg.find("url("), std::string::npos);
    EXPECT_EQ(page.svg.find("@import"), std::string::npos);
}

TEST(PlotPage, OneMarkerPerTestPoseBeforeAndAfterWithOutsideMarked)
{
    Page page;
    page.render(request(PlotKind::fit, 3));
    PlotErrors e;
    std::string error;
    ASSERT_EQ(plot_compute_errors(&page.calib, &page.test, {PlotKind::fit, 3}, &e, &error), 1);
    ASSERT_GT(e.outside_count, 0);
    for (const char *id : {"panel-position", "panel-orientation"}) {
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

TEST(PlotPage, FieldShowsEveryCalibrationPointCellAndUnusedPoint)
{
    Page page;
    page.render(request(PlotKind::itp, ITP_WEIGHTS_LINEAR));
    for (const char *id : {"field-top", "field-side"}) {
        const svg_check::Element *view = page.root->find_id(id);
        ASSERT_TRUE(view) << id;
        EXPECT_EQ(view->count_class({"arrow"}), 58) << id;
        EXPECT_EQ(view->count_class({"cell"}), 18) << id;
        EXPECT_EQ(view->count_class({"unused-point"}), 3) << id;
    }
    // The arrow scale is stated in the panel.
    const svg_check::Element *field = page.root->find_id("panel-field");
    std::vector<const svg_check::Element *> all;
    field->collect(all);
    bool stated = false;
    for (const auto *e : all) stated = stated || e->text.find("length \xc3\x97 ") != std::string::npos;
    EXPECT_TRUE(stated);
}

TEST(PlotPage, FiguresWrittenOutAreTheReports)
{
    Page page;
    page.render(request(PlotKind::itp, ITP_WEIGHTS_QUADRATIC));
    const svg_check::Element *cdf = page.root->find_id("cdf-position");
    ASSERT_TRUE(cdf);
    // Means of blocks 13 and 14 of the reference report.
    EXPECT_EQ(page.text_of("mean", "before"), "0.933");
    EXPECT_EQ(page.text_of("mean", "after"), "0.247");
    const svg_check::Element *angles = page.root->find_id("cdf-orientation");
    ASSERT_TRUE(angles);
    EXPECT_EQ(angles->with_class("after")[0]->name, "polyline");
    bool found = false;
    for (const auto *t : angles->with_class("mean"))
        found = found || (t->has_class("after") && t->text == "0.196");
    EXPECT_TRUE(found);
    EXPECT_NE(page.text_of("summary").find("0.933 \xe2\x86\x92 0.247 cm"), std::string::npos)
        << page.text_of("summary");
    // The 95th percentile follows the nearest-rank rule on the corrected
    // distances.
    PlotErrors e;
    std::string error;
    ASSERT_EQ(plot_compute_errors(&page.calib, &page.test, {PlotKind::itp, ITP_WEIGHTS_QUADRATIC}, &e, &error), 1);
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
    page.render(request(PlotKind::itp, ITP_WEIGHTS_QUADRATIC), &c);
    for (const char *which : {"before", "after"}) {
        EXPECT_EQ(page.text_of("mean", which), "0.000") << which;
        EXPECT_EQ(page.text_of("p95", which), "0.000") << which;
    }
    EXPECT_EQ(page.root->find_id("panel-position")->count_class({"pose", "after"}), 58);
}

TEST(PlotPage, FileNamesWithMarkupStayWellFormed)
{
    Page page;
    PlotRequest r = request(PlotKind::fit, 2);
    r.calibration_name = "a&b <c>.calib";
    r.test_name = "\"t\"'s.test";
    r.length_unit = "<mm>";
    page.render(r);
    EXPECT_NE(page.svg.find("a&amp;b &lt;c&gt;.calib"), std::string::npos);
}

TEST(PlotPage, LongPathsShrinkToFileNamesInTheSubtitle)
{
    Page page;
    PlotRequest r = request(PlotKind::fit, 2);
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
    EXPECT_EQ(plot_render(&page.calib, &empty, request(PlotKind::itp, ITP_WEIGHTS_LINEAR), &svg, &error), 0);
    EXPECT_EQ(svg, "untouched");
    EXPECT_FALSE(error.empty());

    // plot_write reports a stream that cannot take the page.
    FILE *readonly = std::fopen(data_path("reference/grid-deg.calib").c_str(), "r");
    ASSERT_TRUE(readonly);
    EXPECT_EQ(plot_write(readonly, &page.calib, &page.test, request(PlotKind::fit, 2), &error), 0);
    EXPECT_EQ(error, "cannot write the plot");
    std::fclose(readonly);
}

TEST(PlotPage, NamesTheModel)
{
    EXPECT_EQ(plot_model_name({PlotKind::itp, ITP_WEIGHTS_LINEAR}), "ITP, linear weights");
    EXPECT_EQ(plot_model_name({PlotKind::itp, ITP_WEIGHTS_LOGARITHMIC}), "ITP, logarithmic weights");
    EXPECT_EQ(plot_model_name({PlotKind::fit, 4}), "FIT, polynomial order 4");
}

}  // namespace

// The tools' table of model kinds (tools/common/model_kind.h): one entry for
// every kind the library makes, whose configurations build, and the names
// the tables, messages and plot pages have always printed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_handle.h"
#include "model_kind.h"
#include "read_data.h"
#include "tool_failure.h"
#include "varnholt.h"

namespace {

TEST(ToolModelKinds, EveryKindOfTheLibraryHasOneEntryWhoseConfigurationsBuild)
{
    std::vector<int> kinds(static_cast<std::size_t>(varnholt_model_kinds(nullptr, 0)));
    ASSERT_EQ(varnholt_model_kinds(kinds.data(), static_cast<int>(kinds.size())), static_cast<int>(kinds.size()));
    ASSERT_EQ(tool::model_kinds().size(), kinds.size());
    const testing_support::ReadData calibration = testing_support::reference_calibration();
    for (const int code : kinds) {
        const tool::ModelKindEntry &entry = tool::model_kind_entry(code);
        EXPECT_EQ(entry.code, code);
        EXPECT_EQ(varnholt_model_kind_code(entry.command), code) << entry.command;
        // A kind without an option has the one parameter fixed, which the
        // library accepts; 'compare' lists it alone.
        if (!entry.option) {
            EXPECT_EQ(entry.compared, std::vector<int>{entry.fixed});
        }
        ASSERT_FALSE(entry.compared.empty());
        for (const int parameter : entry.compared) {
            const tool::ModelHandle model(calibration.data, code, parameter, "reference", -1);
            EXPECT_EQ(model.kind(), code);
            EXPECT_EQ(model.parameter(), parameter);
            EXPECT_GT(model.info().elements, 0) << tool::configuration_name(code, parameter);
        }
        // A resolution reaches only the kinds that take one; the others
        // build as without it.
        const tool::ModelHandle thinned(calibration.data, code, entry.compared[0], "reference", 5.0);
        EXPECT_EQ(thinned.kind(), code);
    }
    EXPECT_THROW(tool::model_kind_entry(4711), tool::Failure);
}

TEST(ToolModelKinds, NamesAreThoseTheOutputsPrint)
{
    struct Case {
        int kind, parameter;
        const char *configuration, *page;
    };
    const Case cases[] = {
        {VARNHOLT_MODEL_ITP, 1, "ITP weights 1 (linear)", "ITP, linear weights"},
        {VARNHOLT_MODEL_ITP, 2, "ITP weights 2 (quadratic)", "ITP, quadratic weights"},
        {VARNHOLT_MODEL_ITP, 3, "ITP weights 3 (logarithmic)", "ITP, logarithmic weights"},
        {VARNHOLT_MODEL_FIT, 0, "FIT order 0", "FIT, polynomial order 0"},
        {VARNHOLT_MODEL_FIT, 7, "FIT order 7", "FIT, polynomial order 7"},
        {VARNHOLT_MODEL_SCT, 1, "SCT", "SCT, scattered-data interpolation"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tool::configuration_name(c.kind, c.parameter), c.configuration);
        EXPECT_EQ(tool::page_name(c.kind, c.parameter), c.page);
    }
}

}  // namespace

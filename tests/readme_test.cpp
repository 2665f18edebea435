// The README against what it describes: the packages the scripts install
// (scripts/lib/deps.sh holds them) and the fuzz targets scripts/test runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"
#include "tool_run.h"

namespace {

const std::string kSource = VARNHOLT_SOURCE_DIR;

std::string readme() { return testing_support::read_text(kSource + "/README.md"); }

// The README's paragraph of packages: from "The Debian packages" to the
// first blank line. Unused where the test skips (Windows).
[[maybe_unused]] std::string package_paragraph()
{
    const std::string text = readme();
    const size_t start = text.find("The Debian packages");
    if (start == std::string::npos) return "";
    return text.substr(start, text.find("\n\n", start) - start);
}

TEST(Readme, ListsEveryPackageTheScriptsInstall)
{
#if defined(_WIN32)
    GTEST_SKIP() << "reads the package lists with bash";
#else
    const tool_run::Result names_run =
        tool_run::run("/bin/bash", {"-c", "source \"$0\" && varnholt_package_names", kSource + "/scripts/lib/deps.sh"},
                      "package-names");
    ASSERT_EQ(names_run.status, 0) << names_run.err;
    const std::string &names = names_run.out;

    const std::string paragraph = package_paragraph();
    ASSERT_FALSE(paragraph.empty()) << "README.md: no paragraph \"The Debian packages ...\"";
    // Package names: the words in backticks of lower-case letters, digits
    // and ".+-" (a path or a file name such as LICENSE is none).
    std::set<std::string> listed;
    for (size_t open = paragraph.find('`'); open != std::string::npos;) {
        const size_t close = paragraph.find('`', open + 1);
        if (close == std::string::npos) break;
        const std::string word = paragraph.substr(open + 1, close - open - 1);
        if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.+-") == std::string::npos)
            listed.insert(word);
        open = paragraph.find('`', close + 1);
    }
    std::set<std::string> installed;
    size_t from = 0;
    for (size_t at; (at = names.find('\n', from)) != std::string::npos; from = at + 1)
        installed.insert(names.substr(from, at - from));
    ASSERT_GT(installed.size(), 10u) << names;
    for (const std::string &name : installed)
        EXPECT_TRUE(listed.count(name)) << "README.md does not list the package " << name;
    for (const std::string &name : listed)
        EXPECT_TRUE(installed.count(name)) << "README.md lists " << name << ", which no script installs";
#endif
}

// Every target in tests/fuzz/ is named, and counted right, where the README
// describes scripts/test.d/30-fuzz.
TEST(Readme, NamesEveryFuzzTarget)
{
    std::vector<std::string> targets;
    for (const auto &entry : std::filesystem::directory_iterator(kSource + "/tests/fuzz")) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 9 && name.compare(name.size() - 9, 9, "_fuzz.cpp") == 0)
            targets.push_back(name.substr(0, name.size() - 4));
    }
    ASSERT_FALSE(targets.empty());
    const std::string text = readme();
    const size_t at = text.find("\n- `30-fuzz`:");
    ASSERT_NE(at, std::string::npos) << "README.md does not describe 30-fuzz";
    const std::string item = text.substr(at, text.find("\n- ", at + 1) - at);
    const char *counts[] = {"no", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
    ASSERT_LT(targets.size(), std::size(counts));
    EXPECT_TRUE(tool_run::has(item, std::string(counts[targets.size()]) + " libFuzzer targets")) << item;
    for (const std::string &target : targets)
        EXPECT_TRUE(tool_run::has(item, "`" + target + "`")) << target << " not named in:\n"
                                                             << item;
}

}  // namespace

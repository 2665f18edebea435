// filter-host run as a program: the real dlopen path from the command line
// through the plug-in to the corrected records, and the loader's refusals.
#include <gtest/gtest.h>

#if defined(_WIN32)
TEST(FilterHost, NeedsPosixLoading) { GTEST_SKIP() << "loads the plug-in with dlopen"; }
#else

#include "test_support.h"
#include "tool_run.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using testing_support::data_path;
using testing_support::read_text;
using testing_support::temp_path;
using testing_support::write_temp_file;

namespace fs = std::filesystem;

namespace {

const std::string kHost = VARNHOLT_BIN_DIR "/filter-host";
const std::string kPlugin = testing_support::plugin_path();
// The library under the name the plug-in is bound to (libvarnholt.so.MAJOR).
const std::string kLibrary = VARNHOLT_LIBRARY_SONAME_FILE;

using HostRun = tool_run::Result;

// Runs filter-host with args in folder cwd, standard input from input (or
// empty), and an environment without loader settings, so that only the
// plug-in's own run path can find the library.
HostRun run_host(const std::vector<std::string> &args, const std::string &cwd, const std::string &input = "")
{
    static int serial = 0;
    return tool_run::run(kHost, args, "host-" + std::to_string(++serial), input, {cwd, true});
}

const std::string kReference = data_path("reference");
const std::string kFilterData = data_path("filter");

// ---- The reference records through the real host -----------------------------

struct ReferenceCase {
    const char *name;
    std::vector<std::string> words;
    const char *expected;
};

void PrintTo(const ReferenceCase &c, std::ostream *os) { *os << c.name; }

class HostReference : public testing::TestWithParam<ReferenceCase> {};

// Run from the reference folder the path prints as written, so the whole
// standard output, messages and records alike, is the reference text.
TEST_P(HostReference, ReproducesTheReferenceOutput)
{
    const ReferenceCase &c = GetParam();
    std::vector<std::string> args = {kPlugin};
    args.insert(args.end(), c.words.begin(), c.words.end());
    HostRun run = run_host(args, kReference, kReference + "/records-deg.txt");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, read_text(kReference + "/expected/" + c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Reference, HostReference,
    testing::Values(ReferenceCase{"Itp2", {"ITP", "2", "grid-deg.calib", "DEGREES"}, "filter-ITP-2.txt"},
                    ReferenceCase{"Fit4", {"FIT", "4", "grid-deg.calib", "DEGREES"}, "filter-FIT-4.txt"}),
    [](const testing::TestParamInfo<ReferenceCase> &info) { return std::string(info.param.name); });

// ---- Lines that are not plain records ------------------------------------------

class HostMixedInput : public testing::TestWithParam<const char *> {};

// Comments and blank lines pass through, the host's words after a record stay
// as they were, and a line that is not a record is reported by number and
// written out unchanged.
TEST_P(HostMixedInput, PassesEverythingThroughAndReportsBadLines)
{
    const std::string kind = GetParam();
    HostRun run = run_host({kPlugin, kind.substr(0, 3), kind.substr(4), "../reference/grid-deg.calib", "DEGREES"},
                           kFilterData, kFilterData + "/mixed-records.txt");
    EXPECT_EQ(run.status, 3);  // complete, with lines copied through
    EXPECT_EQ(run.out, read_text(kFilterData + "/mixed-records." + kind + ".txt"));
    EXPECT_EQ(run.err,
              "filter-host: line 6: does not start with six numbers (x y z az el rl); written out unchanged\n"
              "filter-host: line 8: does not start with six numbers (x y z az el rl); written out unchanged\n");
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostMixedInput, testing::Values("ITP-2", "FIT-4"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             std::string name = info.param;
                             name.erase(3, 1);
                             return name;
                         });

// With --input and --output the records go to the file and the standard
// output keeps only the plug-in's messages.
TEST(HostFiles, RecordsToTheOutputFileMessagesToStandardOutput)
{
    const std::string output = temp_path("host-records.txt");
    HostRun run = run_host({"--input", kReference + "/records-deg.txt", "--output", output, kPlugin, "FIT",
                            "4", "grid-deg.calib", "DEGREES"},
                           kReference);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "Calibration filter is attached: FIT 4 grid-deg.calib DEGREES\n"
              "Calibration filter is destroyed\n");
    std::string expected = read_text(kReference + "/expected/filter-FIT-4.txt");
    expected.erase(0, expected.find('\n') + 1);
    expected.erase(expected.rfind("Calibration filter is destroyed\n"));
    EXPECT_EQ(read_text(output), expected);
}

// ---- No filter, usage ---------------------------------------------------------------

struct RefusalCase {
    const char *name;
    std::vector<std::string> words;
    std::string message;  // the plug-in's line on standard output
};

void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

class HostNoFilter : public testing::TestWithParam<RefusalCase> {};

// The words reach calib_init as given, however many; when no filter is
// attached the host says so and reads no record.
TEST_P(HostNoFilter, SaysSoAndReadsNoRecord)
{
    const RefusalCase &c = GetParam();
    const std::string output = temp_path(std::string("no-filter-") + c.name);
    // "@FIFO": a FIFO that no one writes to, which would hold a read for ever.
    const std::string fifo = temp_path("no-writer.fifo");
    if (!fs::exists(fifo)) {
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    }
    std::vector<std::string> args = {"--output", output, kPlugin};
    for (const std::string &word : c.words) args.push_back(word == "@FIFO" ? fifo : word);
    std::string message = c.message;
    if (message.find("@FIFO") != std::string::npos) message.replace(message.find("@FIFO"), 5, fifo);
    HostRun run = run_host(args, kReference, kReference + "/records-deg.txt");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "WARNING: calibration filter is not attached (" + message);
    EXPECT_EQ(run.err, "filter-host: no filter attached; no record read\n");
    EXPECT_EQ(read_text(output), "");
}

INSTANTIATE_TEST_SUITE_P(
    Words, HostNoFilter,
    testing::Values(RefusalCase{"NoWords", {}, "wrong number of arguments: 0\n"},
                    RefusalCase{"FiveWords", {"ITP", "2", "grid-deg.calib", "DEGREES", "--input"}, "wrong number of arguments: 5\n"},
                    RefusalCase{"BadWeights", {"ITP", "4", "grid-deg.calib", "DEGREES"}, "unsupported weights type: 4\n"},
                    RefusalCase{"BadOrder", {"FIT", "8", "grid-deg.calib", "DEGREES"}, "unsupported polynomial order: 8\n"},
                    RefusalCase{"Unreadable", {"FIT", "2", "missing.calib", "DEGREES"}, "unable to read calibration file: missing.calib\n"},
                    RefusalCase{"FifoCalibration", {"FIT", "2", "@FIFO", "DEGREES"}, "calibration file is not a regular file: @FIFO\n"},
                    RefusalCase{"FolderCalibration", {"FIT", "2", ".", "DEGREES"}, "calibration file is not a regular file: .\n"}),
    [](const testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

// Usage errors exit 2, files that cannot be used 1, each with a message on
// standard error that names what is wrong; nothing is written to standard
// output.
struct HostErrorCase {
    const char *name;
    std::vector<std::string> args;  // "@PLUGIN", "@TMP/..." are replaced below
    int status;
    const char *message;  // expected in standard error, "@TMP" replaced
};

void PrintTo(const HostErrorCase &c, std::ostream *os) { *os << c.name; }

std::string expand(std::string text)
{
    for (const auto &[key, value] : {std::pair<std::string, std::string>{"@PLUGIN", kPlugin}, {"@TMP", temp_path("")}})
        for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    return text;
}

class HostErrors : public testing::TestWithParam<HostErrorCase> {};

TEST_P(HostErrors, GiveTheStatusAndMessage)
{
    const HostErrorCase &c = GetParam();
    std::vector<std::string> args;
    for (const std::string &arg : c.args) args.push_back(expand(arg));
    const HostRun run = run_host(args, kReference);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(expand(c.message)), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostErrors,
    testing::Values(
        HostErrorCase{"unknown_option", {"--bogus", "@PLUGIN", "FIT", "3", "grid-deg.calib", "DEGREES"}, 2, "filter-host: unknown option --bogus\nusage: filter-host"},
        HostErrorCase{"output_not_creatable", {"--input", "records-deg.txt", "--output", "@TMP/no-such-dir/out.txt", "@PLUGIN", "FIT", "3", "grid-deg.calib", "DEGREES"}, 1, "filter-host: @TMP/no-such-dir/out.txt: cannot create: "},
        HostErrorCase{"input_missing", {"--input", "@TMP/missing.txt", "@PLUGIN", "FIT", "3", "grid-deg.calib", "DEGREES"}, 1, "filter-host: @TMP/missing.txt: cannot open: "},
        HostErrorCase{"plugin_missing", {"@TMP/libnone.so", "FIT", "3", "grid-deg.calib", "DEGREES"}, 1, "filter-host: cannot load plug-in: @TMP/libnone.so: "}),
    [](const testing::TestParamInfo<HostErrorCase> &info) { return std::string(info.param.name); });

TEST(HostUsage, WithoutAPluginItShowsUsage)
{
    HostRun run = run_host({}, kReference);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("usage: filter-host"), std::string::npos) << run.err;

    run = run_host({"--help"}, kReference);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("no filter attached"), std::string::npos) << run.out;
    // Where the plug-in's messages go is said once.
    const size_t said = run.out.find("own messages");
    ASSERT_NE(said, std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("own messages", said + 1), std::string::npos) << run.out;
}

// ---- Loading ----------------------------------------------------------------------

TEST(HostLoading, NamesAMissingEntryPoint)
{
    HostRun run = run_host({FILTER_PARTIAL_PLUGIN, "ITP", "2", "grid-deg.calib", "DEGREES"}, kReference);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string("filter-host: ") + FILTER_PARTIAL_PLUGIN +
                           ": entry point calib_evaluate not found\n");
    EXPECT_EQ(run.out, "");
}

// A folder of its own under the temporary folder, holding copies of files.
std::string folder_with(const std::string &name, const std::vector<std::string> &files)
{
    const fs::path dir = temp_path(name);
    fs::create_directories(dir);
    for (const std::string &f : files) {
        fs::copy_file(f, dir / fs::path(f).filename(), fs::copy_options::overwrite_existing);
    }
    return dir.string();
}

// The plug-in as the loader found it (here through the library path, under
// a name without a folder) may not be the output: the run is refused and the
// library stays as it was.
TEST(HostLoading, LoadedPlugInIsRefusedAsTheOutput)
{
    const std::string folder = folder_with("plugin-as-output", {kPlugin, kLibrary});
    const std::string before = read_text(folder + "/libsindrel.so");
    const std::string err = temp_path("plugin-as-output.err");
    const std::string command = "cd / && LD_LIBRARY_PATH='" + folder + "' '" + kHost + "' --input '" + kReference +
                                "/records-deg.txt' --output '" + folder + "/libsindrel.so' libsindrel.so FIT 3 '" +
                                kReference + "/grid-deg.calib' DEGREES >/dev/null 2>'" + err + "'";
    const int raw = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << read_text(err);
    EXPECT_NE(read_text(err).find("/libsindrel.so is the input " + folder + "/libsindrel.so too"),
              std::string::npos)
        << read_text(err);
    EXPECT_EQ(read_text(folder + "/libsindrel.so"), before);
}

// The plug-in finds libvarnholt.so beside itself and nowhere else: alone in a
// folder it does not load; with the library copied beside it, it does.
TEST(HostLoading, PluginLoadsOnlyBesideTheLibrary)
{
    const std::string alone = folder_with("plugin-alone", {kPlugin});
    HostRun run = run_host({alone + "/libsindrel.so", "FIT", "2", "grid-deg.calib", "DEGREES"}, kReference);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot load plug-in"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("libvarnholt.so"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");

    const std::string paired = folder_with("plugin-paired", {kPlugin, kLibrary});
    run = run_host({paired + "/libsindrel.so", "FIT", "2", "grid-deg.calib", "DEGREES"}, kReference);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "Calibration filter is attached: FIT 2 grid-deg.calib DEGREES\n"
              "Calibration filter is destroyed\n");
}

// Beside a library that lacks most of its imports, the plug-in is refused at
// load time even by a host that asks for lazy binding.
TEST(HostLoading, PluginIsRefusedWhenAnImportIsMissing)
{
    const std::string dir = folder_with("plugin-incomplete", {kPlugin, FILTER_INCOMPLETE_VARNHOLT});
    const pid_t child = fork();
    if (child == 0) {
        void *handle = dlopen((dir + "/libsindrel.so").c_str(), RTLD_LAZY | RTLD_LOCAL);
        _exit(handle == nullptr && std::strstr(dlerror(), "undefined symbol") ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace

#endif  // _WIN32

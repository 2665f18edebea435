// The files of varnholt and filter-host: an output takes the place of an
// earlier file only when the run succeeded, devices and FIFOs are written and
// left alone, an output that is also an input is refused, write errors and a
// closed pipe stop the run, "-" names the standard streams, and lines have a
// limit.
#include <gtest/gtest.h>

#if defined(_WIN32)
// On Windows the whole suite shrinks to this one skipped test, so the report still says that the
// file behaviour was not tested there.
TEST(ToolFiles, NeedPosixFiles) { GTEST_SKIP() << "uses FIFOs, /dev/full and a POSIX shell"; }
#else

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"
#include "tool_run.h"

namespace {

using testing_support::data_path;
using testing_support::read_text;
using testing_support::temp_path;
using testing_support::write_temp_file;
using tool_run::quote;

namespace fs = std::filesystem;

const std::string kGrid = data_path("tools/grid-deg.calib");
const std::string kTest = data_path("tools/test-deg.calib");
const std::string kRecords = data_path("reference/records-deg.txt");
const std::string kPlugin = testing_support::plugin_path();
const std::string kEarlier = "earlier content\nof the output\n";

// The calibration file sits at index 2, after the command and the method. Cases below overwrite
// a[2] to swap it, so that place must not move when arguments are added.
std::vector<std::string> correct_args(const std::string &input, const std::string &output)
{
    return {"correct", "fit", kGrid, "--order", "3", "--units", "degrees",
            "--input", input, "--output", output};
}

// The host's own options come first, then the plug-in, then the words meant for the plug-in. The
// calibration can be replaced because one of the same-file cases passes its copy as that word.
std::vector<std::string> host_args(const std::string &input, const std::string &output,
                                   const std::string &calibration = kGrid)
{
    return {"--input", input, "--output", output, kPlugin, "FIT", "3", calibration, "DEGREES"};
}

using tool_run::shell;

// lstat looks at a symbolic link itself and not at its target, which the link check below depends
// on. A path that does not exist gives 0, for which the S_IS tests are false.
mode_t mode_of(const std::string &path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Names in the folder of path other than path itself: left-over temporaries.
std::vector<std::string> others_beside(const std::string &path)
{
    // The order of a directory listing is unspecified, so comparing this result with a list is
    // reliable only when at most one name is expected.
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(fs::path(path).parent_path()))
        if (entry.path() != fs::path(path))
            names.push_back(entry.path().filename().string());
    return names;
}

// ---- A failing run leaves the earlier output as it was -------------------------

struct FailingRun {
    const char *name;
    // The program's base name; the same test body runs both varnholt and filter-host.
    const char *program;
    // Arguments for an input and an output: the run fails after the output
    // could have been opened (input a folder) or before (a calibration file
    // that cannot be read).
    std::vector<std::string> (*args)(const std::string &output);
};

// GoogleTest calls this to show a parameter. Without it a failure would print the struct as raw
// bytes and not the case name.
void PrintTo(const FailingRun &c, std::ostream *os) { *os << c.name; }

class ToolFailingRun : public ::testing::TestWithParam<FailingRun> {};

// The earlier file is checked in three ways: its bytes, its mode, and an otherwise empty folder
// around it. A truncated, replaced or half-cleaned output fails at least one of them.
TEST_P(ToolFailingRun, LeavesAPreparedOutputByteForByte)
{
    const FailingRun &c = GetParam();
    // A folder for this case alone, so that whatever others_beside() finds was left by this run.
    const std::string folder = temp_path(std::string("failing-") + c.name);
    fs::create_directories(folder);
    const std::string output = folder + "/out.txt";
    testing_support::write_temp_file(std::string("failing-") + c.name + "/out.txt", kEarlier);
    // Under the common umask 022 a newly made file would have mode 0644, so 0640 also shows a file
    // that was replaced by a fresh one with the same text.
    ASSERT_EQ(::chmod(output.c_str(), 0640), 0);

    const tool_run::Result r = tool_run::run(c.program, c.args(output), std::string("fail-") + c.name);
    EXPECT_EQ(r.status, 1) << r.err;
    // A failed run must also say why; status 1 alone is not enough.
    EXPECT_NE(r.err, "");
    EXPECT_EQ(read_text(output), kEarlier);
    EXPECT_EQ(mode_of(output) & 07777, 0640u);
    EXPECT_EQ(others_beside(output), std::vector<std::string>{});
}

// If the run renamed a finished temporary over its output, the FIFO would turn into a regular
// file. The check on the file type at the end catches that.
TEST_P(ToolFailingRun, LeavesAFifoAFifo)
{
    const FailingRun &c = GetParam();
    const std::string fifo = temp_path(std::string("fifo-") + c.name);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A reader that never blocks, so that the run may open the FIFO.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    // The reader stays open until the run is over. Opening a FIFO for writing waits for a reader,
    // so closing it earlier could leave the program hanging in open().
    ASSERT_GE(reader, 0);
    const tool_run::Result r = tool_run::run(c.program, c.args(fifo), std::string("fifo-") + c.name);
    ::close(reader);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(S_ISFIFO(mode_of(fifo)));
}

// The lambdas capture nothing, so they convert to the plain function pointer in FailingRun. They
// run inside the test, which means the bad files are written then and not while the cases are
// being registered.
INSTANTIATE_TEST_SUITE_P(
    Runs, ToolFailingRun,
    ::testing::Values(
        FailingRun{"correct_unreadable_input", "varnholt",
                   [](const std::string &out) { return correct_args(fs::temp_directory_path().string(), out); }},
        FailingRun{"correct_bad_calibration", "varnholt",
                   [](const std::string &out) {
                       // The records are good here, so the failure can come from the calibration
                       // file alone.
                       std::vector<std::string> a = correct_args(kRecords, out);
                       a[2] = write_temp_file("bad.calib", "2\n1 2 3\n");
                       return a;
                   }},
        FailingRun{"report_bad_test_set", "varnholt",
                   [](const std::string &out) {
                       // Built by hand because report takes a second calibration file, the test
                       // set, right after the first. The first one is valid, so the run gets as
                       // far as the second.
                       return std::vector<std::string>{"report", "fit", kGrid,
                                                       write_temp_file("bad-test.calib", "x\n"),
                                                       "--order", "2", "--units", "degrees",
                                                       "--output", out};
                   }},
        FailingRun{"host_unreadable_input", "filter-host",
                   [](const std::string &out) { return host_args(fs::temp_directory_path().string(), out); }},
        FailingRun{"host_bad_words", "filter-host",
                   [](const std::string &out) {
                       // The word "nine" stands where host_args() puts the number 3, and the
                       // calibration and unit words are left out. The records are readable, so the
                       // plug-in's words are what make the run fail.
                       return std::vector<std::string>{"--input", kRecords, "--output", out,
                                                       kPlugin, "FIT", "nine"};
                   }}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- A successful run replaces the file and keeps what the user set -----------

TEST(ToolOutput, ReplacesTheFileKeepingItsModeAndLink)
{
    const std::string folder = temp_path("replace");
    fs::create_directories(folder);
    const std::string target = folder + "/records.out";
    const std::string link = folder + "/link.out";
    write_temp_file("replace/records.out", kEarlier);
    ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
    // The target is given relative to the folder of the link, so it resolves to records.out beside
    // it whatever the current folder is.
    fs::create_symlink("records.out", link);

    // The output is named through the link, so the run has to follow it and replace the file
    // behind it.
    const tool_run::Result r = tool_run::varnholt(correct_args(kRecords, link), "replace");
    ASSERT_EQ(r.status, 0) << r.err;
    // The same command written to standard output supplies the expected bytes, so this test needs
    // no fixture of its own.
    const tool_run::Result to_stdout =
        tool_run::varnholt(correct_args(kRecords, "-"), "replace-stdout");
    EXPECT_EQ(read_text(target), to_stdout.out);
    // A rename onto the link's own name would leave a regular file here and the old text in
    // records.out.
    EXPECT_TRUE(S_ISLNK(mode_of(link)));
    EXPECT_EQ(mode_of(target) & 07777, 0604u);
    // The link made above is the one name allowed beside the target; a temporary left by the run
    // would lengthen the list.
    EXPECT_EQ(others_beside(target), std::vector<std::string>{"link.out"});
}

TEST(ToolOutput, NewFileGetsTheUsualPermissions)
{
    const std::string output = temp_path("new-file.txt");
    // The umask is set in the child shell so that the test process keeps its own. A file asked for
    // with 0666 then gets 0666 & ~027 = 0640, while a private temporary with mode 0600 renamed
    // into place would show up as 0600.
    const int status = shell("umask 027 && " + quote(tool_run::program_path("varnholt")) +
                             " generate --counts 2,2,2 --output " + quote(output));
    ASSERT_EQ(status, 0);
    EXPECT_EQ(mode_of(output) & 07777, 0640u);
}

// ---- An output that is one of the inputs --------------------------------------

struct SameFileCase {
    const char *name;
    // Both programs have to refuse, whether the file is named by an option or by a word passed on
    // to the plug-in.
    const char *program;
    // The arguments given the path of a copy of an input file; the last
    // element names the file that must stay as it was.
    std::vector<std::string> (*args)(const std::string &copy);
    // A path relative to the data folder: the test passes it through data_path() to make the copy
    // and again to compare the copy at the end.
    const char *copied;  // kGrid or kRecords
};

void PrintTo(const SameFileCase &c, std::ostream *os) { *os << c.name; }

class ToolSameFile : public ::testing::TestWithParam<SameFileCase> {};

// The input goes in under one name and the output under another, so comparing path strings would
// miss that they are the same file.
TEST_P(ToolSameFile, IsRefusedBeforeAnythingIsRead)
{
    const SameFileCase &c = GetParam();
    const std::string folder = temp_path(std::string("same-") + c.name);
    fs::create_directories(folder);
    const std::string copy = folder + "/input";
    // The run gets a copy, so a program that fails this test damages the copy and not the shared
    // data file.
    fs::copy_file(data_path(c.copied), copy);
    // Another name of the same file: only the device and inode tell.
    fs::create_hard_link(copy, folder + "/other-name");
    const tool_run::Result r = tool_run::run(c.program, c.args(copy), std::string("same-") + c.name);
    EXPECT_EQ(r.status, 1);
    // The message matters as much as the status: a run that failed for some other reason would
    // also give 1.
    EXPECT_NE(r.err.find("is the input"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");  // the plug-in was not even loaded
    // Both names share one inode, so truncating or writing through other-name would show in the
    // copy. Replacing other-name by a rename would not, which is why the status and message are
    // checked as well.
    EXPECT_EQ(read_text(copy), read_text(data_path(c.copied)));
}

// The copied file takes each role in turn: records, calibration, test set, the host's input and a
// word for the plug-in.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolSameFile,
    ::testing::Values(
        SameFileCase{"correct_input", "varnholt",
                     [](const std::string &f) { return correct_args(f, fs::path(f).parent_path() / "other-name"); },
                     "reference/records-deg.txt"},
        SameFileCase{"correct_calibration", "varnholt",
                     [](const std::string &f) {
                         // The roles are reversed here: the copy's first name is the output and
                         // its other name the calibration file.
                         std::vector<std::string> a = correct_args(kRecords, f);
                         a[2] = (fs::path(f).parent_path() / "other-name").string();
                         return a;
                     },
                     "tools/grid-deg.calib"},
        SameFileCase{"report_test_set", "varnholt",
                     [](const std::string &f) {
                         // The copy is the test set, the second file of report, while the
                         // calibration is a different file. A check of the first file alone would
                         // let this through.
                         return std::vector<std::string>{"report", "itp", kGrid, f, "--weights", "1",
                                                         "--units", "degrees", "--output",
                                                         fs::path(f).parent_path() / "other-name"};
                     },
                     "tools/grid-deg.calib"},
        SameFileCase{"host_input", "filter-host",
                     [](const std::string &f) { return host_args(f, fs::path(f).parent_path() / "other-name"); },
                     "reference/records-deg.txt"},
        SameFileCase{"host_calibration_word", "filter-host",
                     [](const std::string &f) { return host_args(kRecords, fs::path(f).parent_path() / "other-name", f); },
                     "tools/grid-deg.calib"}),
    [](const auto &info) { return std::string(info.param.name); });

// An output that cannot be written is refused before the run: the plug-in
// is not even loaded.
TEST(ToolOutput, FolderOrMissingFolderIsRefusedFirst)
{
    // The path exists but is a folder, whereas the second half of the test names a file in a
    // folder that does not exist. The two have separate messages.
    const std::string folder = temp_path("a-folder");
    fs::create_directories(folder);
    const tool_run::Result host = tool_run::run("filter-host", host_args(kRecords, folder), "to-folder");
    EXPECT_EQ(host.status, 1);
    // Standard output carries the plug-in's messages even when --output is given, so an empty one
    // shows that the refusal came first.
    EXPECT_EQ(host.out, "");
    EXPECT_NE(host.err.find(folder + ": is a folder"), std::string::npos) << host.err;
    const std::string missing = temp_path("no-such-folder/out.txt");
    const tool_run::Result tool = tool_run::varnholt(correct_args(kRecords, missing), "to-missing");
    EXPECT_EQ(tool.status, 1);
    EXPECT_NE(tool.err.find("cannot create: no folder"), std::string::npos) << tool.err;
}

// Standard output is held to the test of --output by every command, also
// where it carries only messages (filter-host with --output) or the command
// has no --output (info, compare). "1<>" opens the file without truncating
// it, so that the refusal, not the shell, is seen.
TEST(ToolSameFile, StandardOutputThatIsAnInputIsRefused)
{
    const std::string varnholt = quote(tool_run::program_path("varnholt"));
    const std::string host = quote(tool_run::program_path("filter-host"));
    const std::string copy = temp_path("stdout-input.calib");
    const std::string records = temp_path("stdout-input.txt");
    // Copied once, before the loop: the first command alone uses these records, and they are
    // compared after the loop.
    fs::copy_file(kRecords, records);
    // The first command appends with ">>", which does not truncate either, so the records are
    // still whole when the program looks at them. The other three use the copy of the calibration
    // as both input and standard output.
    const std::string commands[] = {
        varnholt + " correct fit " + quote(kGrid) + " --order 2 --units degrees --input " + quote(records) +
            " >>" + quote(records),
        varnholt + " info " + quote(copy) + " --units degrees 1<>" + quote(copy),
        varnholt + " compare " + quote(kGrid) + " " + quote(copy) + " --units degrees 1<>" + quote(copy),
        host + " --input " + quote(kRecords) + " --output " + quote(temp_path("stdout-input.out")) + " " +
            quote(kPlugin) + " FIT 3 " + quote(copy) + " DEGREES 1<>" + quote(copy),
    };
    for (const std::string &command : commands) {
        SCOPED_TRACE(command);
        // A fresh copy for each command, so that damage done by one is not blamed on the next.
        fs::copy_file(kGrid, copy, fs::copy_options::overwrite_existing);
        const std::string err = temp_path("stdout-input.err");
        // Errors go to a separate file because standard output is the very file under test.
        EXPECT_EQ(shell(command + " 2>" + quote(err)), 1);
        EXPECT_NE(read_text(err).find("standard output is the input"), std::string::npos) << read_text(err);
        EXPECT_EQ(read_text(copy), read_text(kGrid));
    }
    EXPECT_EQ(read_text(records), read_text(kRecords));
}

// ---- "-" is the standard stream, both ways ------------------------------------

TEST(ToolStandardStreams, DashReadsStandardInputAndWritesStandardOutput)
{
    for (const char *program : {"varnholt", "filter-host"}) {
        SCOPED_TRACE(program);
        const bool tool = std::string(program) == "varnholt";
        const std::string file_out = temp_path(std::string(program) + "-file.out");
        // The run between named files is the reference that the run with dashes is held against.
        const tool_run::Result from_file = tool_run::run(
            program, tool ? correct_args(kRecords, file_out) : host_args(kRecords, file_out), "dash-file");
        ASSERT_EQ(from_file.status, 0) << from_file.err;
        // The last argument is the file that the program gets as its standard input.
        const tool_run::Result dashes = tool_run::run(
            program, tool ? correct_args("-", "-") : host_args("-", "-"), "dash-dash", kRecords);
        ASSERT_EQ(dashes.status, 0) << dashes.err;
        // A program that took the dash for a file name would have created a file called "-" in the
        // current folder.
        EXPECT_FALSE(fs::exists("-"));
        // The plug-in's messages share standard output with the records.
        EXPECT_NE(dashes.out.find(read_text(file_out)), std::string::npos);
        // Searching for an empty string succeeds in any text, so the search above proves something
        // only if the reference holds a real amount of output.
        EXPECT_GT(read_text(file_out).size(), 4000u);
    }
}

TEST(ToolStandardStreams, DashIsACalibrationFileReadOnce)
{
    // The report made from the named file is the reference; the piped one must match it byte for
    // byte.
    const tool_run::Result named = tool_run::varnholt(
        {"report", "fit", kGrid, kTest, "--order", "3", "--units", "degrees"}, "dash-calib-named");
    ASSERT_EQ(named.status, 0) << named.err;
    const tool_run::Result piped = tool_run::varnholt(
        {"report", "fit", "-", kTest, "--order", "3", "--units", "degrees"}, "dash-calib", kGrid);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, named.out);

    const tool_run::Result info =
        tool_run::varnholt({"info", "-", "--units", "degrees"}, "dash-info", kGrid);
    EXPECT_EQ(info.status, 0) << info.err;
    // rfind with position 0 can match at the start alone, so this asks that the output begins with
    // this line. The input is shown in words and not as a dash.
    EXPECT_EQ(info.out.rfind("file                standard input\n", 0), 0u) << info.out;

    // Two dashes would share one stream, and the second reader would find it already at its end.
    // The command has to refuse and not compare against nothing.
    const tool_run::Result twice = tool_run::varnholt(
        {"compare", "-", "-", "--units", "degrees"}, "dash-twice", kGrid);
    EXPECT_EQ(twice.status, 1);
    EXPECT_NE(twice.err.find("standard input is read once: give only one input as -"), std::string::npos) << twice.err;
    // The records of correct come from standard input unless --input names a file.
    const tool_run::Result records = tool_run::varnholt(
        {"correct", "fit", "-", "--order", "2", "--units", "degrees"}, "dash-records", kGrid);
    // The dash already takes standard input for the calibration, and without --input the records
    // would want it too, so a single written dash is enough to be refused.
    EXPECT_EQ(records.status, 1);
    EXPECT_NE(records.err.find("standard input is read once"), std::string::npos) << records.err;
}

// ---- Write errors and a closed pipe -------------------------------------------

struct WriteCase {
    const char *name;
    const char *program;
    // The element "@OUTPUT" marks where --output belongs. It cannot simply be added at the end,
    // because for filter-host the words after the plug-in are the plug-in's own.
    std::vector<std::string> args;
    bool to_output;  // writes to --output FILE
    bool to_stdout;  // writes to standard output
};

void PrintTo(const WriteCase &c, std::ostream *os) { *os << c.name; }

class ToolWriteError : public ::testing::TestWithParam<WriteCase> {};

// Writes to /dev/full fail with ENOSPC, so this shows that a write error reaches the exit status
// and is not lost when the output is flushed or closed.
TEST_P(ToolWriteError, FullDeviceFailsAndStaysADevice)
{
    if (!S_ISCHR(mode_of("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    const WriteCase &c = GetParam();
    const std::string err = temp_path(std::string("full-") + c.name + ".err");
    // Once as --output, at the place of "@OUTPUT" (where the command has one),
    // once as standard output.
    for (const bool to_output : {true, false}) {
        // Skips the turn that the command has no use for. For info, to_output is false, so just
        // the standard output turn runs; for plot it is the other way round.
        if (to_output ? !c.to_output : !c.to_stdout)
            continue;
        std::string command = quote(tool_run::program_path(c.program));
        for (const std::string &arg : c.args)
            command += arg != "@OUTPUT" ? " " + quote(arg) : to_output ? " --output /dev/full"
                                                                       : "";
        // Standard input comes from /dev/null so that no command can wait for a terminal. Errors
        // keep their own file, since standard output may be the full device.
        const int status = shell(command + (to_output ? "" : " >/dev/full") + " 2>" + quote(err) +
                                 " </dev/null");
        EXPECT_EQ(status, 1) << command << ": " << read_text(err);
        // This is the system's text for ENOSPC, so the message has to carry the real cause and not
        // a general failure.
        EXPECT_NE(read_text(err).find("No space left on device"), std::string::npos)
            << command << ": " << read_text(err);
        // Replacing the output by a rename would, with enough rights, put a regular file in place
        // of the device.
        EXPECT_TRUE(S_ISCHR(mode_of("/dev/full")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ToolWriteError,
    ::testing::Values(
        WriteCase{"info", "varnholt", {"info", kGrid, "--units", "degrees"}, false, true},
        WriteCase{"compare", "varnholt", {"compare", kGrid, kTest, "--units", "degrees"}, false, true},
        WriteCase{"report", "varnholt", {"report", "fit", kGrid, kTest, "--order", "2", "--units", "degrees", "@OUTPUT"}, true, true},
        WriteCase{"correct", "varnholt", {"correct", "itp", kGrid, "--weights", "1", "--units", "degrees", "--input", kRecords, "@OUTPUT"}, true, true},
        WriteCase{"generate", "varnholt", {"generate", "--counts", "3,3,3", "@OUTPUT"}, true, true},
        WriteCase{"plot", "varnholt", {"plot", "fit", kGrid, kTest, "--order", "2", "--units", "degrees", "@OUTPUT"}, true, false},
        WriteCase{"host", "filter-host", {"--input", kRecords, "@OUTPUT", kPlugin, "FIT", "3", kGrid, "DEGREES"}, true, true}),
    [](const auto &info) { return std::string(info.param.name); });

// With the pipe's signal ignored, as some launchers leave it, the run still
// stops at the first record that cannot go out: quietly, with status 141.
TEST(ToolClosedPipe, StopsQuietlyWithTheSignalIgnored)
{
    // The stream has to outgrow the pipe. Even at a dozen bytes a record, 20000 records make 240
    // kB, more than the 64 KiB a Linux pipe holds by default, so the program is still writing
    // after head has gone.
    const std::string stream = temp_path("long-stream.txt");
    ASSERT_EQ(shell(quote(tool_run::program_path("varnholt")) +
                    " generate --format stream --random 20000 --output " + quote(stream)),
              0);
    // Neither command has --output, so the records go to standard output and into the pipe.
    const std::vector<std::string> commands = {
        quote(tool_run::program_path("varnholt")) + " correct fit " + quote(kGrid) +
            " --order 2 --units degrees --input " + quote(stream),
        quote(tool_run::program_path("filter-host")) + " --input " + quote(stream) + " " +
            quote(kPlugin) + " FIT 2 " + quote(kGrid) + " DEGREES",
    };
    for (const std::string &command : commands) {
        SCOPED_TRACE(command);
        const std::string status_file = temp_path("pipe.status");
        const std::string err = temp_path("pipe.err");
        // An ignored signal stays ignored in the programs the shell starts, so a write to the
        // closed pipe returns EPIPE and does not kill them. The status goes through a file because
        // the shell reports the status of head, the last command of the pipe.
        const int shell_status = shell("trap '' PIPE; { " + command + " 2>" + quote(err) +
                                       "; echo $? >" + quote(status_file) + "; } | head -c 1 >/dev/null");
        EXPECT_EQ(shell_status, 0);
        // 141 is 128 + 13, what a shell reports for death by SIGPIPE. With the signal ignored, the
        // program must return that number itself.
        EXPECT_EQ(read_text(status_file), "141\n");
        EXPECT_EQ(read_text(err), "");
    }
}

// ---- Lines have a limit --------------------------------------------------------

TEST(ToolLineLimit, LongerLineIsReportedAndPassedThroughUnchanged)
{
    const std::string record = "10 20 30 1 2 3";
    // 1048576 bytes, counted without the line's newline.
    const std::size_t limit = 1 << 20;
    // A record padded to the limit exactly, one past it, then a plain one.
    const std::string at_limit = record + " #" + std::string(limit - record.size() - 2, 'a');
    const std::string past_limit = record + " #" + std::string(limit - record.size() - 1, 'b');
    // The plain record comes last to show that reading picks up again at the right place after the
    // line that was too long.
    const std::string input =
        write_temp_file("long-lines.txt", at_limit + "\n" + past_limit + "\n" + record + "\n");

    for (const char *program : {"varnholt", "filter-host"}) {
        SCOPED_TRACE(program);
        const bool tool = std::string(program) == "varnholt";
        const std::string out = temp_path(std::string(program) + "-long.out");
        const tool_run::Result r = tool_run::run(
            program, tool ? correct_args(input, out) : host_args(input, out), "long-lines");
        // Status 3 and not 1: the run went on to the end and wrote its output, but a line could
        // not be processed.
        EXPECT_EQ(r.status, 3);
        EXPECT_NE(r.err.find(tool ? "long-lines.txt:2: longer than 1048576 bytes"
                                  : "line 2: longer than 1048576 bytes"),
                  std::string::npos)
            << r.err;
        const std::vector<std::string> lines = testing_support::read_lines(out);
        ASSERT_EQ(lines.size(), 3u);
        // The first 14 characters are where the untouched record would be, so a difference means
        // that the line at the limit was still processed.
        EXPECT_NE(lines[0].substr(0, 14), record);  // corrected
        // The corrected numbers may be longer or shorter than the originals, so the tail is
        // measured from " #". It must still have limit - 14 characters, which shows that nothing
        // was cut off.
        EXPECT_EQ(lines[0].size() - lines[0].find(" #"), limit - record.size());
        EXPECT_EQ(lines[1], past_limit);
        EXPECT_NE(lines[2], record);
        EXPECT_EQ(lines[2].find(' '), lines[0].find(' '));
    }
}

// ---- The output name says the format --------------------------------------------

TEST(ToolOutputName, ExtensionOfAnotherFormatIsRefused)
{
    // Upper case on purpose: the check of the extension must not depend on the case of its
    // letters.
    const std::string png = temp_path("plot.PNG");
    const tool_run::Result plot = tool_run::varnholt(
        {"plot", "fit", kGrid, kTest, "--order", "2", "--units", "degrees", "--output", png}, "png");
    EXPECT_EQ(plot.status, 1);
    EXPECT_NE(plot.err.find("name it FILE.svg"), std::string::npos) << plot.err;
    // The refusal has to come before the output is created, so not even an empty file may appear.
    EXPECT_FALSE(fs::exists(png));

    // The reverse case: .svg suits a plot, but report writes text.
    const std::string svg = temp_path("report.svg");
    const tool_run::Result report = tool_run::varnholt(
        {"report", "fit", kGrid, kTest, "--order", "2", "--units", "degrees", "--output", svg}, "svg");
    EXPECT_EQ(report.status, 1);
    EXPECT_FALSE(fs::exists(svg));

    // The same plot under a fitting name succeeds, so the refusal above was about the name and not
    // about the other arguments.
    const std::string fine = temp_path("plot.svg");
    EXPECT_EQ(tool_run::varnholt({"plot", "fit", kGrid, kTest, "--order", "2", "--units",
                                  "degrees", "--output", fine},
                                 "svg-ok")
                  .status,
              0);
}

}  // namespace

#endif

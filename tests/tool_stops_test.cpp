// How a run of the record streams (varnholt correct, filter-host) ends, for
// every way of naming its output, and what it leaves on disk: one table of
// (output name x ending) with the exit status as a shell reports it, what the
// named place holds afterwards and what else is left in its folder.
#include <gtest/gtest.h>

#if defined(_WIN32)
TEST(ToolStops, NeedPosixSignals) { GTEST_SKIP() << "uses signals, FIFOs and descriptors"; }
#else

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "tool_run.h"

namespace {

using testing_support::data_path;
using testing_support::read_text;
using testing_support::temp_path;
using testing_support::write_temp_file;

namespace fs = std::filesystem;

const std::string kGrid = data_path("tools/grid-deg.calib");
const std::string kRecords = data_path("reference/records-deg.txt");
const std::string kEarlier = "earlier content\nof the output\n";
const char kDetached[] = "Calibration filter is destroyed\n";

enum class Program {
    correct,
    host
};

// How the output is named.
enum class Named {
    file,           // an existing file
    link,           // a symbolic link to an existing file
    dangling_link,  // a symbolic link to a name not yet there
    dev_stdout,     // /dev/stdout, standard output appended to a file
    proc_fd,        // /proc/self/fd/1, the same
    closed_stdout,  // a link to /proc/self/fd/1 with standard output closed
    mount_point,    // a file with another bind-mounted over it
};

// How the run ends.
enum class Ending {
    complete,   // the input ends
    malformed,  // the input ends; one line is no record
    failure,    // the calibration file cannot be read
    sigint,     // on a live stream (the ending of a recording)
    sigterm,
    second_signal,  // SIGINT, then SIGTERM during the wind-down
    sigquit,
    sigusr1,
    sigalrm,
    sighup,
    file_size,        // the file-size limit (SIGXFSZ) is reached
    folder_renamed,   // the output's folder renamed, then the input ends
    renamed_stopped,  // the output's folder renamed, then SIGHUP
    sigkill,
};

// What the named place holds afterwards.
enum class Holds {
    earlier,   // the earlier content, byte for byte
    records,   // the corrected records, as after a complete run
    appended,  // the earlier content, then the records
};

struct StopCase {
    const char *name;
    Program program;
    Named named;
    Ending ending;
    int status;  // as a shell reports it: 128 + the signal that stopped the run
    Holds holds;
    int leftovers;  // other names left in the output's folder
};

void PrintTo(const StopCase &c, std::ostream *os) { *os << c.name; }

// ---- Running a program with a live input ----------------------------------------

std::vector<std::string> args_of(Program program, const std::string &input, const std::string &output,
                                 const std::string &calibration = kGrid)
{
    if (program == Program::correct)
        return {tool_run::program_path("varnholt"), "correct", "fit", calibration, "--order", "3",
                "--units", "degrees", "--input", input, "--output", output};
    return {tool_run::program_path("filter-host"), "--input", input, "--output", output,
            testing_support::plugin_path(), "FIT", "3", calibration, "DEGREES"};
}

struct Child {
    pid_t pid = -1;
};

// Starts argv with every signal at its default, standard output to out_fd
// (closed when -1), standard error to err_path; with a file-size limit when
// limit > 0.
Child start(const std::vector<std::string> &argv_text, int out_fd, const std::string &err_path,
            rlim_t limit = 0)
{
    std::vector<std::string> words = argv_text;
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    Child child;
    child.pid = ::fork();
    if (child.pid == 0) {
        for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const int null = ::open("/dev/null", O_RDONLY);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(null, 0);
        ::dup2(err, 2);
        if (out_fd >= 0)
            ::dup2(out_fd, 1);
        else
            ::close(1);
        for (int fd : {null, err, out_fd})
            if (fd > 2) ::close(fd);
        if (limit > 0) {
            struct rlimit r = {limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &r);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return child;
}

// The status as a shell reports it.
int wait_for(const Child &child)
{
    int raw = 0;
    ::waitpid(child.pid, &raw, 0);
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

// The writing end of the FIFO, once the program has opened it for reading
// (-1 after 30 s).
int open_writer(const std::string &fifo)
{
    for (int i = 0; i < 3000; ++i) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, 0);
            return fd;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// Waits until the program has read everything written to the FIFO: it is
// then in its loop over the records, its new file open.
bool drained(int writer)
{
    for (int i = 0; i < 3000; ++i) {
        int pending = 0;
        if (::ioctl(writer, FIONREAD, &pending) == 0 && pending == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::vector<std::string> names_in(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

// What a complete run of the program makes of input, to a fresh file.
std::string corrected(Program program, const std::string &input)
{
    static std::map<std::string, std::string> known;
    const std::string key = std::to_string((int)program) + input;
    if (known.count(key)) return known[key];
    const std::string out = temp_path("stops-reference-" + std::to_string(known.size()));
    const Child child = start(args_of(program, input, out), ::open("/dev/null", O_WRONLY),
                              temp_path("stops-reference.err"));
    const int status = wait_for(child);
    EXPECT_TRUE(status == 0 || status == 3) << status;
    return known[key] = read_text(out);
}

class ToolStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(ToolStops, LeavesWhatTheEndingPromises)
{
    const StopCase &c = GetParam();
    const std::string folder = temp_path(std::string("stops-") + c.name);
    fs::create_directories(folder);
    std::string place = folder + "/out.txt";  // where the output lands
    std::string output = place;               // the name given
    const std::string out = temp_path(std::string("stops-") + c.name + ".stdout");
    int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> prefix;  // runs the program through another
    write_temp_file(std::string("stops-") + c.name + "/out.txt", kEarlier);

    switch (c.named) {
    case Named::file:
        break;
    case Named::link:
    case Named::dangling_link:
        output = folder + "/link";
        fs::create_symlink("out.txt", output);
        if (c.named == Named::dangling_link) fs::remove(place);
        break;
    case Named::dev_stdout:
    case Named::proc_fd:
        ::close(out_fd);
        out_fd = ::open(place.c_str(), O_WRONLY | O_APPEND);
        output = c.named == Named::dev_stdout ? "/dev/stdout" : "/proc/self/fd/1";
        break;
    case Named::closed_stdout:
        ::close(out_fd);
        out_fd = -1;
        output = folder + "/link";
        fs::create_symlink("/proc/self/fd/1", output);
        break;
    case Named::mount_point: {
        if (std::system("unshare -m true 2>/dev/null") != 0) GTEST_SKIP() << "no mount namespace";
        // The named file is a mount point: the file bound onto it takes the
        // records in place.
        output = folder + "/mounted";
        write_temp_file(std::string("stops-") + c.name + "/mounted", "the mount point itself\n");
        prefix = {"/usr/bin/unshare", "-m", "/bin/sh", "-c", "mount --bind \"$0\" \"$1\" && shift && exec \"$@\"",
                  place, output};
        break;
    }
    }

    const bool live = c.ending != Ending::complete && c.ending != Ending::malformed &&
                      c.ending != Ending::failure && c.ending != Ending::file_size;
    const std::string input = live ? temp_path(std::string("stops-") + c.name + ".fifo")
                              : c.ending == Ending::malformed
                                  ? write_temp_file("stops-malformed.txt", read_text(kRecords) + "not a record\n")
                                  : kRecords;
    if (live) {
        ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
    }
    const std::string calibration = c.ending == Ending::failure ? folder : kGrid;
    std::vector<std::string> argv = prefix;
    for (const std::string &arg : args_of(c.program, input, output, calibration)) argv.push_back(arg);
    const std::string err = temp_path(std::string("stops-") + c.name + ".err");
    const Child child = start(argv, out_fd, err, c.ending == Ending::file_size ? 1000 : 0);
    if (out_fd >= 0) ::close(out_fd);

    std::string moved;
    if (live) {
        const int writer = open_writer(input);
        ASSERT_GE(writer, 0) << read_text(err);
        const std::string records = read_text(kRecords);
        ASSERT_EQ(::write(writer, records.data(), records.size()), (ssize_t)records.size());
        ASSERT_TRUE(drained(writer));
        if (c.ending == Ending::folder_renamed || c.ending == Ending::renamed_stopped) {
            moved = folder + "-moved";
            fs::rename(folder, moved);
            place = moved + "/out.txt";
        }
        switch (c.ending) {
        case Ending::sigint: ::kill(child.pid, SIGINT); break;
        case Ending::sigterm: ::kill(child.pid, SIGTERM); break;
        case Ending::second_signal: {
            // Both wait while the program is held: the second comes the moment
            // the first has ended the input.
            ::kill(child.pid, SIGSTOP);
            int raw = 0;
            ::waitpid(child.pid, &raw, WUNTRACED);
            ::kill(child.pid, SIGINT);
            ::kill(child.pid, SIGTERM);
            ::kill(child.pid, SIGCONT);
            break;
        }
        case Ending::sigquit: ::kill(child.pid, SIGQUIT); break;
        case Ending::sigusr1: ::kill(child.pid, SIGUSR1); break;
        case Ending::sigalrm: ::kill(child.pid, SIGALRM); break;
        case Ending::sighup:
        case Ending::renamed_stopped: ::kill(child.pid, SIGHUP); break;
        case Ending::sigkill: ::kill(child.pid, SIGKILL); break;
        default: break;
        }
        ::close(writer);
    }
    const int status = wait_for(child);
    const std::string messages = read_text(err);
    EXPECT_EQ(status, c.status) << messages;

    std::string expected = kEarlier;
    if (c.holds != Holds::earlier) {
        std::string records = corrected(c.program, c.ending == Ending::malformed ? input : kRecords);
        // Written to standard output, the records of filter-host go among
        // the plug-in's messages.
        if (c.holds == Holds::appended && c.program == Program::host)
            records = "Calibration filter is attached: FIT 3 " + kGrid + " DEGREES\n" + records + kDetached;
        expected = c.holds == Holds::records ? records : kEarlier + records;
    }
    EXPECT_EQ(read_text(place), expected) << messages;
    // A stop that is wound down detaches the filter, as the end of the input
    // does.
    if (c.program == Program::host && c.holds == Holds::records) {
        EXPECT_NE(read_text(out).find(kDetached), std::string::npos) << messages;
    }

    const std::string where = moved.empty() ? folder : moved;
    std::vector<std::string> others;
    for (const std::string &name : names_in(where))
        if (name != "out.txt" && name != "link" && name != "mounted") others.push_back(name);
    EXPECT_EQ((int)others.size(), c.leftovers) << messages;
    if (c.named == Named::link || c.named == Named::dangling_link || c.named == Named::closed_stdout) {
        EXPECT_TRUE(fs::is_symlink(output));
    }
    if (c.named == Named::mount_point) {
        EXPECT_EQ(read_text(output), "the mount point itself\n");
        EXPECT_NE(messages.find("written in place"), std::string::npos) << messages;
    }
    for (const std::string &name : others) fs::remove(where + "/" + name);
}

constexpr Program C = Program::correct;
constexpr Program H = Program::host;

INSTANTIATE_TEST_SUITE_P(
    Endings, ToolStops,
    ::testing::Values(
        StopCase{"correct_file_complete", C, Named::file, Ending::complete, 0, Holds::records, 0},
        StopCase{"correct_file_malformed", C, Named::file, Ending::malformed, 3, Holds::records, 0},
        StopCase{"correct_file_failure", C, Named::file, Ending::failure, 1, Holds::earlier, 0},
        StopCase{"correct_file_sigint", C, Named::file, Ending::sigint, 130, Holds::records, 0},
        StopCase{"correct_file_sigterm", C, Named::file, Ending::sigterm, 143, Holds::records, 0},
        StopCase{"correct_file_second_signal", C, Named::file, Ending::second_signal, 143, Holds::earlier, 0},
        StopCase{"correct_file_sigquit", C, Named::file, Ending::sigquit, 128 + SIGQUIT, Holds::earlier, 0},
        StopCase{"correct_file_sigusr1", C, Named::file, Ending::sigusr1, 128 + SIGUSR1, Holds::earlier, 0},
        StopCase{"correct_file_sigalrm", C, Named::file, Ending::sigalrm, 128 + SIGALRM, Holds::earlier, 0},
        StopCase{"correct_file_sighup", C, Named::file, Ending::sighup, 128 + SIGHUP, Holds::earlier, 0},
        StopCase{"correct_file_size_limit", C, Named::file, Ending::file_size, 128 + SIGXFSZ, Holds::earlier, 0},
        StopCase{"correct_folder_renamed", C, Named::file, Ending::folder_renamed, 0, Holds::records, 0},
        StopCase{"correct_folder_renamed_sighup", C, Named::file, Ending::renamed_stopped, 128 + SIGHUP, Holds::earlier, 0},
        StopCase{"correct_file_sigkill", C, Named::file, Ending::sigkill, 128 + SIGKILL, Holds::earlier, 1},
        StopCase{"correct_link_sigint", C, Named::link, Ending::sigint, 130, Holds::records, 0},
        StopCase{"correct_link_sigusr1", C, Named::link, Ending::sigusr1, 128 + SIGUSR1, Holds::earlier, 0},
        StopCase{"correct_dangling_link_complete", C, Named::dangling_link, Ending::complete, 0, Holds::records, 0},
        StopCase{"correct_dev_stdout_complete", C, Named::dev_stdout, Ending::complete, 0, Holds::appended, 0},
        StopCase{"correct_dev_stdout_sigterm", C, Named::dev_stdout, Ending::sigterm, 143, Holds::appended, 0},
        StopCase{"correct_proc_fd_complete", C, Named::proc_fd, Ending::complete, 0, Holds::appended, 0},
        StopCase{"correct_closed_stdout_link", C, Named::closed_stdout, Ending::complete, 1, Holds::earlier, 0},
        StopCase{"correct_mount_point_complete", C, Named::mount_point, Ending::complete, 0, Holds::records, 0},
        StopCase{"host_file_complete", H, Named::file, Ending::complete, 0, Holds::records, 0},
        StopCase{"host_file_malformed", H, Named::file, Ending::malformed, 3, Holds::records, 0},
        StopCase{"host_file_sigint", H, Named::file, Ending::sigint, 130, Holds::records, 0},
        StopCase{"host_file_sigterm", H, Named::file, Ending::sigterm, 143, Holds::records, 0},
        StopCase{"host_file_second_signal", H, Named::file, Ending::second_signal, 143, Holds::earlier, 0},
        StopCase{"host_file_sigquit", H, Named::file, Ending::sigquit, 128 + SIGQUIT, Holds::earlier, 0},
        StopCase{"host_file_size_limit", H, Named::file, Ending::file_size, 128 + SIGXFSZ, Holds::earlier, 0},
        StopCase{"host_folder_renamed", H, Named::file, Ending::folder_renamed, 0, Holds::records, 0},
        StopCase{"host_dangling_link_sigint", H, Named::dangling_link, Ending::sigint, 130, Holds::records, 0},
        StopCase{"host_proc_fd_complete", H, Named::proc_fd, Ending::complete, 0, Holds::appended, 0}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace

#endif

/*
 * Starts programs for the tests and collects their output and exit status. run sends both output
 * streams to files named after the tag and reads them back once the program has ended; on POSIX it
 * forks and executes directly, on Windows it composes a quoted command line.
 * output_while_input_open uses pipes instead, to see output that arrives before the input ends.
 */
#include "tool_run.h"

#include <utility>

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tool_run {

namespace {

#if !defined(_WIN32)
// A wait status as shells report it.
int status_of(int raw)
{
    // An exit with 3 gives 3, and an end by signal 11 gives 128 + 11 = 139.
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}
#endif

}  // namespace

std::string quote(const std::string &word)
{
    std::string quoted = "'";
    for (char c : word) {
        // A single quote cannot be escaped inside single quotes, so the quoting is closed, an
        // escaped quote added and the quoting reopened: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string program_path(const std::string &program)
{
    return std::string(VARNHOLT_BIN_DIR) + "/" + program;
}

Result run(const std::string &program, const std::vector<std::string> &args, const std::string &tag,
           const std::string &input_file, const RunOptions &options)
{
    const std::string out_path = testing_support::temp_path(tag + ".stdout");
    const std::string err_path = testing_support::temp_path(tag + ".stderr");
    // A slash marks a path to use as given; a bare name is looked up among the built programs.
    const std::string path = program.find('/') == std::string::npos ? program_path(program) : program;
    const std::string input = input_file.empty() ? std::string("/dev/null") : input_file;
    Result result;
#if defined(_WIN32)
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) of
    // "literal" + string concatenations.
    std::string command;
    if (!options.cwd.empty()) {
        command += "cd ";
        command += quote(options.cwd);
        command += " && ";
    }
    command += quote(path);
    for (const std::string &arg : args) {
        command += ' ';
        command += quote(arg);
    }
    for (const auto &[redirect, file] : {std::pair<const char *, std::string>{" <", input}, {" >", out_path}, {" 2>", err_path}}) {
        command += redirect;
        command += quote(file);
    }
    result.status = std::system(command.c_str());
#else
    std::vector<std::string> words = {path};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // argv points into the strings of words, so words must not change from here until execv.
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // The files are opened before chdir, so relative names for them refer to the caller's
        // folder, while a relative program path is resolved in the new one.
        const int in = open(input.c_str(), O_RDONLY);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit skips the exit handlers and static destructors copied from the test program.
        // Status 125 marks a failed set-up, 127 below a failed execv.
        if (in < 0 || out < 0 || err < 0) _exit(125);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(125);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // Changes the child's environment only; the test program keeps its own.
        if (options.without_loader_settings) {
            unsetenv("LD_LIBRARY_PATH");
            unsetenv("LD_PRELOAD");
        }
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    int raw = 0;
    result.status = child > 0 && waitpid(child, &raw, 0) == child ? status_of(raw) : -1;
#endif
    result.out = testing_support::read_text(out_path);
    result.err = testing_support::read_text(err_path);
    return result;
}

int shell(const std::string &command)
{
    const int raw = std::system(command.c_str());
#if defined(_WIN32)
    return raw;
#else
    // A result of -1 from system is no wait status and must not be decoded as one.
    return raw == -1 ? -1 : status_of(raw);
#endif
}

#if !defined(_WIN32)
std::string output_while_input_open(const std::string &program, const std::vector<std::string> &args,
                                    const std::string &text, const std::string &until,
                                    int seconds)
{
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0)
        return "(no pipe)";
    const std::string path = program_path(program);
    std::vector<char *> argv{const_cast<char *>(path.c_str())};
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    // Each side closes the pipe ends it does not use. If the child kept in[1], it would never see
    // the end of its own input.
    if (child == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        std::freopen("/dev/null", "w", stderr);
        ::close(in[1]);
        ::close(out[0]);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    std::string got;
    // The whole text is written before any output is read, so it should be short enough for the
    // pipe to hold.
    if (::write(in[1], text.data(), text.size()) == static_cast<ssize_t>(text.size())) {
        pollfd p{out[0], POLLIN, 0};
        // The search covers everything received, so a match split over two reads is found. The
        // time limit starts anew at each wait; poll gives 0 when it passes.
        while (got.find(until) == std::string::npos && ::poll(&p, 1, seconds * 1000) > 0) {
            char buffer[4096];
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            // A read of 0 means the program has closed its standard output.
            if (n <= 0)
                break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(in[1]);
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return got;
}
#endif

}  // namespace tool_run

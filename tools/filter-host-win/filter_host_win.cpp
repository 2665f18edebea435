// filter-host-win: the tracking host of tools/filter-host for Windows. It
// loads the plug-in with LoadLibrary, finds calib_init, calib_evaluate and
// calib_exit with GetProcAddress, and streams records exactly as filter-host
// does (same options, parser, output, messages and exit status).
//
// Two things are Windows-only:
//   - the plug-in is loaded with LOAD_WITH_ALTERED_SEARCH_PATH, so the
//     Varnholt.dll it imports is looked for beside it first (as $ORIGIN does
//     for the Linux plug-in);
//   - standard input and output, and the files, are used in binary mode:
//     lines end in '\n' as on the other systems and a "\r\n" input line keeps
//     its '\r' in what follows the six numbers, as there. The plug-in prints
//     through the same C runtime's stdout, so its lines are written alike.
#include "host_record.h"
#include "record_line.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kUsage[] =
    "usage: filter-host-win [--input FILE] [--output FILE] PLUGIN [WORD...]\n"
    "\n"
    "Loads the filter plug-in PLUGIN (e.g. Sindrel.dll, with Varnholt.dll beside\n"
    "it), attaches a filter with calib_init and the WORDs exactly as given (a\n"
    "filter takes four: FIT ORDER|ITP WEIGHTS, the calibration file,\n"
    "RADIANS|DEGREES), then passes every sensor record through calib_evaluate\n"
    "and detaches with calib_exit.\n"
    "\n"
    "Input lines start with six numbers: x y z az el rl (angles in degrees).\n"
    "Each is written out as the six corrected values (%.9g, one blank apart)\n"
    "followed by the rest of the line, untouched. Blank lines and lines whose\n"
    "first non-blank is '#' pass through. A line that does not start with six\n"
    "numbers is reported on standard error with its line number and written out\n"
    "unchanged. Every output line ends with a newline.\n"
    "\n"
    "  --input FILE   read records from FILE (default: standard input)\n"
    "  --output FILE  write records to FILE (default: standard output)\n"
    "  --             end of options\n"
    "  --help         show this text\n"
    "\n"
    "Exit status: 0 when every record went through; 1 when a line was not a\n"
    "record, no filter was attached, the plug-in or an entry point could not\n"
    "be found, or a file could not be opened, read or written; 2 for wrong usage.\n";

using InitFn = CalibFilter *(*)(char **, int);
using EvaluateFn = void (*)(CalibFilter *, SensorRecord *);
using ExitFn = void (*)(CalibFilter *);

struct Options {
    const char *input = nullptr;
    const char *output = nullptr;
    const char *plugin = nullptr;
    char **words = nullptr;
    int word_count = 0;
};

int usage_error(const char *what)
{
    std::fprintf(stderr, "filter-host-win: %s\n%s", what, kUsage);
    return 2;
}

// Options come before PLUGIN; everything after it is a word for the filter.
// Returns -1 to go on, otherwise the exit status.
int parse_options(int argc, char **argv, Options *options)
{
    int i = 1;
    for (; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--") == 0) {
            ++i;
            break;
        }
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(arg, "--input") == 0 || std::strcmp(arg, "--output") == 0) {
            if (i + 1 >= argc) return usage_error("missing file name after an option");
            (arg[2] == 'i' ? options->input : options->output) = argv[++i];
            continue;
        }
        if (arg[0] == '-' && arg[1] != '\0') return usage_error("unknown option");
        break;
    }
    if (i >= argc) return usage_error("no plug-in given");
    options->plugin = argv[i];
    options->words = argv + i + 1;
    options->word_count = argc - i - 1;
    return -1;
}

std::string system_message(DWORD code)
{
    char *text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string message = text ? text : "";
    if (text) LocalFree(text);
    while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back())))
        message.pop_back();
    return "error " + std::to_string(code) + (message.empty() ? "" : ", " + message);
}

struct Filter {
    InitFn init;
    EvaluateFn evaluate;
    ExitFn exit;
};

// Finds the three entry points; names each one that is missing.
bool find_entry_points(HMODULE plugin, const char *path, Filter *filter)
{
    FARPROC found[3];
    const char *names[3] = {"calib_init", "calib_evaluate", "calib_exit"};
    bool all = true;
    for (int k = 0; k < 3; ++k) {
        found[k] = GetProcAddress(plugin, names[k]);
        if (!found[k]) {
            std::fprintf(stderr, "filter-host-win: %s: entry point %s not found\n", path, names[k]);
            all = false;
        }
    }
    filter->init = reinterpret_cast<InitFn>(reinterpret_cast<void *>(found[0]));
    filter->evaluate = reinterpret_cast<EvaluateFn>(reinterpret_cast<void *>(found[1]));
    filter->exit = reinterpret_cast<ExitFn>(reinterpret_cast<void *>(found[2]));
    return all;
}

// One line without its '\n'; false at the end of the input.
bool read_line(std::FILE *in, std::string &line)
{
    line.clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(in)) != EOF) {
        any = true;
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
    }
    return any;
}

void write_line(const std::string &line, std::FILE *out)
{
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
}

// Streams every line of in to out through the filter. Returns false when a
// line was not a record, or when the plug-in wrote past the six fields.
bool stream_records(const Filter &filter, CalibFilter *handle, std::FILE *in, std::FILE *out)
{
    bool clean = true;
    std::string line;
    long number = 0;
    while (read_line(in, line)) {
        ++number;
        float values[6];
        std::size_t rest = 0;
        if (is_pass_through_line(line.c_str())) {
            write_line(line, out);
        } else if (parse_record_line(line.c_str(), values, &rest)) {
            HostRecord record = {{values[0], values[1], values[2], values[3], values[4], values[5]},
                                 number, line.c_str() + rest, line.size() - rest};
            const HostRecord before = record;
            filter.evaluate(handle, &record.pose);
            if (record.line_number != before.line_number || record.trailer != before.trailer ||
                record.trailer_length != before.trailer_length) {
                std::fprintf(stderr, "filter-host-win: line %ld: the plug-in changed the host's "
                             "fields after the six it corrects\n", number);
                clean = false;
            }
            const SensorRecord &p = record.pose;
            std::fprintf(out, "%.9g %.9g %.9g %.9g %.9g %.9g", p.x, p.y, p.z, p.az, p.el, p.rl);
            std::fwrite(before.trailer, 1, before.trailer_length, out);
            std::fputc('\n', out);
        } else {
            std::fprintf(stderr,
                         "filter-host-win: line %ld: does not start with six numbers "
                         "(x y z az el rl); written out unchanged\n",
                         number);
            write_line(line, out);
            clean = false;
        }
    }
    return clean;
}

}  // namespace

int main(int argc, char **argv)
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    Options options;
    const int status = parse_options(argc, argv, &options);
    if (status >= 0) return status;

    std::FILE *in = stdin;
    std::FILE *out = stdout;
    if (options.input && !(in = std::fopen(options.input, "rb"))) {
        std::fprintf(stderr, "filter-host-win: cannot open input %s: %s\n", options.input,
                     std::strerror(errno));
        return 1;
    }
    if (options.output && !(out = std::fopen(options.output, "wb"))) {
        std::fprintf(stderr, "filter-host-win: cannot open output %s: %s\n", options.output,
                     std::strerror(errno));
        return 1;
    }

    // The altered search order takes effect only for a full path.
    char full[MAX_PATH];
    DWORD full_length = GetFullPathNameA(options.plugin, MAX_PATH, full, nullptr);
    const char *load_path = full_length > 0 && full_length < MAX_PATH ? full : options.plugin;
    HMODULE plugin = LoadLibraryExA(load_path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!plugin) {
        std::fprintf(stderr, "filter-host-win: cannot load plug-in %s: %s\n", options.plugin,
                     system_message(GetLastError()).c_str());
        return 1;
    }
    Filter filter = {};
    if (!find_entry_points(plugin, options.plugin, &filter)) return 1;

    CalibFilter *handle = filter.init(options.words, options.word_count);
    if (!handle) {
        std::fprintf(stderr, "filter-host-win: no filter attached; no record read\n");
        return 1;
    }
    bool ok = stream_records(filter, handle, in, out);
    if (std::ferror(in)) {
        std::fprintf(stderr, "filter-host-win: error reading input\n");
        ok = false;
    }
    // Records written so far go out before the plug-in's last message.
    bool written = std::fflush(out) == 0 && !std::ferror(out);
    filter.exit(handle);
    std::fflush(stdout);
    if (out != stdout) written = std::fclose(out) == 0 && written;
    if (!written) {
        std::fprintf(stderr, "filter-host-win: error writing output\n");
        ok = false;
    }
    if (in != stdin) std::fclose(in);
    FreeLibrary(plugin);
    return ok ? 0 : 1;
}

// filter-host: a small tracking host for the Sindrel plug-in. It loads the
// plug-in the way a host does (the system's loader, entry points by name),
// attaches a filter with the words given, streams sensor records through it
// and detaches it. Only the loading differs between systems (plugin_loader.h).
#include "host_record.h"
#include "plugin_loader.h"
#include "record_line.h"
#include "varnholt_version.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char kProgram[] = "filter-host";

// A printf format: %s is the example plug-in of this system.
const char kUsage[] =
    "usage: filter-host [--input FILE] [--output FILE] PLUGIN [WORD...]\n"
    "\n"
    "Loads the filter plug-in PLUGIN (e.g. %s), attaches a\n"
    "filter with calib_init and the WORDs exactly as given (a filter takes four:\n"
    "FIT ORDER|ITP WEIGHTS, the calibration file, RADIANS|DEGREES), then passes\n"
    "every sensor record through calib_evaluate and detaches with calib_exit.\n"
    "\n"
    "Input lines start with six numbers: x y z az el rl (angles in degrees).\n"
    "Each is written out as the six corrected values (%%.9g, one blank apart)\n"
    "followed by the rest of the line, untouched. Blank lines and lines whose\n"
    "first non-blank is '#' pass through. A line that does not start with six\n"
    "numbers is reported on standard error with its line number and written out\n"
    "unchanged. Every output line ends with a newline.\n"
    "\n"
    "  --input FILE   read records from FILE (default: standard input)\n"
    "  --output FILE  write records to FILE (default: standard output)\n"
    "  --             end of options\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "\n"
    "The plug-in's own messages go to standard output in their place among the\n"
    "records. When calib_init returns no filter, filter-host says \"no filter\n"
    "attached\" on standard error and stops without reading any record.\n"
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
    std::fprintf(stderr, "%s: %s\n", kProgram, what);
    std::fprintf(stderr, kUsage, kPluginExample);
    return 2;
}

// Options come before PLUGIN; everything after PLUGIN is a word for the
// filter, even when it looks like an option. Returns -1 to go on, otherwise
// the exit status.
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
            std::printf(kUsage, kPluginExample);
            return 0;
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::printf("%s %s\n", kProgram, VARNHOLT_VERSION_STRING);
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

struct Filter {
    InitFn init;
    EvaluateFn evaluate;
    ExitFn exit;
};

// Finds the three entry points; names each one that is missing.
bool find_entry_points(PluginLibrary *plugin, const char *path, Filter *filter)
{
    const char *const names[3] = {"calib_init", "calib_evaluate", "calib_exit"};
    void *found[3];
    bool all = true;
    for (int k = 0; k < 3; ++k) {
        found[k] = find_entry_point(plugin, names[k]);
        if (!found[k]) {
            std::fprintf(stderr, "%s: %s: entry point %s not found\n", kProgram, path, names[k]);
            all = false;
        }
    }
    filter->init = reinterpret_cast<InitFn>(found[0]);
    filter->evaluate = reinterpret_cast<EvaluateFn>(found[1]);
    filter->exit = reinterpret_cast<ExitFn>(found[2]);
    return all;
}

void write_line(const char *text, std::size_t length, std::FILE *out)
{
    std::fwrite(text, 1, length, out);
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
            write_line(line.data(), line.size(), out);
        } else if (parse_record_line(line.c_str(), values, &rest)) {
            HostRecord record = {{values[0], values[1], values[2], values[3], values[4], values[5]},
                                 number, line.data() + rest, line.size() - rest};
            const HostRecord before = record;
            filter.evaluate(handle, &record.pose);
            if (record.line_number != before.line_number || record.trailer != before.trailer ||
                record.trailer_length != before.trailer_length) {
                std::fprintf(stderr,
                             "%s: line %ld: the plug-in changed the host's fields after the six "
                             "it corrects\n",
                             kProgram, number);
                clean = false;
            }
            const SensorRecord &p = record.pose;
            std::fprintf(out, "%.9g %.9g %.9g %.9g %.9g %.9g", p.x, p.y, p.z, p.az, p.el, p.rl);
            write_line(before.trailer, before.trailer_length, out);
        } else {
            std::fprintf(stderr,
                         "%s: line %ld: does not start with six numbers "
                         "(x y z az el rl); written out unchanged\n",
                         kProgram, number);
            write_line(line.data(), line.size(), out);
            clean = false;
        }
    }
    return clean;
}

}  // namespace

int main(int argc, char **argv)
{
    prepare_standard_streams();
    Options options;
    const int status = parse_options(argc, argv, &options);
    if (status >= 0) return status;

    // Binary mode: the same bytes on every system (see prepare_standard_streams).
    std::FILE *in = stdin;
    std::FILE *out = stdout;
    if (options.input && !(in = std::fopen(options.input, "rb"))) {
        std::fprintf(stderr, "%s: cannot open input %s: %s\n", kProgram, options.input,
                     std::strerror(errno));
        return 1;
    }
    if (options.output && !(out = std::fopen(options.output, "wb"))) {
        std::fprintf(stderr, "%s: cannot open output %s: %s\n", kProgram, options.output,
                     std::strerror(errno));
        return 1;
    }

    std::string load_failure;
    PluginLibrary *plugin = open_plugin(options.plugin, &load_failure);
    if (!plugin) {
        std::fprintf(stderr, "%s: %s\n", kProgram, load_failure.c_str());
        return 1;
    }
    Filter filter = {};
    if (!find_entry_points(plugin, options.plugin, &filter)) return 1;

    CalibFilter *handle = filter.init(options.words, options.word_count);
    if (!handle) {
        std::fprintf(stderr, "%s: no filter attached; no record read\n", kProgram);
        return 1;
    }
    bool ok = stream_records(filter, handle, in, out);
    if (std::ferror(in)) {
        std::fprintf(stderr, "%s: error reading input\n", kProgram);
        ok = false;
    }
    // Records written so far go out before the plug-in's last message.
    bool written = std::fflush(out) == 0 && !std::ferror(out);
    filter.exit(handle);
    std::fflush(stdout);
    if (out != stdout) written = std::fclose(out) == 0 && written;
    if (!written) {
        std::fprintf(stderr, "%s: error writing output\n", kProgram);
        ok = false;
    }
    if (in != stdin) std::fclose(in);
    close_plugin(plugin);
    return ok ? 0 : 1;
}

// filter-host: a small tracking host for the Sindrel plug-in. It loads the
// plug-in the way a host does (dlopen, entry points by name), attaches a
// filter with the words given, streams sensor records through it and
// detaches it.
#include "host_record.h"
#include "record_line.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kUsage[] =
    "usage: filter-host [--input FILE] [--output FILE] PLUGIN [WORD...]\n"
    "\n"
    "Loads the filter plug-in PLUGIN (e.g. build/lib/libsindrel.so), attaches a\n"
    "filter with calib_init and the WORDs exactly as given (a filter takes four:\n"
    "FIT ORDER|ITP WEIGHTS, the calibration file, RADIANS|DEGREES), then passes\n"
    "every sensor record through calib_evaluate and detaches with calib_exit.\n"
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
    std::fprintf(stderr, "filter-host: %s\n%s", what, kUsage);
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

struct Filter {
    InitFn init;
    EvaluateFn evaluate;
    ExitFn exit;
};

// Finds the three entry points; names each one that is missing.
bool find_entry_points(void *plugin, const char *path, Filter *filter)
{
    struct {
        const char *name;
        void **slot;
    } entries[] = {{"calib_init", reinterpret_cast<void **>(&filter->init)},
                   {"calib_evaluate", reinterpret_cast<void **>(&filter->evaluate)},
                   {"calib_exit", reinterpret_cast<void **>(&filter->exit)}};
    bool all = true;
    for (auto &entry : entries) {
        *entry.slot = dlsym(plugin, entry.name);
        if (!*entry.slot) {
            std::fprintf(stderr, "filter-host: %s: entry point %s not found\n", path, entry.name);
            all = false;
        }
    }
    return all;
}

void write_line(const char *text, std::size_t length, std::FILE *out)
{
    std::fwrite(text, 1, length, out);
    std::fputc('\n', out);
}

// Streams every line of in to out through the filter. Returns false when a
// line was not a record.
bool stream_records(const Filter &filter, CalibFilter *handle, std::FILE *in, std::FILE *out)
{
    bool clean = true;
    char *line = nullptr;
    std::size_t capacity = 0;
    long number = 0;
    ssize_t length;
    while ((length = getline(&line, &capacity, in)) >= 0) {
        ++number;
        if (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
        float values[6];
        std::size_t rest = 0;
        if (is_pass_through_line(line)) {
            write_line(line, static_cast<std::size_t>(length), out);
        } else if (parse_record_line(line, values, &rest)) {
            HostRecord record = {{values[0], values[1], values[2], values[3], values[4], values[5]},
                                 number, line + rest, static_cast<std::size_t>(length) - rest};
            filter.evaluate(handle, &record.pose);
            const SensorRecord &p = record.pose;
            std::fprintf(out, "%.9g %.9g %.9g %.9g %.9g %.9g", p.x, p.y, p.z, p.az, p.el, p.rl);
            std::fwrite(record.trailer, 1, record.trailer_length, out);
            std::fputc('\n', out);
        } else {
            std::fprintf(stderr,
                         "filter-host: line %ld: does not start with six numbers "
                         "(x y z az el rl); written out unchanged\n",
                         number);
            write_line(line, static_cast<std::size_t>(length), out);
            clean = false;
        }
    }
    std::free(line);
    return clean;
}

}  // namespace

int main(int argc, char **argv)
{
    Options options;
    const int status = parse_options(argc, argv, &options);
    if (status >= 0) return status;

    std::FILE *in = stdin;
    std::FILE *out = stdout;
    if (options.input && !(in = std::fopen(options.input, "r"))) {
        std::fprintf(stderr, "filter-host: cannot open input %s: %s\n", options.input,
                     std::strerror(errno));
        return 1;
    }
    if (options.output && !(out = std::fopen(options.output, "w"))) {
        std::fprintf(stderr, "filter-host: cannot open output %s: %s\n", options.output,
                     std::strerror(errno));
        return 1;
    }

    void *plugin = dlopen(options.plugin, RTLD_NOW | RTLD_LOCAL);
    if (!plugin) {
        std::fprintf(stderr, "filter-host: cannot load plug-in: %s\n", dlerror());
        return 1;
    }
    Filter filter = {};
    if (!find_entry_points(plugin, options.plugin, &filter)) return 1;

    CalibFilter *handle = filter.init(options.words, options.word_count);
    if (!handle) {
        std::fprintf(stderr, "filter-host: no filter attached; no record read\n");
        return 1;
    }
    bool ok = stream_records(filter, handle, in, out);
    if (std::ferror(in)) {
        std::fprintf(stderr, "filter-host: error reading input\n");
        ok = false;
    }
    // Records written so far go out before the plug-in's last message.
    bool written = std::fflush(out) == 0 && !std::ferror(out);
    filter.exit(handle);
    if (out != stdout) written = std::fclose(out) == 0 && written;
    if (!written) {
        std::fprintf(stderr, "filter-host: error writing output\n");
        ok = false;
    }
    if (in != stdin) std::fclose(in);
    dlclose(plugin);
    return ok ? 0 : 1;
}

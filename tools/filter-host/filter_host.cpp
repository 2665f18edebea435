// filter-host: a small tracking host for the Sindrel plug-in. It loads the
// plug-in the way a host does (the system's loader, entry points by name),
// attaches a filter with the words given, streams sensor records through it
// and detaches it. Only the loading differs between systems (plugin_loader.h).
#include "file_system.h"
#include "host_record.h"
#include "number_text.h"
#include "plugin_loader.h"
#include "record_line.h"
#include "sindrel_plugin.h"
#include "text_file.h"
#include "tool_failure.h"
#include "varnholt_version.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char kProgram[] = "filter-host";

// A printf format: %s is the example plug-in of this system.
const char kUsage[] =
    "usage: filter-host [--input FILE] [--output FILE] PLUGIN [WORD...]\n"
    "\n"
    "Loads the filter plug-in PLUGIN (e.g. %s), attaches a\n"
    "filter with calib_init and the WORDs exactly as given (a filter takes four:\n"
    "FIT ORDER|ITP WEIGHTS|SCT 1, the calibration file, RADIANS|DEGREES), then\n"
    "passes every sensor record through calib_evaluate and detaches with\n"
    "calib_exit.\n"
    "\n"
    "Input lines start with six numbers: x y z az el rl (angles in degrees).\n"
    "Each is written out as the six corrected values (%%.9g, one blank apart)\n"
    "followed by the rest of the line, untouched. Blank lines and lines whose\n"
    "first non-blank is '#' pass through. A line that does not start with six\n"
    "numbers, or is longer than 1 MiB, is reported on standard error with its\n"
    "line number and written out unchanged. Every output line ends with a newline.\n"
    "\n"
    "  --input FILE   read records from FILE (default or -: standard input)\n"
    "  --output FILE  write records to FILE (default or -: standard output); a\n"
    "                 file takes the place of an earlier one only when all went\n"
    "                 well, and may be none of the files the run reads or loads;\n"
    "                 /dev/stdout or /dev/fd/N is written as that stream\n"
    "  --             end of options\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "\n"
    "The plug-in's own messages go to standard output in their place among the\n"
    "records: give --output FILE to keep the records apart from them.\n"
    "When calib_init returns no filter, filter-host says \"no filter attached\"\n"
    "on standard error and stops without reading any record.\n"
    "\n"
    "Ctrl-C (SIGINT) or SIGTERM ends the input, as the end of a recording: the\n"
    "records read are corrected and written, the filter is detached (its message\n"
    "printed) and the output file is put in place as after a complete run. A\n"
    "second one stops at once and leaves an earlier output file as it was.\n"
    "\n"
    "Exit status: 0 when every record went through; 3 when a line was not a\n"
    "record (the output is complete: such lines are copied through); 1 when no\n"
    "filter was attached, the plug-in or an entry point could not be found, the\n"
    "plug-in changed the host's fields, or a file could not be opened, read or\n"
    "written (an earlier output file is then left as it was); 2 for wrong usage;\n"
    "130 or 143 when Ctrl-C or SIGTERM ended the input; 141 when the reader of\n"
    "the output went away (a closed pipe), quietly.\n";

struct Options {
    const char *input = nullptr;
    const char *output = nullptr;
    const char *plugin = nullptr;
    char **words = nullptr;
    int word_count = 0;
};

int usage_error(const std::string &what)
{
    std::fprintf(stderr, "%s: %s\n", kProgram, what.c_str());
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
            if (i + 1 >= argc) return usage_error(std::string("missing file name after ") + arg);
            (arg[2] == 'i' ? options->input : options->output) = argv[++i];
            continue;
        }
        if (arg[0] == '-' && arg[1] != '\0') return usage_error(std::string("unknown option ") + arg);
        break;
    }
    if (i >= argc) return usage_error("no plug-in given");

    options->plugin = argv[i];
    options->words = argv + i + 1;
    options->word_count = argc - i - 1;
    return -1;
}

void write_line(const char *text, std::size_t length, std::FILE *out)
{
    std::fwrite(text, 1, length, out);
    std::fputc('\n', out);
}

// How the lines of a stream went.
struct StreamOutcome {
    bool malformed = false;     // a line was not a record (copied through)
    bool plugin_fault = false;  // the plug-in wrote past the six fields
};

// Streams every line of in to out through the filter. Records go out one
// write each, in their place among the plug-in's own messages; from a pipe
// or a terminal what has arrived is flushed before the next read waits.
StreamOutcome stream_records(const SindrelPlugin &filter, CalibFilter *handle, tool::LineReader &in,
                             tool::OutputText &output, bool waits)
{
    std::FILE *out = output.stream();
    StreamOutcome outcome;
    std::string_view line;
    std::string text;
    tool::LineReader::Result got;
    while ((got = in.next(line)) != tool::LineReader::kEnd) {
        output.check();
        const long number = in.number();
        float values[6];
        std::size_t rest = 0;
        if (got == tool::LineReader::kTooLong) {
            std::fflush(out);
            std::fprintf(stderr, "%s: line %ld: longer than %zu bytes; written out unchanged\n",
                         kProgram, number, tool::kLineLimit);
            std::fwrite(line.data(), 1, line.size(), out);
            in.pass_rest(out);
            std::fputc('\n', out);
            outcome.malformed = true;
        } else if (tool::is_pass_through_line(line)) {
            write_line(line.data(), line.size(), out);
        } else if (tool::scan_record_line(line, values, rest)) {
            HostRecord record = {{values[0], values[1], values[2], values[3], values[4], values[5]},
                                 number,
                                 line.data() + rest,
                                 line.size() - rest};
            const HostRecord before = record;
            filter.evaluate(handle, &record.pose);
            if (record.line_number != before.line_number || record.trailer != before.trailer ||
                record.trailer_length != before.trailer_length) {
                std::fflush(out);
                std::fprintf(stderr,
                             "%s: line %ld: the plug-in changed the host's fields after the six "
                             "it corrects\n",
                             kProgram, number);
                outcome.plugin_fault = true;
            }
            const SensorRecord &p = record.pose;
            // "%.9g %.9g %.9g %.9g %.9g %.9g", then the rest of the line.
            const float fields[6] = {p.x, p.y, p.z, p.az, p.el, p.rl};
            text.resize(6 * (tool::kG9Room + 1));
            char *q = text.data();
            for (int i = 0; i < 6; ++i) {
                if (i) *q++ = ' ';
                q = tool::format_g9(q, fields[i]);
            }
            text.resize(static_cast<std::size_t>(q - text.data()));
            text.append(before.trailer, before.trailer_length);
            text.push_back('\n');
            std::fwrite(text.data(), 1, text.size(), out);
        } else {
            std::fflush(out);
            std::fprintf(stderr,
                         "%s: line %ld: does not start with six numbers "
                         "(x y z az el rl); written out unchanged\n",
                         kProgram, number);
            write_line(line.data(), line.size(), out);
            outcome.malformed = true;
        }
        if (waits && !in.ready()) std::fflush(out);
    }
    return outcome;
}

// Everything the run reads: the records, the plug-in and any file a word
// names (the calibration file of a filter).
std::vector<std::string> inputs_of(const Options &options)
{
    std::vector<std::string> inputs{options.input ? options.input : "-", options.plugin};
    for (int k = 0; k < options.word_count; ++k)
        inputs.push_back(options.words[k]);
    return inputs;
}

// Loads the plug-in, attaches a filter and streams the records through it.
// Returns the exit status; throws tool::Failure for a file that lets it down.
int run(const Options &options)
{
    tool::check_output(options.output ? options.output : "-", inputs_of(options));
    tool::InputText input(options.input ? options.input : "-");

    const SindrelPlugin filter(options.plugin);
    if (!filter.opened()) {
        std::fprintf(stderr, "%s: %s\n", kProgram, filter.load_failure().c_str());
        return 1;
    }
    for (const char *name : filter.missing())
        std::fprintf(stderr, "%s: %s: entry point %s not found\n", kProgram, options.plugin, name);
    if (!filter.ready()) return 1;
    // The libraries as the loader found them, whatever the name given.
    tool::check_output(options.output ? options.output : "-", filter.loaded_files());

    CalibFilter *handle = filter.init(options.words, options.word_count);
    if (!handle) {
        std::fprintf(stderr, "%s: no filter attached; no record read\n", kProgram);
        return 1;
    }
    struct Detach {
        const SindrelPlugin &filter;
        CalibFilter *handle;
        ~Detach()
        {
            if (handle) filter.exit(handle);
        }
    } detach{filter, handle};

    // Opened last: nothing of an earlier output is touched before the filter
    // is attached, and a failing run leaves it as it was.
    tool::OutputText output(options.output ? options.output : "-", tool::OutputText::kBinary);
    tool::LineReader lines(input.stream(), input.name());
    // A stop ends the recording: what was read is corrected and written,
    // the filter detached and the output put in place.
    tool::stop_ends_input(input.stream());
    const StreamOutcome outcome =
        stream_records(filter, handle, lines, output, !tool::identify_stream(input.stream()).regular);
    // Records written so far go out before the plug-in's last message.
    std::fflush(output.stream());
    output.check();
    filter.exit(handle);
    detach.handle = nullptr;
    // A plug-in that wrote into the host's record may have corrupted any of
    // them: nothing of this run replaces an earlier output.
    if (outcome.plugin_fault) {
        output.discard();
        return 1;
    }
    output.finish();
    if (const int stop = tool::stop_signal()) return tool::stopped_status(stop);
    return outcome.malformed ? tool::kMalformedLinesStatus : 0;
}

}  // namespace

int main(int argc, char **argv)
{
    prepare_standard_streams();
    tool::set_program_name(kProgram);
    Options options;
    try {
        // --help and --version end here, a usage error too (status 2).
        const int status = parse_options(argc, argv, &options);
        const int result = status >= 0 ? status : run(options);
        tool::finish_standard_output();
        return result;
    } catch (const tool::BrokenPipe &) {
        return tool::kBrokenPipeStatus;
    } catch (const tool::Failure &failure) {
        std::fprintf(stderr, "%s: %s\n", kProgram, failure.what());
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "%s: out of memory\n", kProgram);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
    }
    return 1;
}

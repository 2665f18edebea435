// filter-host: a small tracking host for the Sindrel plug-in. It loads the
// plug-in the way a host does (the system's loader, entry points by name),
// attaches a filter with the words given, streams sensor records through it
// and detaches it. Only the loading differs between systems (plugin_loader.h).
#include "file_system.h"
#include "host_record.h"
#include "number_text.h"
#include "plugin_loader.h"
#include "record_block.h"
#include "record_line.h"
#include "sindrel_plugin.h"
#include "text_file.h"
#include "tool_failure.h"
#include "varnholt_version.h"
#include "worker_threads.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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
    "usage: filter-host [--input FILE] [--output FILE] [--text-threads N] PLUGIN [WORD...]\n"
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
    "  --text-threads N  scan and write the text of the records on up to N\n"
    "                 threads (default 0: one per hardware thread; 1: the main\n"
    "                 thread only); the records go through the filter one by one\n"
    "                 in input order on the main thread whatever N, and the output\n"
    "                 is the same\n"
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

// Bytes asked of the input at a time, and the most lines taken as a block:
// enough that the scanning of a block pays for the worker threads.
constexpr std::size_t kTextBlock = 1 << 23, kBlockLines = 1 << 17;

struct Options {
    unsigned text_threads = 0;  // 0: one per hardware thread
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
        if (std::strcmp(arg, "--text-threads") == 0) {
            if (i + 1 >= argc) return usage_error("missing number after --text-threads");
            const char *count = argv[++i];
            char *end = nullptr;
            errno = 0;
            const unsigned long n = std::strtoul(count, &end, 10);
            if (!std::isdigit(static_cast<unsigned char>(count[0])) || *end != '\0' || errno || n > 4096)
                return usage_error(std::string("--text-threads takes a number of threads (0 to 4096), not ") +
                                   count);
            options->text_threads = static_cast<unsigned>(n);
            continue;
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

// How the lines of a stream went.
struct StreamOutcome {
    bool malformed = false;     // a line was not a record (copied through)
    bool plugin_fault = false;  // the plug-in wrote past the six fields
};

// Lines taken and not yet written, in input order: passed-through lines and
// corrected records, whose text is made on the worker threads.
class WrittenLines {
public:
    WrittenLines(std::FILE *out, tool::WorkerThreads &workers) : out_(out), workers_(workers) {}

    void add_text(std::string_view line) { items_.push_back({line, false, {}}); }
    void add_record(const SensorRecord &p, std::string_view trailer)
    {
        items_.push_back({trailer, true, {p.x, p.y, p.z, p.az, p.el, p.rl}});
    }

    // Writes what is held: a record as "%.9g %.9g %.9g %.9g %.9g %.9g",
    // then the rest of its line.
    void write()
    {
        if (items_.empty()) return;
        pieces_.reset(workers_.pieces(items_.size(), tool::kLinesPerPiece));
        workers_.split(items_.size(), tool::kLinesPerPiece, [&](std::size_t piece, std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < end; ++k) {
                const Item &item = items_[k];
                if (!item.record) {
                    pieces_.line(piece, item.text);
                    continue;
                }
                char *p = pieces_.room(piece, 6 * (tool::kG9Room + 1) + item.text.size() + 1);
                p = tool::format_g9_fields(p, item.values, 6);
                if (!item.text.empty()) std::memcpy(p, item.text.data(), item.text.size());
                p += item.text.size();
                *p++ = '\n';
                pieces_.commit(piece, p);
            }
        });
        pieces_.write(out_);
        items_.clear();
    }

private:
    struct Item {
        std::string_view text;  // a line, or the rest of a record's line
        bool record;
        float values[6];  // of a record: its corrected fields
    };
    std::FILE *out_;
    tool::WorkerThreads &workers_;
    tool::TextPieces pieces_;
    std::vector<Item> items_;
};

// Streams every line of in to out through the filter, the records one by
// one in input order. The lines that have arrived are scanned together on
// the worker threads. To standard output, where the plug-in's own messages
// go, each record is written before the next is corrected, so that the
// messages keep their place; to another output the text of a block is made
// on the worker threads. From a pipe or a terminal what has arrived is
// flushed before the next read waits.
StreamOutcome stream_records(const SindrelPlugin &filter, CalibFilter *handle, tool::LineReader &in,
                             tool::OutputText &output, bool waits, tool::WorkerThreads &workers)
{
    std::FILE *out = output.stream();
    const bool in_place = out == stdout;
    StreamOutcome outcome;
    WrittenLines written(out, workers);
    // Everything taken so far goes out before a message on the standard error.
    const auto before_message = [&] {
        written.write();
        std::fflush(out);
    };
    std::vector<std::string_view> block;
    std::vector<tool::ScannedLine> scanned;
    tool::LineReader::Result got;
    while ((got = in.next_lines(block, kBlockLines)) != tool::LineReader::kEnd) {
        const std::size_t whole = block.size() - (got == tool::LineReader::kTooLong ? 1 : 0);
        tool::scan_lines(block, whole, scanned, workers);
        const long first = in.number() - static_cast<long>(block.size()) + 1;
        for (std::size_t i = 0; i < block.size(); ++i) {
            output.check();
            const long number = first + static_cast<long>(i);
            const std::string_view line = block[i];
            if (i == whole) {
                before_message();
                std::fprintf(stderr, "%s: line %ld: longer than %zu bytes; written out unchanged\n", kProgram,
                             number, tool::kLineLimit);
                std::fwrite(line.data(), 1, line.size(), out);
                in.pass_rest(out);
                std::fputc('\n', out);
                outcome.malformed = true;
            } else if (scanned[i].kind == tool::ScannedLine::kPassThrough) {
                written.add_text(line);
                if (in_place) written.write();
            } else if (scanned[i].kind == tool::ScannedLine::kRecord) {
                const float *values = scanned[i].values;
                const std::size_t rest = scanned[i].rest;
                HostRecord record = {{values[0], values[1], values[2], values[3], values[4], values[5]},
                                     number,
                                     line.data() + rest,
                                     line.size() - rest};
                const HostRecord before = record;
                filter.evaluate(handle, &record.pose);
                if (record.line_number != before.line_number || record.trailer != before.trailer ||
                    record.trailer_length != before.trailer_length) {
                    before_message();
                    std::fprintf(stderr,
                                 "%s: line %ld: the plug-in changed the host's fields after the six "
                                 "it corrects\n",
                                 kProgram, number);
                    outcome.plugin_fault = true;
                }
                written.add_record(record.pose, std::string_view(before.trailer, before.trailer_length));
                if (in_place) written.write();
            } else {
                before_message();
                std::fprintf(stderr,
                             "%s: line %ld: does not start with six numbers "
                             "(x y z az el rl); written out unchanged\n",
                             kProgram, number);
                written.add_text(line);
                outcome.malformed = true;
            }
        }
        // The lines of the block view the reader's storage: written before
        // the next read.
        written.write();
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
    tool::LineReader lines(input.stream(), input.name(), tool::kLineLimit, kTextBlock);
    tool::WorkerThreads workers(options.text_threads);
    // A stop ends the recording: what was read is corrected and written,
    // the filter detached and the output put in place.
    tool::stop_ends_input(input.stream());
    const StreamOutcome outcome =
        stream_records(filter, handle, lines, output, !tool::identify_stream(input.stream()).regular, workers);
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

// filter-host-win PLUGIN WORD... [--input FILE] [--output FILE]
//
// A tracking host for Windows: loads the filter plug-in (Sindrel.dll) with
// LoadLibrary, finds calib_init, calib_evaluate and calib_exit with
// GetProcAddress, attaches a filter with the words exactly as given and, when
// one is attached, passes every sensor record through it. The record stream
// is that of filter-host on other systems:
//   - a line starting with six numbers x y z az el rl (angles in degrees) is
//     a record; the six corrected values are written with %.9g, and the rest
//     of the line (the host's own data) follows untouched;
//   - blank lines and lines starting with '#' pass through;
//   - any other line is reported on stderr with its number and written out
//     unchanged; the exit status is then 1.
// Output is written with '\n' line ends, so it is byte for byte the output
// of the other systems; input lines may end in "\r\n".
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>

namespace {

// The host's record: the plug-in corrects the first six floats in place and
// must leave everything after them alone.
struct HostRecord {
    float x, y, z, az, el, rl;
    int sensor;
    unsigned guard[4];
};

const unsigned kGuard = 0x5eedf00du;

using InitFn = void *(*)(char **arguments, int argument_count);
using EvaluateFn = void (*)(void *handle, void *record);
using ExitFn = void (*)(void *handle);

void usage()
{
    std::fprintf(stderr,
                 "usage: filter-host-win PLUGIN WORD... [--input FILE] [--output FILE]\n"
                 "  Loads PLUGIN (Sindrel.dll), attaches a filter with the WORDs and\n"
                 "  corrects the records \"x y z az el rl [host data]\" read from\n"
                 "  standard input or FILE.\n");
}

std::string last_error_text()
{
    DWORD code = GetLastError();
    char *text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string message = text ? text : "";
    if (text) LocalFree(text);
    while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back())))
        message.pop_back();
    return "error " + std::to_string(code) + (message.empty() ? "" : ": " + message);
}

// Reads one line without its line end; false at the end of the input.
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
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
}

// Parses six leading numbers; rest receives the offset of what follows them.
bool parse_record(const std::string &line, float values[6], size_t &rest)
{
    const char *start = line.c_str();
    const char *p = start;
    for (int k = 0; k < 6; ++k) {
        char *end = nullptr;
        values[k] = std::strtof(p, &end);
        if (end == p) return false;
        p = end;
    }
    // The sixth number must end at white space or at the end of the line.
    if (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) return false;
    rest = static_cast<size_t>(p - start);
    return true;
}

bool passes_through(const std::string &line)
{
    size_t first = line.find_first_not_of(" \t");
    return first == std::string::npos || line[first] == '#';
}

}  // namespace

int main(int argc, char **argv)
{
    const char *input_path = nullptr;
    const char *output_path = nullptr;
    std::vector<std::string> words;
    const char *plugin = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--input" || a == "--output") && i + 1 < argc) {
            (a == "--input" ? input_path : output_path) = argv[++i];
        } else if (a == "--help" || a == "-h") {
            usage();
            return 0;
        } else if (!plugin) {
            plugin = argv[i];
        } else {
            words.push_back(a);
        }
    }
    if (!plugin) {
        usage();
        return 2;
    }

    // The plug-in's dependency Varnholt.dll is looked for beside the plug-in.
    HMODULE module = LoadLibraryExA(plugin, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        std::fprintf(stderr, "filter-host-win: cannot load %s (%s)\n", plugin,
                     last_error_text().c_str());
        return 1;
    }
    const char *names[3] = {"calib_init", "calib_evaluate", "calib_exit"};
    FARPROC entry[3];
    for (int k = 0; k < 3; ++k) {
        entry[k] = GetProcAddress(module, names[k]);
        if (!entry[k]) {
            std::fprintf(stderr, "filter-host-win: %s has no entry point %s\n", plugin, names[k]);
            FreeLibrary(module);
            return 1;
        }
    }
    auto calib_init = reinterpret_cast<InitFn>(reinterpret_cast<void *>(entry[0]));
    auto calib_evaluate = reinterpret_cast<EvaluateFn>(reinterpret_cast<void *>(entry[1]));
    auto calib_exit = reinterpret_cast<ExitFn>(reinterpret_cast<void *>(entry[2]));

    std::FILE *in = stdin;
    std::FILE *out = stdout;
    // The plug-in prints through the same C runtime's stdout: binary mode
    // keeps its lines and ours free of "\r\n" alike.
    _setmode(_fileno(stdout), _O_BINARY);
    if (input_path && !(in = std::fopen(input_path, "rb"))) {
        std::fprintf(stderr, "filter-host-win: cannot read %s\n", input_path);
        return 1;
    }
    if (output_path && !(out = std::fopen(output_path, "wb"))) {
        std::fprintf(stderr, "filter-host-win: cannot write %s\n", output_path);
        return 1;
    }

    std::vector<char *> arguments;
    for (std::string &w : words) arguments.push_back(&w[0]);
    arguments.push_back(nullptr);
    std::fflush(out);
    void *handle = calib_init(arguments.data(), static_cast<int>(words.size()));
    std::fflush(stdout);

    int status = 0;
    if (handle) {
        std::string line;
        long number = 0;
        while (read_line(in, line)) {
            ++number;
            float v[6];
            size_t rest = 0;
            if (passes_through(line)) {
                std::fprintf(out, "%s\n", line.c_str());
                continue;
            }
            if (!parse_record(line, v, rest)) {
                std::fprintf(stderr, "filter-host-win: line %ld: not a record of six numbers\n",
                             number);
                std::fprintf(out, "%s\n", line.c_str());
                status = 1;
                continue;
            }
            HostRecord record = {v[0], v[1], v[2], v[3], v[4], v[5], static_cast<int>(number),
                                 {kGuard, kGuard, kGuard, kGuard}};
            calib_evaluate(handle, &record);
            if (record.sensor != static_cast<int>(number) || record.guard[0] != kGuard ||
                record.guard[1] != kGuard || record.guard[2] != kGuard ||
                record.guard[3] != kGuard) {
                std::fprintf(stderr, "filter-host-win: line %ld: the plug-in wrote past the "
                             "six corrected fields\n", number);
                status = 1;
            }
            std::fprintf(out, "%.9g %.9g %.9g %.9g %.9g %.9g%s\n", record.x, record.y, record.z,
                         record.az, record.el, record.rl, line.c_str() + rest);
        }
        std::fflush(out);
        calib_exit(handle);
        std::fflush(stdout);
    }
    if (in != stdin) std::fclose(in);
    if (out != stdout) std::fclose(out);
    FreeLibrary(module);
    return status;
}

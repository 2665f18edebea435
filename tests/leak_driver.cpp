// Exercises everything that allocates, many times over, for the leak checks
// (valgrind memcheck in CI, LeakSanitizer in the ASan build): attach/detach
// cycles of the filter plug-in with both procedures and every refusal, and
// both accuracy reports with their failure cases. The libraries are loaded
// at run time (the plug-in as a host loads it, the library with dlopen), so
// the driver runs with whatever of them has been built and says what it
// skipped. Plug-in messages go to stdout; the summary to stderr.
//
//   leak_driver LIBDIR DATADIR [CYCLES]
//
// Exit status 0 when every call gave the expected result, 1 otherwise.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "sindrel_plugin.h"
#include "varnholt.h"

namespace {

using ReadFn = int (*)(const char *, CalibData *, int);
using DeleteFn = void (*)(CalibData *);
using StatisticsFn = int (*)(const CalibData *, const CalibData *, int, FILE *);

int g_failures = 0;

void expect(bool ok, const std::string &what)
{
    if (!ok) {
        ++g_failures;
        std::fprintf(stderr, "leak_driver: unexpected result: %s\n", what.c_str());
    }
}

template <typename F>
F symbol(void *lib, const char *name)
{
    return lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
}

// A distorted 3 x 3 x 3 grid (8 cells) in radians, small enough that a
// thousand builds stay quick under valgrind.
std::string write_small_grid(const std::string &dir)
{
    std::string path = dir + "/leak-grid.calib";
    std::FILE *f = std::fopen(path.c_str(), "w");
    if (!f) return path;
    std::fprintf(f, "27\n");
    for (int z = 0; z < 3; ++z) {
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 3; ++x) {
                const double X = 10.0 * x, Y = 10.0 * y, Z = 10.0 * z;
                std::fprintf(f, "%g %g %g %g %g %g %g %g %g %g %g %g\n", X, Y, Z, 0.1 * x, -0.05 * y, 0.2 * z,
                             X + 0.01 * X * Y / 10.0, Y - 0.2 + 0.03 * Z, Z + 0.1 * x,
                             0.1 * x + 0.01 * y, -0.05 * y + 0.02 * z, 0.2 * z - 0.01 * x);
            }
        }
    }
    std::fclose(f);
    return path;
}

std::string write_text(const std::string &path, const char *text)
{
    if (std::FILE *f = std::fopen(path.c_str(), "w")) {
        std::fputs(text, f);
        std::fclose(f);
    }
    return path;
}

struct Counts {
    long attached = 0, refused = 0, records = 0;
};

// One cycle: a FIT and an ITP filter attached, fed records and detached, and
// one of the refusals.
void plugin_cycle(const SindrelPlugin &p, int cycle, const std::string &grid, const std::string &missing,
                  const std::string &no_entry, Counts &n)
{
    const std::string order = std::to_string(2 + cycle % 6), weights = std::to_string(1 + cycle % 3);
    const std::vector<std::string> good[2] = {{"FIT", order, grid, "RADIANS"}, {"ITP", weights, grid, "DEGREES"}};
    for (const auto &words : good) {
        CalibFilter *h = p.attach(words);
        expect(h != nullptr, words[0] + " " + words[1] + " attaches");
        if (!h) continue;
        ++n.attached;
        for (int r = 0; r < 4; ++r) {
            // The host's record: the six fields corrected in place, then its own.
            struct {
                SensorRecord pose;
                float host[2];
            } record = {{5.0f + 3 * r, 5.0f, 5.0f + r, 10.0f * r, -5.0f, 20.0f}, {123.0f, 456.0f}};
            if (r == 3) record.pose.x = 500.0f;  // far outside the grid
            p.evaluate(h, &record.pose);
            expect(record.host[0] == 123.0f && record.host[1] == 456.0f, "calib_evaluate leaves the rest of the record");
            ++n.records;
        }
        p.exit(h);
    }

    const std::vector<std::vector<std::string>> refusals = {
        {"FIT", "2", grid},                      // wrong number of arguments
        {"FIT", "2", grid, "RADIANS", "extra"},  // wrong number of arguments
        {"fit", "2", grid, "RADIANS"},           // unknown procedure
        {"FIT", "8", grid, "RADIANS"},           // order out of range
        {"ITP", "0", grid, "RADIANS"},           // weights type out of range
        {"ITP", "2", grid, "degrees"},           // unknown units
        {"FIT", "3", missing, "DEGREES"},        // unreadable file
        {"ITP", "1", no_entry, "RADIANS"},       // a file with no complete entry
    };
    const auto &words = refusals[cycle % refusals.size()];
    CalibFilter *h = p.attach(words);
    expect(h == nullptr, "refusal " + std::to_string(cycle % refusals.size()) + " returns null");
    if (h) p.exit(h);
    ++n.refused;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: leak_driver LIBDIR DATADIR [CYCLES]\n");
        return 2;
    }
    const std::string libdir = argv[1], datadir = argv[2];
    const int cycles = argc > 3 ? std::atoi(argv[3]) : 1000;

    char tmpl[] = "/tmp/varnholt-leak-XXXXXX";
    const char *tmp = mkdtemp(tmpl);
    if (!tmp) return 1;
    const std::string dir = tmp;
    const std::string grid = write_small_grid(dir);
    const std::string missing = dir + "/missing.calib";
    const std::string no_entry = write_text(dir + "/no-entry.calib", "4\n1 2 3 x\n");

    // The plug-in, reloaded every hundred cycles: nothing of it may run or
    // stay behind at load and unload.
    const std::string plugin_path = libdir + "/libsindrel.so";
    auto plugin = std::make_unique<SindrelPlugin>(plugin_path);
    if (!plugin->ready()) {
        std::fprintf(stderr, "leak_driver: plug-in cycles skipped: %s\n",
                     plugin->opened() ? "an entry point is missing" : plugin->load_failure().c_str());
        plugin.reset();
    } else {
        Counts n;
        for (int c = 0; c < cycles && plugin; ++c) {
            if (c > 0 && c % 100 == 0) {
                plugin.reset();
                plugin = std::make_unique<SindrelPlugin>(plugin_path);
                expect(plugin->ready(), "plug-in reloads");
                if (!plugin->ready()) break;
            }
            plugin_cycle(*plugin, c, grid, missing, no_entry, n);
        }
        plugin.reset();
        std::fprintf(stderr, "leak_driver: %d plug-in cycles: %ld attached and detached, %ld records, %ld refused\n",
                     cycles, n.attached, n.records, n.refused);
    }

    // Both reports on the reference case, every weighting and order, then
    // their failure cases.
    void *lib = dlopen((libdir + "/libvarnholt.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    auto read = symbol<ReadFn>(lib, "readcalibfile");
    auto release = symbol<DeleteFn>(lib, "deletecalibdata");
    auto itp_stats = symbol<StatisticsFn>(lib, "itp_statistics");
    auto fit_stats = symbol<StatisticsFn>(lib, "fit_statistics");
    if (!read || !release || !itp_stats || !fit_stats) {
        std::fprintf(stderr, "leak_driver: statistics skipped: %s\n", lib ? "itp_statistics/fit_statistics not built" : dlerror());
    } else {
        CalibData calib{}, test{}, empty{};
        expect(read((datadir + "/reference/grid-deg.calib").c_str(), &calib, ANGLES_DEGREES) > 0, "reference set");
        expect(read((datadir + "/reference/grid-deg.test").c_str(), &test, ANGLES_DEGREES) > 0, "test set");
        read(no_entry.c_str(), &empty, ANGLES_RADIANS);  // arrays allocated, count 0
        std::FILE *null = std::fopen("/dev/null", "w");
        int reports = 0;
        for (int round = 0; round < 3; ++round) {
            for (int w = ITP_WEIGHTS_LINEAR; w <= ITP_WEIGHTS_LOGARITHMIC; ++w, ++reports)
                expect(itp_stats(&calib, &test, w, null) == 1, "itp_statistics " + std::to_string(w));
            for (int order = 0; order <= 7; ++order, ++reports)
                expect(fit_stats(&calib, &test, order, null) == 1, "fit_statistics " + std::to_string(order));
        }
        // Failures: a null stream, and a model that has no cell to correct from
        // (a calibration set with no entry) still reporting on the test set.
        expect(itp_stats(&calib, &test, ITP_WEIGHTS_LINEAR, nullptr) == 0, "itp_statistics with no stream");
        expect(fit_stats(&calib, &test, 3, nullptr) == 0, "fit_statistics with no stream");
        itp_stats(&empty, &test, ITP_WEIGHTS_QUADRATIC, null);
        fit_stats(&empty, &test, 2, null);
        reports += 4;
        std::fclose(null);
        release(&calib);
        release(&test);
        release(&empty);
        std::fprintf(stderr, "leak_driver: %d statistics calls\n", reports);
    }
    if (lib) dlclose(lib);

    std::remove(grid.c_str());
    std::remove(no_entry.c_str());
    rmdir(dir.c_str());
    std::fprintf(stderr, "leak_driver: %s\n", g_failures ? "FAILED" : "all results as expected");
    return g_failures ? 1 : 0;
}

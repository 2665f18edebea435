// A tracking host linked with -rdynamic, as hosts with plug-in callbacks
// are, that defines functions of its own under the library's names
// (readcalibfile and varnholt_model_build, which the plug-in calls, and
// fit_initialize, itp_initialize, sct_initialize, which the library calls
// inside): the plug-in it loads must still call the library's. Usage:
//   interposing_host PLUGIN PROCEDURE NUMBER CALIBRATION UNITS
// Attaches the filter with the four words, corrects one record and prints
// it. Exit status 0 when the filter attached, none of the host's functions
// was called and the record was corrected; 1 otherwise.
#include <cstdio>
#include <string>
#include <vector>

#include "sindrel_plugin.h"

namespace {

int host_calls = 0;

void host_called(const char *name)
{
    ++host_calls;
    std::printf("the host's own %s was called\n", name);
}

}  // namespace

// The host's own functions of the library's names: exported to the plug-in
// by -rdynamic. Each fails, as a host's function of another purpose would.
extern "C" int fit_initialize(const CalibData *, int, FitModel *)
{
    host_called("fit_initialize");
    return 0;
}

extern "C" int itp_initialize(const CalibData *, ItpModel *)
{
    host_called("itp_initialize");
    return 0;
}

extern "C" SctModel *sct_initialize(const CalibData *)
{
    host_called("sct_initialize");
    return nullptr;
}

extern "C" int readcalibfile(const char *, CalibData *, int)
{
    host_called("readcalibfile");
    return 0;
}

extern "C" VarnholtModel *varnholt_model_build(const CalibData *, const VarnholtModelSpec *)
{
    host_called("varnholt_model_build");
    return nullptr;
}

int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: interposing_host PLUGIN PROCEDURE NUMBER CALIBRATION UNITS\n");
        return 2;
    }
    SindrelPlugin plugin(argv[1]);
    if (!plugin.ready()) {
        std::printf("the plug-in did not load: %s\n", plugin.load_failure().c_str());
        return 1;
    }
    CalibFilter *filter = plugin.attach({argv[2], argv[3], argv[4], argv[5]});
    const SensorRecord measured = {20.5f, 30.25f, 10.75f, 12.0f, -8.0f, 30.0f};
    SensorRecord record = measured;
    plugin.evaluate(filter, &record);
    std::printf("corrected %.9g %.9g %.9g %.9g %.9g %.9g\n", record.x, record.y, record.z, record.az, record.el,
                record.rl);
    const bool corrected = record.x != measured.x || record.y != measured.y || record.z != measured.z;
    plugin.exit(filter);
    return filter && corrected && host_calls == 0 ? 0 : 1;
}

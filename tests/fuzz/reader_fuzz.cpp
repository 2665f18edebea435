// libFuzzer target: arbitrary bytes as a calibration data file.
//
// The bytes go to a per-process temporary file (the reader takes a path) and
// are read twice, with the angles in degrees and in radians. Besides "no
// crash, no sanitizer report, no leak", the two reads must agree: the same
// result and count, the same positions, and every degree angle equal to the
// radian angle times the file format's factor, rounded to a float.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "varnholt.h"

namespace {

std::string g_path;

void remove_temp_file() { unlink(g_path.c_str()); }

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

const float *column(const CalibData &d, int k)
{
    const float *c[12] = {d.Xt, d.Yt, d.Zt, d.Xm, d.Ym, d.Zm, d.AZt, d.ELt, d.RLt, d.AZm, d.ELm, d.RLm};
    return c[k];
}

bool all_null(const CalibData &d)
{
    for (int k = 0; k < 12; ++k) {
        if (column(d, k)) return false;
    }
    return true;
}

bool all_set(const CalibData &d)
{
    for (int k = 0; k < 12; ++k) {
        if (!column(d, k)) return false;
    }
    return true;
}

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "reader_fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const char *dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/varnholt-fuzz-XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) fail("cannot create a temporary file");
    close(fd);
    g_path = pattern;
    std::atexit(remove_temp_file);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    std::FILE *f = std::fopen(g_path.c_str(), "wb");
    if (!f) fail("cannot write the temporary file");
    if (size && std::fwrite(bytes, 1, size, f) != size) fail("short write");
    std::fclose(f);

    const int kSentinel = -12345;
    CalibData deg{}, rad{};
    deg.count = rad.count = kSentinel;
    const int n_deg = readcalibfile(g_path.c_str(), &deg, ANGLES_DEGREES);
    const int n_rad = readcalibfile(g_path.c_str(), &rad, ANGLES_RADIANS);

    if (n_deg != n_rad) fail("the units code changed the number of entries");
    if (n_deg < 0) fail("negative result");
    if (n_deg > 0) {
        if (deg.count != n_deg || rad.count != n_rad) fail("count differs from the result");
        if (!all_set(deg) || !all_set(rad)) fail("a filled record has a null array");
        const float factor = 0.01745328f;
        for (int i = 0; i < n_deg; ++i) {
            for (int k = 0; k < 6; ++k) {
                if (!same_bits(column(deg, k)[i], column(rad, k)[i])) fail("a position depends on the units code");
            }
            for (int k = 6; k < 12; ++k) {
                const float expect = static_cast<float>(static_cast<double>(column(rad, k)[i]) * factor);
                const float got = column(deg, k)[i];
                if (!(same_bits(got, expect) || (got != got && expect != expect))) fail("degree conversion");
            }
        }
    } else if (!all_null(deg) && !all_set(deg)) {
        fail("a failed read left some arrays allocated and others not");
    }

    deletecalibdata(&deg);
    deletecalibdata(&rad);
    if (!all_null(deg) || !all_null(rad)) fail("deletecalibdata left a pointer set");
    deletecalibdata(&deg);  // a second release does nothing
    return 0;
}

// libFuzzer target: arbitrary bytes as a calibration data file.
//
// The bytes go to a per-process temporary file (the reader takes a path) and
// are read twice, with the angles in degrees and in radians. Besides "no
// crash, no sanitizer report, no leak", the two reads must agree: the same
// result and count, the same positions, and every degree angle equal to the
// radian angle times the file format's factor, rounded to a float. The checks
// of the text then walk it as the reader did: as many complete entries as the
// reader took, a reason exactly when it took none, and the same findings
// whether or not they are handed the reader's record.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "check/check.h"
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

    {
        VarnholtFindings with_read, without;
        const char *text = reinterpret_cast<const char *>(bytes);
        if (!varnholt::check_calib_text(text, size, &deg, with_read, nullptr)) fail("the text check ran out of memory");
        if (!varnholt::check_calib_text(text, size, nullptr, without, nullptr)) fail("the text check ran out of memory");
        bool unreadable = false;
        for (const VarnholtFindings::Item &item : with_read.items) {
            unreadable = unreadable || item.code == VARNHOLT_CHECK_UNREADABLE;
            if (item.message.empty()) fail("a finding without a message");
        }
        if (unreadable != (n_deg == 0)) fail("the text check and the reader disagree on a failed read");
        if (n_deg > 0 && with_read.entry_lines.size() != static_cast<std::size_t>(n_deg))
            fail("the text walk found another number of complete entries than the reader");
        // Without the record only an allocation failure can be told apart.
        if (n_deg > 0 && with_read.items.size() != without.items.size()) fail("the record changed the findings");
        if (n_deg > 0) {
            if (!varnholt_check_data(&deg, ANGLES_DEGREES, &with_read)) fail("the data check ran out of memory");
            if (!varnholt_check_data(&rad, ANGLES_RADIANS, &with_read)) fail("the data check ran out of memory");
        }
    }

    deletecalibdata(&deg);
    deletecalibdata(&rad);
    if (!all_null(deg) || !all_null(rad)) fail("deletecalibdata left a pointer set");
    deletecalibdata(&deg);  // a second release does nothing
    return 0;
}

// The calibration data file reader and the release of a data set.
#include "varnholt.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "error/last_error.h"

#include "data/number_scan.h"

namespace {

// The degrees-to-radians factor of the file format: the decimal 0.01745328
// rounded to a float (0.017453279346227646), deliberately not pi/180.
constexpr float kDegreesToRadians = 0.01745328f;

// The twelve arrays in record order.
void record_arrays(CalibData *data, float **out[12])
{
    float **fields[12] = {&data->Xt, &data->Yt, &data->Zt, &data->Xm, &data->Ym, &data->Zm,
                          &data->AZt, &data->ELt, &data->RLt, &data->AZm, &data->ELm, &data->RLm};
    for (int k = 0; k < 12; ++k) out[k] = fields[k];
}

// fclose takes no null stream, so this is made only after a successful open.
struct FileCloser {
    std::FILE *file;
    ~FileCloser() { std::fclose(file); }
};

}  // namespace

namespace {

// The reader of every source: the count, the arrays, the entries. name goes
// before the reason of a failure ("FILE:LINE: ...").
int read_calibration(varnholt::NumberScanner &scan, const std::string &name, CalibData *data, int units)
{
    float **arrays[12];
    record_arrays(data, arrays);

    int declared;
    if (!scan.scan_int(&declared)) {
        scan.skip_space();
        varnholt::set_last_error(name + ":" + std::to_string(scan.line()) + ": expected the entry count");
        return 0;
    }
    // Kept now because reading the entries moves the scanner on, while later messages about the
    // count must name this line.
    const long count_line = scan.line();
    data->count = declared;

    // A negative count is an allocation that cannot be made.
    if (declared < 0) {
        varnholt::set_last_error(name + ":" + std::to_string(count_line) + ": invalid entry count " +
                                 std::to_string(declared));
        return 0;
    }
    // At least one element is asked for, since calloc may return null for zero elements and an
    // empty file would then pass for exhausted memory. When an array fails, deletecalibdata frees
    // those before it and skips the rest, still null from start_record.
    for (float **a : arrays) {
        *a = static_cast<float *>(std::calloc(declared > 0 ? declared : 1, sizeof(float)));
        if (!*a) {
            deletecalibdata(data);
            varnholt::set_last_error(name + ":" + std::to_string(count_line) + ": cannot hold " +
                                     std::to_string(declared) + " entries (out of memory)");
            return 0;
        }
    }

    // File columns: true X Y Z AZ EL RL, measured X Y Z AZ EL RL.
    float *columns[12] = {data->Xt, data->Yt, data->Zt, data->AZt, data->ELt, data->RLt,
                          data->Xm, data->Ym, data->Zm, data->AZm, data->ELm, data->RLm};
    int i = 0;
    int read = 12;
    for (; i < declared; ++i) {
        read = 0;
        while (read < 12 && scan.scan_float(&columns[read][i])) ++read;
        // An incomplete entry ends the reading uncounted: if 100 are declared and entry 41 has 7
        // numbers, i stays 40 while the arrays keep their length of 100.
        if (read != 12) break;
        if (units == ANGLES_DEGREES) {
            // Columns 3 to 5 hold the true angles, 9 to 11 the measured ones. Each product is
            // formed in double and rounded to float once; 180 degrees gives about 3.141590, not
            // 3.141593.
            for (int k = 3; k < 6; ++k) {
                columns[k][i] = static_cast<float>(static_cast<double>(columns[k][i]) * kDegreesToRadians);
                columns[k + 6][i] = static_cast<float>(static_cast<double>(columns[k + 6][i]) * kDegreesToRadians);
            }
        }
    }
    // From here the count is that of the complete entries. With at least one, the read sets no
    // reason, even if more were declared.
    data->count = i;
    if (i == 0) {
        if (declared == 0) {
            varnholt::set_last_error(name + ":" + std::to_string(count_line) + ": the file declares no entries");
        } else {
            scan.skip_space();
            varnholt::set_last_error(name + ":" + std::to_string(scan.line()) +
                                     ": no complete entry: entry 1 has " + std::to_string(read) + " of 12 numbers");
        }
    }
    return i;
}

// Must run before any step that can fail, so that deletecalibdata meets only null or allocated
// pointers. It overwrites the pointers without freeing them, so a record still holding arrays has
// to be released first.
bool start_record(CalibData *data, const char *function)
{
    if (!data) {
        varnholt::set_last_error(std::string(function) + ": no data record (NULL)");
        return false;
    }
    float **arrays[12];
    record_arrays(data, arrays);
    for (float **a : arrays) *a = nullptr;
    return true;
}

}  // namespace

extern "C" int readcalibfile(const char *path, CalibData *data, int units)
{
    if (!start_record(data, "readcalibfile")) return 0;
    // Some C libraries fail a null file name, others stop the program.
    std::FILE *file = path ? std::fopen(path, "r") : nullptr;
    if (!file) {
        // Saved at once, since building the message may change errno.
        const int error = errno;
        varnholt::set_last_error(path ? std::string(path) + ": cannot open: " + std::strerror(error)
                                      : std::string("readcalibfile: no file name (NULL)"));
        return 0;
    }
    FileCloser closer{file};
    varnholt::NumberScanner scan(file);
    return read_calibration(scan, path, data, units);
}

extern "C" int readcalibstream(FILE *stream, CalibData *data, int units)
{
    if (!start_record(data, "readcalibstream")) return 0;
    if (!stream) {
        varnholt::set_last_error("readcalibstream: no stream (NULL)");
        return 0;
    }
    varnholt::NumberScanner scan(stream);
    const int read = read_calibration(scan, "(stream)", data, units);
    // Puts the look-ahead character back, after a failed read too, so that the caller can read on
    // from there; the stream stays open.
    scan.give_back();
    return read;
}

extern "C" int readcalibbuffer(const char *text, size_t length, CalibData *data, int units)
{
    if (!start_record(data, "readcalibbuffer")) return 0;
    if (!text && length > 0) {
        varnholt::set_last_error("readcalibbuffer: no text (NULL)");
        return 0;
    }
    // The length bounds the text, so it needs no terminator. A null text of length 0 reads as
    // empty and fails at the entry count.
    varnholt::NumberScanner scan(text ? text : "", text ? length : 0);
    return read_calibration(scan, "(buffer)", data, units);
}

// Nulling the pointers makes a second call harmless; the count stays as it was.
extern "C" void deletecalibdata(CalibData *data)
{
    float **arrays[12];
    record_arrays(data, arrays);
    for (float **a : arrays) {
        if (*a) {
            std::free(*a);
            *a = nullptr;
        }
    }
}

// crosscheck reports CALIB TEST UNITS OUTDIR
//     Reads both files with readcalibfile (UNITS: degrees or radians) and
//     writes, through the shared library, the accuracy report of every model:
//     OUTDIR/itp-1001.txt .. itp-1003.txt and OUTDIR/fit-0.txt .. fit-7.txt;
//     and the scattered-data model's counts and every test pose it corrects,
//     with the inside flag, in OUTDIR/sct.txt (floats in nine digits, which
//     tell every float apart).
//     Files are written in binary mode, so a report is the same bytes on every
//     system that computes the same numbers.
// crosscheck records EXPECTED ACTUAL [MAX_ULPS]
//     Compares two record streams line by line: words that are not numbers
//     must be equal, numbers may differ by at most MAX_ULPS (default 4) units
//     in the last place of a float. Prints the largest difference found.
// Exit status: 0 when all is written or agrees, 1 otherwise, 2 for usage.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "varnholt.h"

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: crosscheck reports CALIB TEST degrees|radians OUTDIR\n"
                 "       crosscheck records EXPECTED ACTUAL [MAX_ULPS]\n");
    return 2;
}

struct DataSet {
    CalibData data{};
    ~DataSet() { deletecalibdata(&data); }
};

int write_scattered(const CalibData &calib, const CalibData &test, const std::string &path)
{
    SctModel *model = sct_initialize(&calib);
    std::FILE *out = model ? std::fopen(path.c_str(), "wb") : nullptr;
    if (!out) {
        std::fprintf(stderr, "crosscheck: no %s\n", model ? path.c_str() : "scattered-data model");
        sct_release(model);
        return 1;
    }
    int points = 0, tetrahedra = 0, faces = 0;
    sct_describe(model, &points, &tetrahedra, &faces);
    std::fprintf(out, "points %d tetrahedra %d hull faces %d\n", points, tetrahedra, faces);
    const int n = test.count > 0 ? test.count : 0;
    std::vector<float> poses(6 * static_cast<std::size_t>(n)), corrected(poses.size());
    std::vector<int> inside(static_cast<std::size_t>(n));
    const float *columns[6] = {test.Xm, test.Ym, test.Zm, test.AZm, test.ELm, test.RLm};
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 6; ++k) poses[6 * static_cast<std::size_t>(i) + k] = columns[k][i];
    sct_evaluate_batch(model, static_cast<std::size_t>(n), poses.data(), corrected.data(), inside.data());
    for (int i = 0; i < n; ++i) {
        const float *c = &corrected[6 * static_cast<std::size_t>(i)];
        std::fprintf(out, "%d %.9g %.9g %.9g %.9g %.9g %.9g\n", inside[static_cast<std::size_t>(i)], c[0], c[1], c[2],
                     c[3], c[4], c[5]);
    }
    sct_release(model);
    return std::fclose(out) == 0 ? 0 : 1;
}

int write_reports(const char *calib_path, const char *test_path, const std::string &units,
                  const std::string &outdir)
{
    int code = units == "degrees" ? ANGLES_DEGREES : units == "radians" ? ANGLES_RADIANS
                                                                        : 0;
    if (!code) return usage();
    DataSet calib, test;
    if (readcalibfile(calib_path, &calib.data, code) == 0) {
        std::fprintf(stderr, "crosscheck: cannot read %s\n", calib_path);
        return 1;
    }
    if (readcalibfile(test_path, &test.data, code) == 0) {
        std::fprintf(stderr, "crosscheck: cannot read %s\n", test_path);
        return 1;
    }
    int status = 0;
    auto one = [&](const std::string &name, bool itp, int parameter) {
        std::string path = outdir + "/" + name;
        std::FILE *out = std::fopen(path.c_str(), "wb");
        if (!out) {
            std::fprintf(stderr, "crosscheck: cannot write %s\n", path.c_str());
            status = 1;
            return;
        }
        int ok = itp ? itp_statistics(&calib.data, &test.data, parameter, out)
                     : fit_statistics(&calib.data, &test.data, parameter, out);
        if (std::fclose(out) != 0 || !ok) {
            std::fprintf(stderr, "crosscheck: no report %s\n", path.c_str());
            status = 1;
        }
    };
    for (int w = ITP_WEIGHTS_LINEAR; w <= ITP_WEIGHTS_LOGARITHMIC; ++w)
        one("itp-" + std::to_string(w) + ".txt", true, w);
    for (int order = 0; order <= 7; ++order) one("fit-" + std::to_string(order) + ".txt", false, order);
    if (write_scattered(calib.data, test.data, outdir + "/sct.txt") != 0) status = 1;
    return status;
}

std::vector<std::string> lines_of(const char *path, bool &ok)
{
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> words_of(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

bool as_float(const std::string &word, float &value)
{
    char *end = nullptr;
    value = std::strtof(word.c_str(), &end);
    return end != word.c_str() && *end == '\0';
}

// Distance of two floats in units in the last place (ordered as integers).
std::int64_t ulps_between(float a, float b)
{
    auto key = [](float f) {
        std::int32_t i;
        std::memcpy(&i, &f, sizeof i);
        return i < 0 ? static_cast<std::int64_t>(INT32_MIN) - i : static_cast<std::int64_t>(i);
    };
    std::int64_t d = key(a) - key(b);
    return d < 0 ? -d : d;
}

int compare_records(const char *expected_path, const char *actual_path, long max_ulps)
{
    bool ok_a, ok_b;
    std::vector<std::string> a = lines_of(expected_path, ok_a), b = lines_of(actual_path, ok_b);
    if (!ok_a || !ok_b) {
        std::fprintf(stderr, "crosscheck: cannot read %s\n", ok_a ? actual_path : expected_path);
        return 1;
    }
    if (a.size() != b.size()) {
        std::printf("%s: %zu lines, %s: %zu lines\n", expected_path, a.size(), actual_path, b.size());
        return 1;
    }
    long values = 0, differing = 0, bad = 0;
    std::int64_t worst = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        std::vector<std::string> wa = words_of(a[i]), wb = words_of(b[i]);
        bool same = wa.size() == wb.size();
        for (size_t k = 0; same && k < wa.size(); ++k) {
            float fa, fb;
            if (wa[k] == wb[k]) {
                if (as_float(wa[k], fa)) ++values;
                continue;
            }
            if (!as_float(wa[k], fa) || !as_float(wb[k], fb)) {
                same = false;
                break;
            }
            ++values;
            ++differing;
            std::int64_t d = std::isnan(fa) || std::isnan(fb) ? INT64_MAX : ulps_between(fa, fb);
            if (d > worst) worst = d;
            if (d > max_ulps) same = false;
        }
        if (!same) {
            if (++bad <= 5)
                std::printf("line %zu differs:\n  %s\n  %s\n", i + 1, a[i].c_str(), b[i].c_str());
        }
    }
    std::printf("%zu lines, %ld numbers, %ld differ, largest difference %lld ulp (allowed %ld)\n",
                a.size(), values, differing, static_cast<long long>(worst), max_ulps);
    return bad ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 6 && std::strcmp(argv[1], "reports") == 0)
        return write_reports(argv[2], argv[3], argv[4], argv[5]);
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "records") == 0)
        return compare_records(argv[2], argv[3], argc == 5 ? std::atol(argv[4]) : 4);
    return usage();
}

#include "test_support.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#if defined(_WIN32)
#include <process.h>
#define support_process_id _getpid
#else
#include <unistd.h>
#define support_process_id getpid
#endif

namespace testing_support {

namespace {

const std::filesystem::path &temp_dir()
{
    static const std::filesystem::path dir = [] {
        std::filesystem::path base = std::filesystem::temp_directory_path();
        // The process id keeps test programs that run at once apart (the
        // other parts alone can repeat, e.g. under Wine).
        std::string tag = "varnholt-test-" + std::to_string(support_process_id()) + "-" +
                          std::to_string(std::rand()) + "-" +
                          std::to_string(reinterpret_cast<std::uintptr_t>(&base) & 0xffff);
        std::filesystem::path d = base / tag;
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

}  // namespace

OwnedData::OwnedData(int n)
{
    for (auto &a : v) a.assign(n > 0 ? n : 1, 0.0f);
    data.count = n;
    float **f[12] = {&data.Xt, &data.Yt, &data.Zt, &data.Xm, &data.Ym, &data.Zm,
                     &data.AZt, &data.ELt, &data.RLt, &data.AZm, &data.ELm, &data.RLm};
    for (int k = 0; k < 12; ++k) *f[k] = v[k].data();
}

std::string data_path(const std::string &name)
{
    return (std::filesystem::path(VARNHOLT_TEST_DATA) / name).string();
}

std::string temp_path(const std::string &name)
{
    return (temp_dir() / name).string();
}

std::string write_temp_file(const std::string &name, const std::string &text)
{
    std::string path = temp_path(name);
    std::ofstream out(path, std::ios::binary);
    out << text;
    return path;
}

std::FILE *temp_stream()
{
    static std::atomic<int> serial{0};
    return std::fopen(temp_path("stream-" + std::to_string(++serial) + ".tmp").c_str(), "w+b");
}

std::string read_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> read_lines(const std::string &path)
{
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::vector<float>> read_rows(const std::string &path)
{
    std::vector<std::vector<float>> rows;
    for (const std::string &line : read_lines(path)) {
        std::istringstream in(line);
        std::vector<float> row;
        std::string token;
        while (in >> token) row.push_back(std::strtof(token.c_str(), nullptr));
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

std::string g9(float value)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(value));
    return buf;
}

}  // namespace testing_support

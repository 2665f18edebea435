/*
 * Locates fixtures and the plug-in through paths set at build time, and manages temporary files
 * and text reading for the tests. Temporary paths come from temp_dir, whose static folder is
 * created at the first request and deleted when the process ends normally. The readers open files
 * in binary mode, so line ends arrive as stored; read_lines then strips them and read_rows builds
 * on its result.
 */
#include "test_support.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

#if defined(_WIN32)
#include <process.h>
#define support_process_id _getpid
#else
#include <unistd.h>
#define support_process_id getpid
#endif

namespace testing_support {

namespace {

// A new folder under the system's temporary folder whose name no other
// process gets: mkdtemp, or on Windows (which lacks it) a random name
// retried until the folder could be created anew.
std::filesystem::path make_unique_folder()
{
    const std::filesystem::path base = std::filesystem::temp_directory_path();
#if defined(_WIN32)
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path d =
            base / ("varnholt-test-" + std::to_string(support_process_id()) + "-" + std::to_string(entropy()));
        std::error_code ec;
        // create_directory gives false without an error when the folder already exists, so a name
        // in use leads to another attempt instead of a shared folder.
        if (std::filesystem::create_directory(d, ec)) return d;
    }
#else
    // mkdtemp replaces the X's in place, so the pattern must be a writable string and afterwards
    // holds the real name.
    std::string pattern = (base / "varnholt-test-XXXXXX").string();
    if (mkdtemp(pattern.data())) return pattern;
#endif
    throw std::runtime_error("cannot create a temporary folder in " + base.string());
}

// The folder of a test program's temporary files: made on first use and
// removed, with everything in it, when the process that made it ends (a
// child forked from it leaves it alone).
class TempFolder {
public:
    TempFolder() : path_(make_unique_folder()), owner_(support_process_id()) {}
    ~TempFolder()
    {
        if (support_process_id() != owner_) return;
        // With an error_code remove_all reports failure instead of throwing, which must not happen
        // in a destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the folder while the other object still names it.
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
    decltype(support_process_id()) owner_;
};

const std::filesystem::path &temp_dir()
{
    // Initialised once even when threads race for it. Its destructor runs at a normal exit; _exit
    // or abort leaves the folder behind.
    static const TempFolder folder;
    return folder.path();
}

}  // namespace

std::string data_path(const std::string &name)
{
    return (std::filesystem::path(VARNHOLT_TEST_DATA) / name).string();
}

std::string plugin_path()
{
#if defined(_WIN32)
    return std::string(VARNHOLT_BIN_DIR) + "/Sindrel.dll";
#else
    return std::string(VARNHOLT_LIB_DIR) + "/libsindrel.so";
#endif
}

std::string temp_path(const std::string &name)
{
    // The same name gives the same path within a process, so tests that must not overwrite one
    // another need different names.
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
    // The atomic counter gives concurrent callers different names: stream-1.tmp, stream-2.tmp and
    // so on.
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
        // Binary mode keeps the '\r' of a CRLF file, and getline removes just the '\n'.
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
        // A token that is not a number becomes 0 through strtof rather than ending the row; "nan"
        // and "inf" are read as such.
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

#include "file_system.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tool {
namespace {

FileIdentity identity_of(const struct stat &st)
{
    FileIdentity id;
    id.exists = true;
    id.regular = S_ISREG(st.st_mode);
    id.device = (unsigned long long)st.st_dev;
    id.inode = (unsigned long long)st.st_ino;
    return id;
}

std::string folder_of(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

FileIdentity identify_path(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? identity_of(st) : FileIdentity{};
}

FileIdentity identify_stream(std::FILE *stream)
{
    struct stat st;
    return ::fstat(fileno(stream), &st) == 0 ? identity_of(st) : FileIdentity{};
}

std::string replacement_target(const std::string &path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char *resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return path;
    std::string target = resolved;
    std::free(resolved);
    return target;
}

bool may_write(const std::string &path)
{
    return ::access(path.c_str(), W_OK) == 0;
}

std::FILE *create_beside(const std::string &target, bool binary, std::string &created)
{
    const std::string folder = folder_of(target);
    // A hidden name beside the target; a target name too long to extend
    // takes a short one.
    std::string hidden(1, '.');
    hidden += base_of(target);
    const std::string bases[2] = {hidden, ".varnholt-output"};
    int fd = -1;
    for (const std::string &base : bases) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            created = folder;
            created += '/';
            created += base;
            created += '.';
            created += std::to_string((long)::getpid());
            created += '-';
            created += std::to_string(attempt);
            created += ".tmp";
            // 0666 less the umask: the permissions a new output file gets.
            fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0 || errno != EEXIST)
                break;
        }
        if (fd >= 0 || errno != ENAMETOOLONG)
            break;
    }
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (::stat(target.c_str(), &st) == 0) {
        // Only root may give a file away; anyone else's new file stays
        // theirs. The mode comes after the owner, whose change clears the
        // set-id bits.
        const bool owned = ::fchown(fd, st.st_uid, st.st_gid) == 0;
        const bool moded = ::fchmod(fd, st.st_mode & 07777) == 0;
        (void)owned;
        (void)moded;
    }
    std::FILE *stream = ::fdopen(fd, binary ? "wb" : "w");
    if (!stream) {
        const int error = errno;
        ::close(fd);
        ::unlink(created.c_str());
        errno = error;
    }
    return stream;
}

namespace {

// The name, for the signal handler, valid while armed.
char interrupted_removes[4096];
volatile sig_atomic_t armed = 0;

void remove_and_stop(int signal)
{
    if (armed)
        ::unlink(interrupted_removes);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

}  // namespace

void remove_if_interrupted(const std::string &path)
{
    static bool handled = false;
    if (!handled) {
        // A signal the program was started with ignored stays ignored.
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction old;
            if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
                ::signal(signal, remove_and_stop);
        }
        handled = true;
    }
    armed = 0;
    if (!path.empty() && path.size() < sizeof interrupted_removes) {
        std::memcpy(interrupted_removes, path.c_str(), path.size() + 1);
        armed = 1;
    }
}

bool flush_to_disk(std::FILE *stream)
{
    return ::fsync(fileno(stream)) == 0;
}

bool replace_file(const std::string &from, const std::string &to)
{
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool free_space_for(const std::string &path, unsigned long long &bytes)
{
    struct statvfs fs;
    if (path.empty() || path == "-") {
        struct stat st;
        if (::fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode) ||
            ::fstatvfs(STDOUT_FILENO, &fs) != 0)
            return false;
    } else {
        const FileIdentity existing = identify_path(path);
        if (existing.exists && !existing.regular)
            return false;
        if (::statvfs(folder_of(replacement_target(path)).c_str(), &fs) != 0)
            return false;
    }
    bytes = (unsigned long long)fs.f_bavail * fs.f_frsize;
    return true;
}

unsigned long long available_memory()
{
    // The kernel's own estimate where there is one (Linux), else free pages;
    // a limit set on this process (ulimit -v, -d) when it is lower.
    unsigned long long available = 0;
    if (std::FILE *info = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        unsigned long long kib = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, info))
            found = std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1;
        std::fclose(info);
        if (found)
            available = kib * 1024;
    }
    if (available == 0) {
        const long pages = ::sysconf(_SC_AVPHYS_PAGES);
        const long page = ::sysconf(_SC_PAGESIZE);
        if (pages > 0 && page > 0)
            available = (unsigned long long)pages * (unsigned long long)page;
    }
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit limit;
        if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
            (available == 0 || (unsigned long long)limit.rlim_cur < available))
            available = (unsigned long long)limit.rlim_cur;
    }
    return available;
}

void set_binary(std::FILE *) {}

long read_some(std::FILE *stream, char *buffer, std::size_t size)
{
    const int fd = fileno(stream);
    if (fd < 0) {
        const std::size_t got = std::fread(buffer, 1, size, stream);
        return got == 0 && std::ferror(stream) ? -1 : (long)got;
    }
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got >= 0 || errno != EINTR)
            return (long)got;
    }
}

}  // namespace tool

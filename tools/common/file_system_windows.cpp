#include "file_system.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>

namespace tool {
namespace {

FileIdentity identity_of_handle(HANDLE handle)
{
    FileIdentity id;
    if (handle == INVALID_HANDLE_VALUE)
        return id;
    id.exists = true;
    id.regular = GetFileType(handle) == FILE_TYPE_DISK;
    BY_HANDLE_FILE_INFORMATION info;
    if (id.regular && GetFileInformationByHandle(handle, &info)) {
        if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            id.regular = false;
        id.device = info.dwVolumeSerialNumber;
        id.inode = ((unsigned long long)info.nFileIndexHigh << 32) | info.nFileIndexLow;
    } else {
        // A console or a pipe: no file index; told apart by the handle.
        id.device = ~0ULL;
        id.inode = (unsigned long long)(ULONG_PTR)handle;
    }
    return id;
}

std::string folder_of(const std::string &path)
{
    const std::size_t slash = path.find_last_of("/\\:");
    if (slash == std::string::npos)
        return ".";
    return path.substr(0, slash + 1);
}

std::string base_of(const std::string &path)
{
    const std::size_t slash = path.find_last_of("/\\:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

FileIdentity identify_path(const std::string &path)
{
    HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const FileIdentity id = identity_of_handle(handle);
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    return id;
}

FileIdentity identify_stream(std::FILE *stream)
{
    return identify_descriptor(_fileno(stream));
}

FileIdentity identify_descriptor(int descriptor)
{
    return identity_of_handle((HANDLE)_get_osfhandle(descriptor));
}

OutputPlace resolve_output(const std::string &path)
{
    OutputPlace place;
    place.target = path;
    return place;
}

std::string replacement_target(const std::string &path)
{
    return path;
}

std::FILE *open_descriptor(int descriptor, bool binary)
{
    const int copy = _dup(descriptor);
    if (copy < 0)
        return nullptr;
    std::FILE *stream = _fdopen(copy, binary ? "wb" : "w");
    if (!stream)
        _close(copy);
    return stream;
}

bool may_write(const std::string &path)
{
    return _access(path.c_str(), 2) == 0;
}

std::FILE *create_beside(const std::string &target, bool binary, std::string &created)
{
    std::string folder = folder_of(target);
    if (folder == ".")
        folder.clear();
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        created = folder + "." + base_of(target) + "." +
                  std::to_string((long)GetCurrentProcessId()) + "-" + std::to_string(attempt) +
                  ".tmp";
        fd = _open(created.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | (binary ? _O_BINARY : _O_TEXT), _S_IREAD | _S_IWRITE);
        if (fd < 0 && errno != EEXIST)
            return nullptr;
    }
    if (fd < 0)
        return nullptr;
    std::FILE *stream = _fdopen(fd, binary ? "wb" : "w");
    if (!stream) {
        const int error = errno;
        _close(fd);
        _unlink(created.c_str());
        errno = error;
    }
    return stream;
}

void remove_created(const std::string &created)
{
    _unlink(created.c_str());
}

void catch_stopping_signals() {}

void stop_ends_input(std::FILE *) {}

int stop_signal()
{
    return 0;
}

bool flush_to_disk(std::FILE *stream)
{
    return _commit(_fileno(stream)) == 0;
}

bool replace_file(const std::string &from, const std::string &to)
{
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return false;
}

bool copy_in_place(const std::string &, const std::string &)
{
    errno = ENOSYS;
    return false;
}

bool free_space_for(const std::string &path, unsigned long long &bytes)
{
    std::string folder;
    if (path.empty() || path == "-") {
        // Only a file on disk has a free space to tell; its folder is not known.
        return false;
    }
    const FileIdentity existing = identify_path(path);
    if (existing.exists && !existing.regular)
        return false;
    folder = folder_of(path);
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExA(folder == "." ? nullptr : folder.c_str(), &available, nullptr, nullptr))
        return false;
    bytes = available.QuadPart;
    return true;
}

unsigned long long available_memory()
{
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? status.ullAvailPhys : 0;
}

long read_some(std::FILE *stream, char *buffer, std::size_t size)
{
    const int fd = _fileno(stream);
    if (fd < 0) {
        const std::size_t got = std::fread(buffer, 1, size, stream);
        return got == 0 && std::ferror(stream) ? -1 : (long)got;
    }
    const unsigned int chunk = size > (1u << 30) ? (1u << 30) : (unsigned int)size;
    return (long)_read(fd, buffer, chunk);
}

bool input_arrived(std::FILE *stream)
{
    const int fd = _fileno(stream);
    struct _stat64 status;
    return fd < 0 || (_fstat64(fd, &status) == 0 && (status.st_mode & _S_IFREG));
}

void start_without_signals(const std::function<void()> &start)
{
    start();
}

void set_binary(std::FILE *stream)
{
    _setmode(_fileno(stream), _O_BINARY);
}

}  // namespace tool

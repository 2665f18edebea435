#include "file_system.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <vector>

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

// The errno value closest to the last Windows error of a file call.
int errno_of_last_error()
{
    switch (GetLastError()) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return EACCES;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: return ENOENT;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_WRITE_PROTECT: return EROFS;
    default: return EIO;
    }
}

// The files of create_beside not yet put in place or removed. The console
// handler runs on a thread of its own, so the list is held under a lock.
std::mutex created_lock;
std::vector<std::string> created_files;

void forget_created(const std::string &created)
{
    std::lock_guard<std::mutex> hold(created_lock);
    for (std::size_t k = 0; k < created_files.size(); ++k)
        if (created_files[k] == created) {
            created_files.erase(created_files.begin() + (std::ptrdiff_t)k);
            return;
        }
}

// The state of a stop that ends the input. The reading thread's read is
// cancelled only while it is inside it (in_read, under read_lock), so that
// a cancel never reaches the same thread's writes.
std::atomic<bool> input_ends_at_stop(false);
std::atomic<int> stopped_by(0);
std::atomic<bool> stop_seen(false);  // read_some has returned the end since
int stopped_input = -1;
HANDLE input_thread = nullptr;
std::mutex read_lock;
bool in_read = false;

BOOL WINAPI on_console_event(DWORD event)
{
    return console_stop(event) ? TRUE : FALSE;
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
    catch_stopping_signals();
    std::string folder = folder_of(target);
    if (folder == ".")
        folder.clear();
    // Shared for deletion, so that the console handler can remove it while
    // it is open; it then goes when its last handle closes.
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
        created = folder + "." + base_of(target) + "." +
                  std::to_string((long)GetCurrentProcessId()) + "-" + std::to_string(attempt) +
                  ".tmp";
        handle = CreateFileA(created.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                             nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            errno = errno_of_last_error();
            return nullptr;
        }
    }
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EEXIST;
        return nullptr;
    }
    const int fd = _open_osfhandle((intptr_t)handle, _O_WRONLY | (binary ? _O_BINARY : _O_TEXT));
    std::FILE *stream = fd < 0 ? nullptr : _fdopen(fd, binary ? "wb" : "w");
    if (!stream) {
        const int error = fd < 0 ? EMFILE : errno;
        if (fd < 0)
            CloseHandle(handle);
        else
            _close(fd);
        DeleteFileA(created.c_str());
        errno = error;
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(created_lock);
    created_files.push_back(created);
    return stream;
}

void remove_created(const std::string &created)
{
    forget_created(created);
    _unlink(created.c_str());
}

void catch_stopping_signals()
{
    static std::once_flag caught;
    std::call_once(caught, [] { SetConsoleCtrlHandler(on_console_event, TRUE); });
}

bool console_stop(unsigned long event)
{
    const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    int none = 0;
    if (interrupt && input_ends_at_stop && stopped_by.compare_exchange_strong(none, SIGINT)) {
        // A read that began before the reader saw the stop waits for input
        // that may never come: cancel it until the reader has seen the end
        // (a second or so; after that it finds the stop before its next read).
        for (int k = 0; k < 200 && !stop_seen; ++k) {
            {
                std::lock_guard<std::mutex> hold(read_lock);
                if (in_read)
                    CancelSynchronousIo(input_thread);
            }
            Sleep(5);
        }
        return true;
    }
    std::lock_guard<std::mutex> hold(created_lock);
    for (const std::string &created : created_files)
        DeleteFileA(created.c_str());
    created_files.clear();
    return false;
}

void stop_ends_input(std::FILE *input)
{
    catch_stopping_signals();
    HANDLE thread = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread, 0,
                         FALSE, DUPLICATE_SAME_ACCESS))
        return;
    input_thread = thread;
    stopped_input = _fileno(input);
    input_ends_at_stop = true;
}

int stop_signal()
{
    return stopped_by;
}

bool flush_to_disk(std::FILE *stream)
{
    return _commit(_fileno(stream)) == 0;
}

bool replace_file(const std::string &from, const std::string &to)
{
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        forget_created(from);
        return true;
    }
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
    if (fd != stopped_input || !input_ends_at_stop)
        return (long)_read(fd, buffer, chunk);
    if (stopped_by) {
        stop_seen = true;
        return 0;
    }
    {
        std::lock_guard<std::mutex> hold(read_lock);
        in_read = true;
    }
    const long got = (long)_read(fd, buffer, chunk);
    const DWORD error = GetLastError();
    {
        std::lock_guard<std::mutex> hold(read_lock);
        in_read = false;
    }
    if (got < 0 && stopped_by && error == ERROR_OPERATION_ABORTED) {
        stop_seen = true;
        return 0;
    }
    return got;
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

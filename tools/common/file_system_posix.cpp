/*
 * Writes output through a temporary file beside its target, and finds out where a name leads,
 * which signals may stop the run, and how much disk and memory is left. A new file is entered in a
 * fixed table of slots, each with its folder's descriptor and the file's name there, and leaves
 * the table when it is renamed into place or removed. The signal handler walks the same table to
 * unlink what is unfinished, so code that changes the table first holds the signals back. The
 * handler can instead turn the first interrupt or termination into an end of input, by putting
 * /dev/null under the input's descriptor number.
 */
#include "file_system.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <limits.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// The folder part is always usable in an open or a path: "a.txt" gives ".", "/a.txt" gives "/" and
// not an empty string, "out/a.txt" gives "out".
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

// Uses stat, so a link reports the file it leads to. A failure, as for a missing file or a
// dangling link, gives an identity with exists false, which same_file never matches, not even with
// another such identity.
FileIdentity identify_path(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? identity_of(st) : FileIdentity{};
}

// A stream with no descriptor has fileno -1; fstat then fails and the identity says exists false.
FileIdentity identify_stream(std::FILE *stream)
{
    return identify_descriptor(fileno(stream));
}

FileIdentity identify_descriptor(int descriptor)
{
    struct stat st;
    return ::fstat(descriptor, &st) == 0 ? identity_of(st) : FileIdentity{};
}

namespace {

// True when folder is this process's table of descriptors under any of its
// names (/dev/fd, /proc/self/fd, /proc/thread-self/fd, /proc/PID/fd).
bool is_descriptor_folder(const std::string &folder)
{
    char *resolved = ::realpath(folder.c_str(), nullptr);
    if (!resolved)
        return false;
    const std::string real = resolved;
    std::free(resolved);
    if (real == "/dev/fd")
        return true;
    const std::string own = "/proc/" + std::to_string((long)::getpid());
    if (real == own + "/fd")
        return true;
    // A thread's own table has the form /proc/PID/task/TID/fd. With process 77 and thread 78, the
    // prefix "/proc/77/task/" is 14 long and the whole path 19; the first slash after the prefix
    // is at 16, which is 19 - 3, so exactly one component stands between prefix and "/fd". A
    // deeper path such as /proc/77/task/78/root/fd fails this test.
    const std::string task = own + "/task/";
    return real.size() > task.size() + 3 && real.compare(0, task.size(), task) == 0 &&
           real.compare(real.size() - 3, 3, "/fd") == 0 &&
           real.find('/', task.size()) == real.size() - 3;
}

// The limit of nine digits keeps the later atoi within an int: the largest accepted value is
// 999999999.
bool all_digits(const std::string &word)
{
    if (word.empty() || word.size() > 9)
        return false;
    for (char c : word)
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::string descriptor_name(int descriptor)
{
    if (descriptor == 1)
        return "standard output";
    if (descriptor == 2)
        return "standard error";
    if (descriptor == 0)
        return "standard input";
    return "descriptor " + std::to_string(descriptor);
}

}  // namespace

// Each round settles one name: a descriptor's entry, a name that is no link (or does not exist),
// or a link to follow. The descriptor test comes before lstat because the entries of /proc/PID/fd
// are links themselves and would otherwise be followed to the file behind them. A refused
// descriptor keeps its number in the result, so callers have to look at refusal too.
OutputPlace resolve_output(const std::string &path)
{
    OutputPlace place;
    std::string name = path;
    // The links are followed one by one: the system's own resolution would
    // step through a descriptor's entry to the file behind it unseen.
    for (int hop = 0; hop < 40; ++hop) {
        const std::string base = base_of(name);
        if (all_digits(base) && is_descriptor_folder(folder_of(name))) {
            place.descriptor = std::atoi(base.c_str());
            // F_GETFL fails for a number that is not open, and otherwise tells the access mode, so
            // both refusals are found before anything is written.
            const int flags = ::fcntl(place.descriptor, F_GETFL);
            if (flags < 0)
                place.refusal = path + ": names " + descriptor_name(place.descriptor) +
                                " of this run, which is not open";
            else if ((flags & O_ACCMODE) == O_RDONLY)
                place.refusal = path + ": names " + descriptor_name(place.descriptor) +
                                " of this run, which is open for reading only";
            return place;
        }
        struct stat st;
        if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            place.target = name;
            return place;
        }
        std::string link(4096, '\0');
        const ssize_t length = ::readlink(name.c_str(), &link[0], link.size());
        // readlink does not report a cut-off target, so a result that fills the whole buffer
        // counts as unreadable, and the link's own name becomes the target.
        if (length <= 0 || (std::size_t)length >= link.size()) {
            place.target = name;
            return place;
        }
        link.resize((std::size_t)length);
        // A relative link counts from the folder that holds it, not from the working folder:
        // "out/log" linking to "../data/log" becomes "out/../data/log".
        name = link[0] == '/' ? link : folder_of(name) + "/" + link;
    }
    // Reached when 40 links in a row were followed, which is also how a circle of links ends.
    place.refusal = path + ": too many levels of symbolic links";
    return place;
}

std::string replacement_target(const std::string &path)
{
    const OutputPlace place = resolve_output(path);
    return place.descriptor < 0 && place.refusal.empty() ? place.target : path;
}

std::FILE *open_descriptor(int descriptor, bool binary)
{
    // The copy gets a number of 3 or above, so it cannot take the place of a standard stream that
    // happens to be closed.
    const int copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    if (copy < 0)
        return nullptr;
    // fdopen does not truncate, even with "w": what the descriptor's file already holds stays, and
    // writing goes on from the offset shared with the original descriptor.
    std::FILE *stream = ::fdopen(copy, binary ? "wb" : "w");
    if (!stream) {
        // close may change errno, and the caller is to see the error of fdopen.
        const int error = errno;
        ::close(copy);
        errno = error;
    }
    return stream;
}

bool may_write(const std::string &path)
{
    return ::access(path.c_str(), W_OK) == 0;
}

namespace {

// The files of create_beside not yet put in place or removed, for the
// signal handler: each by the descriptor of its folder and its name there.
struct CreatedFile {
    // Set last when a slot is filled and cleared first when it is released, so that the handler
    // does not act on a half-written entry.
    volatile sig_atomic_t used;
    int folder;
    // A plain array, since a signal handler must not rely on std::string; the extra byte holds the
    // terminating null.
    char base[NAME_MAX + 1];
};
constexpr int kCreatedSlots = 16;
CreatedFile created_files[kCreatedSlots];
std::string created_names[kCreatedSlots];  // the full names, found by remove_created

int slot_of(const std::string &created)
{
    for (int k = 0; k < kCreatedSlots; ++k)
        if (created_files[k].used && created_names[k] == created)
            return k;
    return -1;
}

// The caller must hold the signals. Closes the folder's descriptor, which the slot owns from
// create_beside on.
void release_slot(int k)
{
    created_files[k].used = 0;
    ::close(created_files[k].folder);
    created_names[k].clear();
}

// Every signal that stops a program by default and can be caught.
std::vector<int> stopping_signals()
{
    std::vector<int> signals = {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT,
                                SIGBUS, SIGFPE, SIGSEGV, SIGPIPE, SIGALRM, SIGTERM,
                                SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
                                SIGSYS};
#if defined(SIGPOLL)
    signals.push_back(SIGPOLL);
#endif
#if defined(SIGSTKFLT)
    signals.push_back(SIGSTKFLT);
#endif
#if defined(SIGPWR)
    signals.push_back(SIGPWR);
#endif
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    // The range is read at run time, because the C library may keep some real-time signals for
    // itself and SIGRTMIN need not be a constant.
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
        signals.push_back(s);
#endif
    return signals;
}

// Filled once by catch_stopping_signals; SignalsHeld and the handler's own mask both use it.
sigset_t caught_signals;

// Blocks the caught signals while the list of files changes.
class SignalsHeld {
public:
    // A signal that arrives while this object lives stays pending and is handled when the
    // destructor restores the old mask, by which time the table is consistent again.
    SignalsHeld() { ::sigprocmask(SIG_BLOCK, &caught_signals, &old_); }
    ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_;
};

volatile sig_atomic_t input_ends_at_stop = 0;
// The first signal that ended the input. It is not reset, so a second interrupt or termination
// passes the first branch of the handler and stops the program.
volatile sig_atomic_t stopped_by = 0;
int stopped_input = -1;
int empty_input = -1;  // /dev/null, put in place of the input at a stop

// Runs in signal context, so it keeps to calls that POSIX allows there: dup2, unlinkat, signal and
// raise. The files are unlinked through their folder's descriptor, which needs no path to be
// built. Restoring the default action before raising makes the program end with the signal's own
// status, as its parent expects.
void on_stopping_signal(int signal)
{
    if (input_ends_at_stop && !stopped_by && (signal == SIGINT || signal == SIGTERM)) {
        // A read waiting in the input is restarted by the system (SA_RESTART)
        // and then reads from the empty input: the end.
        const int error = errno;
        // Set before the input is replaced, so that a reader that finds the end can already learn
        // the reason from stop_signal.
        stopped_by = signal;
        ::dup2(empty_input, stopped_input);
        errno = error;
        return;
    }
    for (CreatedFile &file : created_files)
        if (file.used)
            ::unlinkat(file.folder, file.base, 0);
    // Blocked while it is handled: it stops the program on the return.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

}  // namespace

void catch_stopping_signals()
{
    static bool caught = false;
    if (caught)
        return;
    caught = true;
    const std::vector<int> signals = stopping_signals();
    sigemptyset(&caught_signals);
    for (int signal : signals)
        sigaddset(&caught_signals, signal);
    for (int signal : signals) {
        struct sigaction old;
        // The current action is only queried here. Signals that are ignored, as SIGHUP is under
        // nohup, or that have a handler are passed over; SA_SIGINFO is tested first because the
        // handler is then kept in another field.
        if (::sigaction(signal, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) ||
            old.sa_handler != SIG_DFL)
            continue;
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = on_stopping_signal;
        // Blocks the other caught signals while the handler runs, so that a second one cannot
        // interrupt the removal of the files.
        action.sa_mask = caught_signals;
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
}

void stop_ends_input(std::FILE *input)
{
    catch_stopping_signals();
    // Opened ahead of time, so that the handler has nothing left to do that could fail for want of
    // a descriptor. If it cannot be opened, an interrupt keeps its ordinary effect and stops the
    // program.
    if (empty_input < 0)
        empty_input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (empty_input < 0)
        return;
    stopped_input = fileno(input);
    // Set last: from here on the handler uses both descriptors, which must be valid by then.
    input_ends_at_stop = 1;
}

int stop_signal()
{
    return stopped_by;
}

// The file is created in the target's own folder, since a rename is a single step only within one
// file system. On success the caller owns the stream and ends with replace_file or remove_created,
// using the name returned in created.
std::FILE *create_beside(const std::string &target, bool binary, std::string &created)
{
    catch_stopping_signals();
    const std::string folder_name = folder_of(target);
    const int folder = ::open(folder_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return nullptr;
    // A hidden name beside the target; a target name too long to extend
    // takes a short one.
    std::string hidden(1, '.');
    hidden += base_of(target);
    const std::string bases[2] = {hidden, ".varnholt-output"};
    int fd = -1;
    int slot = -1;
    std::string base_name;
    {
        // Held from before the file exists until it is in the table; a signal in between would
        // otherwise leave it behind.
        const SignalsHeld held;
        for (const std::string &base : bases) {
            for (int attempt = 0; attempt < 100; ++attempt) {
                // For target "out/a.txt" in process 77 the first try is "out/.a.txt.77-0.tmp", the
                // next "out/.a.txt.77-1.tmp". Only a name already taken leads to another number,
                // and only a name too long leads to the second base; other errors end the search.
                base_name = base;
                base_name += '.';
                base_name += std::to_string((long)::getpid());
                base_name += '-';
                base_name += std::to_string(attempt);
                base_name += ".tmp";
                // 0666 less the umask: the permissions a new output file gets.
                fd = ::openat(folder, base_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (fd >= 0 || errno != EEXIST)
                    break;
            }
            if (fd >= 0 || errno != ENAMETOOLONG)
                break;
        }
        if (fd >= 0) {
            for (int k = 0; k < kCreatedSlots && slot < 0; ++k)
                if (!created_files[k].used && base_name.size() <= NAME_MAX)
                    slot = k;
            if (slot >= 0) {
                CreatedFile &file = created_files[slot];
                file.folder = folder;
                std::memcpy(file.base, base_name.c_str(), base_name.size() + 1);
                created_names[slot] = folder_name + "/" + base_name;
                file.used = 1;
            }
        }
    }
    created = folder_name + "/" + base_name;
    if (fd < 0) {
        const int error = errno;
        ::close(folder);
        errno = error;
        return nullptr;
    }
    // Without a slot nobody else owns the folder's descriptor; remove_created and replace_file
    // then work by the full name.
    if (slot < 0)
        ::close(folder);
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
        remove_created(created);
        errno = error;
    }
    return stream;
}

void remove_created(const std::string &created)
{
    const SignalsHeld held;
    const int k = slot_of(created);
    // Not in the table: the file never got a slot, or was already put in place or removed, so only
    // the name is left to go by.
    if (k < 0) {
        ::unlink(created.c_str());
        return;
    }
    ::unlinkat(created_files[k].folder, created_files[k].base, 0);
    release_slot(k);
}

// fsync sees only what has reached the descriptor, not the stream's buffer, hence the need to
// flush the stream first.
bool flush_to_disk(std::FILE *stream)
{
    return ::fsync(fileno(stream)) == 0;
}

bool replace_file(const std::string &from, const std::string &to)
{
    const SignalsHeld held;
    const int k = slot_of(from);
    if (k < 0 || folder_of(from) != folder_of(to))
        return ::rename(from.c_str(), to.c_str()) == 0;
    // By the folder's descriptor: a folder renamed meanwhile still gets the
    // new file in place of the old one it holds.
    const std::string base = base_of(to);
    // On failure the slot stays taken, so the new file can still be removed by remove_created or
    // by the signal handler.
    if (::renameat(created_files[k].folder, created_files[k].base, created_files[k].folder,
                   base.c_str()) != 0)
        return false;
    // The temporary name is gone after the rename; releasing the slot keeps a later signal from
    // unlinking a file of that name.
    release_slot(k);
    return true;
}

bool copy_in_place(const std::string &from, const std::string &to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    // Without O_CREAT, a target that has vanished is an error and not a new file.
    const int out = ::open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    int error = out < 0 ? errno : 0;
    char buffer[65536];
    while (error == 0) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno != EINTR)
            error = errno;
        if (got <= 0)
            break;
        for (ssize_t done = 0; error == 0 && done < got;) {
            const ssize_t put = ::write(out, buffer + done, (std::size_t)(got - done));
            if (put < 0 && errno != EINTR)
                error = errno;
            // A write may take only part of the data: if 40000 of 65536 bytes went out, the next
            // round sends the remaining 25536. An interrupted write adds nothing and is tried
            // again.
            done += put > 0 ? put : 0;
        }
    }
    if (error == 0 && ::fsync(out) != 0)
        error = errno;
    // A failed close can be the first report of a write error, but it does not hide an earlier
    // one.
    if (out >= 0 && ::close(out) != 0 && error == 0)
        error = errno;
    ::close(in);
    errno = error;
    return error == 0;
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
        // The space that counts is that of the folder at the end of the links, where the new file
        // will be created, and not that of the link's own folder.
        const OutputPlace place = resolve_output(path);
        if (!place.refusal.empty())
            return false;
        if (place.descriptor >= 0 ? ::fstatvfs(place.descriptor, &fs) != 0
                                  : ::statvfs(folder_of(place.target).c_str(), &fs) != 0)
            return false;
    }
    // f_bavail leaves out the blocks reserved for root and is counted in units of f_frsize: 1000
    // blocks of 4096 bytes give 4096000.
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
    // Here 0 still means unknown, so any finite limit replaces it; a known figure is only ever
    // lowered, as 8 GiB free under a 2 GiB limit becomes 2 GiB.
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
    // The descriptor number stays the same when a stop swaps the input for /dev/null, so a read
    // tried again after an interruption finds the end there.
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got >= 0 || errno != EINTR)
            return (long)got;
    }
}

bool input_arrived(std::FILE *stream)
{
    const int fd = fileno(stream);
    if (fd < 0)
        return true;
    // The timeout of 0 makes poll answer at once; no event within it means that a read would wait.
    struct pollfd wait = {fd, POLLIN, 0};
    int ready;
    while ((ready = ::poll(&wait, 1, 0)) < 0 && errno == EINTR) {
    }
    // A hang-up or an error is read as such by the next read, at once.
    return ready > 0;
}

void start_without_signals(const std::function<void()> &start)
{
    sigset_t outside, old;
    sigemptyset(&outside);
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU})
        sigaddset(&outside, signal);
#if defined(SIGPOLL)
    sigaddset(&outside, SIGPOLL);
#endif
#if defined(SIGPWR)
    sigaddset(&outside, SIGPWR);
#endif
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
        sigaddset(&outside, s);
#endif
    // A new thread inherits the mask of the thread that creates it, so blocking here, before
    // start() runs, covers it from its first instruction.
    const bool blocked = ::pthread_sigmask(SIG_BLOCK, &outside, &old) == 0;
    // Restores the caller's mask also when start() throws, but only if it was changed, as old is
    // not filled in otherwise.
    struct Restore {
        bool blocked;
        sigset_t &old;
        ~Restore()
        {
            if (blocked)
                ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
        }
    } restore{blocked, old};
    start();
}

}  // namespace tool

// What the safe output file needs of the system: which file a name or a
// stream is, a new file beside another, and replacing one file by another
// in one step. file_system_posix.cpp and file_system_windows.cpp hold the two
// implementations; tools/common/CMakeLists.txt builds the one of the system.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace tool {

struct FileIdentity {
    bool exists = false;
    bool regular = false;           // a plain file (not a device, FIFO, terminal or folder)
    unsigned long long device = 0;  // with inode: the same file under any name
    unsigned long long inode = 0;
};

// The file a name leads to (links followed).
FileIdentity identify_path(const std::string &path);
// The file an open stream or descriptor reads or writes.
FileIdentity identify_stream(std::FILE *stream);
FileIdentity identify_descriptor(int descriptor);

inline bool same_file(const FileIdentity &a, const FileIdentity &b)
{
    return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

// Where an output name leads. A name that resolves to one of this process's
// open descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N, or a link to
// one) is that descriptor: written to as that stream, never replaced.
// Otherwise its symbolic links are followed to their last target, which is
// the name the new file is put under (a link stays a link), whether or not
// that target exists yet (a dangling link is written through).
struct OutputPlace {
    int descriptor = -1;  // >= 0: the open descriptor the name stands for
    std::string target;   // otherwise: the name the file is replaced under
    std::string refusal;  // non-empty: why the name cannot be written
};
OutputPlace resolve_output(const std::string &path);

// The name that a regular file is replaced under: resolve_output's target,
// or path itself where the name leads to no target.
std::string replacement_target(const std::string &path);

// A stream writing to a copy of the open descriptor (closing the stream
// leaves the descriptor open). Null with errno set when it cannot.
std::FILE *open_descriptor(int descriptor, bool binary);

// Whether this process may write the existing file at path (its mode says
// so, or the process may write anything). False with errno set otherwise.
bool may_write(const std::string &path);

// Creates a new file for writing (binary: no line-end translation) in the
// folder of target, with a name that no other file has; the new file gets
// the permissions (and, where allowed, the owner) of target when target
// exists, else those a new file gets. Returns null with errno set when it
// cannot.
// Until replace_file puts it in place or remove_created removes it, the new
// file is removed when a signal stops the program, also after its folder
// was renamed (it is kept by the folder's descriptor, not by name).
std::FILE *create_beside(const std::string &target, bool binary, std::string &created);

// Removes a file that create_beside made (by the folder it was made in).
void remove_created(const std::string &created);

// The signals that stop a program and can be caught (hangup, interrupt,
// quit, termination, a closed pipe, the alarms, the user signals, the CPU
// and file-size limits, the faults) remove the files of create_beside first,
// then stop it as the signal does. A signal that was ignored or handled when
// the program started is left so. On Windows the console's events (Ctrl-C,
// Ctrl-Break, the console closed, the user logged off, a shutdown) do the
// same: they remove the files, then the system ends the program.
void catch_stopping_signals();

// From now on the first interrupt (SIGINT) or termination (SIGTERM) ends the
// input read from the stream: what was read before it is kept, and the next
// read finds the end, also when it waits for a live stream. The program goes
// on and ends as after a complete input. A second such signal stops the
// program at once, as catch_stopping_signals does. On Windows Ctrl-C and
// Ctrl-Break end the input (stop_signal then tells SIGINT); there the thread
// that calls this must be the one that reads the stream (by read_some).
void stop_ends_input(std::FILE *input);
// The signal that ended the input, or 0.
int stop_signal();

#if defined(_WIN32)
// What the console handler does with a console event (CTRL_C_EVENT, ...):
// true when the event ended the input, false when it removed the files of
// create_beside and leaves the program to the system's ending.
bool console_stop(unsigned long event);
#endif

// Hands what was written to the stream's file (already flushed) to the disk,
// so that a file put in place of another is whole after a crash too.
// Returns false with errno set when it cannot.
bool flush_to_disk(std::FILE *stream);

// Puts the file from (made by create_beside for to) in place of to in one
// step (to need not exist). Returns false with errno set when it cannot;
// from is then still there.
bool replace_file(const std::string &from, const std::string &to);

// Copies the file from over the content of the existing file to, in place
// (to keeps its inode, owner and mode), and hands it to the disk: for a file
// that cannot be replaced, such as a mount point. Returns false with errno
// set when it cannot.
bool copy_in_place(const std::string &from, const std::string &to);

// Bytes free for an unprivileged writer on the file system that a new output
// under path would go to (for "-": standard output, when it is a regular
// file). False when there is no such file system (a pipe, a terminal, a
// device) or it cannot be told.
bool free_space_for(const std::string &path, unsigned long long &bytes);

// Memory the system could give this process now without swapping, in bytes;
// 0 when it cannot be told.
unsigned long long available_memory();

// Reads what the stream's file has ready, up to size bytes, waiting only
// while nothing has arrived (a pipe or terminal gives what was written so
// far): the bytes read, 0 at the end, -1 with errno set on failure. Reads
// the file underneath the stream's buffer, so the stream must not have been
// read before (a stream without a file, as a memory stream, is read through
// its buffer).
long read_some(std::FILE *stream, char *buffer, std::size_t size);

// Whether a read of the stream's file would return at once: bytes have
// arrived (or the end has). Always true for a regular file; false where it
// cannot be told (Windows), so that a reader then waits for no more than one
// read.
bool input_arrived(std::FILE *stream);

// Runs start() with the signals that come from outside the process (an
// interrupt, a termination, a hang-up, the alarms, the user signals) blocked
// on the calling thread, so that the threads start() starts take none of
// them: they reach the thread that reads the input, whose read the stop of
// the input must end. Faults still reach the thread that makes them.
void start_without_signals(const std::function<void()> &start);

// Writes and reads the stream's bytes as they are: no line-end translation
// (Windows), nothing elsewhere.
void set_binary(std::FILE *stream);

}  // namespace tool

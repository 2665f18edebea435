// What the safe output file needs of the system: which file a name or a
// stream is, a new file beside another, and replacing one file by another
// in one step. file_system_posix.cpp and file_system_windows.cpp hold the two
// implementations; tools/common/CMakeLists.txt builds the one of the system.
#pragma once

#include <cstdio>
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
// The file an open stream reads or writes.
FileIdentity identify_stream(std::FILE *stream);

inline bool same_file(const FileIdentity &a, const FileIdentity &b)
{
    return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

// The name that a regular file is replaced under: the target of a symbolic
// link, so that the link stays a link; otherwise path itself.
std::string replacement_target(const std::string &path);

// Whether this process may write the existing file at path (its mode says
// so, or the process may write anything). False with errno set otherwise.
bool may_write(const std::string &path);

// Creates a new file for writing (binary: no line-end translation) in the
// folder of target, with a
// name that no other file has; the new file gets the permissions (and, where
// allowed, the owner) of target when target exists, else those a new file
// gets. Returns null with errno set when it cannot.
std::FILE *create_beside(const std::string &target, bool binary, std::string &created);

// While a program is stopped by an interrupt or termination signal, the file
// last named here is removed first (one at a time; an empty name: none).
// Where there are no such signals (Windows), nothing is done.
void remove_if_interrupted(const std::string &path);

// Hands what was written to the stream's file (already flushed) to the disk,
// so that a file put in place of another is whole after a crash too.
// Returns false with errno set when it cannot.
bool flush_to_disk(std::FILE *stream);

// Puts the file from in place of to in one step (to need not exist).
// Returns false with errno set when it cannot.
bool replace_file(const std::string &from, const std::string &to);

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

// Writes and reads the stream's bytes as they are: no line-end translation
// (Windows), nothing elsewhere.
void set_binary(std::FILE *stream);

}  // namespace tool

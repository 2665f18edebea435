// Input and output files of the tools. "-" (or an empty name) means the
// standard stream. Failures throw Failure naming the file.
//
// An output is never lost half written: a regular file (or a name that does
// not exist yet) is written to a new file in the same folder, which takes the
// place of the old one only when everything was written (finish()); until
// then, and whenever the run fails, the old file stays as it was. The new
// file keeps the old one's permissions (a symbolic link stays a link and its
// target is replaced; another hard link to the old file keeps the old
// content; a file that may not be written is refused, not replaced; a
// dangling link is written through to its target). Anything that is not a
// regular file (a device, a FIFO, a terminal) is written directly and never
// removed, and so is a name of one of the run's open descriptors
// (/dev/stdout, /proc/self/fd/N), written as that stream. A file that cannot
// be replaced (a mount point of its own) is written in place, with a note.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace tool {

// True for "-" and the empty name: the standard stream.
bool is_standard_stream(const std::string &path);

// The name of an input in messages: "standard input" for "-".
std::string input_name(const std::string &path);

class InputText {
public:
    // Binary: the bytes as they are, on every system. Standard input can be
    // opened once in a run: a second input "-" is refused (Failure).
    explicit InputText(const std::string &path);
    ~InputText();
    InputText(const InputText &) = delete;
    InputText &operator=(const InputText &) = delete;

    std::FILE *stream() const { return file_; }
    // "standard input" or the file name, for messages.
    const std::string &name() const { return name_; }

private:
    std::FILE *file_;
    std::string name_;
};

class OutputText {
public:
    // text: lines end as the system's text files do (CR LF on Windows);
    // binary: in '\n' everywhere, as the records of the tracking host do.
    enum Mode {
        kText,
        kBinary
    };

    explicit OutputText(const std::string &path, Mode mode = kText);
    // Without finish(): the new file is dropped and the old one stays.
    ~OutputText();
    OutputText(const OutputText &) = delete;
    OutputText &operator=(const OutputText &) = delete;

    std::FILE *stream() const { return file_; }
    // "standard output" or the file name, for messages.
    const std::string &name() const { return name_; }
    // Throws when a write has failed so far: BrokenPipe when the reader has
    // gone, Failure otherwise. Call it after each record of a long stream.
    void check();
    // Flushes (a new file to the disk, so that it is whole after a crash
    // too), closes and puts the new file in place; throws as check().
    void finish();
    // Drops what was written to a regular file; the old file stays.
    void discard();

private:
    [[noreturn]] void fail(int error);

    std::FILE *file_ = nullptr;
    std::string name_;
    bool closes_ = false;    // file_ is this object's to close
    std::string target_;     // the name the new file replaces
    std::string temporary_;  // the new file, while it is written
};

// The program's name, which the notes of the files begin with (set once by
// the program; "varnholt" unless told otherwise).
void set_program_name(const std::string &name);
const std::string &program_name();

// Flushes standard output and throws as OutputText::check() when anything
// written to it did not reach it. Called once by each program at its end.
void finish_standard_output();

// Refuses (Failure), before anything is read or written, an output that
// could not be written (a folder, a name in a folder that does not exist, a
// descriptor of this run that is closed or read-only) and an output that is
// the same file as one of the inputs (by device and inode, whatever the
// names: links and "-" included; only regular files count, as the same
// terminal or device may be read and written). Standard output is held to
// the same test whatever the output, as messages may go there.
void check_output(const std::string &output, const std::vector<std::string> &inputs);

// Refuses (Failure) an output name whose extension says a format other than
// the one written ("svg" or "text"): an image or document extension such as
// .png or .pdf, or .svg for text.
void refuse_foreign_extension(const std::string &output, const std::string &format);

}  // namespace tool

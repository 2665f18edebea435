/*
 * Opens the tools' inputs and outputs and decides how an output reaches its name. The constructor
 * of an output picks one of three ways: a stream that already exists, a direct open, or a
 * temporary file beside the target. finish() then flushes, closes and, for a temporary, swaps it
 * in; every failure on the way goes through discard(), which removes the temporary. closes_ and a
 * non-empty temporary_ record what is left to undo. The checks at the end are meant to run before
 * any output is opened, since a direct open truncates.
 */
#include "text_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "file_system.h"
#include "tool_failure.h"

namespace tool {

bool is_standard_stream(const std::string &path)
{
    return path.empty() || path == "-";
}

std::string input_name(const std::string &path)
{
    return is_standard_stream(path) ? "standard input" : path;
}

InputText::InputText(const std::string &path) : file_(stdin), name_(input_name(path))
{
    if (is_standard_stream(path)) {
        // Shared by all objects of the run, as the bytes of standard input cannot be read a second
        // time.
        static bool opened = false;
        if (opened)
            throw Failure("standard input is read once: give only one input as -");
        opened = true;
        set_binary(stdin);
        return;
    }
    if (!(file_ = std::fopen(path.c_str(), "rb")))
        throw Failure(path + ": cannot open: " + std::strerror(errno));
}

InputText::~InputText()
{
    // Standard input is not this object's to close.
    if (file_ != stdin)
        std::fclose(file_);
}

namespace {

std::string program = "varnholt";

}  // namespace

void set_program_name(const std::string &name)
{
    program = name;
}

const std::string &program_name()
{
    return program;
}

OutputText::OutputText(const std::string &path, Mode mode)
    : name_(is_standard_stream(path) ? "standard output" : path)
{
    const bool binary = mode == kBinary;
    if (is_standard_stream(path)) {
        file_ = stdout;
        if (binary)
            set_binary(stdout);
        return;
    }
    const OutputPlace place = resolve_output(path);
    if (!place.refusal.empty())
        throw Failure(place.refusal);
    if (place.descriptor >= 0) {
        // The stream of the descriptor, written where it stands.
        if (place.descriptor == 1 || place.descriptor == 2) {
            file_ = place.descriptor == 1 ? stdout : stderr;
            // Sends out what the stream already holds before its mode changes, so earlier text
            // keeps its own line ends.
            std::fflush(file_);
            if (binary)
                set_binary(file_);
            return;
        }
        file_ = open_descriptor(place.descriptor, binary);
        if (!file_)
            throw Failure(path + ": cannot open: " + std::strerror(errno));
        closes_ = true;
        return;
    }
    const FileIdentity existing = identify_path(path);
    // A device or FIFO has no old content to keep and must not be replaced by a file, so it is
    // opened under its own name.
    if (existing.exists && !existing.regular) {
        if (!(file_ = std::fopen(path.c_str(), binary ? "wb" : "w")))
            throw Failure(path + ": cannot open: " + std::strerror(errno));
        closes_ = true;
        return;
    }
    target_ = place.target;
    // A file its owner made read-only stays so: it is not replaced either.
    if (existing.exists && !may_write(target_))
        throw Failure(path + ": cannot write: " + std::strerror(errno));
    if (!(file_ = create_beside(target_, binary, temporary_))) {
        // Saved first, because later calls may change errno. Clearing the name leaves no temporary
        // to remove.
        const int error = errno;
        temporary_.clear();
        throw Failure(path + ": cannot create: " + std::strerror(error));
    }
    closes_ = true;
}

OutputText::~OutputText()
{
    discard();
}

// Cleans up before throwing, so the caller never sees a half-written temporary. The reason comes
// in as a number because discard() may change errno; 0 means none is known and leaves it out of
// the message.
void OutputText::fail(int error)
{
    discard();
    if (error == EPIPE)
        throw BrokenPipe(name_ + ": the reader has gone");
    throw Failure(name_ + ": cannot write" + (error ? std::string(": ") + std::strerror(error) : ""));
}

void OutputText::check()
{
#if defined(__GLIBC__)
    // Only the thread that writes a stream looks at it: no lock is needed,
    // and taking one for each record costs once other threads run.
    if (file_ && ferror_unlocked(file_))
#else
    if (file_ && std::ferror(file_))
#endif
        fail(errno);
}

// The order matters: the new file is flushed to disk and closed without error before it may
// replace the old one. A second call finds file_ null and returns.
void OutputText::finish()
{
    if (!file_)
        return;
    // A write that failed before (inside the stream's buffering) left its
    // reason in errno; a flush that fails now gives its own.
    const bool failed_before = std::ferror(file_) != 0;
    const int earlier = errno;
    // Cleared so that a failure which sets no reason is not reported with a stale one.
    errno = 0;
    bool written = std::fflush(file_) == 0 && !failed_before;
    if (written && !temporary_.empty() && !flush_to_disk(file_))
        written = false;
    int error = failed_before ? earlier : errno;
    if (closes_) {
        const bool closed = std::fclose(file_) == 0;
        // Only a failure of the close itself takes its reason from here; an earlier failure keeps
        // its own.
        if (written && !closed)
            error = errno;
        written = written && closed;
    }
    // The stream is closed by now if it was ours; null keeps discard() from closing it again.
    file_ = nullptr;
    if (!written)
        fail(error);
    if (!temporary_.empty()) {
        if (!replace_file(temporary_, target_)) {
            error = errno;
            // A file that cannot be replaced (a mount point of its own) is
            // written in place, which a stop half-way would leave half
            // written: said so.
            if (error == EBUSY && copy_in_place(temporary_, target_)) {
                std::fprintf(stderr,
                             "%s: note: %s cannot be replaced (%s); written in place instead\n",
                             program.c_str(), name_.c_str(), std::strerror(EBUSY));
                // The target already has the content, so only the temporary is left to remove.
                discard();
                return;
            }
            // The copy was tried and failed too, so its reason replaces EBUSY. It is read before
            // discard() can change it.
            if (error == EBUSY)
                error = errno;
            discard();
            throw Failure(name_ + ": cannot put the new file in place: " + std::strerror(error));
        }
        // The name now belongs to the target; forgetting it keeps the destructor from trying to
        // remove it.
        temporary_.clear();
    }
}

// May be called repeatedly: each step clears what it has dealt with. Streams that are not ours are
// let go without closing, so text already written to them stays.
void OutputText::discard()
{
    if (file_ && closes_)
        std::fclose(file_);
    file_ = nullptr;
    if (!temporary_.empty())
        remove_created(temporary_);
    temporary_.clear();
}

void finish_standard_output()
{
    // A temporary object on "-" borrows stdout, so finish() flushes and tests it but leaves it
    // open.
    OutputText("-").finish();
}

namespace {

// Refuses an output (named so in the message) that is the same regular file
// as one of the inputs.
void refuse_input_as_output(const FileIdentity &out, const std::string &out_name,
                            const std::vector<std::string> &inputs)
{
    if (!out.regular)
        return;
    for (const std::string &input : inputs) {
        const bool from_standard = is_standard_stream(input);
        // Standard input may be redirected from a file, so it is identified by its stream; "-" as
        // a path would name something else.
        const FileIdentity in = from_standard ? identify_stream(stdin) : identify_path(input);
        if (in.regular && same_file(in, out))
            throw Failure(out_name + " is the input " +
                          (from_standard ? std::string("standard input") : input) +
                          " too: writing it would destroy what is read; write to another file");
    }
}

}  // namespace

void check_output(const std::string &output, const std::vector<std::string> &inputs)
{
    // Standard output carries the output or the messages: it may be no input
    // either, whatever --output says.
    refuse_input_as_output(identify_stream(stdout), "standard output", inputs);
    if (is_standard_stream(output))
        return;
    const OutputPlace place = resolve_output(output);
    if (!place.refusal.empty())
        throw Failure(place.refusal);
    if (place.descriptor >= 0) {
        refuse_input_as_output(identify_descriptor(place.descriptor), output, inputs);
        return;
    }
    // Looks at the resolved target, so a link is judged by the file that would really be written.
    const FileIdentity out = identify_path(place.target);
    if (!out.exists) {
        const std::filesystem::path folder = std::filesystem::path(place.target).parent_path();
        std::error_code failed;
        // An empty folder part means the current folder, which needs no test. The error_code form
        // reports trouble as false instead of throwing.
        if (!folder.empty() && !std::filesystem::is_directory(folder, failed))
            throw Failure(output + ": cannot create: no folder " + folder.string());
    }
    std::error_code error;
    if (out.exists && std::filesystem::is_directory(place.target, error))
        throw Failure(output + ": is a folder; name a file to write");
    refuse_input_as_output(out, output, inputs);
}

void refuse_foreign_extension(const std::string &output, const std::string &format)
{
    static const char *const others[] = {"png", "jpg", "jpeg", "gif", "bmp", "tif", "tiff",
                                         "webp", "ico", "pdf", "eps", "ps", "svgz", "svg"};
    const std::size_t dot = output.rfind('.');
    const std::size_t slash = output.find_last_of("/\\");
    // A dot before the last separator belongs to a folder: in "a.png/out" the dot is at 1 and the
    // slash at 5, so the name has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return;
    std::string extension = output.substr(dot + 1);
    // Lower case makes ".PNG" count as ".png"; the unsigned char parameter keeps bytes above 127
    // valid for tolower.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return (char)std::tolower(c); });
    // Must come before the list, which contains "svg": that extension is right for an SVG page and
    // refused only for text. Extensions not listed pass.
    if (extension == format)
        return;
    for (const char *other : others)
        if (extension == other)
            throw Failure(output + ": the name says ." + extension + ", but the output is " +
                          (format == "svg" ? "an SVG page" : "text") +
                          (format == "svg" ? "; name it FILE.svg" : "; name it FILE.txt or the like"));
}

}  // namespace tool

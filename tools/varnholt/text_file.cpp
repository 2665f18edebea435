/*
 * Wraps C stdio streams so that a failed open, read or final write becomes a Failure naming the
 * stream, while stdin and stdout are used but not closed here.
 */
#include "text_file.h"

#include <cerrno>
#include <cstring>

#include "tool.h"

namespace tool {

InputText::InputText(const std::string &path)
    : file_(stdin), name_(path.empty() ? "standard input" : path)
{
    if (!path.empty() && !(file_ = std::fopen(path.c_str(), "r")))
        throw Failure(path + ": cannot open: " + std::strerror(errno));
}

InputText::~InputText()
{
    if (file_ != stdin)
        std::fclose(file_);
}

bool InputText::read_line(std::string &line)
{
    // Byte by byte, so that a line is kept whole whatever it holds.
    line.clear();
    int c;
    // Tells an unterminated last line from the end of the input: "a\nb" gives "a", then "b", then
    // false.
    bool any = false;
    while ((c = std::getc(file_)) != EOF) {
        if (c == '\n')
            return true;
        line.push_back(static_cast<char>(c));
        any = true;
    }
    if (std::ferror(file_))
        throw Failure(name_ + ": read error");
    return any;
}

OutputText::OutputText(const std::string &path)
    : file_(stdout), name_(path.empty() ? "standard output" : path), path_(path)
{
    if (!path.empty() && !(file_ = std::fopen(path.c_str(), "w")))
        throw Failure(path + ": cannot create: " + std::strerror(errno));
}

OutputText::~OutputText()
{
    if (file_ && file_ != stdout)
        std::fclose(file_);
}

void OutputText::finish()
{
    // Buffered output may fail only when flushed or closed, so both results count; fclose stands
    // first in its && so that it runs even after a failed flush.
    bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
    if (file_ != stdout)
        ok = std::fclose(file_) == 0 && ok;
    // Cleared before the throw, so that the destructor does not close the stream again.
    file_ = nullptr;
    if (!ok)
        throw Failure(name_ + ": write error");
}

void OutputText::discard()
{
    if (file_ && file_ != stdout) {
        std::fclose(file_);
        std::remove(path_.c_str());
    }
    file_ = nullptr;
}

}  // namespace tool

// Input and output files of the commands; an empty name means the standard
// stream. Opening, reading and writing failures throw Failure naming the file.
#pragma once

#include <cstdio>
#include <string>

namespace tool {

class InputText {
public:
    explicit InputText(const std::string &path);
    ~InputText();
    InputText(const InputText &) = delete;
    InputText &operator=(const InputText &) = delete;

    // Next line without its line end; false at the end of the input.
    bool read_line(std::string &line);
    // "standard input" or the file name, for messages.
    const std::string &name() const { return name_; }

private:
    std::FILE *file_;
    std::string name_;
};

class OutputText {
public:
    explicit OutputText(const std::string &path);
    // Closes without the write check; call finish() on the success path.
    ~OutputText();
    OutputText(const OutputText &) = delete;
    OutputText &operator=(const OutputText &) = delete;

    std::FILE *stream() const { return file_; }
    const std::string &name() const { return name_; }
    // Flushes and closes; throws Failure when anything could not be written.
    void finish();
    // Closes and removes a file that must not be left half written.
    void discard();

private:
    std::FILE *file_;
    std::string name_;
    std::string path_;
};

}  // namespace tool

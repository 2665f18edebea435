// Fuzz target: arbitrary bytes as a stream of record lines, the way the
// tracking host and `varnholt correct` read them. The first byte sets a
// small line limit (1 to 64), so that long lines come up. The lines read,
// with the rest of every long line passed through and a '\n' after each,
// must give back the input (a missing last '\n' aside); every line ends
// before its '\n' and is at most the limit; a parsed record's rest lies
// within its line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "record_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t limit = 1 + data[0] % 64;
    const std::string input(reinterpret_cast<const char *>(data) + 1, size - 1);

    std::FILE *in = fmemopen(const_cast<char *>(input.data()), input.size(), "rb");
    char *copied = nullptr;
    std::size_t copied_size = 0;
    std::FILE *out = open_memstream(&copied, &copied_size);
    if (input.empty() || !in || !out) {
        if (in)
            std::fclose(in);
        if (out)
            std::fclose(out);
        std::free(copied);
        return 0;
    }

    tool::LineReader lines(in, "fuzz input", limit);
    std::string line;
    tool::LineReader::Result got;
    long count = 0;
    while ((got = lines.read(line)) != tool::LineReader::kEnd) {
        if (line.size() > limit || line.find('\n') != std::string::npos)
            std::abort();
        if (got == tool::LineReader::kTooLong && line.size() != limit)
            std::abort();
        if (++count != lines.number())
            std::abort();
        float values[6];
        std::size_t rest = 0;
        if (tool::parse_record_line(line, values, rest) && rest > line.size())
            std::abort();
        (void)tool::is_pass_through_line(line);
        std::fwrite(line.data(), 1, line.size(), out);
        if (got == tool::LineReader::kTooLong)
            lines.pass_rest(out);
        std::fputc('\n', out);
    }
    std::fclose(in);
    std::fclose(out);
    std::string expected = input;
    if (expected.back() != '\n')
        expected += '\n';
    if (std::string(copied, copied_size) != expected)
        std::abort();
    std::free(copied);
    return 0;
}

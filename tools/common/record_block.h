// The record streams' text work on a block of lines read together, split
// over worker threads: scanning the lines, and writing the text of the
// corrected records, which goes out in input order.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>
#include <vector>

#include "worker_threads.h"

namespace tool {

// Fewest lines in a piece of the text work a thread takes: below this a
// thread costs more than it saves.
constexpr std::size_t kLinesPerPiece = 2048;

// A line as the record streams take it.
struct ScannedLine {
    enum Kind : unsigned char {
        kPassThrough,  // is_pass_through_line
        kRecord,       // scan_record_line read its six numbers
        kMalformed,    // neither
    };
    Kind kind;
    std::size_t rest;  // of a record: where the text after the six numbers starts
    float values[6];   // of a record: the six numbers
};

// out[i] for each of the first n lines: the pass-through lines first, then
// the records, as scan_record_line reads them, and the rest malformed.
void scan_lines(const std::vector<std::string_view> &lines, std::size_t n, std::vector<ScannedLine> &out,
                WorkerThreads &threads);

// Writes count numbers as "%.9g" one blank apart; returns the end. Needs
// count * (kG9Room + 1) bytes.
char *format_g9_fields(char *out, const float *values, int count);

// Text written in pieces, each by one thread, and put out in their order.
class TextPieces {
public:
    // Makes n empty pieces.
    void reset(std::size_t n);
    // Room for `bytes` more at the end of piece p; commit(p, end) keeps what
    // was written up to end.
    char *room(std::size_t p, std::size_t bytes);
    void commit(std::size_t p, const char *end);
    // Appends the bytes and a '\n' to piece p.
    void line(std::size_t p, std::string_view text);
    // Writes the pieces in order.
    void write(std::FILE *out) const;

private:
    // Each on its own cache lines: the threads write them side by side.
    struct alignas(64) Piece {
        std::vector<char> bytes;
        std::size_t used = 0;
    };
    std::vector<Piece> pieces_;
    std::size_t count_ = 0;
};

}  // namespace tool

/*
 * Classifies a block of lines on several threads, and gathers output text in pieces that are
 * written one after another. Scanning needs no lock because each index is handled by one thread;
 * the pieces have none either, so each must be filled by a single thread. Storage grows but does
 * not shrink, so later blocks reuse it.
 */
#include "record_block.h"

#include <algorithm>
#include <cstring>

#include "number_text.h"
#include "record_line.h"

namespace tool {

void scan_lines(const std::vector<std::string_view> &lines, std::size_t n, std::vector<ScannedLine> &out,
                WorkerThreads &threads)
{
    if (out.size() < n)
        out.resize(n);
    threads.split(n, kLinesPerPiece, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            ScannedLine &s = out[i];
            // Only a kRecord entry has meaningful values and rest; the other kinds may keep what
            // an earlier block left there.
            if (is_pass_through_line(lines[i]))
                s.kind = ScannedLine::kPassThrough;
            else if (scan_record_line(lines[i], s.values, s.rest))
                s.kind = ScannedLine::kRecord;
            else
                s.kind = ScannedLine::kMalformed;
        }
    });
}

char *format_g9_fields(char *out, const float *values, int count)
{
    for (int i = 0; i < count; ++i) {
        if (i)
            *out++ = ' ';
        out = format_g9(out, values[i]);
    }
    return out;
}

void TextPieces::reset(std::size_t n)
{
    if (pieces_.size() < n)
        pieces_.resize(n);
    for (std::size_t p = 0; p < n; ++p)
        pieces_[p].used = 0;
    count_ = n;
}

char *TextPieces::room(std::size_t p, std::size_t bytes)
{
    Piece &piece = pieces_[p];
    // Growth at least doubles: with 100 bytes, 90 used, asking for 20 gives 200 and asking for 300
    // gives 390. Resizing may move the bytes, so pointers from earlier calls are then invalid.
    if (piece.bytes.size() - piece.used < bytes)
        piece.bytes.resize(std::max(2 * piece.bytes.size(), piece.used + bytes));
    return piece.bytes.data() + piece.used;
}

void TextPieces::commit(std::size_t p, const char *end)
{
    Piece &piece = pieces_[p];
    piece.used = static_cast<std::size_t>(end - piece.bytes.data());
}

void TextPieces::line(std::size_t p, std::string_view text)
{
    char *at = room(p, text.size() + 1);
    if (!text.empty())
        std::memcpy(at, text.data(), text.size());
    at[text.size()] = '\n';
    commit(p, at + text.size() + 1);
}

void TextPieces::write(std::FILE *out) const
{
    // Goes by count_, as pieces_ may be longer after a larger block.
    for (std::size_t p = 0; p < count_; ++p)
        if (pieces_[p].used > 0)
            std::fwrite(pieces_[p].bytes.data(), 1, pieces_[p].used, out);
}

}  // namespace tool

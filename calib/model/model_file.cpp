/*
 * Turns a model into checksummed bytes and back. The writer appends to one buffer and fills in
 * lengths, section count and checksums once the bytes they cover are known; sections are opened
 * and closed one at a time, and finish comes last. The reader checks the header, then walks the
 * sections in the order they were written, moving at_ forward. Its values are read through take,
 * which refuses to pass section_end_. Between sections at_ equals section_end_, so a value read
 * there is refused as well.
 */
#include "model/model_file.h"

#include <array>
#include <cstring>

#include "model/model_kind.h"

namespace varnholt {

namespace {

constexpr unsigned char kMagic[8] = {0x89, 'V', 'M', 'O', 'D', 0x0D, 0x0A, 0x1A};
constexpr std::uint32_t kByteOrderMark = 0x0A0B0C0Du;

// Eight tables for the CRC taken eight bytes at a step; made by the compiler.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;
// t[0][i] is the effect of byte i alone, t[s][i] that of the same byte followed by s zero bytes.
// For i = 0x80, seven shifts bring the bit down to 1 and the eighth step gives 0xEDB88320.
constexpr CrcTables make_crc_tables()
{
    CrcTables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    // Each table is made from the one before it, so s must run upwards, and t[0] must be complete
    // first because it is looked up at arbitrary places.
    for (std::uint32_t i = 0; i < 256; ++i)
        for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFFu];
    return t;
}
constexpr CrcTables kCrc = make_crc_tables();

// Built by shifts from single bytes, so neither the machine's byte order nor the alignment of p
// matters.
std::uint32_t load32(const unsigned char *p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void store32(unsigned char *p, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(v >> (8 * k));
}

// The tag comes from a file that may be damaged; unprintable bytes become '?' to keep the message
// readable.
std::string tag_text(const unsigned char *p)
{
    std::string text;
    for (int k = 0; k < 4; ++k) {
        const unsigned char c = p[k];
        text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    return text;
}

}  // namespace

bool has_model_signature(const unsigned char start[8]) { return std::memcmp(start, kMagic, 8) == 0; }

// The complement on entry and on return lets the result for one stretch be passed as crc for the
// next, which gives the checksum of both together.
std::uint32_t crc32(const unsigned char *p, std::size_t size, std::uint32_t crc)
{
    std::uint32_t c = ~crc;
    for (; size >= 8; size -= 8, p += 8) {
        const std::uint32_t a = c ^ load32(p), b = load32(p + 4);
        // The first byte of the block has seven more behind it and so uses table 7, the last uses
        // table 0. The running value is mixed into the first four bytes only, which is why b goes
        // in plain.
        c = kCrc[7][a & 0xFF] ^ kCrc[6][(a >> 8) & 0xFF] ^ kCrc[5][(a >> 16) & 0xFF] ^ kCrc[4][a >> 24] ^
            kCrc[3][b & 0xFF] ^ kCrc[2][(b >> 8) & 0xFF] ^ kCrc[1][(b >> 16) & 0xFF] ^ kCrc[0][b >> 24];
    }
    for (; size > 0; --size, ++p) c = kCrc[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    return ~c;
}

ModelWriter::ModelWriter(int kind, int parameter)
{
    bytes_.assign(kMagic, kMagic + 8);
    u32(kByteOrderMark);
    u32(kModelFileVersion);
    i32(kind);
    i32(parameter);
    u32(0);  // sections, set by finish
    u32(0);  // header CRC, set by finish
}

void ModelWriter::begin_section(const char tag[4])
{
    section_start_ = bytes_.size();
    bytes_.insert(bytes_.end(), tag, tag + 4);
    u64(0);  // length, set by end_section
}

void ModelWriter::end_section()
{
    // The 12 bytes are the tag and the length field: with 17 bytes since the section's start, the
    // payload length is 5.
    const std::uint64_t length = bytes_.size() - section_start_ - 12;
    for (int k = 0; k < 8; ++k) bytes_[section_start_ + 4 + k] = static_cast<unsigned char>(length >> (8 * k));
    // The length must be in place by now, since the checksum covers it.
    u32(crc32(bytes_.data() + section_start_, bytes_.size() - section_start_));
    ++sections_;
}

void ModelWriter::u32(std::uint32_t v)
{
    unsigned char b[4];
    store32(b, v);
    bytes_.insert(bytes_.end(), b, b + 4);
}

void ModelWriter::u64(std::uint64_t v)
{
    u32(static_cast<std::uint32_t>(v));
    u32(static_cast<std::uint32_t>(v >> 32));
}

void ModelWriter::f32(float v)
{
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    u32(bits);
}

void ModelWriter::f64(double v)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    u64(bits);
}

const std::vector<unsigned char> &ModelWriter::finish()
{
    store32(&bytes_[24], sections_);
    // The count goes in before the checksum, as bytes 24 to 27 are among the 28 it covers.
    store32(&bytes_[28], crc32(bytes_.data(), 28));
    return bytes_;
}

// The bytes are not copied, so the caller must keep them as long as the reader is used.
ModelReader::ModelReader(const unsigned char *bytes, std::size_t size) : bytes_(bytes), size_(size)
{
    if (size < 8 || std::memcmp(bytes, kMagic, 8) != 0) {
        // Bytes 1 to 4 still reading "VMOD" mean the signature was altered around them, which
        // deserves a clearer message than a foreign file.
        if (size >= 5 && std::memcmp(bytes + 1, kMagic + 1, 4) == 0)
            throw ModelError("not a model file as written: its first bytes were changed (copied as text?)");
        throw ModelError("not a model file (no model file signature)");
    }
    if (size < kModelHeaderSize) throw ModelError("truncated model file: the header is cut short");
    const std::uint32_t mark = load32(bytes + 8);
    // The mark with its bytes reversed. This is tested before the checksum, which would otherwise
    // fail and be reported as damage.
    if (mark == 0x0D0C0B0Au)
        throw ModelError("model file in the other byte order (big-endian), which this format does not use");
    if (mark != kByteOrderMark) throw ModelError("damaged model file: the byte order mark is wrong");
    if (crc32(bytes, 28) != load32(bytes + 28)) throw ModelError("damaged model file: the header's checksum fails");
    const std::uint32_t version = load32(bytes + 12);
    if (version != kModelFileVersion)
        throw ModelError("model file of format version " + std::to_string(version) + "; this library reads version " +
                         std::to_string(kModelFileVersion));
    kind_ = static_cast<std::int32_t>(load32(bytes + 16));
    parameter_ = static_cast<std::int32_t>(load32(bytes + 20));
    sections_ = load32(bytes + 24);
    at_ = kModelHeaderSize;
    section_end_ = kModelHeaderSize;
}

void ModelReader::begin_section(const char tag[4])
{
    ++section_;
    tag_ = std::string(tag, 4);
    if (section_ > sections_)
        throw ModelError("damaged model file: the header lists " + std::to_string(sections_) +
                         " sections, the model needs more");
    // An empty section takes 16 bytes: tag, length and checksum. at_ never exceeds size_, so the
    // difference cannot wrap.
    if (size_ - at_ < 16)
        throw ModelError("truncated model file: section " + std::to_string(section_) + " (" + tag_ +
                         ") is missing or cut short");
    const unsigned char *head = bytes_ + at_;
    std::uint64_t length = load32(head + 4) | static_cast<std::uint64_t>(load32(head + 8)) << 32;
    // Compared with what is left instead of added to at_, so a huge length cannot overflow; one
    // that passes also fits size_t.
    if (length > size_ - at_ - 16)
        throw ModelError("truncated model file: section " + std::to_string(section_) + " (" + tag_ +
                         ") is cut short");
    const std::size_t total = 12 + static_cast<std::size_t>(length);
    // Tested before the tag is compared, so a changed tag byte is reported as damage, and a tag
    // mismatch means an intact section that was not expected here.
    if (crc32(head, total) != load32(head + total))
        throw ModelError("damaged model file: the checksum of section " + std::to_string(section_) + " (" +
                         tag_text(head) + ") fails");
    if (std::memcmp(head, tag, 4) != 0)
        throw ModelError("damaged model file: section " + std::to_string(section_) + " is '" + tag_text(head) +
                         "', expected '" + tag_ + "'");
    at_ += 12;
    section_end_ = at_ + static_cast<std::size_t>(length);
}

// Meaningful between sections only, when at_ stands at the start of a tag.
bool ModelReader::next_is(const char tag[4]) const
{
    return section_ < sections_ && size_ - at_ >= 4 && std::memcmp(bytes_ + at_, tag, 4) == 0;
}

void ModelReader::end_section()
{
    if (at_ != section_end_) damaged("more data than the model holds");
    at_ += 4;  // the checksum, tested on entry
    section_end_ = at_;
}

void ModelReader::finish()
{
    if (section_ != sections_)
        throw ModelError("damaged model file: the header lists " + std::to_string(sections_) + " sections, the model has " +
                         std::to_string(section_));
    if (at_ != size_)
        throw ModelError("damaged model file: " + std::to_string(size_ - at_) + " bytes after the last section");
}

void ModelReader::damaged(const std::string &what) const
{
    throw ModelError("damaged model file: section " + std::to_string(section_) + " (" + tag_ + "): " + what);
}

// Gives a pointer into the caller's bytes and moves past them; the reads of single values rest on
// this one bounds check.
const unsigned char *ModelReader::take(std::size_t n)
{
    if (section_end_ - at_ < n) damaged("it ends inside a value");
    const unsigned char *p = bytes_ + at_;
    at_ += n;
    return p;
}

std::uint32_t ModelReader::u32() { return load32(take(4)); }

std::uint64_t ModelReader::u64()
{
    const unsigned char *p = take(8);
    return load32(p) | static_cast<std::uint64_t>(load32(p + 4)) << 32;
}

float ModelReader::f32()
{
    const std::uint32_t bits = u32();
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

double ModelReader::f64()
{
    const std::uint64_t bits = u64();
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

std::size_t ModelReader::count(std::int32_t n, std::size_t item_bytes, const char *what)
{
    if (n < 0) damaged(std::string("a negative number of ") + what);
    const std::size_t items = static_cast<std::size_t>(n);
    // Dividing avoids the overflow that items * item_bytes could have. With 100 bytes left and 12
    // per item, 8 items pass and 9 are refused.
    if (item_bytes > 0 && items > (section_end_ - at_) / item_bytes)
        damaged(std::to_string(items) + " " + what + " do not fit in it");
    return items;
}

}  // namespace varnholt

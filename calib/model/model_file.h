// The binary model file (.vmodel): a header and tagged sections, every
// number little-endian whatever the machine, floats and doubles as their
// IEEE 754 bits, so that a model read back is bit for bit the one written.
//
//   header (32 bytes)
//     0   8  magic 89 'V' 'M' 'O' 'D' 0D 0A 1A
//     8   4  u32 byte order mark 0x0A0B0C0D (bytes 0D 0C 0B 0A)
//     12  4  u32 format version (kModelFileVersion)
//     16  4  u32 kind code
//     20  4  i32 parameter
//     24  4  u32 number of sections
//     28  4  u32 CRC-32 of bytes 0 .. 27
//   sections, each
//     4  tag (four ASCII letters)
//     8  u64 length L of the payload
//     L  payload
//     4  u32 CRC-32 of tag, length and payload
//   nothing after the last section.
// CRC-32 is the one of zlib and PNG (reflected polynomial 0xEDB88320,
// initial and final value 0xFFFFFFFF).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace varnholt {

inline constexpr std::uint32_t kModelFileVersion = 1;
inline constexpr std::size_t kModelHeaderSize = 32;

// Whether the eight bytes are the signature of a model file.
bool has_model_signature(const unsigned char start[8]);

std::uint32_t crc32(const unsigned char *bytes, std::size_t size, std::uint32_t crc = 0);

// Writes a model file into memory: the header, then the sections that a
// kind opens and closes in turn.
class ModelWriter {
public:
    ModelWriter(int kind, int parameter);
    void begin_section(const char tag[4]);
    void end_section();
    void u32(std::uint32_t v);
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void u64(std::uint64_t v);
    void f32(float v);
    void f64(double v);
    // The finished file (sections closed, count and CRC in the header).
    const std::vector<unsigned char> &finish();

private:
    std::vector<unsigned char> bytes_;
    std::size_t section_start_ = 0;
    std::uint32_t sections_ = 0;
};

// Reads a model file from memory. Every read is checked against the end of
// the current section; a failure throws ModelError naming the section.
class ModelReader {
public:
    // Checks the header; throws ModelError for another format, version or
    // byte order, or a damaged header.
    ModelReader(const unsigned char *bytes, std::size_t size);
    int kind() const { return kind_; }
    int parameter() const { return parameter_; }

    // Enters the next section, which must carry this tag, and checks its CRC.
    void begin_section(const char tag[4]);
    // Leaves it; its payload must have been read to the end.
    void end_section();
    // After the last section: the file must end there.
    void finish();
    // Whether the header lists a section after the ones entered.
    bool more_sections() const { return section_ < sections_; }
    // Whether the next section, listed and present, carries this tag (its
    // checksum is tested when it is entered).
    bool next_is(const char tag[4]) const;

    std::uint32_t u32();
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::uint64_t u64();
    float f32();
    double f64();
    // A count of items of item_bytes each that the rest of the section must
    // hold; refuses a negative count or one the section cannot hold, before
    // anything is allocated for it.
    std::size_t count(std::int32_t n, std::size_t item_bytes, const char *what);
    // Refuses the file as damaged in the current section.
    [[noreturn]] void damaged(const std::string &what) const;

private:
    const unsigned char *take(std::size_t n);
    const unsigned char *bytes_;
    std::size_t size_;
    std::size_t at_ = 0;
    std::size_t section_end_ = 0;
    std::uint32_t sections_ = 0, section_ = 0;
    std::string tag_;
    int kind_ = 0, parameter_ = 0;
};

}  // namespace varnholt

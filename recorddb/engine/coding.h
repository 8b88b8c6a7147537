#pragma once
// The one place where 32-bit words meet bytes. Every word of a table, list, index or record
// buffer is written and read through these helpers, never by casting a buffer to a struct or
// an integer pointer, so the file formats do not depend on the host's byte order or alignment.
//
// Little-endian is the order of every record-file database of this program; big-endian is kept
// for a database whose byte-order flag is set (and for files that are big-endian by format).
#include <cstdint>

namespace xdb {

constexpr std::uint32_t kWordSize = 4;

inline void EncodeFixed32(unsigned char* dst, std::uint32_t value) {
    dst[0] = static_cast<unsigned char>(value);
    dst[1] = static_cast<unsigned char>(value >> 8);
    dst[2] = static_cast<unsigned char>(value >> 16);
    dst[3] = static_cast<unsigned char>(value >> 24);
}

inline std::uint32_t DecodeFixed32(const unsigned char* src) {
    return static_cast<std::uint32_t>(src[0]) | (static_cast<std::uint32_t>(src[1]) << 8) |
           (static_cast<std::uint32_t>(src[2]) << 16) | (static_cast<std::uint32_t>(src[3]) << 24);
}

inline void EncodeFixed32BE(unsigned char* dst, std::uint32_t value) {
    dst[0] = static_cast<unsigned char>(value >> 24);
    dst[1] = static_cast<unsigned char>(value >> 16);
    dst[2] = static_cast<unsigned char>(value >> 8);
    dst[3] = static_cast<unsigned char>(value);
}

inline std::uint32_t DecodeFixed32BE(const unsigned char* src) {
    return (static_cast<std::uint32_t>(src[0]) << 24) | (static_cast<std::uint32_t>(src[1]) << 16) |
           (static_cast<std::uint32_t>(src[2]) << 8) | static_cast<std::uint32_t>(src[3]);
}

// The order a database's byte-order flag selects.
inline void EncodeWord(unsigned char* dst, std::uint32_t value, bool bigEndian) {
    if (bigEndian)
        EncodeFixed32BE(dst, value);
    else
        EncodeFixed32(dst, value);
}

inline std::uint32_t DecodeWord(const unsigned char* src, bool bigEndian) {
    return bigEndian ? DecodeFixed32BE(src) : DecodeFixed32(src);
}

}  // namespace xdb

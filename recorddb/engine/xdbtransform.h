#pragma once
// The hook through which a database could encode variable-record data on disk. No database of
// this program installs one; XDBDatabase passes sizes and bytes through unchanged without it.
// An implementation's Size gives the stored size of a block, and Encode and Decode are exact
// inverses on blocks of that size.
#include <cstdint>

class XDBTransform {
public:
    virtual ~XDBTransform();
    virtual void SetKey(const char* key) = 0;
    // Stored size of n plain bytes (n a multiple of 4).
    virtual std::uint32_t Size(std::uint32_t n) = 0;
    virtual void Encode(unsigned char* bytes, std::uint32_t n) = 0;
    virtual void Decode(unsigned char* bytes, std::uint32_t n) = 0;
    virtual const char* KeyText() const = 0;
};

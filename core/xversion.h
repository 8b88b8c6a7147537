#pragma once
// A four-part version number packed into one 32-bit word, so that versions compare as unsigned
// integers. From the most significant bit:
//   bits 31-27  major     (5 bits)
//   bits 26-22  minor     (5 bits)
//   bits 21-16  build     (6 bits)
//   bits 15-0   revision  (16 bits)
// Parts larger than their fields keep only their low bits (a major of 32 becomes 0). The record
// database stores this word as it is ("1.1.0.1" is 0x08400001).
#include <cstdint>

class XString;

// Up to four decimal numbers separated by "." (each read with XAtoi from just after the
// previous "."); missing numbers are 0, as is a null text.
std::uint32_t XVersionParse(const char* text);

class XVersion {
public:
    XVersion() = default;
    explicit XVersion(const char* text) : word_(XVersionParse(text)) {}

    static XVersion FromWord(std::uint32_t word) {
        XVersion v;
        v.word_ = word;
        return v;
    }
    std::uint32_t Word() const { return word_; }

    int Major() const { return static_cast<int>(word_ >> 27); }
    int Minor() const { return static_cast<int>((word_ >> 22) & 0x1Fu); }
    int Build() const { return static_cast<int>((word_ >> 16) & 0x3Fu); }
    int Revision() const { return static_cast<int>(word_ & 0xFFFFu); }

    bool IsGreater(const XVersion& other) const { return word_ > other.word_; }

    // The first count parts in decimal joined by "." ("8.2.0.0"); 0 or less gives the empty
    // text, more than 4 the four parts there are.
    XString Format(int count) const;

private:
    std::uint32_t word_ = 0;
};

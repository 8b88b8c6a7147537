#include "core/xtextscramble.h"

#include <random>

#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/sysinfo.h"

namespace {

std::uint32_t EntropySeed() {
    try {
        std::random_device device;
        return device();
    } catch (const std::exception&) {
        // No entropy source: the clock and the process still differ from run to run.
        const auto now = static_cast<std::uint64_t>(platform::Now().toMSecsSinceEpoch());
        return static_cast<std::uint32_t>(now ^ (now >> 32) ^
                                          static_cast<std::uint64_t>(platform::ProcessId()));
    }
}

std::mt19937& Generator() {
    static std::mt19937 generator(EntropySeed());
    return generator;
}

// A draw below n (n > 0).
int Below(int n) {
    return static_cast<int>(Generator()() % static_cast<std::uint32_t>(n));
}

}  // namespace

#ifdef AUGURONS_TEST_HOOKS
void XTextScrambleSeedForTesting(std::uint32_t seed) {
    Generator().seed(seed);
}
#endif

XCharClass XTextCharClass(const XString& text, int index, int* length) {
    const int n = text.Length();
    const auto byte = [&](int i) { return static_cast<unsigned char>(*text.At(i)); };
    const unsigned char c = byte(index);
    *length = 1;
    if (platform::AsciiIsUpper(c)) return XCharClass::kUpper;
    if (platform::AsciiIsLower(c)) return XCharClass::kLower;
    if (platform::AsciiIsDigit(c)) return XCharClass::kDigit;
    if (c < 0x80) return XCharClass::kOther;
    // A well-formed UTF-8 sequence is one character of a text written as UTF-8: all of it goes,
    // so that no byte of a letter is left standing.
    int follow = c >= 0xC2 && c <= 0xDF   ? 1
                 : c >= 0xE0 && c <= 0xEF ? 2
                 : c >= 0xF0 && c <= 0xF4 ? 3
                                          : 0;
    if (follow > 0 && index + follow < n) {
        bool whole = true;
        for (int i = 1; i <= follow && whole; ++i) whole = (byte(index + i) & 0xC0) == 0x80;
        if (whole) {
            *length = follow + 1;
            return XCharClass::kLower;
        }
    }
    // The letters of Windows-1252.
    switch (c) {
        case 0x8A:  // S caron
        case 0x8C:  // OE
        case 0x8E:  // Z caron
        case 0x9F:  // Y diaeresis
            return XCharClass::kUpper;
        case 0x83:  // f hook
        case 0x9A:  // s caron
        case 0x9C:  // oe
        case 0x9E:  // z caron
        case 0xAA:  // feminine ordinal
        case 0xB5:  // micro
        case 0xBA:  // masculine ordinal
            return XCharClass::kLower;
        default:
            break;
    }
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return XCharClass::kUpper;
    if (c >= 0xDF && c != 0xF7) return XCharClass::kLower;
    // Superscript digits.
    if (c == 0xB2 || c == 0xB3 || c == 0xB9) return XCharClass::kDigit;
    return XCharClass::kOther;
}

void XTextScramble(XString& text) {
    for (int i = 0; i < text.Length();) {
        int length = 1;
        const XCharClass kind = XTextCharClass(text, i, &length);
        for (int j = i; j < i + length; ++j) {
            char* p = text.At(j);
            if (kind == XCharClass::kUpper)
                *p = static_cast<char>('A' + Below(26));
            else if (kind == XCharClass::kLower)
                *p = static_cast<char>('a' + Below(26));
            else if (kind == XCharClass::kDigit)
                *p = static_cast<char>('0' + Below(10));
        }
        i += length;
    }
}

void XTextScrambleDigits(XString& text) {
    for (int i = 0; i < text.Length(); ++i) {
        char* p = text.At(i);
        if (platform::AsciiIsDigit(static_cast<unsigned char>(*p)))
            *p = static_cast<char>('0' + Below(10));
    }
}

void XTextScrambleDate(XString& out, XDate& date, const char* pattern) {
    // Four draws, of which the second and third are used.
    Generator()();
    const int days = Below(10);
    const int months = Below(11);
    Generator()();
    // No date stays no date: moving it would invent one.
    if (!date.IsNone()) date.Subtract(0, months, days);
    out = date.Format(pattern);
}

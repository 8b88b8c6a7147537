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

void XTextScrambleSeedForTesting(std::uint32_t seed) {
    Generator().seed(seed);
}

// The accented letters of Windows-1252 (0xC0-0xFF but the multiplication and division signs).
// They are scrambled like the ASCII letters: left standing they would carry part of a real name
// into the anonymised copy.
static bool IsAccentedUpper(unsigned char c) {
    return c >= 0xC0 && c <= 0xDE && c != 0xD7;
}
static bool IsAccentedLower(unsigned char c) {
    return c >= 0xDF && c != 0xF7;
}

void XTextScramble(XString& text) {
    for (int i = 0; i < text.Length(); ++i) {
        char* p = text.At(i);
        const unsigned char c = static_cast<unsigned char>(*p);
        if (platform::AsciiIsUpper(c) || IsAccentedUpper(c))
            *p = static_cast<char>('A' + Below(26));
        else if (platform::AsciiIsLower(c) || IsAccentedLower(c))
            *p = static_cast<char>('a' + Below(26));
        else if (platform::AsciiIsDigit(c))
            *p = static_cast<char>('0' + Below(10));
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

/*
 * Plain-pointer helpers for copying, comparing, formatting and parsing C text. Sizes are checked
 * before they reach the C library, and comparison results are either reduced to a sign or returned
 * as signed character differences. The two families order bytes from 0x80 up differently, so they
 * must not be mixed over one sorted sequence.
 */
#include "core/xstrutil.h"

#include <cassert>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/xstring.h"
#include "platform/ascii.h"

void XMemCopy(void* dst, const void* src, int n) {
    // The sign is tested before the cast, which would turn a negative n into a huge size.
    if (n > 0) std::memcpy(dst, src, static_cast<std::size_t>(n));
}

int XMemCompare(const void* a, const void* b, int n) {
    if (n <= 0) return 0;
    const int c = std::memcmp(a, b, static_cast<std::size_t>(n));
    // memcmp promises only a sign, so the result is reduced to -1, 0 or 1.
    return (c > 0) - (c < 0);
}

void XMemSet(void* buffer, int value, int n) {
    if (n > 0) std::memset(buffer, value, static_cast<std::size_t>(n));
}

bool XStrIsDigits(const char* text) {
    assert(text != nullptr);
    for (; *text != '\0'; ++text) {
        if (!platform::AsciiIsDigit(static_cast<unsigned char>(*text))) return false;
    }
    return true;
}

// "12.5" and a lone "." pass; "1.2.3" fails at its second point, and "-1" at its sign.
bool XStrIsNumber(const char* text) {
    assert(text != nullptr);
    bool seenPoint = false;
    for (; *text != '\0'; ++text) {
        if (*text == '.') {
            if (seenPoint) return false;
            seenPoint = true;
        } else if (!platform::AsciiIsDigit(static_cast<unsigned char>(*text))) {
            return false;
        }
    }
    return true;
}

char XToUpper(char c) {
    return platform::AsciiToUpperChar(c);
}
bool XIsDigit(char c) {
    return platform::AsciiIsDigit(static_cast<unsigned char>(c));
}
bool XIsAlpha(char c) {
    return platform::AsciiIsAlpha(static_cast<unsigned char>(c));
}
bool XIsAlnum(char c) {
    return platform::AsciiIsAlnum(static_cast<unsigned char>(c));
}

void XFormatFloat(XString& buffer, int decimals, double value) {
    char format[16];
    // The format is itself formatted: 2 decimals give "%.2f". Even a ten-digit count needs only 14
    // bytes with the terminator.
    std::snprintf(format, sizeof format, "%%.%df", decimals < 0 ? 0 : decimals);
    buffer.Format(INT_MAX, format, value);
}

int XStrCmp(const char* a, const char* b) {
    return XStrOrder(a != nullptr ? a : "", b != nullptr ? b : "");
}

int XStrOrder(const char* a, const char* b) {
    assert(a != nullptr && b != nullptr);
    const int c = std::strcmp(a, b);  // strcmp compares as unsigned char
    return (c > 0) - (c < 0);
}

int XStrICmp(const char* a, const char* b) {
    assert(a != nullptr && b != nullptr);
    for (;; ++a, ++b) {
        const int ca = static_cast<signed char>(platform::AsciiToUpperChar(*a));
        const int cb = static_cast<signed char>(platform::AsciiToUpperChar(*b));
        // Testing ca alone for the end is enough, since equal characters end together. Bytes from
        // 0x80 up are negative here: 0xE9 against 'z' gives -23 - 90 = -113, while XStrOrder puts
        // 0xE9 after 'z'.
        if (ca != cb || ca == 0) return ca - cb;
    }
}

int XStrStartsWithNoCase(const char* text, const char* prefix) {
    assert(text != nullptr && prefix != nullptr);
    for (; *prefix != '\0'; ++text, ++prefix) {
        const int ct = static_cast<signed char>(platform::AsciiToUpperChar(*text));
        const int cp = static_cast<signed char>(platform::AsciiToUpperChar(*prefix));
        // A text shorter than the prefix stops here at its terminator, before the pointer runs
        // past it: "ab" against "abc" gives 0 - 67 = -67.
        if (ct != cp) return ct - cp;
    }
    return 0;
}

char* XStrCopy(char* dst, std::size_t dstSize, const char* src) {
    if (dstSize == 0) return dst;
    if (src == nullptr) src = "";
    std::size_t n = std::strlen(src);
    if (n > dstSize - 1) n = dstSize - 1;
    // memmove, so src may overlap dst.
    std::memmove(dst, src, n);
    dst[n] = '\0';
    return dst;
}

char* XStrCat(char* dst, std::size_t dstSize, const char* src) {
    if (dstSize == 0) return dst;
    // A destination that holds no terminator within its size is cut to fit first.
    std::size_t used = strnlen(dst, dstSize);
    if (used == dstSize) used = dstSize - 1;
    // With 5 of 8 bytes used, the copy gets 3: two characters and the terminator.
    XStrCopy(dst + used, dstSize - used, src);
    return dst;
}

int XSprintf(char* dst, std::size_t dstSize, const char* format, ...) {
    if (dstSize == 0) return 0;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(dst, dstSize, format, args);
    va_end(args);
    if (n < 0) {
        dst[0] = '\0';
        return 0;
    }
    // vsnprintf returns the length the whole text would need; a 12-character result in 8 bytes is
    // reported as 7.
    return static_cast<std::size_t>(n) < dstSize ? n : static_cast<int>(dstSize - 1);
}

int XStrLen(const char* text) {
    assert(text != nullptr);
    return static_cast<int>(std::strlen(text));
}

const char* XStrChr(const char* text, int c) {
    return std::strchr(text, c);
}
char* XStrChr(char* text, int c) {
    return std::strchr(text, c);
}

int XAtoi(const char* text) {
    assert(text != nullptr);
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (platform::AsciiIsSpace(*p)) ++p;
    bool negative = false;
    // Just one sign is taken, so "+-5" gives 0.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // The magnitude stops growing once it is past the int range, so it never overflows.
    std::int64_t value = 0;
    for (; platform::AsciiIsDigit(*p); ++p) {
        // Further digits are still read but ignored: "99999999999" stops at 9999999999 and is then
        // clamped to INT_MAX.
        if (value <= INT_MAX) value = value * 10 + (*p - '0');
    }
    // Negating before clamping lets "-2147483648" through exactly.
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

int XRandomBelow(int n) {
    assert(n > 0);
    // Where asserts are compiled out, this keeps the modulo from dividing by zero.
    if (n <= 0) return 0;
    return static_cast<int>(static_cast<unsigned>(std::rand()) % static_cast<unsigned>(n));
}

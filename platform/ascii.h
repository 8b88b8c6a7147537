#pragma once
// Character classes and case folding of narrow text. Narrow text is Windows-1252 bytes; only the
// ASCII letters, digits and white space count, whatever locale the process runs under, so these
// never consult <cctype>.

namespace platform {

inline bool AsciiIsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
inline bool AsciiIsUpper(unsigned char c) {
    return c >= 'A' && c <= 'Z';
}
inline bool AsciiIsLower(unsigned char c) {
    return c >= 'a' && c <= 'z';
}
inline bool AsciiIsAlpha(unsigned char c) {
    return AsciiIsUpper(c) || AsciiIsLower(c);
}
inline bool AsciiIsAlnum(unsigned char c) {
    return AsciiIsAlpha(c) || AsciiIsDigit(c);
}
// Blank, tab, line feed, vertical tab, form feed, carriage return.
inline bool AsciiIsSpace(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
inline unsigned char AsciiToUpper(unsigned char c) {
    return AsciiIsLower(c) ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}
inline unsigned char AsciiToLower(unsigned char c) {
    return AsciiIsUpper(c) ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Folding of a plain (signed) char, returned as the same signed char so that callers that
// subtract characters keep the signed differences their orders depend on.
inline char AsciiToUpperChar(char c) {
    return static_cast<char>(AsciiToUpper(static_cast<unsigned char>(c)));
}
inline char AsciiToLowerChar(char c) {
    return static_cast<char>(AsciiToLower(static_cast<unsigned char>(c)));
}

// Locale-independent atof: the longest leading decimal number of the text, 0 when there is none.
double AsciiToDouble(const char* text);

}  // namespace platform

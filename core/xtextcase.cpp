#include "core/xtextcase.h"

#include <cstring>
#include <string>

#include "core/xtokenizer.h"
#include "platform/ascii.h"

namespace {

constexpr char kRomanLetters[] = "IiVvXxLlCcMm";

bool IsWordBreak(unsigned char c) {
    return c == ' ' || c == '\'' || c == '-' || c == '/' || c == '`';
}

// The letters of Windows-1252 that have both cases there: the ASCII ones, Š Œ Ž Ÿ and À to Þ
// (but ×), whose small letters are š œ ž ÿ and à to þ (but ÷). Names are narrow text in that
// code page, so an accented capital is recased like any other (MÜLLER is Müller). Letters
// without a partner in the code page (ß, ƒ, µ, ª, º) keep their one form.
unsigned char SmallOf(unsigned char c) {
    if (platform::AsciiIsUpper(c)) return platform::AsciiToLower(c);
    if (c == 0x8A || c == 0x8C || c == 0x8E) return static_cast<unsigned char>(c + 0x10);
    if (c == 0x9F) return 0xFF;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 0x20);
    return c;
}

unsigned char CapitalOf(unsigned char c) {
    if (platform::AsciiIsLower(c)) return platform::AsciiToUpper(c);
    if (c == 0x9A || c == 0x9C || c == 0x9E) return static_cast<unsigned char>(c - 0x10);
    if (c == 0xFF) return 0x9F;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);
    return c;
}

bool IsCapital(unsigned char c) {
    return SmallOf(c) != c;
}

bool IsSmall(unsigned char c) {
    return CapitalOf(c) != c;
}

}  // namespace

bool XTextIsMixedCase(const XString& text) {
    bool upper = false;
    bool lower = false;
    for (int i = 0; i < text.Length(); ++i) {
        const unsigned char c = static_cast<unsigned char>(*text.At(i));
        upper = upper || IsCapital(c);
        lower = lower || IsSmall(c);
    }
    return upper && lower;
}

bool XTextIsAlnum(const XString& text) {
    for (int i = 0; i < text.Length(); ++i) {
        if (!platform::AsciiIsAlnum(static_cast<unsigned char>(*text.At(i)))) return false;
    }
    return true;
}

bool XTextIsRoman(const XString& text) {
    return text.ConsistsOf(kRomanLetters);
}

void XTextCapitalize(XString& text) {
    bool startOfWord = true;
    for (int i = 0; i < text.Length(); ++i) {
        char* p = text.At(i);
        const unsigned char c = static_cast<unsigned char>(*p);
        *p = static_cast<char>(startOfWord ? CapitalOf(c) : SmallOf(c));
        startOfWord = IsWordBreak(c);
    }
}

void XTextProperName(XString& text) {
    XTokenizer words(text.CStr());
    std::string result;
    while (char* word = words.Next(" .")) {
        XString w(word);
        if (XTextIsRoman(w)) w.ToUpper();
        result.append(w.CStr(), static_cast<std::size_t>(w.Length()));
        if (words.LastEnd() != '\0') result.push_back(words.LastEnd());
    }
    text.AssignN(result.data(), static_cast<int>(result.size()));
}

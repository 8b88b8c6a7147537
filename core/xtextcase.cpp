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

}  // namespace

bool XTextIsMixedCase(const XString& text) {
    bool upper = false;
    bool lower = false;
    for (int i = 0; i < text.Length(); ++i) {
        const unsigned char c = static_cast<unsigned char>(*text.At(i));
        upper = upper || platform::AsciiIsUpper(c);
        lower = lower || platform::AsciiIsLower(c);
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
        *p = static_cast<char>(startOfWord ? platform::AsciiToUpper(c) : platform::AsciiToLower(c));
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

#pragma once
// Cuts a text into tokens at one separator character or at any character of a set. The
// tokenizer works on its own copy of the text: each token is a NUL-terminated stretch of that copy,
// valid until SetText or the tokenizer's end. Consecutive separators give empty tokens; a text
// that ends in a separator gives a last, empty token.

#include <memory>

class XTokenizer {
public:
    // Null keeps no text (the first token is null).
    explicit XTokenizer(const char* text = nullptr, char separator = ',');
    XTokenizer(const XTokenizer&) = delete;
    XTokenizer& operator=(const XTokenizer&) = delete;
    ~XTokenizer();

    // Replaces the text by a copy of this one (null keeps none); the position is its start.
    void SetText(const char* text);

    // Null once the text is used up. Otherwise the text up to the next separator character,
    // which becomes the token's end; without one the rest, after which the text is used up.
    char* NextAtChar();
    // The same with any character of the separator set ending the token; that character is
    // remembered (0 when the token ran to the end of the text).
    char* NextAtAny();
    // A set given replaces the stored one; it is not copied, so it must outlive its use here.
    // NextAtAny when a set is stored, NextAtChar otherwise.
    char* Next(const char* set = nullptr);

    // The character that ended the last token NextAtAny took.
    char LastEnd() const { return lastEnd_; }

private:
    std::unique_ptr<char[]> text_;
    char* position_ = nullptr;  // null once the text is used up
    char separator_;
    const char* set_ = nullptr;  // not owned
    char lastEnd_ = '\0';
};

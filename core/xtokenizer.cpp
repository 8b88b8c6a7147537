/*
 * Cuts a private copy of a text into tokens by overwriting each separator with a terminator and
 * moving position_ past it. When no separator is left position_ becomes null, which makes the next
 * call return null. A set given to Next stays in force for later calls, even after SetText.
 */
#include "core/xtokenizer.h"

#include <cstring>

XTokenizer::XTokenizer(const char* text, char separator) : separator_(separator) {
    SetText(text);
}

XTokenizer::~XTokenizer() = default;

void XTokenizer::SetText(const char* text) {
    text_.reset();
    position_ = nullptr;
    lastEnd_ = '\0';
    if (text == nullptr) return;
    const std::size_t n = std::strlen(text);
    text_ = std::make_unique<char[]>(n + 1);
    std::memcpy(text_.get(), text, n + 1);
    position_ = text_.get();
}

char* XTokenizer::NextAtChar() {
    if (position_ == nullptr) return nullptr;
    char* token = position_;
    // Asked for '\0', strchr would find the terminator and position_ would move past the copy, so
    // a zero separator makes the whole rest one token.
    char* hit = separator_ != '\0' ? std::strchr(position_, separator_) : nullptr;
    if (hit != nullptr) {
        *hit = '\0';
        position_ = hit + 1;
    } else {
        position_ = nullptr;
    }
    return token;
}

char* XTokenizer::NextAtAny() {
    if (position_ == nullptr) return nullptr;
    char* token = position_;
    char* hit = set_ != nullptr ? std::strpbrk(position_, set_) : nullptr;
    if (hit != nullptr) {
        lastEnd_ = *hit;
        *hit = '\0';
        position_ = hit + 1;
    } else {
        lastEnd_ = '\0';
        position_ = nullptr;
    }
    return token;
}

char* XTokenizer::Next(const char* set) {
    if (set != nullptr) set_ = set;
    return set_ != nullptr ? NextAtAny() : NextAtChar();
}

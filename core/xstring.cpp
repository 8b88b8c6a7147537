/*
 * Keeps a heap buffer of bytes, its length and its capacity in step, with a zero byte after the
 * last character. Construction and most assignments go through Replace; Resize, Append and Format
 * manage the buffer themselves, and the removing and trimming methods shorten the text in place.
 * Even an empty string owns a buffer, so the methods read it without a null check. Methods that
 * work by length_ see embedded zero bytes, while those that scan for a terminator, such as Find,
 * Compare and Assign, stop at the first one.
 */
#include "core/xstring.h"

#include <cfloat>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>

#include <QByteArray>
#include <QString>

#include "core/xexception.h"
#include "core/xmemory.h"
#include "core/xstrutil.h"
#include "platform/ascii.h"
#include "platform/codepage.h"

namespace {

const char kAllocFailed[] = "Failed to allocate memory.";
const char kReallocFailed[] = "Failed to reallocate memory.";

// A length that an XString can hold (int, with room for the terminator), or a throw.
int CheckedLength(std::int64_t n, const char* failure) {
    // INT_MAX itself is refused because capacity_ stores length + 1 in an int.
    if (n < 0 || n >= INT_MAX) XThrowError(0, "%s", failure);
    return static_cast<int>(n);
}

int TextLength(const char* text) {
    return CheckedLength(static_cast<std::int64_t>(std::strlen(text)), kAllocFailed);
}

// Makes comparisons the same whether plain char is signed or not: byte 0xE9 counts as -23 and
// sorts before 'A' (65).
int Signed(char c) {
    return static_cast<signed char>(c);
}
int Upper(char c) {
    return static_cast<signed char>(platform::AsciiToUpperChar(c));
}
int Lower(char c) {
    return static_cast<signed char>(platform::AsciiToLowerChar(c));
}

bool InSet(char c, const XString& set) {
    return std::memchr(set.CStr(), c, static_cast<std::size_t>(set.Length())) != nullptr;
}

// Out-of-range doubles are undefined behaviour when converted to float; they become infinite.
float NarrowToFloat(double value) {
    if (value > FLT_MAX) return std::numeric_limits<float>::infinity();
    if (value < -FLT_MAX) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

}  // namespace

// The constructors start from a null buffer that Replace fills; if it throws, there is nothing
// to free.
XString::XString() : length_(0), buffer_(nullptr) {
    Replace(nullptr, 0);
}

XString::XString(const XString& other) : length_(0), buffer_(nullptr) {
    Replace(other.buffer_, other.length_);
}

XString& XString::operator=(const XString& other) {
    return AssignString(other);
}

XString::XString(const char* text) : length_(0), buffer_(nullptr) {
    if (text == nullptr) text = "";
    Replace(text, TextLength(text));
}

XString::XString(char c) : length_(0), buffer_(nullptr) {
    Replace(&c, 1);
}

XString::XString(int value) : length_(0), buffer_(nullptr) {
    char text[16];
    Replace(text, std::snprintf(text, sizeof text, "%d", value));
}

XString::XString(std::int64_t value) : length_(0), buffer_(nullptr) {
    char text[24];
    Replace(text, std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value)));
}

// Delegating first gives XFormatFloat a valid empty string, and the destructor frees the buffer if
// formatting throws.
XString::XString(float value, int decimals) : XString() {
    XFormatFloat(*this, decimals, static_cast<double>(value));
}

XString::~XString() {
    std::free(buffer_);
    buffer_ = nullptr;
    length_ = 0;
    capacity_ = 0;
}

// Null bytes stand for n zero bytes. The buffer is reused only if its capacity is at most 2 *
// length + 64: a capacity of 100 serves lengths 18 to 99, while length 17 (limit 98) gets a fresh
// block of 18 bytes.
void XString::Replace(const void* bytes, std::int64_t n) {
    const int length = CheckedLength(n, kAllocFailed);
    // A buffer that holds the text without being much larger is written over: strings that take
    // field after field of a file would otherwise cost an allocation per field. The source may
    // lie inside the buffer.
    if (buffer_ != nullptr && length < capacity_ &&
        capacity_ <= 2 * static_cast<std::int64_t>(length) + 64) {
        if (length > 0) {
            if (bytes != nullptr) {
                std::memmove(buffer_, bytes, static_cast<std::size_t>(length));
            } else {
                std::memset(buffer_, 0, static_cast<std::size_t>(length));
            }
        }
        buffer_[length] = '\0';
        length_ = length;
        return;
    }
    // The old buffer is freed only after the copy, since bytes may point into it and a failed
    // allocation must leave the string as it was.
    auto* fresh = static_cast<char*>(XMalloc(static_cast<std::size_t>(length) + 1));
    if (length > 0) {
        if (bytes != nullptr) {
            std::memcpy(fresh, bytes, static_cast<std::size_t>(length));
        } else {
            std::memset(fresh, 0, static_cast<std::size_t>(length));
        }
    }
    fresh[length] = '\0';
    std::free(buffer_);
    buffer_ = fresh;
    length_ = length;
    capacity_ = length + 1;
}

// Returns n zeroed bytes for the caller to fill; length_ is already n, whatever is written.
char* XString::Allocate(int n) {
    Replace(nullptr, n);
    return buffer_;
}

// Growth is filled with zero bytes. Shrinking reallocates too, which brings capacity_ back to
// length + 1.
char* XString::Resize(int n) {
    const int length = CheckedLength(n, kReallocFailed);
    buffer_ = static_cast<char*>(XRealloc(buffer_, static_cast<std::size_t>(length) + 1));
    capacity_ = length + 1;
    if (length > length_) {
        std::memset(buffer_ + length_, 0, static_cast<std::size_t>(length - length_));
    }
    length_ = length;
    buffer_[length_] = '\0';
    return buffer_;
}

void XString::Truncate(int n) {
    // As unsigned, a negative n is larger than any length, so it changes nothing, just as an n at
    // or past the end does.
    if (static_cast<unsigned>(n) < static_cast<unsigned>(length_)) Resize(n);
}

XString& XString::Assign(const char* text) {
    if (text == buffer_) return *this;
    if (text == nullptr) text = "";
    const int length = TextLength(text);
    if (length == 0 && length_ == 0) return *this;
    Replace(text, length);
    return *this;
}

XString& XString::AssignString(const XString& other) {
    // Passes only the pointer, so the copy ends at the first zero byte.
    return Assign(other.buffer_);
}

void XString::AssignN(const char* bytes, int n) {
    if (bytes == buffer_) return;
    if (bytes == nullptr) {
        Replace(nullptr, 0);
        return;
    }
    Replace(bytes, n);
}

// Null bytes give n zero bytes here, where AssignN gives an empty string.
void XString::AssignBytes(const void* bytes, int n) {
    Replace(bytes, n);
}

// A negative count reads wide up to its terminating zero. Null input or a failed conversion leaves
// an empty string.
void XString::AssignWide(const char16_t* wide, int count, int codePage) {
    QByteArray bytes;
    if (wide == nullptr ||
        !platform::FromUnicode(codePage, QString::fromUtf16(wide, count < 0 ? -1 : count),
                               &bytes)) {
        Replace(nullptr, 0);
        return;
    }
    Replace(bytes.constData(), bytes.size());
}

// size counts the terminator and caps the result: with size 8, a text of 10 characters is cut to
// 7. Unusable arguments or a formatting error give an empty string.
void XString::Format(int size, const char* format, ...) {
    if (size <= 0 || format == nullptr) {
        Replace(nullptr, 0);
        return;
    }
    va_list args;
    va_start(args, format);
    // The measuring pass uses up its argument list, so it works on a copy and the writing pass
    // keeps the original.
    va_list measure;
    va_copy(measure, args);
    const int needed = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (needed < 0) {
        va_end(args);
        Replace(nullptr, 0);
        return;
    }
    const int length = needed < size - 1 ? needed : size - 1;
    // A fresh buffer, so that arguments pointing into this string stay valid while formatting.
    char* fresh = static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1));
    if (fresh == nullptr) {
        va_end(args);
        throw std::bad_alloc();
    }
    std::vsnprintf(fresh, static_cast<std::size_t>(length) + 1, format, args);
    va_end(args);
    std::free(buffer_);
    buffer_ = fresh;
    length_ = length;
    capacity_ = length + 1;
}

XString& XString::Append(const char* text) {
    if (text == nullptr) return *this;
    const int added = TextLength(text);
    if (added == 0) return *this;
    const int length = CheckedLength(static_cast<std::int64_t>(length_) + added, kReallocFailed);
    // Appending (part of) the string to itself: the source moves with the realloc.
    const std::less_equal<const char*> notAfter;
    // std::less_equal orders pointers of unrelated buffers reliably, which the plain <= operator
    // does not promise.
    const bool inside = notAfter(buffer_, text) && notAfter(text, buffer_ + length_);
    const std::ptrdiff_t offset = text - buffer_;
    buffer_ = static_cast<char*>(XRealloc(buffer_, static_cast<std::size_t>(length) + 1));
    capacity_ = length + 1;
    // For "abc" appended to itself, offset 0 points at the moved copy; the three bytes measured
    // beforehand are copied behind it, giving length 6.
    if (inside) text = buffer_ + offset;
    std::memmove(buffer_ + length_, text, static_cast<std::size_t>(added));
    length_ = length;
    buffer_[length_] = '\0';
    return *this;
}

XString XString::Concat(const XString& other) const {
    XString result;
    result.Allocate(
        CheckedLength(static_cast<std::int64_t>(length_) + other.length_, kAllocFailed));
    std::memcpy(result.buffer_, buffer_, static_cast<std::size_t>(length_));
    std::memcpy(result.buffer_ + length_, other.buffer_, static_cast<std::size_t>(other.length_));
    return result;
}

// Builds the result apart, so text may be this string. A position that is negative or past the end
// appends, because Left then returns the whole string and Mid an empty one.
XString& XString::Insert(const XString& text, int position) {
    XString result = Left(position);
    result.Append(text.buffer_);
    result.Append(Mid(position).buffer_);
    return Assign(result.buffer_);
}

XString XString::Left(int n) const {
    // A negative n turns into a huge unsigned value and so returns the whole string, not an empty
    // one.
    if (static_cast<unsigned>(n) >= static_cast<unsigned>(length_)) return *this;
    XString result;
    result.Replace(buffer_, n);
    return result;
}

XString XString::Mid(int position) const {
    XString result;
    if (static_cast<unsigned>(position) < static_cast<unsigned>(length_)) {
        result.Replace(buffer_ + position, length_ - position);
    }
    return result;
}

char* XString::FindChar(char c) {
    return static_cast<char*>(std::memchr(buffer_, c, static_cast<std::size_t>(length_)));
}

const char* XString::FindChar(char c) const {
    return static_cast<const char*>(std::memchr(buffer_, c, static_cast<std::size_t>(length_)));
}

// A missing character yields length_, not -1, so Left(IndexOf(c)) gives the part before c or else
// the whole string.
int XString::IndexOf(char c) const {
    const char* found = FindChar(c);
    return found != nullptr ? static_cast<int>(found - buffer_) : length_;
}

char* XString::Find(const char* text) {
    return text != nullptr ? std::strstr(buffer_, text) : nullptr;
}

const char* XString::Find(const char* text) const {
    return text != nullptr ? std::strstr(buffer_, text) : nullptr;
}

// Returns the difference of the first unequal bytes: "ab" against "abc" gives 0 - 99 = -99. The
// terminators take part, so neither text is read past its end.
int XString::Compare(const char* text) const {
    if (text == nullptr) text = "";
    for (int i = 0;; ++i) {
        const int a = Signed(buffer_[i]);
        const int b = Signed(text[i]);
        if (a != b || a == 0) return a - b;
    }
}

// Only the argument is folded, so this string must already be upper case to match: "abc" against
// "ABC" gives 97 - 65 = 32.
int XString::CompareUpper(const char* text) const {
    if (text == nullptr) text = "";
    for (int i = 0;; ++i) {
        const int a = Signed(buffer_[i]);
        const int b = Upper(text[i]);
        if (a != b || a == 0) return a - b;
    }
}

int XString::CompareLower(const char* text) const {
    if (text == nullptr) text = "";
    for (int i = 0;; ++i) {
        const int a = Signed(buffer_[i]);
        const int b = Lower(text[i]);
        if (a != b || a == 0) return a - b;
    }
}

int XString::CompareNoCase(const char* text) const {
    if (text == nullptr) text = "";
    for (int i = 0;; ++i) {
        const int a = Upper(buffer_[i]);
        const int b = Upper(text[i]);
        if (a != b || a == 0) return a - b;
    }
}

bool XString::Equals(const char* text) const {
    return std::strcmp(buffer_, text != nullptr ? text : "") == 0;
}

// Zero means the prefix matches, so the result is not a truth value. A string shorter than the
// prefix differs at its terminator, which ends the loop.
int XString::StartsWith(const char* prefix) const {
    if (prefix == nullptr) return 0;
    for (int i = 0; prefix[i] != '\0'; ++i) {
        if (prefix[i] != buffer_[i]) return Signed(prefix[i]) - Signed(buffer_[i]);
    }
    return 0;
}

int XString::StartsWithNoCase(const char* prefix) const {
    if (prefix == nullptr) return 0;
    for (int i = 0; prefix[i] != '\0'; ++i) {
        // Folded bytes decide the match, but the result subtracts the raw ones, so its sign gives
        // no order: 'B' against 'a' is 66 - 97 = -31, though 'B' folds higher.
        if (Upper(prefix[i]) != Upper(buffer_[i])) return Signed(prefix[i]) - Signed(buffer_[i]);
    }
    return 0;
}

// Zero means a match, as in StartsWith; a suffix longer than the string returns -1 before tail
// could point ahead of the buffer.
int XString::EndsWithNoCase(const char* suffix) const {
    if (suffix == nullptr) return 0;
    const std::size_t n = std::strlen(suffix);
    if (n > static_cast<std::size_t>(length_)) return -1;
    const char* tail = buffer_ + length_ - n;
    for (std::size_t i = n; i-- > 0;) {
        if (Upper(suffix[i]) != Upper(tail[i])) return Signed(suffix[i]) - Signed(tail[i]);
    }
    return 0;
}

bool XString::ConsistsOf(const char* set) const {
    if (set == nullptr) set = "";
    const std::size_t setLength = std::strlen(set);
    for (int i = 0; i < length_; ++i) {
        if (std::memchr(set, buffer_[i], setLength) == nullptr) return false;
    }
    return true;
}

// True for an empty string; callers that need a digit must check the length too.
bool XString::IsAllDigits() const {
    for (int i = 0; i < length_; ++i) {
        if (!platform::AsciiIsDigit(static_cast<unsigned char>(buffer_[i]))) return false;
    }
    return true;
}

bool XString::IsNumber() const {
    return XStrIsNumber(buffer_);
}

bool XString::IsBoundedNumber() const {
    return IsNumber() && ToFloat() <= 100000.0f;
}

int XString::ToInt() const {
    return XAtoi(buffer_);
}

float XString::ToFloat() const {
    return NarrowToFloat(platform::AsciiToDouble(buffer_));
}

// Packs the kept bytes forward in place; kept never passes i, so no unread byte is overwritten.
void XString::RemoveChars(const XString& set) {
    int kept = 0;
    for (int i = 0; i < length_; ++i) {
        if (!InSet(buffer_[i], set)) buffer_[kept++] = buffer_[i];
    }
    length_ = kept;
    buffer_[length_] = '\0';
}

void XString::TrimLeftChars(const XString& set) {
    int start = 0;
    while (start < length_ && InSet(buffer_[start], set)) ++start;
    if (start == 0) return;
    length_ -= start;
    std::memmove(buffer_, buffer_ + start, static_cast<std::size_t>(length_) + 1);
}

void XString::TrimRightChars(const XString& set) {
    while (length_ > 0 && InSet(buffer_[length_ - 1], set)) --length_;
    buffer_[length_] = '\0';
}

void XString::RemoveAll(const XString& text) {
    // Handled apart because the moves below would change the pattern during the search.
    if (&text == this) {
        if (length_ > 0) Replace(nullptr, 0);
        return;
    }
    const std::size_t n = std::strlen(text.buffer_);
    // strstr finds an empty pattern everywhere, so the loop would never end.
    if (n == 0) return;
    char* from = buffer_;
    while (char* found = std::strstr(from, text.buffer_)) {
        const std::size_t tail = static_cast<std::size_t>(buffer_ + length_ - found) - n;
        std::memmove(found, found + n, tail + 1);
        length_ -= static_cast<int>(n);
        // Nothing before found matched, so a new occurrence must overlap the joint.
        const std::size_t back = static_cast<std::size_t>(found - buffer_) < n - 1
                                     ? static_cast<std::size_t>(found - buffer_)
                                     : n - 1;
        // Removing "ab" from "aabb" finds it at 1 and leaves "ab"; stepping back n - 1 = 1 byte
        // finds the joined "ab", and the result is empty.
        from = found - back;
    }
}

XString& XString::ToUpper() {
    for (int i = 0; i < length_; ++i) buffer_[i] = platform::AsciiToUpperChar(buffer_[i]);
    return *this;
}

XString& XString::ToLower() {
    for (int i = 0; i < length_; ++i) buffer_[i] = platform::AsciiToLowerChar(buffer_[i]);
    return *this;
}

XString& XString::Trim() {
    // The end is trimmed first, so for a string of blanks end reaches 0 and the second loop stops
    // at once, leaving an empty string.
    int end = length_;
    while (end > 0 && platform::AsciiIsSpace(static_cast<unsigned char>(buffer_[end - 1]))) --end;
    int start = 0;
    while (start < end && platform::AsciiIsSpace(static_cast<unsigned char>(buffer_[start]))) {
        ++start;
    }
    length_ = end - start;
    std::memmove(buffer_, buffer_ + start, static_cast<std::size_t>(length_));
    buffer_[length_] = '\0';
    return *this;
}

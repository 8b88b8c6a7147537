#pragma once
// Narrow text: bytes in the Windows-1252 code page with a length. The buffer is a malloc'ed
// block of at least length+1 bytes, always terminated at index length; the string owns it and
// copies never share it. Comparisons that return a difference return the difference of the
// characters as signed chars; case folding and character classes are ASCII-only. Allocation
// failures throw XException (see xmemory.h) and leave the text as it was.
#include <cstdint>

class XString {
public:
    XString();
    XString(const XString& other);             // copies all length bytes, embedded NULs included
    XString& operator=(const XString& other);  // AssignString
    XString(const char* text);                 // implicit on purpose; null gives the empty text
    explicit XString(char c);
    explicit XString(int value);
    explicit XString(std::int64_t value);
    // Fixed-point text with the given number of decimals (see XFormatFloat).
    XString(float value, int decimals);
    virtual ~XString();

    int Length() const { return length_; }
    char* CStr() { return buffer_; }
    const char* CStr() const { return buffer_; }
    // No bounds check.
    char* At(int index) { return buffer_ + index; }
    const char* At(int index) const { return buffer_ + index; }

    // Discards the content and makes room for n characters (zero bytes) plus the terminator.
    char* Allocate(int n);
    // Keeps the first characters; characters added at the end are zero bytes.
    char* Resize(int n);
    // Resize(n) when n is below the length (compared as unsigned, so a negative n does nothing).
    void Truncate(int n);

    // A copy of the text up to its terminator; null gives the empty text. Assigning the own
    // buffer does nothing.
    XString& Assign(const char* text);
    XString& AssignString(const XString& other);
    // Exactly n bytes, embedded NULs kept; null gives the empty text, the own buffer does nothing.
    void AssignN(const char* bytes, int n);
    // Always n bytes (zero bytes for a null pointer).
    void AssignBytes(const void* bytes, int n);
    // UTF-16 text converted to the code page (characters it cannot hold become '?'); count -1
    // reads up to the terminator. Null, or a code page the platform does not know, gives the
    // empty text.
    void AssignWide(const char16_t* wide, int count, int codePage);
    // printf into at most size-1 characters (the text is cut there); size <= 0 gives the empty
    // text. The arguments may point into this string.
    void Format(int size, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // Null is ignored; the argument may point into this string.
    XString& Append(const char* text);
    XString Concat(const XString& other) const;
    // The first position characters, then text, then the rest; a position at or past the end
    // (compared as unsigned) appends.
    XString& Insert(const XString& text, int position);
    // The first n characters; the whole text when n is not below the length (unsigned).
    XString Left(int n) const;
    // From position to the end; empty when position is not below the length (unsigned).
    XString Mid(int position) const;

    // First occurrence within the length, null when absent.
    char* FindChar(char c);
    const char* FindChar(char c) const;
    // Index of the first occurrence, the length when absent.
    int IndexOf(char c) const;
    // First occurrence of the substring; null when absent or when the argument is null.
    char* Find(const char* text);
    const char* Find(const char* text) const;

    // The comparisons stop at the first difference or the end of this text and return this
    // character minus the argument's. A null argument is taken as the empty text.
    int Compare(const char* text) const;
    int CompareUpper(const char* text) const;   // only the argument upper-cased
    int CompareLower(const char* text) const;   // only the argument lower-cased
    int CompareNoCase(const char* text) const;  // both upper-cased
    bool Equals(const char* text) const;        // null taken as the empty text
    bool NotEquals(const char* text) const { return !Equals(text); }
    // 0 when this text begins with the argument; otherwise the argument's character minus this
    // text's at the first difference (unfolded for the NoCase form).
    int StartsWith(const char* prefix) const;
    int StartsWithNoCase(const char* prefix) const;
    // Null: 0. Longer than this text: -1. Otherwise 0 when this text ends with the argument
    // ignoring case, else the argument's character minus this text's (unfolded) at the first
    // difference counted from the end.
    int EndsWithNoCase(const char* suffix) const;

    // True when every character occurs in the set (true for the empty text).
    bool ConsistsOf(const char* set) const;
    bool IsAllDigits() const;
    bool IsNumber() const;  // XStrIsNumber
    // IsNumber, and the value, as a float, is at most 100000.
    bool IsBoundedNumber() const;
    int ToInt() const;      // XAtoi
    float ToFloat() const;  // atof, narrowed to float (out-of-range values become infinite)

    // The in-place editors shorten the text without shrinking the block.
    void RemoveChars(const XString& set);
    void TrimLeftChars(const XString& set);
    void TrimRightChars(const XString& set);
    // Removes occurrences until none is left, including those a removal forms ("aabb" minus
    // "ab" is empty). An empty substring does nothing.
    void RemoveAll(const XString& text);
    XString& ToUpper();
    XString& ToLower();
    // Removes leading and trailing blank, tab, LF, VT, FF and CR.
    XString& Trim();

private:
    // Replaces the buffer with a fresh one of n bytes copied from bytes (zeros for null). The
    // source may lie inside the old buffer, which is freed only after the copy.
    void Replace(const void* bytes, std::int64_t n);

    int length_;
    // Bytes allocated for the buffer (at least length_ + 1).
    int capacity_ = 0;
    char* buffer_;
};

#pragma once
// Character-pointer and character helpers. Characters are classified and folded as ASCII only:
// bytes from 0x80 up are never letters, digits or space, whatever the locale.
#include <cstddef>

class XString;

// n <= 0 does nothing.
void XMemCopy(void* dst, const void* src, int n);
// Compares n bytes as unsigned values: -1, 0 or 1.
int XMemCompare(const void* a, const void* b, int n);
// n <= 0 does nothing.
void XMemSet(void* buffer, int value, int n);

// True when every character is a decimal digit (true for "").
bool XStrIsDigits(const char* text);
// True when every character is a decimal digit except at most one '.' (true for "").
bool XStrIsNumber(const char* text);

char XToUpper(char c);
bool XIsDigit(char c);
bool XIsAlpha(char c);
bool XIsAlnum(char c);

// The value in fixed-point notation with the given number of decimals (printf's "%.<n>f"); a
// negative count is taken as 0. The buffer is sized to the result.
void XFormatFloat(XString& buffer, int decimals, double value);

// Unsigned byte order: -1, 0 or 1. XStrCmp takes a null pointer as the empty text; XStrOrder
// takes no null pointer.
int XStrCmp(const char* a, const char* b);
int XStrOrder(const char* a, const char* b);
// Upper-cased characters compared up to the first difference or the end of a; returns the
// (signed) difference of the upper-cased characters, a's minus b's.
int XStrICmp(const char* a, const char* b);
// 0 when text begins with prefix ignoring case; otherwise the (signed) difference of the
// upper-cased characters at the first mismatch, text's minus prefix's.
int XStrStartsWithNoCase(const char* text, const char* prefix);

// The copying helpers never write more than dstSize bytes and, for dstSize > 0, always leave a
// terminated text, cut when it does not fit. A null source is taken as the empty text.
char* XStrCopy(char* dst, std::size_t dstSize, const char* src);
char* XStrCat(char* dst, std::size_t dstSize, const char* src);
// Returns the length of the text written.
int XSprintf(char* dst, std::size_t dstSize, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

int XStrLen(const char* text);
const char* XStrChr(const char* text, int c);
char* XStrChr(char* text, int c);
// atoi: leading white space, an optional sign, then digits; clamped to the int range.
int XAtoi(const char* text);

// rand() modulo n, taken as unsigned; 0 when n is not above 0.
int XRandomBelow(int n);

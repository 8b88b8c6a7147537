/*
 * Checks free functions on C strings: bounded copying and formatting, comparison, character
 * classes, number parsing and a bounded random number. Writing functions mostly work on a buffer
 * filled with a canary, where a changed byte beyond the given size reveals an overrun; comparing
 * and parsing functions mostly run through tables of cases. Two conventions of comparison are kept
 * apart: unsigned bytes with the results -1, 0 and 1, and signed upper-cased characters with their
 * exact difference.
 */
#include "core/xstrutil.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/xstring.h"
#include "test_helpers.h"

namespace {

// Occurs in none of the texts written by these tests, so a canary still in place means that its
// byte was left alone.
constexpr char kCanary = '#';

struct CopyCase {
    const char* initial;  // destination content before the call (for XStrCat)
    // Includes the terminator and must not exceed 16, the real size of the buffer in RunBounded.
    std::size_t dstSize;
    const char* src;
    const char* expected;
};

// Runs op on a 16-byte buffer filled with a canary and checks that nothing past dstSize changed.
template <typename Op>
std::string RunBounded(const CopyCase& c, Op op) {
    char buffer[16];
    std::memset(buffer, kCanary, sizeof buffer);
    // The + 1 brings the terminator along, so initial may have at most 15 characters.
    if (c.initial != nullptr) std::memcpy(buffer, c.initial, std::strlen(c.initial) + 1);
    op(buffer, c.dstSize, c.src);
    for (std::size_t i = c.dstSize; i < sizeof buffer; ++i) {
        // Bytes filled by initial held no canary when op ran, so they are exempt: with "abcdef"
        // and a size of 4, bytes 4 to 6 are skipped and the check starts at 7.
        if (c.initial == nullptr || i > std::strlen(c.initial)) {
            EXPECT_EQ(buffer[i], kCanary) << "byte " << i << " written past the size";
        }
    }
    // At size 0 the buffer may hold no terminator at all, so it must not be read as a string.
    return c.dstSize > 0 ? std::string(buffer) : std::string();
}

}  // namespace

TEST(XStrCopyTest, NeverWritesPastTheSize) {
    // A size of 4 leaves room for three characters and the terminator, so "abcdef" becomes "abc".
    // A size of 1 holds the terminator alone, and a null source gives an empty text.
    const CopyCase cases[] = {
        {nullptr, 8, "abc", "abc"}, {nullptr, 4, "abcdef", "abc"}, {nullptr, 4, "abc", "abc"},
        {nullptr, 1, "abc", ""},    {nullptr, 8, nullptr, ""},
    };
    for (const CopyCase& c : cases) {
        EXPECT_EQ(RunBounded(c, [](char* d, std::size_t n, const char* s) { XStrCopy(d, n, s); }),
                  c.expected)
            << c.dstSize << " " << (c.src ? c.src : "(null)");
    }
    char untouched[2] = {kCanary, kCanary};
    XStrCopy(untouched, 0, "abc");
    EXPECT_EQ(untouched[0], kCanary);
}

TEST(XStrCatTest, NeverWritesPastTheSize) {
    // With "ab" in a size of 5, two more characters fit before the terminator, so "cdef" is cut to
    // "cd".
    const CopyCase cases[] = {
        {"ab", 8, "cdef", "abcdef"},
        {"ab", 5, "cdef", "abcd"},
        {"ab", 3, "cdef", "ab"},
        {"ab", 8, nullptr, "ab"},
        // No terminator within the size: the text is cut to fit before appending.
        {"abcdef", 4, "x", "abc"},
    };
    for (const CopyCase& c : cases) {
        EXPECT_EQ(RunBounded(c, [](char* d, std::size_t n, const char* s) { XStrCat(d, n, s); }),
                  c.expected)
            << c.initial << " + " << (c.src ? c.src : "(null)") << " in " << c.dstSize;
    }
}

TEST(XSprintfTest, CutsToTheSizeAndReturnsTheLengthWritten) {
    char buffer[16];
    std::memset(buffer, kCanary, sizeof buffer);
    // The result counts the five characters that were written, not the nine of the full
    // "12-abcdef" that snprintf would report.
    EXPECT_EQ(XSprintf(buffer, 6, "%d-%s", 12, "abcdef"), 5);
    EXPECT_STREQ(buffer, "12-ab");
    EXPECT_EQ(buffer[6], kCanary);

    EXPECT_EQ(XSprintf(buffer, sizeof buffer, "%d", -7), 2);
    EXPECT_STREQ(buffer, "-7");

    // The earlier call left "-7" here, so the canary is put back to show that a size of 0 writes
    // nothing.
    buffer[0] = kCanary;
    EXPECT_EQ(XSprintf(buffer, 0, "%s", "abc"), 0);
    EXPECT_EQ(buffer[0], kCanary);
}

TEST(XFormatFloatTest, SizesTheTextToTheResult) {
    struct Case {
        int decimals;
        double value;
        const char* expected;
    };
    // A negative number of decimals acts as 0, so 1.25 with -1 gives "1".
    const Case cases[] = {
        {2, 2.5, "2.50"},
        {0, 2.25, "2"},
        {3, -1.0 / 3, "-0.333"},
        {-1, 1.25, "1"},
        {12, 0.5, "0.500000000000"},
        {1, 1e20, "100000000000000000000.0"},
    };
    for (const Case& c : cases) {
        XString s("old");
        XFormatFloat(s, c.decimals, c.value);
        EXPECT_EQ(Text(s), c.expected) << c.decimals << " " << c.value;
    }
    XString s;
    XFormatFloat(s, 2, 1e300);
    EXPECT_EQ(s.Length(), 304);  // 301 digits, the point and two decimals
    // Only "nan" is searched for, because C libraries may add a sign or more text to it.
    XFormatFloat(s, 2, std::nan(""));
    EXPECT_NE(s.Find("nan"), nullptr);
}

TEST(XStrCompareTest, OrdersAndDifferences) {
    struct Case {
        const char* name;
        int (*compare)(const char*, const char*);
        const char* a;
        const char* b;
        int expected;
    };
    // XStrCmp and XStrOrder take 0xE9 as 233 and put it after "e", while XStrICmp takes it as -23
    // and puts it before, so a list sorted by one must not be searched by the other.
    // XStrStartsWithNoCase subtracts the prefix from the text, the reverse of the XString method
    // of similar name.
    const Case cases[] = {
        // Unsigned byte order, -1/0/1.
        {"XStrCmp", XStrCmp, "\xE9", "e", 1},
        {"XStrCmp", XStrCmp, "e", "\xE9", -1},
        {"XStrCmp", XStrCmp, "abc", "abd", -1},
        {"XStrCmp", XStrCmp, "abcd", "abc", 1},
        {"XStrCmp", XStrCmp, "abc", "abc", 0},
        {"XStrCmp", XStrCmp, nullptr, "", 0},
        {"XStrCmp", XStrCmp, nullptr, "a", -1},
        {"XStrCmp", XStrCmp, "a", nullptr, 1},
        {"XStrOrder", XStrOrder, "\x80", "\x7F", 1},
        {"XStrOrder", XStrOrder, "a", "ab", -1},
        // Signed differences of the upper-cased characters.
        {"XStrICmp", XStrICmp, "abc", "ABC", 0},
        {"XStrICmp", XStrICmp, "abc", "ABD", 'C' - 'D'},
        {"XStrICmp", XStrICmp, "\xE9", "e", -23 - 'E'},
        {"XStrICmp", XStrICmp, "\xE9", "\xC9", -23 - -55},  // no folding above ASCII
        {"XStrICmp", XStrICmp, "ab", "abc", -'C'},
        {"XStrStartsWithNoCase", XStrStartsWithNoCase, "Hello", "hE", 0},
        {"XStrStartsWithNoCase", XStrStartsWithNoCase, "Hello", "", 0},
        {"XStrStartsWithNoCase", XStrStartsWithNoCase, "Hello", "hx", 'E' - 'X'},
        {"XStrStartsWithNoCase", XStrStartsWithNoCase, "He", "hello", -'L'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.compare(c.a, c.b), c.expected) << c.name << "(\"" << (c.a ? c.a : "(null)")
                                                   << "\", \"" << (c.b ? c.b : "(null)") << "\")";
    }
}

// Exactly n bytes are compared and a NUL does not end the comparison, so "a\0b" and "a\0c" differ
// at the third byte. With n = 0 the blocks count as equal.
TEST(XMemCompareTest, ComparesUnsignedBytes) {
    struct Case {
        const char* a;
        const char* b;
        int n;
        int expected;
    };
    const Case cases[] = {
        {"\x80", "\x7F", 1, 1}, {"\x7F", "\x80", 1, -1}, {"ab", "ac", 2, -1},
        {"ab", "ac", 1, 0},     {"a\0b", "a\0c", 3, -1}, {"x", "y", 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(XMemCompare(c.a, c.b, c.n), c.expected) << c.n;
}

// Bytes from 0x80 may arrive as negative chars, for which the <cctype> functions are undefined
// unless the value is first converted to unsigned char.
TEST(XCharTest, OnlyAsciiCountsAsLettersDigitsAndCase) {
    EXPECT_TRUE(XIsDigit('7'));
    EXPECT_FALSE(XIsDigit('\xB2'));  // superscript two
    EXPECT_TRUE(XIsAlpha('q'));
    EXPECT_FALSE(XIsAlpha('\xE9'));
    EXPECT_TRUE(XIsAlnum('Z'));
    EXPECT_TRUE(XIsAlnum('0'));
    EXPECT_FALSE(XIsAlnum('_'));
    EXPECT_FALSE(XIsAlnum('\xFF'));
    EXPECT_EQ(XToUpper('q'), 'Q');
    EXPECT_EQ(XToUpper('\xE9'), '\xE9');
}

// A number is optional blanks, a sign and digits; a blank after the sign breaks it, so "- 5" gives
// 0. Values out of range are clamped instead of wrapping round.
TEST(XAtoiTest, ReadsTheLeadingNumberAndClamps) {
    struct Case {
        const char* text;
        int expected;
    };
    const Case cases[] = {
        {"42", 42},
        {"  -7x", -7},
        {"+13", 13},
        {"", 0},
        {"abc", 0},
        {"- 5", 0},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"99999999999999999999", INT_MAX},
        {"-99999999999999999999", INT_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(XAtoi(c.text), c.expected) << c.text;
}

// As with the XString predicates, an empty text counts as a number and a sign does not belong to
// one.
TEST(XStrIsNumberTest, DigitsWithAtMostOnePoint) {
    EXPECT_TRUE(XStrIsNumber("12.5"));
    EXPECT_TRUE(XStrIsNumber(""));
    EXPECT_FALSE(XStrIsNumber("1.2.3"));
    EXPECT_FALSE(XStrIsNumber("-1"));
    EXPECT_TRUE(XStrIsDigits("0123"));
    EXPECT_FALSE(XStrIsDigits("1.5"));
}

// The draws are random, so the loop tests the range and no particular value; a bound of 1 leaves 0
// as the one possible result.
TEST(XRandomBelowTest, StaysBelowTheBound) {
    for (int i = 0; i < 100; ++i) {
        const int r = XRandomBelow(7);
        EXPECT_GE(r, 0);
        EXPECT_LT(r, 7);
    }
    EXPECT_EQ(XRandomBelow(1), 0);
}

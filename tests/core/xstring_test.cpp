/*
 * Pins down the behaviour of XString: how it owns, converts, edits, searches and compares text,
 * and what it keeps when an allocation fails. Many tests run a local table of cases through one
 * loop and name the inputs on failure, so a new case is usually one more row. Results are mostly
 * read through Text(), which goes by the length and so shows embedded NULs, while CStr() serves
 * where the terminator or the address of the buffer matters. Each test builds its own strings and
 * shares no state with the others.
 */
#include "core/xstring.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "test_helpers.h"

// An empty text, however it was made, has a readable buffer, so a caller can pass CStr() on
// without testing it for null.
TEST(XStringTest, EmptyTextsOwnATerminator) {
    const XString fromDefault;
    const XString fromNull(static_cast<const char*>(nullptr));
    const XString fromEmpty("");
    for (const XString* s : {&fromDefault, &fromNull, &fromEmpty}) {
        EXPECT_EQ(s->Length(), 0);
        // An assertion rather than an expectation, because the next line reads through the
        // pointer.
        ASSERT_NE(s->CStr(), nullptr);
        EXPECT_EQ(s->CStr()[0], '\0');
    }
}

// The type of the argument selects the constructor: 'a' must give the letter and not its code 97,
// and 0 the digit and not a null pointer. The second argument of the float rows is the number of
// decimals, to which the value is rounded, so 3.75 with one decimal gives 3.8.
TEST(XStringTest, ConstructorsPickTheRightOverload) {
    struct Case {
        XString value;
        const char* expected;
    };
    const Case cases[] = {
        {XString("x"), "x"},
        {XString('a'), "a"},
        {XString(0), "0"},
        {XString(-1), "-1"},
        {XString(INT_MIN), "-2147483648"},
        {XString(INT_MAX), "2147483647"},
        {XString(std::numeric_limits<std::int64_t>::min() + 1), "-9223372036854775807"},
        {XString(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
        {XString(std::int64_t{0}), "0"},
        {XString(2.5f, 2), "2.50"},
        {XString(3.75f, 1), "3.8"},
        {XString(-0.5f, 3), "-0.500"},
        {XString(100000.0f, 0), "100000"},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(c.value), c.expected);
}

TEST(XStringTest, CopiesKeepEveryByteAndNeverShare) {
    XString original;
    // AssignN takes a count, so the NUL in the middle is part of the text; reading the same
    // literal as a C string would stop after the "a".
    original.AssignN("a\0b", 3);
    XString copy(original);
    EXPECT_EQ(Text(copy), std::string("a\0b", 3));
    EXPECT_NE(copy.CStr(), original.CStr());

    // If the two shared a buffer, changing the copy would turn the original into capitals as well.
    copy.ToUpper();
    EXPECT_EQ(Text(original), std::string("a\0b", 3));

    XString assigned("zz");
    assigned = original;  // assignment copies the text up to its terminator
    EXPECT_EQ(Text(assigned), "a");
    EXPECT_NE(assigned.CStr(), original.CStr());

    // Source and target are the same object here, so the old text must not be released or cleared
    // before it has been read.
    assigned = assigned;
    EXPECT_EQ(Text(assigned), "a");
}

TEST(XStringTest, AssignHandlesOwnBufferAndNull) {
    XString s("abc");
    s.Assign(s.CStr());
    EXPECT_EQ(Text(s), "abc");
    // The source lies inside the buffer that is being replaced, so its characters must be moved or
    // saved before that buffer is overwritten or released.
    s.Assign(s.At(1));  // a tail of the own buffer
    EXPECT_EQ(Text(s), "bc");
    s.Assign(nullptr);
    EXPECT_EQ(Text(s), "");
    s.AssignString(XString("new"));
    EXPECT_EQ(Text(s), "new");
}

TEST(XStringTest, AssignNKeepsEmbeddedNulsAndEmptiesOnNull) {
    XString s;
    s.AssignN("x\0y\0", 4);
    EXPECT_EQ(Text(s), std::string("x\0y\0", 4));
    EXPECT_EQ(s.CStr()[4], '\0');
    s.AssignN(s.CStr(), 1);  // the own buffer: nothing happens
    // The count of 1 was ignored along with the pointer, so all four bytes are still there.
    EXPECT_EQ(s.Length(), 4);
    s.AssignN(nullptr, 5);
    EXPECT_EQ(Text(s), "");

    s.AssignBytes("pq\0r", 4);
    EXPECT_EQ(Text(s), std::string("pq\0r", 4));
}

// The count is in wide characters, with -1 for a text that runs to its terminator, while the
// result is in bytes of the target code page. In Windows-1252 the euro sign becomes the single
// byte 0x80 and a character without a counterpart becomes "?". A null source or an unknown code
// page leaves an empty text, not the previous one.
TEST(XStringTest, AssignWideConvertsToTheCodePage) {
    struct Case {
        const char16_t* wide;
        int count;
        int codePage;
        std::string expected;
    };
    const Case cases[] = {
        {u"A\u20ACz", -1, platform::kCodePageWindows1252, "A\x80z"},
        {u"A\u20ACz", -1, platform::kCodePageAnsi, "A\x80z"},
        {u"\u4E2Dx", -1, platform::kCodePageWindows1252, "?x"},
        {u"abc", 2, platform::kCodePageWindows1252, "ab"},
        {u"\u00E9", -1, platform::kCodePageUtf8, "\xC3\xA9"},  // the length counts bytes
        {nullptr, -1, platform::kCodePageWindows1252, ""},
        {u"abc", -1, 12345, ""},  // an unknown code page
    };
    for (const Case& c : cases) {
        XString s("previous");
        s.AssignWide(c.wide, c.count, c.codePage);
        EXPECT_EQ(Text(s), c.expected) << c.codePage;
    }
}

// The size includes the terminator: "abc-42" has six characters and needs a size of 7, while 6
// cuts it to "abc-4". Sizes of 1, 0 and below leave an empty text instead of the previous one.
TEST(XStringTest, FormatCutsToSizeMinusOne) {
    struct Case {
        int size;
        const char* expected;
    };
    const Case cases[] = {
        {100, "abc-42"}, {7, "abc-42"}, {6, "abc-4"}, {2, "a"}, {1, ""}, {0, ""}, {-3, ""},
    };
    for (const Case& c : cases) {
        XString s("previous");
        s.Format(c.size, "%s-%d", "abc", 42);
        EXPECT_EQ(Text(s), c.expected) << c.size;
    }
}

TEST(XStringTest, FormatMayReadItsOwnText) {
    XString s("abc");
    // Both arguments point into the string being written, so the result has to be complete before
    // the old buffer is overwritten or released.
    s.Format(100, "%s|%s", s.CStr(), s.CStr());
    EXPECT_EQ(Text(s), "abc|abc");
}

TEST(XStringTest, AppendConcatAndSelfAppend) {
    XString s("ab");
    // Append returns the string itself, which lets calls be chained; a null or empty source adds
    // nothing.
    s.Append(nullptr).Append("").Append("cd");
    EXPECT_EQ(Text(s), "abcd");
    s.Append(s.CStr());  // the source moves with the reallocation
    EXPECT_EQ(Text(s), "abcdabcd");
    // Index 6 of the eight characters is the tail "cd", so the source again lies in the buffer
    // that has to grow.
    s.Append(s.At(6));
    EXPECT_EQ(Text(s), "abcdabcdcd");

    // Unlike Append, Concat builds a new string and leaves its left operand as it was.
    const XString left("x"), right("yz");
    EXPECT_EQ(Text(left.Concat(right)), "xyz");
    EXPECT_EQ(Text(left), "x");
}

// Positions are taken as unsigned, so -1 acts as a very large one: Left returns the whole text,
// Mid an empty one, and Insert appends at the end. The results are computed while the table is
// built; op and n serve only to label a failure.
TEST(XStringTest, LeftMidInsert) {
    const XString abc("abc");
    struct Case {
        const char* op;
        int n;
        XString result;
        const char* expected;
    };
    const Case cases[] = {
        {"Left", 5, abc.Left(5), "abc"},
        {"Left", 3, abc.Left(3), "abc"},
        {"Left", 2, abc.Left(2), "ab"},
        {"Left", 0, abc.Left(0), ""},
        {"Left", -1, abc.Left(-1), "abc"},  // unsigned: past the end
        {"Mid", 3, abc.Mid(3), ""},
        {"Mid", 1, abc.Mid(1), "bc"},
        {"Mid", 0, abc.Mid(0), "abc"},
        {"Mid", -1, abc.Mid(-1), ""},
        {"Insert", 1, XString("abc").Insert("XY", 1), "aXYbc"},
        {"Insert", 0, XString("abc").Insert("XY", 0), "XYabc"},
        {"Insert", 3, XString("abc").Insert("XY", 3), "abcXY"},
        {"Insert", 10, XString("abc").Insert("XY", 10), "abcXY"},
        {"Insert", -1, XString("abc").Insert("XY", -1), "abcXY"},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(c.result), c.expected) << c.op << "(" << c.n << ")";

    // The inserted text is the one being shifted. Splitting "ab" at 1 gives "a" + "ab" + "b";
    // reading the source after the shift would pick up moved characters.
    XString self("ab");
    self.Insert(self, 1);
    EXPECT_EQ(Text(self), "aabb");
}

// The searches report a miss differently: FindChar and Find return nullptr, while IndexOf returns
// the length, 4 here. FindChar treats the terminator as a miss, where strchr would return its
// address.
TEST(XStringTest, FindCharIndexOfFind) {
    XString s("abcb");
    EXPECT_EQ(s.FindChar('b'), s.At(1));
    EXPECT_EQ(s.FindChar('z'), nullptr);
    EXPECT_EQ(s.FindChar('\0'), nullptr);
    EXPECT_EQ(s.IndexOf('c'), 2);
    EXPECT_EQ(s.IndexOf('z'), 4);
    EXPECT_EQ(s.Find("cb"), s.At(2));
    EXPECT_EQ(s.Find("bb"), nullptr);
    EXPECT_EQ(s.Find(nullptr), nullptr);
}

// The expected values are exact differences at the first unequal character, not just signs, with
// 0xE9 as -23 and 0xC9 as -55. The Compare functions subtract the argument's character from the
// text's, so "ab" against "abc" gives 0 - 'c'. The prefix and suffix functions subtract the other
// way round: "abc" tested for the prefix "abz" gives 'z' - 'c', which is 23.
TEST(XStringTest, ComparisonsReturnSignedCharacterDifferences) {
    using Comparison = int (XString::*)(const char*) const;
    struct Case {
        const char* name;
        Comparison compare;
        const char* text;
        const char* argument;
        int expected;
    };
    // CompareUpper and CompareLower fold only the argument, so CompareUpper finds "abc" different
    // from "abc" by 'a' - 'A'. The caseless prefix and suffix functions ignore case when matching
    // but report the unfolded characters: "aZ" against "abc" gives 'Z' - 'b'. EndsWithNoCase
    // returns -1 when the argument is longer than the text.
    const Case cases[] = {
        {"Compare", &XString::Compare, "abc", "abd", -1},
        {"Compare", &XString::Compare, "abc", "abc", 0},
        {"Compare", &XString::Compare, "ab", "abc", -'c'},
        {"Compare", &XString::Compare, "abc", "ab", 'c'},
        {"Compare", &XString::Compare, "abc", nullptr, 'a'},
        // Bytes from 0x80 are negative chars: before every ASCII character.
        {"Compare", &XString::Compare, "\xE9", "e", -23 - 'e'},
        {"Compare", &XString::Compare, "e", "\xE9", 'e' + 23},
        {"CompareUpper", &XString::CompareUpper, "ABC", "abc", 0},
        {"CompareUpper", &XString::CompareUpper, "abc", "abc", 'a' - 'A'},
        {"CompareLower", &XString::CompareLower, "abc", "ABC", 0},
        {"CompareLower", &XString::CompareLower, "ABC", "ABC", 'A' - 'a'},
        {"CompareNoCase", &XString::CompareNoCase, "Hello", "hELLO", 0},
        {"CompareNoCase", &XString::CompareNoCase, "abc", "ABD", 'C' - 'D'},
        {"CompareNoCase", &XString::CompareNoCase, "\xE9", "\xC9", -23 - -55},
        {"StartsWith", &XString::StartsWith, "abc", "ab", 0},
        {"StartsWith", &XString::StartsWith, "abc", "", 0},
        {"StartsWith", &XString::StartsWith, "abc", nullptr, 0},
        {"StartsWith", &XString::StartsWith, "abc", "abz", 'z' - 'c'},
        {"StartsWith", &XString::StartsWith, "ab", "abc", 'c'},
        {"StartsWith", &XString::StartsWith, "abc", "Ab", 'A' - 'a'},
        {"StartsWithNoCase", &XString::StartsWithNoCase, "Abc", "aB", 0},
        {"StartsWithNoCase", &XString::StartsWithNoCase, "abc", "aZ", 'Z' - 'b'},
        {"StartsWithNoCase", &XString::StartsWithNoCase, "\xE9t\xE9", "\xC9", -55 - -23},
        {"EndsWithNoCase", &XString::EndsWithNoCase, "log.txt", "TXT", 0},
        {"EndsWithNoCase", &XString::EndsWithNoCase, "log.txt", "", 0},
        {"EndsWithNoCase", &XString::EndsWithNoCase, "log.txt", nullptr, 0},
        {"EndsWithNoCase", &XString::EndsWithNoCase, "txt", "a.txt", -1},
        {"EndsWithNoCase", &XString::EndsWithNoCase, "log.txt", "TXX", 'X' - 't'},
        {"EndsWithNoCase", &XString::EndsWithNoCase, "log.txt", "g.TZT", 'Z' - 'x'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ((XString(c.text).*c.compare)(c.argument), c.expected)
            << c.name << "(\"" << c.text << "\", \"" << (c.argument ? c.argument : "(null)")
            << "\")";
    }
}

// A null argument counts as the empty text, so it equals a default string and differs from "ab".
TEST(XStringTest, EqualsTakesNullAsEmpty) {
    EXPECT_TRUE(XString().Equals(nullptr));
    EXPECT_TRUE(XString("ab").Equals("ab"));
    EXPECT_FALSE(XString("ab").Equals("abc"));
    EXPECT_TRUE(XString("ab").NotEquals(nullptr));
}

TEST(XStringTest, Predicates) {
    using Predicate = bool (XString::*)() const;
    struct Case {
        const char* name;
        Predicate predicate;
        const char* text;
        bool expected;
    };
    // IsAllDigits and IsNumber hold for an empty text, so a caller that needs a value has to test
    // the length as well. IsNumber accepts no sign and no blanks. IsBoundedNumber includes its
    // limit of 100000; floats near it are 1/128 apart, so an excess of 0.5 is still noticed while
    // 0.001 is lost.
    const Case cases[] = {
        {"IsAllDigits", &XString::IsAllDigits, "0123", true},
        {"IsAllDigits", &XString::IsAllDigits, "", true},
        {"IsAllDigits", &XString::IsAllDigits, "12.5", false},
        {"IsAllDigits", &XString::IsAllDigits, "1\xB2", false},
        {"IsNumber", &XString::IsNumber, "12.5", true},
        {"IsNumber", &XString::IsNumber, "1.2.3", false},
        {"IsNumber", &XString::IsNumber, "", true},
        {"IsNumber", &XString::IsNumber, "-1", false},
        {"IsNumber", &XString::IsNumber, " 1", false},
        {"IsBoundedNumber", &XString::IsBoundedNumber, "100000", true},
        {"IsBoundedNumber", &XString::IsBoundedNumber, "100000.5", false},
        {"IsBoundedNumber", &XString::IsBoundedNumber, "99999.99", true},
        // Compared as a float, where 100000.001 rounds to 100000.
        {"IsBoundedNumber", &XString::IsBoundedNumber, "100000.001", true},
        {"IsBoundedNumber", &XString::IsBoundedNumber, "1.2.3", false},
        {"IsBoundedNumber", &XString::IsBoundedNumber,
         "100000000000000000000000000000000000000000000000000", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ((XString(c.text).*c.predicate)(), c.expected)
            << c.name << "(\"" << c.text << "\")";
    }
}

// An empty text passes because no character breaks the rule, whereas an empty set leaves nothing
// that "a" could match.
TEST(XStringTest, ConsistsOf) {
    EXPECT_TRUE(XString().ConsistsOf("ab"));
    EXPECT_TRUE(XString("abba").ConsistsOf("ab"));
    EXPECT_FALSE(XString("abc").ConsistsOf("ab"));
    EXPECT_FALSE(XString("a").ConsistsOf(""));
}

// The leading number counts and the rest is ignored; a text without one gives 0. Values out of
// range saturate, to INT_MAX for an int and to infinity for a float.
TEST(XStringTest, NumbersFromText) {
    EXPECT_EQ(XString(" -12x").ToInt(), -12);
    EXPECT_EQ(XString("99999999999").ToInt(), INT_MAX);
    EXPECT_FLOAT_EQ(XString("2.5").ToFloat(), 2.5f);
    EXPECT_FLOAT_EQ(XString("abc").ToFloat(), 0.0f);
    EXPECT_EQ(XString("1e300").ToFloat(), std::numeric_limits<float>::infinity());
}

TEST(XStringTest, Editors) {
    using Edit = void (*)(XString&, const char*);
    struct Case {
        const char* name;
        Edit edit;
        const char* text;
        const char* argument;
        const char* expected;
    };
    // The lambdas give methods with and without an argument one signature, so a single table can
    // hold them. Those without one ignore the nullptr in their rows.
    const Edit removeChars = [](XString& s, const char* a) { s.RemoveChars(a); };
    const Edit trimLeft = [](XString& s, const char* a) { s.TrimLeftChars(a); };
    const Edit trimRight = [](XString& s, const char* a) { s.TrimRightChars(a); };
    const Edit removeAll = [](XString& s, const char* a) { s.RemoveAll(a); };
    const Edit trim = [](XString& s, const char*) { s.Trim(); };
    const Edit toUpper = [](XString& s, const char*) { s.ToUpper(); };
    const Edit toLower = [](XString& s, const char*) { s.ToLower(); };
    // RemoveAll also removes occurrences that a removal has just created: "aabb" loses its inner
    // "ab", and the "ab" that closes up is removed too. The argument of RemoveChars and the
    // trimming methods is a set of characters, not a text to match.
    const Case cases[] = {
        {"RemoveChars", removeChars, "a,b;c,", ",;", "abc"},
        {"RemoveChars", removeChars, "abc", "", "abc"},
        {"RemoveChars", removeChars, ",,", ",", ""},
        {"TrimLeftChars", trimLeft, "007", "0", "7"},
        {"TrimLeftChars", trimLeft, "000", "0", ""},
        {"TrimLeftChars", trimLeft, "707", "0", "707"},
        {"TrimRightChars", trimRight, " , ,", " ,", ""},
        {"TrimRightChars", trimRight, "a, b,, ", " ,", "a, b"},
        {"RemoveAll", removeAll, "aabb", "ab", ""},
        {"RemoveAll", removeAll, "xabyab", "ab", "xy"},
        {"RemoveAll", removeAll, "aaa", "aa", "a"},
        {"RemoveAll", removeAll, "xaabbx", "ab", "xx"},
        {"RemoveAll", removeAll, "abc", "", "abc"},
        {"RemoveAll", removeAll, "abc", "abcd", "abc"},
        {"Trim", trim, "  a b \r\n", nullptr, "a b"},
        {"Trim", trim, "   ", nullptr, ""},
        {"Trim", trim, "\t\v\fx", nullptr, "x"},
        {"Trim", trim, "\xA0x\xA0", nullptr, "\xA0x\xA0"},  // no-break space is not white space
        {"ToUpper", toUpper, "aZ1\xE9", nullptr, "AZ1\xE9"},
        {"ToLower", toLower, "Az1\xC9", nullptr, "az1\xC9"},
    };
    for (const Case& c : cases) {
        XString s(c.text);
        c.edit(s, c.argument);
        EXPECT_EQ(Text(s), c.expected) << c.name << "(\"" << c.text << "\")";
        // An editor that shortens the text must move the terminator too; Text() goes by the length
        // and would not reveal one left behind.
        EXPECT_EQ(s.CStr()[s.Length()], '\0');
    }
}

TEST(XStringTest, AllocateResizeTruncate) {
    XString s("abcdef");
    s.Truncate(10);
    EXPECT_EQ(Text(s), "abcdef");
    s.Truncate(-1);  // unsigned: not below the length
    EXPECT_EQ(Text(s), "abcdef");
    s.Truncate(3);
    EXPECT_EQ(Text(s), "abc");

    // Growing keeps the old characters and puts a terminator at the new length. The contents of
    // the two added bytes are not checked, so callers should fill them before reading.
    char* buffer = s.Resize(5);
    EXPECT_EQ(buffer, s.CStr());
    EXPECT_EQ(s.Length(), 5);
    EXPECT_EQ(std::string(s.CStr(), 3), "abc");
    EXPECT_EQ(s.CStr()[5], '\0');
    s.Resize(1);
    EXPECT_EQ(Text(s), "a");

    // Allocate sets the length itself: memcpy writes just the three characters, yet Text() reads
    // back "xyz".
    std::memcpy(s.Allocate(3), "xyz", 3);
    EXPECT_EQ(Text(s), "xyz");
}

TEST(XStringTest, FailedAllocationsKeepTheText) {
    XString s("keep");
    // A size of -1 cannot be met, which makes the failure repeatable. The old buffer may be given
    // up only once the new one exists, or "keep" would be lost.
    XException e = ThrownBy([&] { s.Allocate(-1); });
    EXPECT_STREQ(e.what(), "Failed to allocate memory.");
    EXPECT_EQ(e.OsError(), 0);
    EXPECT_EQ(Text(s), "keep");

    e = ThrownBy([&] { s.Resize(-1); });
    EXPECT_STREQ(e.what(), "Failed to reallocate memory.");
    EXPECT_EQ(Text(s), "keep");
}

// Name formats, text case, the anonymising helpers and the tokenizer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/xdate.h"
#include "core/xnameformat.h"
#include "core/xtextcase.h"
#include "core/xtextscramble.h"
#include "core/xtokenizer.h"
#include "platform/ascii.h"
#include "tests/core/test_helpers.h"

namespace {

// ---- patterns ----

struct PatternCase {
    const char* pattern;
    // What SetPattern returns: true once the pattern has at least one part letter. ", " has only
    // literal text and gives false.
    bool result;
    // True in the rows whose parts follow each other without literal text, such as "l20f15". "L5,
    // F" has a length but also a literal, so it isn't fixed.
    bool fixed;
    bool freeForm;
    int kinds[4];
    // 0 where the pattern gives no length, and for unused parts.
    int lengths[4];
    // Literal i stands before part i and the last one follows the fourth part, hence five for four
    // parts. "(S) F M L." gives "(", ") ", " ", " " and ".".
    const char* literals[5];
};

TEST(XNameFormatTest, PatternsDefineParts) {
    constexpr int L = kXNamePartLast, F = kXNamePartFirst, M = kXNamePartMiddle,
                  S = kXNamePartSuffix, N = kXNamePartNone;
    // Part letters count in either case, as "l20f15" shows. In "LFMSF9xyz" the second F would be a
    // fifth part, so it and "9xyz" are dropped and don't even become the last literal.
    const PatternCase cases[] = {
        {"", false, false, true, {N, N, N, N}, {0, 0, 0, 0}, {"", "", "", "", ""}},
        {nullptr, false, false, true, {N, N, N, N}, {0, 0, 0, 0}, {"", "", "", "", ""}},
        {", ", false, false, true, {N, N, N, N}, {0, 0, 0, 0}, {", ", "", "", "", ""}},
        {"L, F M", true, false, false, {L, F, M, N}, {0, 0, 0, 0}, {"", ", ", " ", "", ""}},
        {"l20f15", true, true, false, {L, F, N, N}, {20, 15, 0, 0}, {"", "", "", "", ""}},
        {"L5, F", true, false, false, {L, F, N, N}, {5, 0, 0, 0}, {"", ", ", "", "", ""}},
        {"(S) F M L.", true, false, false, {S, F, M, L}, {0, 0, 0, 0}, {"(", ") ", " ", " ", "."}},
        // A fifth part letter ends the reading.
        {"LFMSF9xyz", true, true, false, {L, F, M, S}, {0, 0, 0, 0}, {"", "", "", "", ""}},
        // Lengths are cut, never overflowing.
        {"L99999999999999999999F3",
         true,
         true,
         false,
         {L, F, N, N},
         {kXNameMaxPartLength, 3, 0, 0},
         {"", "", "", "", ""}},
    };
    for (const PatternCase& c : cases) {
        const std::string name = c.pattern != nullptr ? c.pattern : "(null)";
        // Starts with a valid pattern, so that a part left over from it would show in the rows
        // where SetPattern gives false.
        XNameFormat format("L");
        EXPECT_EQ(format.SetPattern(c.pattern), c.result) << name;
        EXPECT_EQ(format.IsFixed(), c.fixed) << name;
        EXPECT_EQ(format.IsFreeForm(), c.freeForm) << name;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(format.PartKind(i), c.kinds[i]) << name << " part " << i;
            EXPECT_EQ(format.PartLength(i), c.lengths[i]) << name << " part " << i;
        }
        for (int i = 0; i < 5; ++i) EXPECT_EQ(Text(format.Literal(i)), c.literals[i]) << name;
    }
}

TEST(XNameFormatTest, GetPartSelectsTheOutputOfTheKind) {
    XNameFormat format("S2M3");
    XString last, first, middle, suffix;
    int length = -1;
    // The result is the address of the caller's own string for that kind. Part 0 of "S2M3" is the
    // suffix, so &suffix comes back with length 2.
    EXPECT_EQ(format.GetPart(0, last, first, middle, suffix, length), &suffix);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(format.GetPart(1, last, first, middle, suffix, length), &middle);
    EXPECT_EQ(length, 3);
    // Index 2 is a part the pattern doesn't use, while 4 and -1 lie outside the four parts. The
    // answer is null for each.
    EXPECT_EQ(format.GetPart(2, last, first, middle, suffix, length), nullptr);
    EXPECT_EQ(format.GetPart(4, last, first, middle, suffix, length), nullptr);
    EXPECT_EQ(format.GetPart(-1, last, first, middle, suffix, length), nullptr);
}

// ---- splitting ----

struct SplitCase {
    const char* pattern;
    const char* source;
    const char* last;
    const char* first;
    const char* middle;
    const char* fourth;  // suffix, or the title in free form
};

TEST(XNameFormatTest, SplitsByPattern) {
    // With "L5, F", "Johnson" is cut to "Johns" and the rest is skipped up to ", ", so the first
    // name is "Al". With "L20F15" the last name takes 20 columns and the first name the next 15,
    // both without their padding, and the Q in column 36 is left out.
    const SplitCase cases[] = {
        {"L, F M", "Smith, John Q", "Smith", "John", "Q", ""},
        {"L5, F", "Johnson, Al", "Johns", "Al", "", ""},
        {"L, F M", "Smith,,   John", "Smith", "John", "", ""},  // repeated literals skipped
        {"L, F", "Smith", "Smith", "", "", ""},
        {"F M L S", "John Q Public Jr", "Public", "John", "Q", "Jr"},
        {"L20F15", "Smith               John           Q", "Smith", "John", "", ""},
        {"L6F4S2", "Smith John", "Smith", "John", "", ""},  // the source ends early
        {"L4", "", "", "", "", ""},
        {"L3F32767", "Li", "Li", "", "", ""},
        {"", "Smith, John", "Smith", "John", "", ""},  // free form
    };
    for (const SplitCase& c : cases) {
        XNameFormat format(c.pattern);
        // Filled beforehand, so that a part the source doesn't supply must be cleared and can't
        // keep an old value.
        XString last("x"), first("x"), middle("x"), fourth("x");
        format.Split(last, first, middle, fourth, c.source);
        const std::string name = std::string(c.pattern) + " / " + c.source;
        EXPECT_EQ(Text(last), c.last) << name;
        EXPECT_EQ(Text(first), c.first) << name;
        EXPECT_EQ(Text(middle), c.middle) << name;
        EXPECT_EQ(Text(fourth), c.fourth) << name;
    }
}

TEST(XNameFormatTest, SplitsFreeForm) {
    // Before a comma stands the last name; after it come an optional title, the first name, and
    // the rest as middle name. Without a comma, one word is a last name, two are first and last,
    // and from three on the second is the middle name and the rest the last name: "Mary Ann Van
    // Dyke" gives "Van Dyke". A leading title is taken off first.
    const SplitCase cases[] = {
        {"", "Smith, Mr. John Paul", "Smith", "John", "Paul", "Mr."},
        {"", "Smith, John Paul Jones", "Smith", "John", "Paul Jones", ""},
        {"", "Smith, Mrs Ann", "Smith", "Ann", "", "Mrs"},
        {"", "Smith,  John ", "Smith", "John", "", ""},
        {"", "John Paul Smith", "Smith", "John", "Paul", ""},
        {"", "John Smith", "Smith", "John", "", ""},
        {"", "Mary Ann Van Dyke", "Van Dyke", "Mary", "Ann", ""},
        {"", "Dr Smith", "Smith", "", "", "Dr"},
        {"", "Mr. John Paul Smith", "Smith", "John", "Paul", "Mr."},
        {"", "Cher", "Cher", "", "", ""},
        {"", "", "", "", "", ""},
        // A first name that reads as a salutation becomes the title.
        {"", "Smith, mrs", "Smith", "", "", "mrs"},
        {"", "Smith, MISS", "Smith", "", "", "MISS"},
        {"", "Smith, dr.", "Smith", "", "", "dr."},
        {"", "Smith, Drew", "Smith", "Drew", "", ""},
    };
    for (const SplitCase& c : cases) {
        XString last("x"), first("x"), middle("x"), title("x");
        XNameSplitFreeForm(last, first, middle, title, c.source);
        EXPECT_EQ(Text(last), c.last) << c.source;
        EXPECT_EQ(Text(first), c.first) << c.source;
        EXPECT_EQ(Text(middle), c.middle) << c.source;
        EXPECT_EQ(Text(title), c.fourth) << c.source;
    }
}

TEST(XNameFormatTest, IsTitle) {
    // Only the start of the text is compared, and by exact case: "Drake" passes because of "Dr",
    // while "mr" and " Mr" fail. The free-form split above differs on both points: it takes "mrs"
    // as a title and leaves "Drew" a first name.
    const struct {
        const char* text;
        bool title;
    } cases[] = {
        {"Mrs Jones", true}, {"Drake", true}, {"Miss", true}, {"Ms.", true},  {"Mr", true},
        {"mr", false},       {"Mx", false},   {"", false},    {" Mr", false},
    };
    for (const auto& c : cases) EXPECT_EQ(XStringIsTitle(XString(c.text)), c.title) << c.text;
}

// ---- text case ----

TEST(XTextCaseTest, Classes) {
    // Empty text is alphanumeric and Roman because no character speaks against it, but mixed case
    // needs a letter of both cases. Roman ignores case, and alphanumeric accepts ASCII only.
    // "STRA\xDF" and "E" are separate literals because a hex escape takes every hex digit that
    // follows, and E is one.
    const struct {
        const char* text;
        bool mixed;
        bool alnum;
        bool roman;
    } cases[] = {
        {"", false, true, true},
        {"McDonald", true, true, false},
        {"SMITH", false, true, false},
        {"viii", false, true, true},
        {"XiV", true, true, true},
        {"A1", false, true, false},
        {"Ab-1", true, false, false},
        // The letters of Windows-1252 have their cases too; others are no letters of either.
        {"\xC9mile", true, false, false},
        {"M\xDCLLER", false, false, false},
        {"\x8A\x9A", true, false, false},
        {"STRA\xDF"
         "E",
         false, false, false},
        {"\xAA\xBA\xB5", false, false, false},
    };
    for (const auto& c : cases) {
        const XString text(c.text);
        EXPECT_EQ(XTextIsMixedCase(text), c.mixed) << c.text;
        EXPECT_EQ(XTextIsAlnum(text), c.alnum) << c.text;
        EXPECT_EQ(XTextIsRoman(text), c.roman) << c.text;
    }
}

TEST(XTextCaseTest, Recasing) {
    const struct {
        const char* text;
        // A letter is raised at the start and after a space, hyphen, slash, apostrophe or
        // backquote; other letters are lowered. A dot starts no new word, so "iv..x" becomes
        // "Iv..x". The sign \xD7 takes the first place of its word, so the X after it is lowered.
        const char* capitalized;
        // Only words made up wholly of Roman numeral letters change, and they become upper case.
        // Here a dot does separate words: "iv..x" becomes "IV..X". "mix" consists of such letters
        // too and becomes "MIX".
        const char* properName;
    } cases[] = {
        {"mary-ann VAN/DYKE", "Mary-Ann Van/Dyke", "mary-ann VAN/DYKE"},
        {"Henry viii.", "Henry Viii.", "Henry VIII."},
        {"mix", "Mix", "MIX"},
        {"o'neil`s jr", "O'Neil`S Jr", "o'neil`s jr"},
        {"john  iv..x", "John  Iv..x", "john  IV..X"},
        {"", "", ""},
        {"\xE9mile", "\xC9mile", "\xE9mile"},
        {"M\xDCLLER JOS\xC9", "M\xFCller Jos\xE9", "M\xDCLLER JOS\xC9"},
        {"PE\xD1"
         "A \xC9LODIE",
         "Pe\xF1"
         "a \xC9lodie",
         "PE\xD1"
         "A \xC9LODIE"},
        {"\x8A\x8C\x8E\x9F-\xFF\x9A", "\x8A\x9C\x9E\xFF-\x9F\x9A", "\x8A\x8C\x8E\x9F-\xFF\x9A"},
        {"STRA\xDF"
         "E \xD7X",
         "Stra\xDF"
         "e \xD7x",
         "STRA\xDF"
         "E \xD7X"},
    };
    for (const auto& c : cases) {
        XString capitalized(c.text);
        XTextCapitalize(capitalized);
        EXPECT_EQ(Text(capitalized), c.capitalized) << c.text;
        XString proper(c.text);
        XTextProperName(proper);
        EXPECT_EQ(Text(proper), c.properName) << c.text;
    }
}

// ---- anonymising helpers ----

// What a scrambled character must still be. Accented Windows-1252 letters count as letters of
// their case, so they never survive into an anonymised copy.
int ClassOf(char c) {
    // Plain char may be signed, and bytes from 0x80 up would then be negative and miss the ranges
    // below.
    const unsigned char u = static_cast<unsigned char>(c);
    // \xD7 and \xF7 are the multiplication and division signs, which lie among the accented
    // letters. They count as class 0 and must come through unchanged.
    if (platform::AsciiIsUpper(u) || (u >= 0xC0 && u <= 0xDE && u != 0xD7)) return 1;
    if (platform::AsciiIsLower(u) || (u >= 0xDF && u != 0xF7)) return 2;
    if (platform::AsciiIsDigit(u)) return 3;
    return 0;
}

TEST(XTextScrambleTest, KeepsClassesLengthAndPunctuation) {
    const char* const texts[] = {"Ab-12",
                                 "Smith, John Q.",
                                 "555-0199 ext. 7",
                                 "\xC9lise #4",
                                 "N\xFA\xF1"
                                 "ez \xD7 2",
                                 ""};
    // The output is random, so several seeds are tried. Seeding at the start of each round makes a
    // failure repeatable.
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        XTextScrambleSeedForTesting(seed);
        for (const char* source : texts) {
            const std::string original = source;
            XString all(source);
            XTextScramble(all);
            for (char c : Text(all)) {
                // Letters come out as ASCII letters; only other characters keep high bytes.
                if (ClassOf(c) != 0) {
                    EXPECT_LT(static_cast<unsigned char>(c), 0x80) << source;
                }
            }
            // A second copy for the variant that may touch digits only. "Ab-12" could become
            // "Qk-70" above, but only something like "Ab-70" here.
            XString digits(source);
            XTextScrambleDigits(digits);
            // These must stop the test on failure, because the loop below indexes the results by
            // the original's length.
            ASSERT_EQ(Text(all).size(), original.size());
            ASSERT_EQ(Text(digits).size(), original.size());
            for (std::size_t i = 0; i < original.size(); ++i) {
                const char was = original[i];
                EXPECT_EQ(ClassOf(Text(all)[i]), ClassOf(was)) << source;
                if (ClassOf(was) == 0) {
                    EXPECT_EQ(Text(all)[i], was) << source;
                }
                EXPECT_EQ(ClassOf(Text(digits)[i]), ClassOf(was)) << source;
                if (ClassOf(was) != 3) {
                    EXPECT_EQ(Text(digits)[i], was) << source;
                }
            }
        }
    }
}

TEST(XTextScrambleTest, TheSeedHookReplaysTheDraws) {
    std::string runs[2];
    for (std::string& run : runs) {
        // Seeded again before each run, as the first run has already used up draws.
        XTextScrambleSeedForTesting(42);
        XString text("Jonathan Livingston 1970-1972");
        XTextScramble(text);
        run = Text(text);
    }
    EXPECT_EQ(runs[0], runs[1]);
    // Without this, a scramble that changes nothing would pass the comparison above.
    EXPECT_NE(runs[0], "Jonathan Livingston 1970-1972");
}

TEST(XTextScrambleTest, DatesMoveBackAtMostTenMonthsAndNineDays) {
    XDate start;
    start.SetYMD(2015, 6, 15);
    XDate earliest = start;
    // Ten months before 15 June 2015 is 15 August 2014, and nine days earlier is 6 August 2014.
    earliest.Subtract(0, 10, 9);
    bool moved = false;
    for (std::uint32_t seed = 1; seed <= 50; ++seed) {
        XTextScrambleSeedForTesting(seed);
        XDate date = start;
        XString out("x");
        // Moves the date in place and writes the moved date to out, which is why both are compared
        // below.
        XTextScrambleDate(out, date, "YYYY/MM/DD");
        EXPECT_LE(date, start);
        EXPECT_GE(date, earliest);
        EXPECT_EQ(Text(out), Text(date.Format("YYYY/MM/DD")));
        // A draw may leave the date where it was, so it is enough that one of the fifty seeds
        // moves it.
        moved = moved || date != start;
    }
    EXPECT_TRUE(moved);

    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        XTextScrambleSeedForTesting(seed);
        // A default XDate is no date. It must stay so, whatever is drawn, and the old "x" in out
        // must give way to empty text.
        XDate none;
        XString out("x");
        XTextScrambleDate(out, none, "YYYY/MM/DD");
        EXPECT_TRUE(none.IsNone());
        EXPECT_EQ(Text(out), "");
    }
}

// ---- tokenizer ----

std::vector<std::string> Tokens(XTokenizer& tokenizer, const char* set) {
    std::vector<std::string> tokens;
    while (char* token = tokenizer.Next(set)) tokens.push_back(token);
    return tokens;
}

TEST(XTokenizerTest, CutsAtOneCharacter) {
    // Each separator ends one token and the text's end closes another, so "a,,b" gives three and
    // "," two empty ones. Empty text still gives one empty token, null text none.
    const struct {
        const char* text;
        std::vector<std::string> tokens;
    } cases[] = {
        {"a,,b", {"a", "", "b"}}, {"a,", {"a", ""}}, {",", {"", ""}}, {"", {""}},
        {"abc", {"abc"}},         {nullptr, {}},
    };
    for (const auto& c : cases) {
        XTokenizer tokenizer(c.text, ',');
        EXPECT_EQ(Tokens(tokenizer, nullptr), c.tokens) << (c.text ? c.text : "(null)");
        // Asking again after the end must give null again.
        EXPECT_EQ(tokenizer.Next(), nullptr);
    }
}

TEST(XTokenizerTest, CutsAtAnyCharacterOfASet) {
    // Built without text, so the tokens below come from SetText alone.
    XTokenizer tokenizer(nullptr, ',');
    tokenizer.SetText("Henry viii. x");
    std::string ends;
    std::vector<std::string> tokens;
    // The dot ends "viii" and the space right after it ends an empty token. LastEnd gives the
    // character that ended the token, or '\0' at the end of the text, recorded here as '$'.
    while (char* token = tokenizer.Next(" .")) {
        tokens.push_back(token);
        ends.push_back(tokenizer.LastEnd() != '\0' ? tokenizer.LastEnd() : '$');
    }
    EXPECT_EQ(tokens, (std::vector<std::string>{"Henry", "viii", "", "x"}));
    EXPECT_EQ(ends, " . $");
}

TEST(XTokenizerTest, AStoredSetStaysInUse) {
    XTokenizer tokenizer("a;b,c;d", ',');
    // The comma of the constructor applies, so the semicolon stays in the token. The next call
    // passes its own set in mid-text and cuts "c" from the remaining "c;d".
    EXPECT_STREQ(tokenizer.Next(), "a;b");
    EXPECT_STREQ(tokenizer.Next(";"), "c");
    EXPECT_STREQ(tokenizer.Next(), "d");
    EXPECT_EQ(tokenizer.Next(), nullptr);
}

}  // namespace

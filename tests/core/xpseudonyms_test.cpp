// Pseudonyms of a support run and the scrambler's classes of characters.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/xpseudonyms.h"
#include "core/xtextscramble.h"

namespace {

struct ScrambleCase {
    const char* text;
};

// Letters of Windows-1252 beyond the accented ones, and UTF-8 letters of a file without a
// byte-order mark: none may be left standing, none of their bytes either.
const ScrambleCase kLetterCases[] = {
    {"\x8A\x8C\x9F\x9C\x9A\x9E"},
    {"\x83\xAA\xB5\xBA\x8E"},
    {"J\xC3\xB6rg \xC5\xA0\xC5\x93"},
    {"\xE2\x82\xAC\xE5\xB1\xB1"},
};

class ScrambleLetters : public ::testing::TestWithParam<ScrambleCase> {};

TEST_P(ScrambleLetters, ReplacesEveryByteOfEveryLetter) {
    const XString original(GetParam().text);
    for (int round = 0; round < 4; ++round) {
        XString text(original);
        XTextScramble(text);
        ASSERT_EQ(text.Length(), original.Length());
        for (int i = 0; i < text.Length(); ++i) {
            const unsigned char c = static_cast<unsigned char>(*text.At(i));
            if (*original.At(i) == ' ') {
                EXPECT_EQ(c, ' ');
                continue;
            }
            EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
                << "byte " << i << " of " << GetParam().text;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cp1252AndUtf8, ScrambleLetters, ::testing::ValuesIn(kLetterCases));

TEST(XPseudonymsTest, KeepsTheShapeAndTheImportsIdentityOfKeys) {
    XPseudonyms run;
    run.BeginForTesting("fixed secret");
    const XString digits = run.Key(XString("004711"));
    EXPECT_EQ(digits.Length(), 6);
    EXPECT_TRUE(digits.ConsistsOf("0123456789"));
    EXPECT_STRNE(digits.CStr(), "004711");
    // As the import compares keys: blanks around ignored, letter case ignored.
    const XString upper = run.Key(XString("SMITHJOHN"));
    const XString lower = run.Key(XString("smithjohn"));
    const XString padded = run.Key(XString("  SMITHJOHN "));
    EXPECT_EQ(upper.Length(), 9);
    EXPECT_EQ(upper.CompareNoCase(lower.CStr()), 0);
    EXPECT_EQ(std::string(padded.CStr()), "  " + std::string(upper.CStr()) + " ");
    EXPECT_STRNE(upper.CStr(), "SMITHJOHN");
    for (int i = 0; i < lower.Length(); ++i)
        EXPECT_TRUE(*lower.At(i) >= 'a' && *lower.At(i) <= 'z');
    // Punctuation and blanks inside stay where they were.
    const XString mixed = run.Key(XString("S-1 a"));
    EXPECT_EQ(*mixed.At(1), '-');
    EXPECT_EQ(*mixed.At(3), ' ');
    XString known;
    ASSERT_TRUE(run.KnownKey(XString("smithJOHN"), &known));
    EXPECT_EQ(known.CompareNoCase(upper.CStr()), 0);
    // A name is pseudonymised alike but is no key of the list.
    run.Name(XString("Roe"));
    EXPECT_FALSE(run.KnownKey(XString("Roe"), nullptr));
    const std::string list = run.ListText();
    EXPECT_NE(list.find(std::string("004711\t") + digits.CStr() + "\r\n"), std::string::npos);
    EXPECT_EQ(list.find("Roe"), std::string::npos);
    // Another run, another secret: other pseudonyms.
    XPseudonyms other;
    other.BeginForTesting("another secret");
    EXPECT_STRNE(other.Key(XString("SMITHJOHN")).CStr(), upper.CStr());
}

TEST(XPseudonymsTest, NeverGivesTwoKeysOnePseudonym) {
    XPseudonyms run;
    run.BeginForTesting("fixed secret");
    std::set<std::string> seen;
    for (int i = 0; i < 10; ++i) {
        const XString pseudonym = run.Key(XString(std::to_string(i).c_str()));
        EXPECT_TRUE(seen.insert(pseudonym.CStr()).second) << i;
    }
}

}  // namespace

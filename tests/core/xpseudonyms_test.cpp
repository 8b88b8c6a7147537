// Pseudonyms of a support run and the scrambler's classes of characters.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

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

// The way back reads back: every line after the title is one key and its pseudonym, whatever
// the key holds.
TEST(XPseudonymsTest, TheListReadsBackWhateverTheKeysHold) {
    const char* const keys[] = {"a\tb", "line\r\nbreak", "back\\slash", "lone\rcr", "\\t"};
    XPseudonyms run;
    run.BeginForTesting("list");
    std::map<std::string, std::string> given;
    for (const char* key : keys) given[key] = run.Key(XString(key)).CStr();
    const std::string text = run.ListText();
    ASSERT_EQ(text.rfind(XPseudonyms::kListTitle, 0), 0u);
    const auto unescaped = [](const std::string& field) {
        std::string out;
        for (std::size_t i = 0; i < field.size(); ++i) {
            if (field[i] != '\\' || i + 1 == field.size()) {
                out += field[i];
                continue;
            }
            const char c = field[++i];
            out += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
        }
        return out;
    };
    std::map<std::string, std::string> read;
    std::size_t at = std::strlen(XPseudonyms::kListTitle);
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(at, end - at);
        const std::size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        EXPECT_EQ(line.find('\t', tab + 1), std::string::npos) << line;
        read[unescaped(line.substr(0, tab))] = unescaped(line.substr(tab + 1));
        at = end + 2;
    }
    EXPECT_EQ(read, given);
}

// Every value of a shape, and one more than its space holds: a letter or a digit of Windows-1252
// beyond ASCII, or a UTF-8 letter standing for one or two of its characters. Every value still
// gets a pseudonym of its own, as the import compares them (ASCII letter case ignored); a run
// whose shape is used up must end (the test's own timeout catches one that does not).
struct ShapeCase {
    const char* shape;  // L a letter, D a digit, at each position
    bool utf8;
};

std::vector<std::string> EveryValueOf(const std::string& shape) {
    std::vector<std::string> values{""};
    for (const char kind : shape) {
        std::vector<std::string> longer;
        const std::string alphabet = kind == 'L' ? "ABCDEFGHIJKLMNOPQRSTUVWXYZ" : "0123456789";
        for (const std::string& value : values)
            for (const char c : alphabet) longer.push_back(value + c);
        values.swap(longer);
    }
    return values;
}

std::string Folded(const XString& value) {
    std::string folded(value.CStr());
    for (char& c : folded)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return folded;
}

class PseudonymsOfAFullShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(PseudonymsOfAFullShape, GiveEveryValueItsOwnPseudonym) {
    const std::string shape = GetParam().shape;
    std::vector<std::string> values = EveryValueOf(shape);
    const std::string rest = values.front().substr(1);
    if (GetParam().utf8) {
        // E acute and superscript two as UTF-8 in place of the first character, and in place of
        // the first two where there are two.
        values.push_back("\xC3\x89" + rest);
        values.push_back("\xC2\xB2" + rest);
        if (shape.size() >= 2) values.push_back("\xC3\x89" + rest.substr(1));
    } else {
        values.push_back((shape[0] == 'L' ? "\xC9" : "\xB2") + rest);
        values.push_back((shape[0] == 'L' ? "\xE9" : "\xB9") + rest);
    }
    for (const bool asKeys : {true, false}) {
        XPseudonyms run;
        run.BeginForTesting("full shape");
        std::set<std::string> seen;
        for (const std::string& value : values) {
            const XString pseudonym =
                asKeys ? run.Key(XString(value.c_str())) : run.Name(XString(value.c_str()));
            ASSERT_TRUE(seen.insert(Folded(pseudonym)).second)
                << "two values share " << pseudonym.CStr() << ", the second " << value;
            // A value met again keeps its pseudonym.
            EXPECT_EQ(Folded(run.Name(XString(value.c_str()))), Folded(pseudonym)) << value;
        }
        EXPECT_EQ(seen.size(), values.size());
    }
}

// clang-format off
const ShapeCase kShapes[] = {
    {"L", false}, {"LL", false}, {"LLL", false}, {"D", false}, {"DD", false}, {"DDD", false},
    {"LD", false}, {"DL", false}, {"LDL", false}, {"DDL", false},
    {"L", true}, {"LL", true}, {"LLL", true}, {"D", true}, {"DD", true}, {"DDD", true},
    {"LD", true}, {"DL", true}, {"LDL", true}, {"DDL", true},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(LettersDigitsMixed, PseudonymsOfAFullShape, ::testing::ValuesIn(kShapes));

}  // namespace

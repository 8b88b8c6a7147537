#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/xtextfile.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "tests/core/test_helpers.h"

namespace {

class XTextFileTest : public TempFolderTest {
protected:
    // Writes the bytes to a fresh file and names it.
    XFileSpec Put(const std::string& bytes, const std::string& name = "t.txt") {
        TempFolderTest::Put(name, bytes);
        return At(name);
    }
};

// ---- ReadField ----

// One ReadField call and what it must give. A text of "<old>" and an end of '?' mean "left as
// they were" (each call starts from those values).
struct Step {
    bool result;
    const char* text;
    char end;
};

struct FieldCase {
    const char* name;
    std::string bytes;
    const char* separators;
    const char* open;
    const char* close;
    const char* startOnly;
    int flags;
    std::vector<Step> steps;
};

class ReadFieldTest : public XTextFileTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(ReadFieldTest, GivesTheFieldsInOrder) {
    const FieldCase& c = GetParam();
    XTextFile file(0, c.open, c.close, c.startOnly, kXLineEndCrLf);
    file.Open(Put(c.bytes));
    int n = 0;
    for (const Step& step : c.steps) {
        XString text("<old>");
        char end = '?';
        EXPECT_EQ(file.ReadField(c.separators, text, end, c.flags), step.result) << "step " << n;
        EXPECT_EQ(Text(text), step.text) << "step " << n;
        EXPECT_EQ(end, step.end) << "step " << n;
        ++n;
    }
}

// clang-format off
const FieldCase kFieldCases[] = {
    {"EmptyFieldBetweenSeparators", "a,,b\r\n", ",", "", "", "", 0,
     {{true, "a", ','}, {true, "", ','}, {true, "b", '\r'}, {false, "", '\r'}, {false, "", '\r'}}},
    {"QuotedSeparator", "\"x,y\",z\r\n", ",", "\"", "\"", "", 0,
     {{true, "x,y", ','}, {true, "z", '\r'}}},
    {"QuotedKeepingQuotes", "\"x,y\",z\r\n", ",", "\"", "\"", "", kXFieldKeepQuotes,
     {{true, "\"x,y\"", ','}, {true, "z", '\r'}}},
    {"DoubledQuoteStandsForOne", "\"a\"\"b\",c", ",", "\"", "\"", "", kXFieldDoubledQuote,
     {{true, "a\"b", ','}, {true, "c", 'c'}}},
    {"WithoutDoubledQuoteFlagTwoRuns", "\"a\"\"b\",c", ",", "\"", "\"", "", 0,
     {{true, "ab", ','}, {true, "c", 'c'}}},
    {"OpenAndCloseDiffer", "(a,b),c", ",", "(", ")", "", 0, {{true, "a,b", ','}, {true, "c", 'c'}}},
    {"StartOnlyQuoteInsideAWord", "it's,'x,y'", ",", "'", "'", "'", 0,
     {{true, "it's", ','}, {true, "x,y", '\''}}},
    // A quote that does not close on its line opens no quoted value: it is a character of
    // the field, which ends at the next separator as any other does.
    {"QuoteUnclosedOnItsLineIsACharacter", "\"ab\r\ncd", ",", "\"", "\"", "", 0,
     {{true, "\"ab", '\r'}, {false, "", '\r'}}},
    {"UnclosedStartOnlyQuoteKeepsTheFieldsApart", "'T HOOFT, GERARD\t04\t20150101\r\n", "\t",
     "'", "'", "'", 0,
     {{true, "'T HOOFT, GERARD", '\t'}, {true, "04", '\t'}, {true, "20150101", '\r'}}},
    {"UnclosedQuoteBeforeOneThatCloses", "'a [b,c] d,e\r\n", ",", "'[", "']", "'", 0,
     {{true, "'a b,c d", ','}, {true, "e", '\r'}}},
    {"UnclosedQuoteKeptWithItsKind", "x,\"y,z\r\n", ",", "\"", "\"", "", kXFieldKeepQuotes,
     {{true, "x", ','}, {true, "\"y", ','}, {true, "z", '\r'}}},
    // A later quote of a kind that already failed on the line cannot close either.
    {"LaterQuoteOfAFailedKind", "[a,b,[c\r\n", ",", "[", "]", "", 0,
     {{true, "[a", ','}, {true, "b", ','}, {true, "[c", '\r'}}},
    // In a value a quote opens a quoted run only as its first character and closes it only where
    // a separator or the line's end follows (blanks between stay with the field, for the trim);
    // anywhere else it is a character of the value.
    {"ValueApostrophesLaterOnTheLineCloseNothing",
     "'t Hooft, Gerard\t05\tMr O'Brien's Room\r\n", "\t", "'", "'", "'", kXFieldValueQuotes,
     {{true, "'t Hooft, Gerard", '\t'}, {true, "05", '\t'}, {true, "Mr O'Brien's Room", '\r'}}},
    {"ValuesThatBothBeginWithAnApostrophe",
     "'s-Gravendijkwal 12\t's-Hertogenbosch\t54001\r\n", "\t", "'", "'", "'",
     kXFieldValueQuotes,
     {{true, "'s-Gravendijkwal 12", '\t'}, {true, "'s-Hertogenbosch", '\t'},
      {true, "54001", '\r'}}},
    {"ValueAngleInALaterFieldClosesNothing", "<5 min late allowed\tPeanuts > 2g\r\n", "\t", "<",
     ">", "", kXFieldValueQuotes,
     {{true, "<5 min late allowed", '\t'}, {true, "Peanuts > 2g", '\r'}}},
    {"ValueBracketInsideClosesNothing", "[Draft] note\tx\r\n", "\t", "[", "]", "",
     kXFieldValueQuotes, {{true, "[Draft] note", '\t'}, {true, "x", '\r'}}},
    {"ValueQuoteInsideOpensNothing", "a\"b,c\"d\r\n", ",", "\"", "\"", "", kXFieldValueQuotes,
     {{true, "a\"b", ','}, {true, "c\"d", '\r'}}},
    // Inside a quoted value a doubled quote is one, as spreadsheets save it; a closing quote that
    // neither closes the value nor is doubled means the value was not quoted: it reads as written.
    {"ValueDoubledQuoteInsideIsOne", "\"a\"\"b\",c", ",", "\"", "\"", "", kXFieldValueQuotes,
     {{true, "a\"b", ','}, {true, "c", 'c'}}},
    {"ValueDoubledQuotesAtBothEnds", "\"\"\"so\"\" Mbeki, Nala \"\"too\"\"\",x\r\n", ",", "\"", "\"",
     "", kXFieldValueQuotes, {{true, "\"so\" Mbeki, Nala \"too\"", ','}, {true, "x", '\r'}}},
    {"ValueEmptyQuotedThenAnother", "\"\",\"\"\"\"\r\n", ",", "\"", "\"", "", kXFieldValueQuotes,
     {{true, "", ','}, {true, "\"", '\r'}}},
    {"ValueQuoteClosingBeforeTextWasNoQuote",
     "\"Buddy\" program\tParent said \"thanks\"\r\n", "\t", "\"", "\"", "", kXFieldValueQuotes,
     {{true, "\"Buddy\" program", '\t'}, {true, "Parent said \"thanks\"", '\r'}}},
    {"ValueBracketClosingBeforeTextWasNoQuote",
     "[Draft] Pick-up\tCourt order kept in room [B]\r\n", "\t", "[", "]", "", kXFieldValueQuotes,
     {{true, "[Draft] Pick-up", '\t'}, {true, "Court order kept in room [B]", '\r'}}},
    // One that learned so past a separator opens no later value of its kind on the line, so
    // that the line is not read again for each of its fields.
    {"ValueNotQuotedPastASeparator", "[a\t[b\t[c\t]x\t[d]\r\n", "\t", "[", "]", "",
     kXFieldValueQuotes,
     {{true, "[a", '\t'}, {true, "[b", '\t'}, {true, "[c", '\t'}, {true, "]x", '\t'},
      {true, "[d]", '\r'}}},
    {"ValueNoQuoteKeepsItsDoubledQuotes", "\"a\"\"b\" c,\"d\"\r\n", ",", "\"", "\"", "",
     kXFieldValueQuotes, {{true, "\"a\"\"b\" c", ','}, {true, "d", '\r'}}},
    {"ValueUnclosedQuoteAndABracketInside", "'a [b,c] d,e\r\n", ",", "'[", "']", "'",
     kXFieldValueQuotes, {{true, "'a [b", ','}, {true, "c] d", ','}, {true, "e", '\r'}}},
    {"ValueQuoteThenBlanksThenTheSeparator", "\"a, b\"  ,\"c\"  \r\n", ",", "\"", "\"", "",
     kXFieldValueQuotes, {{true, "a, b  ", ','}, {true, "c  ", '\r'}}},
    {"ValueQuoteThatEndsTheFile", "x,\"a, b\"", ",", "\"", "\"", "", kXFieldValueQuotes,
     {{true, "x", ','}, {true, "a, b", '"'}}},
    {"ValueQuotedSeparatorAndDoubledQuote", "\"x,\"\"y\"\"\",z\r\n", ",", "\"", "\"", "",
     kXFieldValueQuotes | kXFieldDoubledQuote, {{true, "x,\"y\"", ','}, {true, "z", '\r'}}},
    {"LeadingBlanksSkipped", "  a,  b", ",", "", "", "", 0, {{true, "a", ','}, {true, "b", 'b'}}},
    {"LeadingBlanksKeptWithFlag4", "  a,  b", ",", "", "", "", kXFieldKeepLeadingBlanks,
     {{true, "  a", ','}, {true, "  b", 'b'}}},
    {"BlankSeparatorGivesEmptyFields", "  a", " ", "", "", "", 0,
     {{true, "", ' '}, {true, "", ' '}, {true, "a", 'a'}}},
    {"TrailingSeparatorAtTheEndOfTheFile", "a,", ",", "", "", "", 0,
     {{true, "a", ','}, {false, "<old>", '?'}}},
    {"FieldStartingAtTheLastByteSeparator", "a,,", ",", "", "", "", 0,
     {{true, "a", ','}, {false, "", '?'}}},
    {"EmptyFileGivesNothing", "", ",", "", "", "", 0, {{false, "<old>", '?'}}},
    // 0xFF is ÿ, a letter, not the end of the file.
    {"ControlBytesDropped", "\x01" "a\x02\xFF" "b\tc,d", ",", "", "", "", 0,
     {{true, "a\xFF" "b\tc", ','}, {true, "d", 'd'}}},
    // A NUL is read as nothing: the fields after it stay in their columns.
    {"NulIsReadAsNothing", std::string("MUL\0LER,ANNA,\0" "04\0,Y", 19), ",", "", "", "", 0,
     {{true, "MULLER", ','}, {true, "ANNA", ','}, {true, "04", ','}, {true, "Y", 'Y'}}},
    {"NulInsideAQuotedRun", std::string("\"a\0b,c\",d", 9), ",", "\"", "\"", "", 0,
     {{true, "ab,c", ','}, {true, "d", 'd'}}},
    {"AnySeparatorOfTheSet", "a;b|c", ";|", "", "", "", 0,
     {{true, "a", ';'}, {true, "b", '|'}, {true, "c", 'c'}}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, ReadFieldTest, ::testing::ValuesIn(kFieldCases),
                         [](const ::testing::TestParamInfo<FieldCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(XTextFileTest, LineEndsAreCountedAfterTheFields) {
    XTextFile file(0, "", "", "", kXLineEndCrLf);
    EXPECT_EQ(file.LineNumber(), 1);
    file.Open(Put("a,,b\r\nc\n\n\rd\r"));
    EXPECT_EQ(file.LineNumber(), 0);
    XString text;
    char end = 0;
    while (file.ReadField(",", text, end, 0)) {
    }
    EXPECT_EQ(end, '\r');
    EXPECT_EQ(file.SkipLineEnds(), 1);
    EXPECT_EQ(file.LineNumber(), 1);
    ASSERT_TRUE(file.ReadField(",", text, end, 0));
    EXPECT_EQ(Text(text), "c");
    // LF, LF; the CR before d stands alone in a file of CR LF lines: a blank, skipped before
    // the field.
    EXPECT_EQ(file.SkipLineEnds(), 2);
    ASSERT_TRUE(file.ReadField(",", text, end, 0));
    EXPECT_EQ(Text(text), "d");
    EXPECT_EQ(file.SkipLineEnds(), 1);  // the CR that ends the file ends its line
    EXPECT_EQ(file.LineNumber(), 4);
    EXPECT_TRUE(file.AtEnd());
}

TEST_F(XTextFileTest, TheFirstRealSeparatorBecomesTheFilesSeparator) {
    XTextFile file(0, "", "", "", kXLineEndCrLf);
    file.Open(Put("only\r\na\tb\r\nc, d\te\r\n"));
    XString text;
    char end = 0;
    // A field ended by the line end teaches nothing.
    ASSERT_TRUE(file.ReadField(",\t", text, end, 0));
    EXPECT_EQ(file.Separator(), '\0');
    file.SkipRestOfLine();
    ASSERT_TRUE(file.ReadField(",\t", text, end, 0));
    EXPECT_EQ(file.Separator(), '\t');
    file.SkipRestOfLine();
    ASSERT_TRUE(file.ReadTrimmedField(text));
    EXPECT_EQ(Text(text), "c, d");
    ASSERT_TRUE(file.ReadTrimmedField(text));
    EXPECT_EQ(Text(text), "e");
    EXPECT_FALSE(file.ReadTrimmedField(text));
    EXPECT_EQ(Text(text), "");
}

TEST_F(XTextFileTest, ToAndUntilVariantsRecase) {
    XTextFile file(';', "", "", "", kXLineEndCrLf);
    file.Open(Put("Ab;Cd|eF;Gh\r\n"));
    XString text;
    char end = ';';
    ASSERT_TRUE(file.ReadFieldToLower(text, end, 0));
    EXPECT_EQ(Text(text), "ab");
    EXPECT_EQ(end, ';');
    ASSERT_TRUE(file.ReadFieldUntilLower(text, end, 0, "|"));
    EXPECT_EQ(Text(text), "cd");
    EXPECT_EQ(end, '|');
    end = ';';
    ASSERT_TRUE(file.ReadFieldToUpper(text, end, 0));
    EXPECT_EQ(Text(text), "EF");
    ASSERT_TRUE(file.ReadFieldUntil(text, end, 0, ";"));
    EXPECT_EQ(Text(text), "Gh");
    EXPECT_EQ(end, '\r');
    text.Assign("Keep");
    EXPECT_FALSE(file.ReadFieldToUpper(text, end, 0));
    EXPECT_EQ(Text(text), "");  // the line end: an empty field, not recased
}

TEST_F(XTextFileTest, FieldsAndLineEndsAcrossTheReadBuffer) {
    // The separator, the quotes and the line end fall on every position around the end of the
    // first 1024-byte buffer.
    for (int k = 1016; k <= 1028; ++k) {
        XTextFile file(0, "\"", "\"", "", kXLineEndCrLf);
        file.Open(Put(std::string(static_cast<std::size_t>(k), 'x') + ",\"q\"\r\nnext"));
        XString text;
        char end = 0;
        ASSERT_TRUE(file.ReadField(",", text, end, 0)) << k;
        EXPECT_EQ(text.Length(), k);
        ASSERT_TRUE(file.ReadField(",", text, end, kXFieldKeepQuotes)) << k;
        EXPECT_EQ(Text(text), "\"q\"") << k;
        EXPECT_TRUE(file.AtLineEnd()) << k;
        EXPECT_EQ(file.SkipRestOfLine(), 0) << k;
        ASSERT_TRUE(file.ReadField(",", text, end, 0)) << k;
        EXPECT_EQ(Text(text), "next") << k;
        EXPECT_EQ(file.LineNumber(), 1) << k;
    }
}

// ---- the same records as tab, comma and fixed-width lines ----

struct LayoutCase {
    const char* name;
    std::string bytes;
    char separator;           // the file's separator; ' ' for fixed widths
    std::vector<int> widths;  // fixed widths, empty for delimited lines
};

class LayoutTest : public XTextFileTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutTest, ReadsTheSameRecords) {
    const LayoutCase& c = GetParam();
    XTextFile file(c.separator, "\"", "\"", "", kXLineEndCrLf);
    file.Open(Put(c.bytes));
    std::vector<std::vector<std::string>> records;
    while (!file.AtEnd()) {
        std::vector<std::string> record;
        XString text;
        if (c.widths.empty()) {
            while (file.ReadTrimmedField(text)) record.push_back(Text(text));
        } else {
            for (int width : c.widths) {
                if (!file.ReadFixedField(text, width)) break;
                record.push_back(Text(text));
            }
        }
        records.push_back(record);
        file.SkipRestOfLine();
    }
    const std::vector<std::vector<std::string>> expected = {
        {"1001", "Smith, John", "9"}, {"1002", "Ng", "10"}, {"1003", "Li"}};
    EXPECT_EQ(records, expected);
    EXPECT_EQ(file.LineNumber(), 3);
}

// clang-format off
const LayoutCase kLayouts[] = {
    {"Tab", "1001\tSmith, John\t9\r\n1002\t Ng \t10\r\n1003\tLi\r\n", '\t', {}},
    {"Comma", "1001,\"Smith, John\",9\r\n1002, Ng ,10\r\n1003,Li\r\n", ',', {}},
    // The short third line must not take bytes of the line after it.
    {"Fixed",
     "1001" "Smith, John  " "9 " "\r\n"
     "1002" "Ng           " "10" "\r\n"
     "1003" "Li" "\r\n",
     ' ', {4, 13, 3}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Layouts, LayoutTest, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(XTextFileTest, FixedFieldsStayOnTheirLine) {
    XTextFile file(' ', "", "", "", kXLineEndCrLf);
    file.Open(Put("AB\r\nCDEFG"));
    XString text("<old>");
    ASSERT_TRUE(file.ReadFixedField(text, 5));
    EXPECT_EQ(Text(text), "AB");
    EXPECT_FALSE(file.ReadFixedField(text, 5));
    EXPECT_EQ(Text(text), "");
    EXPECT_EQ(file.SkipLineEnds(), 1);
    ASSERT_TRUE(file.ReadFixedField(text, 3));
    EXPECT_EQ(Text(text), "CDE");
    ASSERT_TRUE(file.ReadFixedField(text, 0));  // something is left on the line
    ASSERT_TRUE(file.ReadFixedField(text, 100));
    EXPECT_EQ(Text(text), "FG");
    EXPECT_FALSE(file.ReadFixedField(text, 3));
    EXPECT_FALSE(file.ReadFixedField(text, 0));
}

// ---- line-end detection and code pages ----

struct DetectCase {
    const char* name;
    std::string bytes;
    int expected;
    int detected;
    int source;
    int target;
};

class DetectTest : public XTextFileTest, public ::testing::WithParamInterface<DetectCase> {};

TEST_P(DetectTest, FindsTheLineEndsAndTheConversion) {
    const DetectCase& c = GetParam();
    XTextFile file(',', "", "", "", c.expected);
    file.Open(Put(c.bytes));
    EXPECT_EQ(file.DetectedLineEnd(), c.detected);
    EXPECT_EQ(file.SourceCodePage(), c.source);
    EXPECT_EQ(file.TargetCodePage(), c.target);
    // A UTF-8 byte-order mark is passed over: it is no data.
    const std::uint32_t start = c.bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    EXPECT_EQ(file.Position(), start);
    if (!c.bytes.empty()) {
        char first = 0;
        std::uint32_t n = 1;
        file.Read(&first, n);
        EXPECT_EQ(first, c.bytes[start]);
    }
}

constexpr int kMac = platform::kCodePageMacRoman;
constexpr int kWin = platform::kCodePageWindows1252;

// clang-format off
const DetectCase kDetectCases[] = {
    {"CrLf", "a\r\nb\rc\n", kXLineEndCrLf, kXLineEndCrLf, 0, 0},
    {"CrOnlyReadAsWindows", "a\rb\r", kXLineEndCrLf, kXLineEndCr, kMac, kWin},
    {"LfOnly", "a\nb\n", kXLineEndCrLf, kXLineEndLf, 0, 0},
    {"NoLineEnd", "abc", kXLineEndCrLf, kXLineEndNone, 0, 0},
    {"Empty", "", kXLineEndCrLf, kXLineEndNone, 0, 0},
    // A UTF-8 byte-order mark means LF; the bytes after it are read per character, as in any
    // file (see Utf8Test), so no code page is converted.
    {"ByteOrderMarkMeansLf", "\xEF\xBB\xBF" "a\rb\r", kXLineEndCrLf, kXLineEndLf, 0, 0},
    {"LoneByteOrderMarkDecidesNoLineEnd", "\xEF\xBB\xBF", kXLineEndCrLf, kXLineEndNone, 0, 0},
    // A NUL is read as nothing: it does not hide the line ends after it.
    {"ANulHidesNoLineEnd", std::string("a\0\r\n", 4), kXLineEndCrLf, kXLineEndCrLf, 0, 0},
    {"OnlyTheFirst1023BytesCount", std::string(1023, 'x') + "\r\n", kXLineEndCrLf, kXLineEndNone,
     0, 0},
    {"CrLfWithinThe1023Bytes", std::string(1021, 'x') + "\r\n", kXLineEndCrLf, kXLineEndCrLf, 0,
     0},
    // The CR is the last byte looked at, its LF the first one past them.
    {"CrLfAcrossThe1023ByteEdge", "//" + std::string(1020, 'c') + "\r\n\xE9", kXLineEndCrLf,
     kXLineEndCrLf, 0, 0},
    {"CrLfAcrossTheEdgeAfterANul", std::string("a\0", 2) + std::string(1020, 'c') + "\r\n",
     kXLineEndCrLf, kXLineEndCrLf, 0, 0},
    {"CrOnTheEdgeWithoutLf", std::string(1022, 'c') + "\rx", kXLineEndCrLf, kXLineEndCr, kMac,
     kWin},
    {"WindowsReadAsMac", "a\r\nb", kXLineEndCr, kXLineEndCrLf, kWin, kMac},
    {"NoDetectionWhenNoneExpected", "a\rb", kXLineEndNone, kXLineEndNone, 0, 0},
    // Mac Roman only for a file whose lines all end in a CR alone: one CR in an LF file (a
    // comment line of another tool), or CR lines before CR LF ones past the first 1023 bytes,
    // make no Mac file; CR lines longer than those bytes do.
    {"OneCrInAnLfFile", "// made by a tool\rStdKey\nRue de l'\xC9glise 5\n", kXLineEndCrLf,
     kXLineEndLf, 0, 0},
    {"CrLinesThenCrLfLines", "a\rb\r" + std::string(1100, 'x') + "\r\nc\r\n", kXLineEndCrLf,
     kXLineEndCrLf, 0, 0},
    {"CrLinesThenLfLines", "a\rb\r" + std::string(1100, 'x') + "\nc\n", kXLineEndCrLf,
     kXLineEndLf, 0, 0},
    {"CrLinesLongerThanThe1023Bytes", std::string(2000, 'x') + "\r\x8E\r", kXLineEndCrLf,
     kXLineEndCr, kMac, kWin},
    {"MacLettersStayMac", "caf\x8E\rx\r", kXLineEndCrLf, kXLineEndCr, kMac, kWin},
    {"Utf8OnCrLinesKeepsMacForTheOtherBytes", "a\rZo\xC3\xAB\r", kXLineEndCrLf, kXLineEndCr,
     kMac, kWin},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, DetectTest, ::testing::ValuesIn(kDetectCases),
                         [](const ::testing::TestParamInfo<DetectCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- UTF-8, character by character ----

// Each UTF-8 character of several bytes reads as that character and each other byte above 0x7F
// as a character of the file's code page (Windows-1252; Mac Roman in a file of CR lines),
// wherever it stands: no byte decides how the others are read. The reader notes the first line
// of each kind.
struct Utf8Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> fields;  // the tab-separated fields of every line, in order
    int utf8Line;                     // the first line with a UTF-8 character, 0 none
    int otherLine;                    // the first line with another byte above 0x7F, 0 none
};

class Utf8Test : public XTextFileTest, public ::testing::WithParamInterface<Utf8Case> {};

TEST_P(Utf8Test, ReadsEachCharacterOnItsOwn) {
    const Utf8Case& c = GetParam();
    XTextFile file(0, "", "", "", kXLineEndCrLf);
    file.Open(Put(c.bytes));
    std::vector<std::string> fields;
    XString text;
    char end = 0;
    for (;;) {
        file.SkipLineEnds();
        if (!file.ReadField("\t", text, end, 0)) break;
        fields.push_back(Text(text));
    }
    EXPECT_EQ(fields, c.fields);
    EXPECT_EQ(file.FirstUtf8Line(), c.utf8Line);
    EXPECT_EQ(file.FirstNonUtf8Line(), c.otherLine);
    EXPECT_FALSE(file.HasByteOrderMark());
    EXPECT_FALSE(file.LostCharacters());
}

// clang-format off
const Utf8Case kUtf8Cases[] = {
    {"Utf8WithoutMark", "1001\tMU\xC3\x91OZ\r\n", {"1001", "MU\xD1OZ"}, 1, 0},
    {"Utf8OnLfLines", "a\nZo\xC3\xAB\n", {"a", "Zo\xEB"}, 2, 0},
    {"Utf8OnCrLines", "a\rZo\xC3\xAB\r", {"a", "Zo\xEB"}, 2, 0},
    {"Utf8PastTheFirst1023Bytes", std::string(5000, 'x') + "\r\n\xE2\x80\x99",
     {std::string(5000, 'x'), "\x92"}, 2, 0},
    {"WindowsLetter", "caf\xE9\r\n", {"caf\xE9"}, 0, 1},
    {"MacLetter", "caf\x8E\rx\r", {"caf\xE9", "x"}, 0, 1},
    {"StrayContinuation", "\xC3\xA9\x91\r\n", {"\xE9\x91"}, 1, 1},
    {"OverlongForm", "\xC0\xAE\r\n", {"\xC0\xAE"}, 0, 1},
    {"Surrogate", "\xED\xA0\x80\r\n", {"\xED\xA0\x80"}, 0, 1},
    {"CutSequenceAtTheEnd", "Zo\xC3\xAB\r\n\xE2\x80", {"Zo\xEB", "\xE2\x80"}, 1, 2},
    // A UTF-8 file with one Windows-1252 byte on a later line: the first line reads as before.
    {"Utf8ThenAWindowsByte",
     "20451\tBahnhofstra\xC3\x9F" "e 5\tM\xC3\xBCnster\r\n20452\tCaf\xE9 Town\tX\r\n",
     {"20451", "Bahnhofstra\xDF" "e 5", "M\xFCnster", "20452", "Caf\xE9 Town", "X"}, 1, 2},
    {"WindowsThenAUtf8Character", "1\tM\xFCller\r\n2\tZo\xC3\xAB\r\n",
     {"1", "M\xFCller", "2", "Zo\xEB"}, 2, 1},
    {"MacThenAUtf8Character", "x\rM\x9Fller\rZo\xC3\xAB\r", {"x", "M\xFCller", "Zo\xEB"}, 3,
     2},
    // Long runs of ASCII around the characters, which may straddle any byte boundary.
    {"Utf8AmongLongAsciiRuns",
     std::string(7, 'x') + "\xE2\x80\x99" + std::string(30, 'y') + "\xC3\xA9" +
         std::string(9, 'z') + "\r\n",
     {std::string(7, 'x') + "\x92" + std::string(30, 'y') + "\xE9" + std::string(9, 'z')}, 1, 0},
    {"StrayByteAfterLongAscii",
     "Zo\xC3\xAB" + std::string(5000, 'x') + "\x91" + std::string(20, 'y'),
     {"Zo\xEB" + std::string(5000, 'x') + "\x91" + std::string(20, 'y')}, 1, 1},
    {"CutSequenceAfterLongAscii",
     std::string(5000, 'x') + "\xC3\xA9" + std::string(16, 'y') + "\xE2\x80",
     {std::string(5000, 'x') + "\xE9" + std::string(16, 'y') + "\xE2\x80"}, 1, 1},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, Utf8Test, ::testing::ValuesIn(kUtf8Cases),
                         [](const ::testing::TestParamInfo<Utf8Case>& info) {
                             return std::string(info.param.name);
                         });

// A file that starts with the byte-order mark is UTF-8 too, and a Windows-1252 byte in it is
// still the character it is in Windows-1252 (not a '?').
TEST_F(XTextFileTest, AByteOrderMarkDecidesNoOtherByte) {
    XTextFile file(0, "", "", "", kXLineEndCrLf);
    file.Open(Put("\xEF\xBB\xBFId\tJos\xE9\r\n"));
    XString text;
    char end = 0;
    ASSERT_TRUE(file.ReadField("\t", text, end, 0));
    EXPECT_EQ(Text(text), "Id");
    ASSERT_TRUE(file.ReadField("\t", text, end, 0));
    EXPECT_EQ(Text(text), "Jos\xE9");
    EXPECT_TRUE(file.HasByteOrderMark());
    EXPECT_EQ(file.FirstNonUtf8Line(), 1);
    EXPECT_FALSE(file.LostCharacters());
}

// The bytes of a UTF-8 character are no quotes (0x93, Windows-1252's opening curly quote, is the
// second byte of the UTF-8 \xD3; 0xD2, a Mac curly quote, begins UTF-8 characters), while the same
// byte standing alone in the same file is one.
TEST_F(XTextFileTest, QuotesAreTheBytesOutsideUtf8Characters) {
    XTextFile file(0, "\"\x93\xD2", "\"\x94\xD3", "", kXLineEndCrLf);
    file.Open(
        Put("1\tL\xC3\x93PEZ\t\x93"
            "Bob\tJr\x94\t\xD2\xB5\t\xD3x\r\n"));
    // \xD2\xB5 is a UTF-8 character Windows-1252 lacks: a '?', not a quote.
    const char* expected[] = {"1", "L\xD3PEZ", "Bob\tJr", "?", "\xD3x"};
    XString text;
    char end = 0;
    for (const char* field : expected) {
        ASSERT_TRUE(file.ReadField("\t", text, end, 0));
        EXPECT_EQ(Text(text), field);
    }
    EXPECT_EQ(file.QuoteLeftOpenAt(), 0);
}

// A NUL is read as nothing wherever it stands; the reader counts them and notes the first line.
TEST_F(XTextFileTest, NulsAreReadAsNothingAndCounted) {
    XTextFile file(0, "", "", "", kXLineEndCrLf);
    file.Open(Put(std::string("a,b\r\nc\0d,e\0\r\n\0f", 15)));
    std::vector<std::string> fields;
    XString text;
    char end = 0;
    for (;;) {
        file.SkipLineEnds();
        if (!file.ReadField(",", text, end, 0)) break;
        fields.push_back(Text(text));
    }
    EXPECT_EQ(fields, (std::vector<std::string>{"a", "b", "cd", "e", "f"}));
    EXPECT_EQ(file.NulCount(), 3);
    EXPECT_EQ(file.FirstNulLine(), 2);
}

// In a file whose lines end in LF or CR LF, a CR without an LF after it stands inside a value (a
// line break a tool wrote into a note): it is read as a blank and counted, wherever it stands. Only
// in a file whose lines all end in a CR alone does a CR end a line.
TEST_F(XTextFileTest, ACrAloneIsABlankUnlessTheFileEndsItsLinesWithIt) {
    const struct {
        std::string bytes;
        std::vector<std::vector<std::string>> lines;
        int loneCrs;
        int firstLine;
    } cases[] = {
        {"a\tBee sting\rallergy\tz\nb\n", {{"a", "Bee sting allergy", "z"}, {"b"}}, 1, 1},
        {"a\r\nb\rc\r\n", {{"a"}, {"b c"}}, 1, 2},
        {"a\rb\r", {{"a"}, {"b"}}, 0, 0},
        // Before the line's CR LF, and at the start of a line.
        {"x\r\r\ny\r\n", {{"x"}, {"y"}}, 1, 1},
        {"a\r\n\r\rb,c\rd\n", {{"a"}, {"b", "c d"}}, 3, 2},
        // Inside a quoted value, which it does not end.
        {"\"Bee\rsting\",z\n", {{"Bee sting", "z"}}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        XTextFile file(0, "\"", "\"", "", kXLineEndCrLf);
        file.Open(Put(c.bytes));
        std::vector<std::vector<std::string>> lines;
        for (;;) {
            file.SkipLineEnds();
            if (file.AtEnd()) break;
            lines.emplace_back();
            XString text;
            while (!file.AtLineEnd() && file.ReadTrimmedField(text))
                lines.back().push_back(Text(text));
        }
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(file.LoneCrCount(), c.loneCrs);
        EXPECT_EQ(file.FirstLoneCrLine(), c.firstLine);
    }
    // Skipping a line, or reading it in fixed widths, passes such a CR as a blank too.
    XTextFile skipped(0, "", "", "", kXLineEndCrLf);
    skipped.Open(Put("// a\rb\nBee\rsting\n"));
    EXPECT_EQ(skipped.SkipRestOfLine(), 6);
    EXPECT_EQ(skipped.LineNumber(), 1);
    XString text;
    ASSERT_TRUE(skipped.ReadFixedField(text, 9));
    EXPECT_EQ(Text(text), "Bee sting");
    EXPECT_TRUE(skipped.AtLineEnd());
    EXPECT_EQ(skipped.LoneCrCount(), 2);
    EXPECT_EQ(skipped.FirstLoneCrLine(), 1);
}

// A UTF-8 byte-order mark at the start of a line (two exports joined into one file) is no data:
// it is skipped there, counted, and the line read as if it started after it.
TEST_F(XTextFileTest, AByteOrderMarkAtTheStartOfALineIsSkipped) {
    XTextFile file(0, "", "", "", kXLineEndCrLf);
    file.Open(
        Put("\xEF\xBB\xBF"
            "a\r\n\xEF\xBB\xBF"
            "b\tc\r\n\xEF\xBB\xBF\xEF\xBB\xBF"
            "d\r\n\xEF\xBB"
            "e\r\n"));
    std::vector<std::string> fields;
    std::vector<int> skipped;
    XString text;
    char end = 0;
    for (;;) {
        file.SkipLineEnds();
        if (file.AtEnd()) break;
        skipped.push_back(file.SkipByteOrderMarks());
        while (file.ReadField("\t", text, end, 0)) fields.push_back(Text(text));
    }
    // The mark that begins the file is the file's; half a mark is text.
    EXPECT_EQ(skipped, (std::vector<int>{0, 1, 2, 0}));
    EXPECT_EQ(fields, (std::vector<std::string>{"a", "b", "c", "d",
                                                "\xEF\xBB"
                                                "e"}));
    EXPECT_EQ(file.ByteOrderMarkCount(), 3);
    EXPECT_EQ(file.FirstByteOrderMarkLine(), 2);
    EXPECT_TRUE(file.HasByteOrderMark());
}

// A value's no-break spaces before its opening quote and after its closing one are blanks, in each
// code page, and Excel's text form ="..." is the text between its quotes.
TEST_F(XTextFileTest, AValueReadsAsASpreadsheetSavedIt) {
    const struct {
        std::string bytes;
        std::vector<std::string> fields;
    } cases[] = {
        {"\xC2\xA0\"Ramirez, Sofi\"\xC2\xA0,\xC2\xA0 \"x\" \xC2\xA0\r\n", {"Ramirez, Sofi", "x"}},
        {"\xA0\"Ramirez\tSofi\"\xA0\tx\r\n", {"Ramirez\tSofi", "x"}},
        // Mac Roman writes it as 0xCA.
        {"\xCA\"Ramirez, Sofi\"\xCA,x\r", {"Ramirez, Sofi", "x"}},
        {"=\"020451\"\t\"=\"\"020451\"\"\"\t=\"a\"\"b\"\r\n", {"020451", "020451", "a\"b"}},
        // Not the text form: read as written.
        {"=\"a\"b\",=1+2,=\"\r\n", {"=\"a\"b\"", "=1+2", "=\""}},
        // A no-break space inside a value stays.
        {"\"a\"\xC2\xA0"
         "b,c\r\n",
         {"\"a\"\xA0"
          "b",
          "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        XTextFile file(0, "\"", "\"", "", kXLineEndCrLf);
        file.Open(Put(c.bytes));
        std::vector<std::string> fields;
        XString text;
        while (!file.AtLineEnd() && file.ReadTrimmedField(text, kXFieldValueQuotes))
            fields.push_back(Text(text));
        EXPECT_EQ(fields, c.fields);
    }
}

// A no-break space at either end of a field is a blank, as it reads in each code page; inside a
// value it stays.
TEST_F(XTextFileTest, ANoBreakSpaceAtEitherEndOfAFieldIsABlank) {
    const struct {
        std::string bytes;
        std::vector<std::string> fields;
    } cases[] = {
        {"20454\xC2\xA0\t\xC2\xA0 Anna\xC2\xA0Maria \xC2\xA0\r\n", {"20454", "Anna\xA0Maria"}},
        {"\xA0"
         "20454\xA0,x\r\n",
         {"20454", "x"}},
        // Mac Roman writes it as 0xCA.
        {"\xCA"
         "20454\xCA\tJos\x8E\r",
         {"20454", "Jos\xE9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        XTextFile file(0, "", "", "", kXLineEndCrLf);
        file.Open(Put(c.bytes));
        std::vector<std::string> fields;
        XString text;
        while (!file.AtLineEnd() && file.ReadTrimmedField(text)) fields.push_back(Text(text));
        EXPECT_EQ(fields, c.fields);
    }
    XTextFile fixed(' ', "", "", "", kXLineEndCrLf);
    fixed.Open(
        Put("\xA0"
            "20454\xA0"
            "Anna\r\n"));
    XString text;
    ASSERT_TRUE(fixed.ReadFixedField(text, 7));
    EXPECT_EQ(Text(text), "20454");
}

TEST_F(XTextFileTest, FieldsOfTheOtherPlatformAreConverted) {
    const struct {
        std::string bytes;
        int expected;
        std::string field;
    } cases[] = {
        {"\x8Et\x8E,x\r", kXLineEndCrLf, "\xE9t\xE9"},    // Mac Roman é read as Windows
        {"\xE9t\xE9,x\r\n", kXLineEndCr, "\x8Et\x8E"},    // and the other way
        {"\xE9t\xE9,x\r\n", kXLineEndCrLf, "\xE9t\xE9"},  // no conversion
    };
    for (const auto& c : cases) {
        XTextFile file(0, "", "", "", c.expected);
        file.Open(Put(c.bytes));
        XString text;
        char end = 0;
        ASSERT_TRUE(file.ReadField(",", text, end, 0));
        EXPECT_EQ(Text(text), c.field);
    }
}

// Text that starts with a UTF-8 byte-order mark is read as UTF-8 into Windows-1252: the mark is
// no data, a character Windows-1252 lacks becomes '?' and is noted, whatever the field's length.
TEST_F(XTextFileTest, ByteOrderMarkIsNoDataAndTheTextIsReadAsUtf8) {
    XTextFile file(0, "", "", "", kXLineEndCrLf);
    const std::string longName(2000, 'x');
    file.Open(
        Put("\xEF\xBB\xBFId,O\xE2\x80\x99"
            "Brien \xE2\x82\xAC?," +
            longName + ",\xC5\x81\r\n"));
    XString text;
    char end = 0;
    const char* expected[] = {"Id",
                              "O\x92"
                              "Brien \x80?",
                              longName.c_str()};
    for (const char* field : expected) {
        ASSERT_TRUE(file.ReadField(",", text, end, 0));
        EXPECT_EQ(Text(text), field);
        EXPECT_FALSE(file.LostCharacters());
    }
    ASSERT_TRUE(file.ReadField(",", text, end, 0));
    EXPECT_EQ(Text(text), "?");
    EXPECT_TRUE(file.LostCharacters());
    EXPECT_TRUE(file.HasByteOrderMark());
}

// UTF-8 text without a mark: its fields are the Windows-1252 characters it holds, and the bytes
// that continue a character (0x91-0x94 among them, Windows-1252's curly quotes) are no quotes.
TEST_F(XTextFileTest, Utf8WithoutMarkReadsAsItsCharacters) {
    XTextFile file(0, "\"", "\"", "", kXLineEndCrLf);
    file.Open(
        Put("1001\tMU\xC3\x91OZ\tJOS\xC3\x89\t05\r\n"
            "1004\tL\xC3\x93PEZ\tZo\xC3\xAB\t05\r\n"));
    const char* expected[] = {"1001", "MU\xD1OZ", "JOS\xC9", "05",
                              "1004", "L\xD3PEZ", "Zo\xEB",  "05"};
    XString text;
    char end = 0;
    for (const char* field : expected) {
        if (file.AtLineEnd()) file.SkipLineEnds();
        ASSERT_TRUE(file.ReadField("\t", text, end, 0));
        EXPECT_EQ(Text(text), field);
    }
    EXPECT_FALSE(file.LostCharacters());
}

TEST_F(XTextFileTest, ConversionTakesFieldsOfAnyLength) {
    XTextFile file(0, "", "", "", kXLineEndCrLf);
    const std::string mac = "\x8E" + std::string(5000, 'b') + "\x8E";
    const std::string windows = "\xE9" + std::string(5000, 'b') + "\xE9";
    file.Open(Put("x\r" + std::string(1023, 'a') + ",\r" + mac + ",z\r" + mac));
    ASSERT_EQ(file.SourceCodePage(), platform::kCodePageMacRoman);
    file.SkipRestOfLine();
    XString text;
    char end = 0;
    ASSERT_TRUE(file.ReadField(",", text, end, 0));
    EXPECT_EQ(text.Length(), 1023);
    file.SkipRestOfLine();
    ASSERT_TRUE(file.ReadField(",", text, end, 0));
    EXPECT_EQ(Text(text), windows);
    ASSERT_TRUE(file.ReadField(",", text, end, 0));
    EXPECT_EQ(Text(text), "z");
    file.SkipRestOfLine();
    ASSERT_TRUE(file.ReadFixedField(text, 6000));
    EXPECT_EQ(Text(text), windows);
    EXPECT_FALSE(file.LostCharacters());
}

// ---- every byte above 0x7F, under every read size and line-end position ----

// Serves files from memory under "\mem\", each read delivering at most `step` bytes, as a
// source that reads in pieces may.
class PieceLayer : public XFileLayer {
public:
    struct Handle {
        const std::string* bytes;
        std::int64_t at;
    };
    const char* Prefix() override { return "\\mem\\"; }
    bool Exists(const char* path) override { return path == name; }
    void* Open(const XFileSpec& spec, int) override {
        if (name != spec.Path()) return nullptr;
        return new Handle{&bytes, 0};
    }
    void Close(void* handle) override { delete static_cast<Handle*>(handle); }
    std::int64_t Seek(void* handle, std::int64_t offset, int method) override {
        auto* h = static_cast<Handle*>(handle);
        const std::int64_t size = static_cast<std::int64_t>(h->bytes->size());
        const std::int64_t base = method == kXSeekCurrent ? h->at : method == kXSeekEnd ? size : 0;
        if (base + offset < 0) return -1;
        return h->at = base + offset;
    }
    std::int64_t Tell(void* handle) override { return static_cast<Handle*>(handle)->at; }
    std::int64_t Size(void* handle) override {
        return static_cast<std::int64_t>(static_cast<Handle*>(handle)->bytes->size());
    }
    bool Read(void* handle, void* buffer, std::uint32_t& count) override {
        auto* h = static_cast<Handle*>(handle);
        const std::int64_t left = static_cast<std::int64_t>(h->bytes->size()) - h->at;
        std::int64_t n = std::min<std::int64_t>({static_cast<std::int64_t>(count), step, left});
        if (n < 0) n = 0;
        std::memcpy(buffer, h->bytes->data() + h->at, static_cast<std::size_t>(n));
        h->at += n;
        count = static_cast<std::uint32_t>(n);
        return true;
    }

    std::string name = "\\mem\\t.txt";
    std::string bytes;
    std::int64_t step = 1;
};

// The characters of the bytes 0x80-0xFF as each code page reads them.
QString Decode(int codePage, const std::string& bytes) {
    QString wide;
    EXPECT_TRUE(platform::ToUnicode(
        codePage, QByteArray(bytes.data(), static_cast<int>(bytes.size())), &wide));
    return wide;
}

std::string HighBytes() {
    std::string bytes;
    for (int b = 0x80; b <= 0xFF; ++b) bytes.push_back(static_cast<char>(b));
    return bytes;
}

class HighBytesTest : public ::testing::Test {
protected:
    void SetUp() override { XFileSetLayer(&layer_); }
    void TearDown() override { XFileSetLayer(nullptr); }
    // The first field of the second line of the file, read with the step.
    std::string SecondLineField(const std::string& bytes, std::int64_t step, int* detected,
                                bool* lost) {
        layer_.bytes = bytes;
        layer_.step = step;
        XTextFile file(0, "", "", "", kXLineEndCrLf);
        file.Open(XFileSpec(layer_.name.c_str(), 0, 0));
        *detected = file.DetectedLineEnd();
        file.SkipRestOfLine();
        XString text;
        char end = 0;
        EXPECT_TRUE(file.ReadField("\t", text, end, 0));
        *lost = file.LostCharacters();
        return Text(text);
    }
    PieceLayer layer_;
};

// A Windows file whose first CR LF falls anywhere in and just past the first 1023 bytes, read in
// pieces of every size around the edges: it is Windows text whenever the pair starts inside those
// bytes, and its bytes 0x80-0xFF stay what they are.
TEST_F(HighBytesTest, WindowsFilesAreWindowsWhereverTheirFirstLineEnds) {
    const std::string high = HighBytes();
    for (std::int64_t step : {1, 2, 3, 7, 512, 1021, 1022, 1023, 1024, 1025, 65536}) {
        for (int cr = 0; cr <= 1026; ++cr) {
            int detected = 0;
            bool lost = false;
            const std::string field = SecondLineField(
                std::string(static_cast<std::size_t>(cr), 'c') + "\r\n" + high + "\tend\r\n", step,
                &detected, &lost);
            // A pair starting past the 1023 bytes is not seen: no line end, and no conversion.
            ASSERT_EQ(detected, cr <= 1022 ? kXLineEndCrLf : kXLineEndNone)
                << "step " << step << ", CR at " << cr;
            ASSERT_EQ(field, high) << "step " << step << ", CR at " << cr;
            ASSERT_FALSE(lost);
        }
    }
}

// Each character of the bytes 0x80-0xFF, written by a Mac (CR line ends) or as UTF-8 (with its
// byte-order mark), reads as the Windows-1252 byte of the same character; a character
// Windows-1252 lacks reads as '?' and is noted.
TEST_F(HighBytesTest, MacAndUtf8FilesReadAsTheSameCharacters) {
    const std::string high = HighBytes();
    const QString windows = Decode(platform::kCodePageWindows1252, high);
    const QString mac = Decode(platform::kCodePageMacRoman, high);
    ASSERT_EQ(windows.size(), 128);
    ASSERT_EQ(mac.size(), 128);
    for (std::int64_t step : {1, 5, 1023, 65536}) {
        // Mac Roman: each byte is its Mac character, in Windows-1252 where it has one.
        int detected = 0;
        bool lost = false;
        std::string field =
            SecondLineField("first line\r" + high + "\tend\r", step, &detected, &lost);
        EXPECT_EQ(detected, kXLineEndCr);
        ASSERT_EQ(field.size(), 128u) << step;
        bool anyMissing = false;
        for (int i = 0; i < 128; ++i) {
            const int at = windows.indexOf(mac.at(i));
            const char expected = at >= 0 ? static_cast<char>(0x80 + at) : '?';
            anyMissing = anyMissing || at < 0;
            EXPECT_EQ(field[static_cast<std::size_t>(i)], expected)
                << "Mac byte " << std::hex << 0x80 + i;
        }
        EXPECT_EQ(lost, anyMissing);

        // UTF-8: every Windows-1252 character above 0x7F comes back as its byte.
        const QByteArray utf8 = windows.toUtf8();
        field = SecondLineField(
            "\xEF\xBB\xBF"
            "first line\r\n" +
                std::string(utf8.constData(), utf8.size()) + "\tend\r\n",
            step, &detected, &lost);
        EXPECT_EQ(detected, kXLineEndLf);
        ASSERT_EQ(field.size(), 128u) << step;
        for (int i = 0; i < 128; ++i) {
            // The five bytes Windows-1252 leaves undefined have no character to write.
            if (windows.at(i) == QChar::ReplacementCharacter) continue;
            EXPECT_EQ(static_cast<unsigned char>(field[static_cast<std::size_t>(i)]), 0x80 + i)
                << "UTF-8 of byte " << std::hex << 0x80 + i;
        }
    }
}

// A fixed-width column is text of its file like a delimited one: converted, and its width
// counts characters (in a UTF-8 file a character may take several bytes).
TEST_F(XTextFileTest, FixedFieldsAreConvertedAsDelimitedOnesAre) {
    const struct {
        std::string bytes;
        std::vector<int> widths;
        std::vector<std::string> fields;
    } cases[] = {
        {"\xEF\xBB\xBF"
         "Zo\xC3\xAB  M\xC3\xBCller    \xE2\x82\xAC"
         "1\r\n",
         {5, 10, 2},
         {"Zo\xEB", "M\xFCller",
          "\x80"
          "1"}},
        {"x\rZo\x91  Citro\x91n   \r", {5, 10}, {"Zo\xEB", "Citro\xEBn"}},
        {"x\r\nZo\xEB  M\xFCller    \r\n", {5, 10}, {"Zo\xEB", "M\xFCller"}},
        // A Windows-1252 byte among UTF-8 characters is one character; a NUL takes its place
        // in the width and is read as nothing.
        {"x\r\nZo\xC3\xAB  M\xFCller    \r\n", {5, 10}, {"Zo\xEB", "M\xFCller"}},
        {std::string("x\r\nSiob\0h\xC3\xA1n  M\xFCller\r\n", 22),
         {10, 6},
         {"Siobh\xE1n", "M\xFCller"}},
    };
    for (const auto& c : cases) {
        XTextFile file(' ', "", "", "", kXLineEndCrLf);
        file.Open(Put(c.bytes));
        if (!file.HasByteOrderMark()) file.SkipRestOfLine();
        for (std::size_t i = 0; i < c.widths.size(); ++i) {
            XString text;
            ASSERT_TRUE(file.ReadFixedField(text, c.widths[i])) << i;
            EXPECT_EQ(Text(text), c.fields[i]) << i;
        }
        EXPECT_TRUE(file.AtLineEnd());
    }
}

// ---- moving over blanks and lines ----

TEST_F(XTextFileTest, SkipSpacesGivesBackTheLastBlankAtTheEnd) {
    const struct {
        std::string bytes;
        int skipped;
        std::uint32_t position;
    } cases[] = {
        {"   x", 3, 3},
        {"x", 0, 0},
        {"   ", 2, 2},  // the blanks run to the end: the last one is given back
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        XTextFile file(0, "", "", "", kXLineEndNone);
        file.Open(Put(c.bytes));
        EXPECT_EQ(file.SkipSpaces(), c.skipped) << c.bytes;
        EXPECT_EQ(file.Position(), c.position) << c.bytes;
    }
}

TEST_F(XTextFileTest, AtLineEndDoesNotMove) {
    XTextFile file(0, "", "", "", kXLineEndNone);
    file.Open(Put("a\r\n"));
    EXPECT_FALSE(file.AtLineEnd());
    EXPECT_EQ(file.Position(), 0u);
    file.Seek(1);
    EXPECT_TRUE(file.AtLineEnd());
    EXPECT_EQ(file.Position(), 1u);
    file.SeekEnd();
    EXPECT_TRUE(file.AtLineEnd());
    EXPECT_EQ(file.Position(), 3u);
}

TEST_F(XTextFileTest, SkipRestOfLinePassesEveryByteUpToTheLineEnd) {
    XTextFile file(0, "", "", "", kXLineEndCrLf);
    // A byte 0xFF (ÿ) is data: a line holding one is skipped past it, never stuck on it.
    file.Open(Put("abc,\xFFz\r\n\r\nxyz"));
    EXPECT_FALSE(file.AtLineEnd());
    EXPECT_EQ(file.SkipRestOfLine(), 6);
    EXPECT_EQ(file.LineNumber(), 2);
    XString text;
    char end = 0;
    ASSERT_TRUE(file.ReadField(",", text, end, 0));
    EXPECT_EQ(Text(text), "xyz");
    EXPECT_EQ(file.SkipRestOfLine(), 0);
    EXPECT_EQ(file.LineNumber(), 2);
}

// A quote still open at the line end opened no quoted run: the reader says where in its line it
// stood, and nothing for a field whose quotes closed.
TEST_F(XTextFileTest, AQuoteLeftOpenIsFoundWithItsColumn) {
    XTextFile file(0, "\"", "\"", "", kXLineEndCrLf);
    file.Open(Put("a,\"b\",x\"y,z\r\n\"q\r\nr\r\n"));
    const struct {
        const char* text;
        int openAt;
    } expected[] = {{"a", 0}, {"b", 0}, {"x\"y", 8}, {"z", 0}, {"\"q", 1}, {"r", 0}};
    XString text;
    char end = 0;
    for (const auto& e : expected) {
        if (file.AtLineEnd()) file.SkipLineEnds();
        ASSERT_TRUE(file.ReadField(",", text, end, 0));
        EXPECT_EQ(Text(text), e.text);
        EXPECT_EQ(file.QuoteLeftOpenAt(), e.openAt) << e.text;
    }
}

// ---- quote sets ----

TEST_F(XTextFileTest, QuoteSets) {
    XTextFile file(',', "\"([", "\")", "[", kXLineEndNone);
    const struct {
        char c;
        bool allowStartOnly;
        bool quote;
        char open;
        char close;
    } cases[] = {
        {'"', false, true, '"', '"'}, {'(', true, true, '(', ')'},
        {'[', true, true, '[', '['},  // no partner: closed by itself
        {'[', false, false, 0, 0},    {'x', true, false, 0, 0},
        {'\0', true, false, 0, 0},
    };
    for (const auto& c : cases) {
        char open = 'z';
        char close = 'z';
        EXPECT_EQ(file.IsQuote(c.c, c.allowStartOnly, open, close), c.quote) << c.c;
        EXPECT_EQ(open, c.open) << c.c;
        EXPECT_EQ(close, c.close) << c.c;
    }

    file.SetQuotes("<", ">");
    XString open, close, startOnly("x");
    file.GetQuotes(open, close, startOnly);
    EXPECT_EQ(Text(open), "<");
    EXPECT_EQ(Text(close), ">");
    EXPECT_EQ(Text(startOnly), "");
}

}  // namespace

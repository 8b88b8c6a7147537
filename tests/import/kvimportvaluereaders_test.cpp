/*
 * Feeds the import's value readers small texts from case tables and checks three things for each:
 * whether a value was read, what it is, and which messages were reported. A reader that can report
 * gets a callback from Messages, which gathers the lines as text for comparison; readers without a
 * callback show a refusal only by a false result or a default. Blank input mostly passes quietly,
 * while malformed input has to give no value or a stated fallback. The larger tables share one
 * loop that picks the reader by an enum and turns its result into text, so dates, times, amounts
 * and counts can stand in one list.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/xcurrency.h"
#include "core/xdate.h"
#include "core/xdatetime.h"
#include "core/xstringlist.h"
#include "core/xtime.h"
#include "framework/logmanager.h"
#include "import/kvimporteventstate.h"
#include "import/kvimportvaluereaders.h"

namespace {

using R = KVImportValueReaders;

// Collects the messages of one reader call as "level|text".
struct Messages {
    // Lines stay in the order they were reported. Nothing empties this between reader calls, so a
    // test that reuses one object has to clear it before it expects silence or one exact message.
    std::vector<std::string> lines;
    // The callback holds a pointer to this object, so it must not be called after the object is
    // gone, and a copy of Messages would not receive its lines. The level goes in front of the
    // text, so a level 7 report whose text starts with a blank is stored as "7| Date value ...",
    // which is the form the tables expect.
    R::Report Sink() {
        return [this](int level, const LogMessage& text) {
            lines.push_back(std::to_string(level) + "|" + text.plain().toStdString());
        };
    }
};

// Copies the linked list into a vector by following NextItem from the first item until null, so
// that a whole list can be compared at once, order included. An empty list gives an empty vector,
// which matches the {} of the range cases.
std::vector<std::string> Items(const XStringList& list) {
    std::vector<std::string> items;
    for (XStringListItem* item = list.FirstItem(); item != nullptr; item = list.NextItem(item))
        items.push_back(item->CStr());
    return items;
}

TEST(ValueReaders, DatesTimesAndDateTimesWithTheirMessages) {
    struct Case {
        const char* text;
        const char* format;
        const char* date;  // YYYY-MM-DD, or null for no date
        // Null means the reader has to stay silent. Date and message are separate columns because
        // a missing date is not in itself an error: the empty text gives neither a date nor a
        // message, while 13/45/2000 gives no date and one line.
        const char* message;
    } cases[] = {
        {"20240315", "YYYYMMDD", "2024-03-15", nullptr},
        {"03/15/2024", "MM/DD/YYYY", "2024-03-15", nullptr},
        {"", "YYYYMMDD", nullptr, nullptr},
        // Placeholders of "no date" pass without a message.
        {"1/1/1", "YYYYMMDD", nullptr, nullptr},
        {"--", "YYYYMMDD", nullptr, nullptr},
        {"13/45/2000", "YYYYMMDD", nullptr,
         "7| Date value [13/45/2000] could not be translated to date using format YYYYMMDD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Messages m;
        XDate date;
        // The expected result follows from the date column: a row without a date expects false.
        // The date is looked at only in rows that have one, so what the variable holds after a
        // refusal is not checked here.
        EXPECT_EQ(R::ReadDate(date, c.text, c.format, m.Sink()), c.date != nullptr);
        if (c.date) {
            EXPECT_STREQ(date.Format("YYYY-MM-DD").CStr(), c.date);
        }
        EXPECT_EQ(m.lines,
                  c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    }

    Messages m;
    XTime time;
    EXPECT_TRUE(R::ReadTime(time, "01:30:00 PM", "HH:NN:SS AA", m.Sink()));
    // 01:30 PM is 13 hours and 30 minutes after midnight: 46800 + 1800 = 48600 seconds, or
    // 48600000 milliseconds. A reader that dropped the PM marker would give 5400000.
    EXPECT_EQ(time.Milliseconds(), (13 * 3600 + 30 * 60) * 1000);
    EXPECT_FALSE(R::ReadTime(time, "", "HH:NN:SS AA", m.Sink()));
    // Covers both calls above: the good time and the empty text must each leave no line. It has to
    // come before the "noon" call, which does report.
    EXPECT_TRUE(m.lines.empty());
    EXPECT_FALSE(R::ReadTime(time, "noon", "HH:NN:SS AA", m.Sink()));
    EXPECT_EQ(m.lines, std::vector<std::string>{
                           "7| Time value [noon] could not be translated to time using format "
                           "HH:NN:SS AA"});

    // The line about "noon" is still in the list. Without this the check for silence after the
    // first two date-time calls would fail.
    m.lines.clear();
    XDateTime stamp;
    EXPECT_TRUE(R::ReadDateTime(stamp, "20240315 01:30:00 PM", "YYYYMMDD HH:NN:SS AA", m.Sink()));
    // Only the date half is compared here; the time half of the same text is checked in the reader
    // table further down, where it must come out as 48600000 milliseconds.
    EXPECT_STREQ(stamp.date.Format("YYYY-MM-DD").CStr(), "2024-03-15");
    EXPECT_FALSE(R::ReadDateTime(stamp, "", "YYYYMMDD HH:NN:SS AA", m.Sink()));
    EXPECT_TRUE(m.lines.empty());
    EXPECT_FALSE(R::ReadDateTime(stamp, "later", "YYYYMMDD HH:NN:SS AA", m.Sink()));
    EXPECT_EQ(m.lines, std::vector<std::string>{
                           "7| DateTime value [later] could not be translated to date/time "
                           "using format YYYYMMDD HH:NN:SS AA"});
}

TEST(ValueReaders, CurrencyAndIntegers) {
    Messages m;
    XCurrency amount;
    EXPECT_TRUE(R::ReadCurrency(amount, "12.5", m.Sink()));
    // Amount() counts ten-thousandths, so 12.5 becomes 12.5 * 10000 = 125000. The same scale
    // explains the four decimals in the formatted amounts of the tables below.
    EXPECT_EQ(amount.Amount(), 125000);
    EXPECT_FALSE(R::ReadCurrency(amount, "", m.Sink()));
    EXPECT_TRUE(m.lines.empty());
    EXPECT_FALSE(R::ReadCurrency(amount, "n/a", m.Sink()));
    EXPECT_EQ(m.lines, std::vector<std::string>{"7| Currency value could not be translated: n/a"});

    const struct {
        const char* text;
        // Returned in place of a text that is no plain count. Rows use different defaults so that
        // a fallback can be told from a parsed number: the empty text gives its 9, and "-5" gives
        // its 0 rather than -5.
        int defaultValue;
        // The limit is on the value, not on the length: 2147483647 is the largest 32-bit int and
        // is read, one more falls back to -1, yet fifteen characters of zeros and 12 still give
        // 12.
        int expected;
    } ints[] = {
        {"42", -1, 42},
        {"007", -1, 7},
        {"-5", 0, 0},
        {"1.5", -1, -1},
        {"", 9, 9},
        {"2147483647", -1, 2147483647},
        {"2147483648", -1, -1},
        {"99999999999", -1, -1},
        {"000000000000012", -1, 12},
    };
    for (const auto& c : ints)
        EXPECT_EQ(R::ReadValueOrDefault(c.text, c.defaultValue), c.expected) << c.text;
}

// Every number, date and time reader (dates, times, date-times, amounts, counts and positions,
// grade numbers, absences, tardies, time slots and durations), each with well-formed texts and the
// malformed forms an extract may hold (a valid beginning with more after it, separators, signs,
// blanks, overlong texts): each gives the text's own value, or says that it could not be translated
// and gives none. No reader gives a value the text does not hold.
TEST(ValueReaders, EveryNumberDateAndTimeReaderGivesTheTextsValueOrNone) {
    // Unscoped on purpose of use: the values convert to int for the trace text. A failure traced
    // as "4: [-12.50]" therefore means kSignedAmount, counting from kDate as 0, and inserting an
    // entry shifts the numbers shown after it.
    enum Reader {
        kDate,
        kTime,
        kDateTime,
        kAmount,
        kSignedAmount,
        kCount,
        kGrade,
        kAbsence,
        kSlot
    };
    const struct Case {
        Reader reader;
        const char* text;
        // Written exactly as the matching branch of the switch below formats it: milliseconds for
        // times, four decimals for amounts, scaled whole numbers for grades and absences. A row
        // with null expects the reader to refuse the text or to find it empty.
        const char* value;  // the value read, as the reader's text form; null: none
        // Counts, grades, absences and slots are read by functions that take no callback, so their
        // rows have false here even when the text is refused. Among dates, times and amounts,
        // false beside a null value marks the empty text.
        bool message;       // a "could not be translated" line
    } cases[] = {
        {kDate, "20240315", "2024-03-15", false},
        {kDate, "20240315x", nullptr, true},
        {kDate, "2024031", nullptr, true},
        {kDate, "2024-03-15", nullptr, true},
        {kDate, "+20240315", nullptr, true},
        {kDate, "-20240315", nullptr, true},
        {kDate, "202403150", nullptr, true},
        {kDate, "20241345", nullptr, true},
        {kDate, "", nullptr, false},
        {kTime, "01:30:00 PM", "48600000", false},
        {kTime, "01:30:00 PMx", nullptr, true},
        // A time may stop before its seconds and marker.
        {kTime, "1:30", "5400000", false},
        {kTime, "01:30:00 AM", "5400000", false},
        {kTime, "+01:30:00 PM", nullptr, true},
        {kTime, "13:30:00 PM", nullptr, true},
        {kTime, "", nullptr, false},
        {kDateTime, "20240315 01:30:00 PM", "2024-03-15 48600000", false},
        {kDateTime, "20240315 01:30:00 PM and more", nullptr, true},
        {kDateTime, "later", nullptr, true},
        {kAmount, "12.50", "12.5000", false},
        {kAmount, "$12.50", "12.5000", false},
        {kAmount, "1234", "1234.0000", false},
        {kAmount, "0.0001", "0.0001", false},
        {kAmount, "12.34560", "12.3456", false},
        {kAmount, ".5", "0.5000", false},
        {kAmount, "922337203685476", "922337203685476.0000", false},
        {kAmount, "1,234", nullptr, true},
        {kAmount, "$1,234", nullptr, true},
        {kAmount, "1,000,000", nullptr, true},
        {kAmount, "2,50", nullptr, true},
        {kAmount, "1.234,56", nullptr, true},
        {kAmount, "1,234.56", nullptr, true},
        {kAmount, "(12.50)", nullptr, true},
        {kAmount, "ZZ214", nullptr, true},
        {kAmount, "214ZZ", nullptr, true},
        {kAmount, "12 50", nullptr, true},
        {kAmount, "-12.50", nullptr, true},
        {kAmount, "+12.50", nullptr, true},
        {kAmount, "12.34567", nullptr, true},
        {kAmount, "922337203685477", nullptr, true},
        {kAmount, "99999999999999999999", nullptr, true},
        {kAmount, "$", nullptr, true},
        {kAmount, ".", nullptr, true},
        {kAmount, "1.2.3", nullptr, true},
        {kAmount, "", nullptr, false},
        {kSignedAmount, "-12.50", "-12.5000", false},
        {kSignedAmount, "-$12.50", "-12.5000", false},
        {kSignedAmount, "12.50", "12.5000", false},
        {kSignedAmount, "--12.50", nullptr, true},
        {kSignedAmount, "$-12.50", nullptr, true},
        {kSignedAmount, "12.50-", nullptr, true},
        {kCount, "5", "5", false},
        {kCount, "+5", "5", false},
        {kCount, "007", "7", false},
        {kCount, "-5", nullptr, false},
        {kCount, "5x", nullptr, false},
        {kCount, "1,000", nullptr, false},
        {kCount, "1.5", nullptr, false},
        {kCount, "+", nullptr, false},
        {kCount, "++5", nullptr, false},
        {kCount, "5 5", nullptr, false},
        {kCount, "2147483648", nullptr, false},
        {kCount, "", nullptr, false},
        // Grade numbers in thousandths, at most 100000.
        {kGrade, "95.5", "95500", false},
        {kGrade, "+5", "5000", false},
        {kGrade, "100000", "100000000", false},
        {kGrade, "100000.001", nullptr, false},
        {kGrade, "-5", nullptr, false},
        {kGrade, "5x", nullptr, false},
        {kGrade, "9,5", nullptr, false},
        {kGrade, "1.2.3", nullptr, false},
        {kGrade, ".", nullptr, false},
        {kGrade, "+", nullptr, false},
        {kGrade, "", nullptr, false},
        // Absence values in hundredths; tardies, time slots and their durations in units.
        {kAbsence, "0.5", "50", false},
        {kAbsence, "+1", "100", false},
        {kAbsence, "1/2", nullptr, false},
        {kAbsence, "-1", nullptr, false},
        {kAbsence, "1 ", nullptr, false},
        {kSlot, "3", "3", false},
        {kSlot, "+3", "3", false},
        {kSlot, "3A", nullptr, false},
        {kSlot, "-3", nullptr, false},
        {kSlot, "2147483648", nullptr, false},
        {kSlot, "", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.reader) + ": [" + c.text + "]");
        // A new collector for each row, so the size check after the switch counts the lines of
        // this row alone.
        Messages m;
        std::string value;
        bool read = false;
        switch (c.reader) {
            case kDate: {
                XDate date;
                read = R::ReadDate(date, c.text, "YYYYMMDD", m.Sink());
                if (read) value = date.Format("YYYY-MM-DD").CStr();
                break;
            }
            case kTime: {
                XTime time;
                read = R::ReadTime(time, c.text, "HH:NN:SS AA", m.Sink());
                // With the marker, 01:30:00 PM gives 48600000; "1:30" without one is taken as it
                // stands, 1.5 hours or 5400000 milliseconds, the same as 01:30:00 AM.
                if (read) value = std::to_string(time.Milliseconds());
                break;
            }
            case kDateTime: {
                XDateTime stamp;
                read = R::ReadDateTime(stamp, c.text, "YYYYMMDD HH:NN:SS AA", m.Sink());
                if (read)
                    value = std::string(stamp.date.Format("YYYY-MM-DD").CStr()) + " " +
                            std::to_string(stamp.time.Milliseconds());
                break;
            }
            case kAmount:
            case kSignedAmount: {
                // Starts from a value other than zero so that the check in the else branch means
                // something: a refused or empty text has to reset the amount to 0, and an amount
                // that began at 0 would pass even if the reader never touched it.
                XCurrency amount(77);
                // The last argument lets a leading minus through. "-12.50" is refused with a line
                // as kAmount but reads as -12.5000 as kSignedAmount; "--12.50" and "$-12.50" are
                // refused even then.
                read = R::ReadCurrency(amount, c.text, m.Sink(), c.reader == kSignedAmount);
                if (read) {
                    value = amount.Format().CStr();
                } else {
                    EXPECT_EQ(amount.Amount(), 0);
                }
                break;
            }
            case kCount: {
                // -1 can serve as the sign for "no value" because the rows expect negative texts
                // such as "-5" to be refused, so a count that was read does not collide with it.
                const int number = R::ReadValueOrDefault(c.text, -1);
                read = number != -1;
                if (read) value = std::to_string(number);
                break;
            }
            case kGrade:
            case kAbsence: {
                std::int64_t number = -1;
                // The second argument is the number of decimals kept and the third the highest
                // scaled result. For grades 95.5 becomes 95500; 100000 becomes 100000000 and just
                // fits, while 100000.001 would be 100000001 and is refused. Absences keep two
                // decimals, so 0.5 becomes 50, with the largest 32-bit int as the limit.
                read = c.reader == kGrade
                           ? kvimport::events::ReadScaled(c.text, 3, 100000000, number)
                           : kvimport::events::ReadScaled(c.text, 2, 0x7FFFFFFF, number);
                if (read) value = std::to_string(number);
                break;
            }
            case kSlot: {
                std::uint32_t number = 0;
                // The row with 2147483648 would fit the unsigned variable and is still expected to
                // be refused, so the width of the variable is not the limit that callers can count
                // on.
                read = kvimport::events::ReadDigits(XString(c.text), number);
                if (read) value = std::to_string(number);
                break;
            }
        }
        EXPECT_EQ(read, c.value != nullptr);
        if (c.value) {
            EXPECT_EQ(value, c.value);
        }
        EXPECT_EQ(m.lines.size(), c.message ? 1u : 0u);
        // The size is tested again because a failed EXPECT does not end the loop body, and
        // indexing an empty list would be undefined.
        if (c.message && m.lines.size() == 1) {
            EXPECT_NE(m.lines[0].find("could not be translated"), std::string::npos) << m.lines[0];
            // The report must quote the text as it stood in the extract, so that a reader of the
            // log can find the value that was dropped.
            EXPECT_NE(m.lines[0].find(c.text), std::string::npos) << m.lines[0];
        }
    }
}

TEST(ValueReaders, StartEndRanges) {
    const struct {
        const char* start;
        // A null pointer and an empty text are different inputs with the same outcome: both list
        // the start alone and report nothing. An empty start lists nothing, even with an end of 5.
        const char* end;  // null: no end column
        const char* word;
        // The largest number of entries a range may expand to. 1 to 60 would be 60 entries against
        // 50, and A to Z 26 against 5; both keep the start only, where cutting the range short
        // would have hidden the loss.
        int maximum;
        // Letters run position by position, so AX to BZ gives A and B each with X, Y and Z, 2 * 3
        // = 6 entries. Digits after a letter run as one number, which is why A19 to A21 passes
        // through A20, and leading zeros are kept, as in P08 and P09.
        std::vector<std::string> items;
        // The level tells how much was lost: in these rows level 7 goes with a range that fell
        // back to its start, level 4 with one that lists nothing at all.
        const char* message;
    } cases[] = {
        {"", "5", "Term", 50, {}, nullptr},
        {"3", nullptr, "Term", 50, {"3"}, nullptr},
        {"3", "", "Term", 50, {"3"}, nullptr},
        {"8", "12", "Period", 50, {"8", "9", "10", "11", "12"}, nullptr},
        {"5", "3", "Term", 50, {"5"}, "7| Start Term 5 is greater than end Term 3, ignoring end."},
        {"1",
         "60",
         "Period",
         50,
         {"1"},
         "7| Range between Period 1 and 60 is greater than maximum range 50, ignoring end."},
        {"W", "Z", "Day", 50, {"W", "X", "Y", "Z"}, nullptr},
        {"P08", "P11", "Period", 50, {"P08", "P09", "P10", "P11"}, nullptr},
        {"A19", "A21", "Period", 50, {"A19", "A20", "A21"}, nullptr},
        {"AX", "BZ", "Day", 50, {"AX", "AY", "AZ", "BX", "BY", "BZ"}, nullptr},
        {"D1", "D1", "Day", 50, {"D1"}, nullptr},
        // More combinations than the maximum keep the start only.
        {"A",
         "Z",
         "Day",
         5,
         {"A"},
         "7| Range between Day A and Z is greater than maximum range 5, ignoring end."},
        {"Mon",
         "Friday",
         "Day",
         50,
         {},
         "4| Could not translate Day Start/EndRef for Mon and Friday"},
        // A tail that runs backwards in both characters lists nothing, though its count is
        // positive.
        {"ZZ", "AA", "Day", 5000, {}, "4| Could not translate Day Start/EndRef for ZZ and AA"},
        // Numbers that do not fit an int are no numbers.
        {"1",
         "99999999999",
         "Term",
         50,
         {},
         "4| Could not translate Term Start/EndRef for 1 and 99999999999"},
        {"2147483646", "2147483647", "Term", 50, {"2147483646", "2147483647"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " to " + (c.end ? c.end : "(none)"));
        Messages m;
        XStringList list;
        const XString end(c.end);
        // The end goes in by pointer so that "no end column" can be told from an empty end; the
        // word is used only to name the column in the messages compared below.
        R::ReadStartEndParams(list, c.start, c.end ? &end : nullptr, c.word, c.maximum, m.Sink());
        EXPECT_EQ(Items(list), c.items);
        EXPECT_EQ(m.lines,
                  c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    }
}

// The two questions are not opposites, so code must not take one answer as the negation of the
// other. The empty text counts as both true and false, and "x", "Maybe" or "-10" as neither,
// although "-1" is true.
TEST(ValueReaders, YesNoWords) {
    const struct {
        const char* text;
        bool isTrue;
        bool isFalse;
    } cases[] = {
        {"Y", true, false},      {"yes", true, false}, {"1", true, false},  {"T", true, false},
        {"a", true, false},      {"N", false, true},   {"no", false, true}, {"0", false, true},
        {"F", false, true},      {"u", false, true},   {"", true, true},    {"x", false, false},
        {"Maybe", false, false}, {"-1", true, false},  {"-", false, false}, {"-10", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(R::ValueIsTrue(c.text), c.isTrue) << c.text;
        EXPECT_EQ(R::ValueIsFalse(c.text), c.isFalse) << c.text;
    }
}

TEST(ValueReaders, EnumeratedWordsReportOncePerHeader) {
    using Reader = int (*)(const XString&, bool&, const R::Report&);
    const struct {
        Reader read;
        // The words come in mixed case because matching has to ignore it: "COMMEND", "minor" and
        // "Major" are all found in the same table.
        std::vector<std::pair<const char*, int>> words;
        // Blank and unknown words have separate fallbacks. For conduct severity an empty text
        // gives 2 without a message, while an unrecognized word gives 4, the value of "minor", and
        // is reported.
        int empty;
        int unknown;
        const char* message;
    } cases[] = {
        {R::CndSeverityFromString,
         {{"COMMEND", 0}, {"minor", 4}, {"Major", 5}},
         2,
         4,
         "4| Unrecognized conduct severity: Bad, assuming MINOR."},
        {R::SeverityFromString,
         {{"alert", 1}, {"LIFE", 2}, {"Normal", 0}},
         0,
         1,
         "4| Unrecognized medical condition severity: Bad, assuming ALERT."},
        {R::MedHistTypeCategoryFromName,
         {{"exam", 1}, {"IMMUN", 2}, {"Treat", 3}},
         0,
         0,
         "4| Unrecognized medical history category: Bad, assuming NONE."},
        {R::FeeCategoryFromString,
         {{"activity", 1},
          {"ATHLETIC", 2},
          {"Class", 3},
          {"enrollment", 4},
          {"LUNCH", 5},
          {"transit", 7}},
         0,
         0,
         "4| Unrecognized fee category: Bad, assuming DEFAULT."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Messages m;
        // One flag is passed through all calls of a row, as it would be for the lines under one
        // header. It must still be false after the known words and the empty text, or the report
        // for "Bad" would be missing.
        bool reported = false;
        for (const auto& word : c.words)
            EXPECT_EQ(c.read(word.first, reported, m.Sink()), word.second);
        EXPECT_EQ(c.read("", reported, m.Sink()), c.empty);
        EXPECT_TRUE(m.lines.empty());
        EXPECT_EQ(c.read("Bad", reported, m.Sink()), c.unknown);
        EXPECT_EQ(c.read("Worse", reported, m.Sink()), c.unknown);
        // Compared after two unknown words: "Worse" gets the same fallback as "Bad" but adds no
        // line, because the flag was set by the first report. The log therefore names the first
        // unknown word only.
        EXPECT_EQ(m.lines, std::vector<std::string>{c.message});
        EXPECT_TRUE(reported);
    }
}

TEST(ValueReaders, PhoneNumbers) {
    const struct {
        const char* text;
        // True does not promise a number: "0000000" and "ext 42" are accepted and leave an empty
        // text. A caller that stores the result has to expect that.
        bool result;
        const char* formatted;  // null: not checked
    } cases[] = {
        {"555 1234 ext. 12", true, "555-1234 x12"},
        {"0000000", true, ""},
        {"12345", false, nullptr},
        {"+1 (800) 555-0199", true, "1 (800) 555-0199"},
        {"800.555.0199", false, nullptr},
        {"[800] 555 0199", true, "(800) 555-0199"},
        {"555-1234 x 7", true, "555-1234 x7"},
        {"ext 42", true, ""},
        {"12345678", false, nullptr},
        {"555-1234 ext", false, nullptr},
    };
    for (const auto& c : cases) {
        // A variable of its own is needed because IsPhoneNumber rewrites its argument: "555 1234
        // ext. 12" becomes "555-1234 x12". The call has to come before the comparison of the text.
        XString text(c.text);
        EXPECT_EQ(R::IsPhoneNumber(text), c.result) << c.text;
        if (c.formatted) {
            EXPECT_STREQ(text.CStr(), c.formatted) << c.text;
        }
    }
}

TEST(ValueReaders, CustomValuesAndPostalCodes) {
    const struct {
        const char* text;
        // The kind on entry decides how the text is treated. With -1 the reader works it out, so
        // an e-mail address comes back as 2 and a phone number as 1; 10 asks for an amount, and 0
        // leaves the text alone, outer blanks included.
        int kind;
        const char* result;
        // The kind after the call. -1 means the text did not hold what the kind asked for, as with
        // "n/a" for an amount, or that it names a record: with kind 5 "5551234" stays as it is,
        // while with -1 it turns into 555-1234.
        int kindAfter;
    } cases[] = {
        {"  As Is  ", 0, "  As Is  ", 0},
        {"12.5", 10, "$12.50", 10},
        {"n/a", 10, "n/a", -1},
        {" JOE@EXAMPLE.COM ", 2, "joe@example.com", 2},
        {"Joe@Example.com", 2, "Joe@Example.com", 2},
        {"JOE@EXAMPLE.COM", -1, "joe@example.com", 2},
        // A value that names a record is its key, never a phone number or an e-mail address.
        {" 5551234 ", 5, "5551234", -1},
        {"2015000123", 5, "2015000123", -1},
        {"EXT9", 6, "EXT9", -1},
        {"X1", 7, "X1", -1},
        {"A@B", 8, "A@B", -1},
        {"5551234", 9, "5551234", -1},
        {" 5551234 ", -1, "555-1234", 1},
        // Amounts as an extract writes them; anything else is no amount.
        {"$1234", 10, "$1234.00", 10},
        {"-12.5", 10, "$-12.50", 10},
        {"1,234", 10, "1,234", -1},
        {"ZZ214", 10, "ZZ214", -1},
        {" plain text ", 1, "plain text", -1},
    };
    for (const auto& c : cases) {
        // Copied out of the const row because the reader changes it. It is compared on a later
        // statement, once the call has finished.
        int kind = c.kind;
        EXPECT_STREQ(R::CleanCustomValue(c.text, kind).CStr(), c.result) << c.text;
        EXPECT_EQ(kind, c.kindAfter) << c.text;
    }

    const struct {
        const char* zip;
        const char* extension;
        // The extension that was joined on before. It lets a changed one be replaced: 12345-1111
        // with 1111 before and 6789 now gives 12345-6789, and joining the same extension again
        // does not double it.
        const char* previous;
        const char* result;
    } zips[] = {
        {"12345", "6789", "", "12345-6789"},
        {"12345-6789", "6789", "6789", "12345-6789"},
        {"12345-1111", "6789", "1111", "12345-6789"},
        {"", "6789", "", ""},
        {"12345", "", "", "12345"},
    };
    for (const auto& c : zips) {
        XString zip(c.zip);
        // Changes the code in place. An empty code stays empty, since an extension alone is no
        // postal code, and an empty extension adds no dash.
        R::CatZipCode(zip, c.extension, c.previous);
        EXPECT_STREQ(zip.CStr(), c.result) << c.zip << " + " << c.extension;
    }
}

}  // namespace

// The forms a school's export writes for every kind of value, each read exactly and without a
// line; beside them, texts that only look alike (an unknown month name, a day the month lacks, an
// hour past the clock's end), each refused aloud.
TEST(ValueReaders, WellFormedValuesAreNeverRefused) {
    enum Reader { kDate, kTime, kDateTime, kAmount, kCount };
    const struct Case {
        Reader reader;
        // Amounts and counts take no format; their rows leave it empty and it appears only in the
        // trace text.
        const char* format;
        const char* text;
        // Null is stricter here than in the table above: it requires exactly one line. A refused
        // count cannot be listed, as its reader reports nothing, and neither can an empty text,
        // which is passed over in silence.
        const char* value;  // as the reader's text form; null: refused with a line
    } cases[] = {
        // 24-hour and 12-hour times, with and without seconds, markers in either case.
        {kTime, "HH:NN:SS AA", "13:00", "13:00:00.000"},
        {kTime, "HH:NN:SS AA", "13:00:00", "13:00:00.000"},
        {kTime, "HH:NN:SS AA", "23:59:59", "23:59:59.000"},
        {kTime, "HH:NN:SS AA", "00:00", "00:00:00.000"},
        {kTime, "HH:NN:SS AA", "0:00:00", "00:00:00.000"},
        {kTime, "HH:NN:SS AA", "08:30 AM", "08:30:00.000"},
        {kTime, "HH:NN:SS AA", "01:30 PM", "13:30:00.000"},
        {kTime, "HH:NN:SS AA", "1:30 pm", "13:30:00.000"},
        {kTime, "HH:NN:SS AA", "12:05 am", "00:05:00.000"},
        {kTime, "HH:NN:SS AA", "12:05 PM", "12:05:00.000"},
        {kTime, "HH:NN:SS AA", "01:30:15 Pm", "13:30:15.000"},
        {kTime, "HH:NN:SS AA", "9:05:07", "09:05:07.000"},
        {kTime, "HH:NN:SS AA", "09:05:07AM", "09:05:07.000"},
        {kTime, "HH:NN", "13:45", "13:45:00.000"},
        {kTime, "HH:NN", "7:05", "07:05:00.000"},
        {kTime, "HHNNSS", "134500", "13:45:00.000"},
        {kTime, "HHNN", "0730", "07:30:00.000"},
        {kTime, "HH:NN:SS:LLL", "14:05:09:007", "14:05:09.007"},
        {kTime, "HH:NN:SS AA", "24:00", nullptr},
        {kTime, "HH:NN:SS AA", "13:60", nullptr},
        {kTime, "HH:NN:SS AA", "12:30:61", nullptr},
        {kTime, "HH:NN:SS AA", "13:00 PM", nullptr},
        {kTime, "HH:NN:SS AA", "08:30 XM", nullptr},
        {kTime, "HH:NN:SS AA", "08:30 AM later", nullptr},
        {kTime, "HH:NN:SS AA", "13:", nullptr},
        {kTime, "HH:NN:SS AA", "13.00", nullptr},
        {kTime, "HH:NN", "13:45:10", nullptr},
        // Date-times: the date with a time in any of the forms above, or with none.
        {kDateTime, "YYYYMMDD HH:NN:SS AA", "20151005 13:00", "2015-10-05 13:00:00.000"},
        {kDateTime, "YYYYMMDD HH:NN:SS AA", "20151005 01:00 PM", "2015-10-05 13:00:00.000"},
        {kDateTime, "YYYYMMDD HH:NN:SS AA", "20151005 23:59:59", "2015-10-05 23:59:59.000"},
        {kDateTime, "YYYYMMDD HH:NN:SS AA", "20151005", "2015-10-05 none"},
        {kDateTime, "MM/DD/YYYY HH:NN", "10/5/2015 7:30", "2015-10-05 07:30:00.000"},
        {kDateTime, "YYYYMMDDHHNNSS", "20151005133000", "2015-10-05 13:30:00.000"},
        {kDateTime, "MMM DD, YYYY HH:NN", "Oct 05, 2015 13:30", "2015-10-05 13:30:00.000"},
        {kDateTime, "YYYYMMDD HH:NN:SS AA", "20151005 25:00", nullptr},
        {kDateTime, "YYYYMMDD HH:NN:SS AA", "20151345 13:00", nullptr},
        {kDateTime, "MMM DD, YYYY HH:NN", "Okt 05, 2015 13:30", nullptr},
        // Dates in every pattern the date pragma takes: digits, two-digit years, month names in
        // any case, short or long.
        {kDate, "YYYYMMDD", "20081005", "2008-10-05"},
        {kDate, "MM/DD/YYYY", "10/5/2008", "2008-10-05"},
        {kDate, "DD.MM.YYYY", "05.10.2008", "2008-10-05"},
        {kDate, "YYYY-MM-DD", "2008-10-05", "2008-10-05"},
        {kDate, "MM/DD/YY", "10/05/08", "2008-10-05"},
        {kDate, "MMM DD, YYYY", "Oct 05, 2008", "2008-10-05"},
        {kDate, "MMM DD, YYYY", "oct 5, 2008", "2008-10-05"},
        {kDate, "MMM DD, YYYY", "OCTOBER 05, 2008", "2008-10-05"},
        {kDate, "MMM DD, YYYY", "Dec 31, 2015", "2015-12-31"},
        {kDate, "MMM DD, YYYY", "Feb 29, 2016", "2016-02-29"},
        {kDate, "DD MMM YYYY", "05 Oct 2008", "2008-10-05"},
        {kDate, "MMMM DD, YYYY", "October 05, 2008", "2008-10-05"},
        {kDate, "MMM DD, YYYY", "Okt 05, 2008", nullptr},
        {kDate, "MMM DD, YYYY", "Sep 31, 2015", nullptr},
        {kDate, "MMM DD, YYYY", "Feb 30, 2015", nullptr},
        {kDate, "MMM DD, YYYY", "Feb 29, 2015", nullptr},
        {kDate, "MMM DD, YYYY", "Oct 05, 2008x", nullptr},
        {kDate, "YYYYMMDD", "20150931", nullptr},
        // Month names written loosely: the punctuation between the parts is passed over and a
        // two-digit year is read as one; a day the month lacks is still refused.
        {kDate, "MMM DD, YYYY", "Mar 01 2015", "2015-03-01"},
        {kDate, "MMM DD, YYYY", "Mar  1,2015", "2015-03-01"},
        {kDate, "MMM DD, YYYY", "June 1, 15", "2015-06-01"},
        {kDate, "MMM DD, YYYY", "Mar 1, 2015x", nullptr},
        {kDate, "MMM DD, YYYY", "Mar 1, 201", nullptr},
        {kDate, "MMM DD, YYYY", "Mar 1, 20155", nullptr},
        {kDate, "MMM DD, YYYY", "Ma 1, 2015", nullptr},
        // A date with a time after it, as spreadsheets write a date-time cell: the time is passed
        // over where a date is asked; month and day may take one digit.
        {kDate, "MM/DD/YYYY", "05/19/2015 0:00", "2015-05-19"},
        {kDate, "MM/DD/YYYY", "5/19/2015", "2015-05-19"},
        {kDate, "MM/DD/YYYY", "5/9/2015 12:00:00 AM", "2015-05-09"},
        {kDate, "YYYY-MM-DD", "2015-05-19 00:00:00.000", "2015-05-19"},
        {kDate, "YYYY-MM-DD", "2015-05-19T08:30:00", "2015-05-19"},
        {kDate, "YYYYMMDD", "20150519 13:30", "2015-05-19"},
        {kDate, "MM/DD/YYYY", "05/19/2015 later", nullptr},
        {kDate, "MM/DD/YYYY", "05/19/2015 25:00", nullptr},
        {kDate, "MM/DD/YYYY", "05/19/2015 0:00 x", nullptr},
        {kDate, "MM/DD/YYYY", "05/19/2015T", nullptr},
        {kDate, "MM/DD/YYYY", "005/19/2015", nullptr},
        {kDate, "YYYYMMDD", "2015519", nullptr},
        // Amounts and counts as exports write them.
        {kAmount, "", "12.50", "12.5000"},
        {kAmount, "", "$1234.5", "1234.5000"},
        {kAmount, "", "0", "0.0000"},
        {kCount, "", "6", "6"},
        {kCount, "", "+6", "6"},
        {kCount, "", "06", "6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + ": [" + c.text + "]");
        Messages m;
        std::string value;
        bool read = false;
        switch (c.reader) {
            case kDate: {
                XDate date;
                read = R::ReadDate(date, c.text, c.format, m.Sink());
                if (read) value = date.Format("YYYY-MM-DD").CStr();
                break;
            }
            case kTime: {
                XTime time;
                read = R::ReadTime(time, c.text, c.format, m.Sink());
                if (read) {
                    XString written;
                    time.Format(written, "HHNNSSLLL");
                    const std::string digits = written.CStr();
                    // The nine digits are cut into hours, minutes, seconds and milliseconds:
                    // 133015000 becomes 13:30:15.000. The pattern has no separators, so the
                    // positions hold only while each part is written at full width.
                    value = digits.substr(0, 2) + ":" + digits.substr(2, 2) + ":" +
                            digits.substr(4, 2) + "." + digits.substr(6, 3);
                }
                break;
            }
            case kDateTime: {
                XDateTime stamp;
                read = R::ReadDateTime(stamp, c.text, c.format, m.Sink());
                if (read) {
                    value = std::string(stamp.date.Format("YYYY-MM-DD").CStr()) + " ";
                    // A date-time text may hold a date alone: "20151005" is read, and its time is
                    // none. Asking before formatting keeps that apart from midnight, which would
                    // be written as 00:00:00.000.
                    if (stamp.time.IsNone()) {
                        value += "none";
                    } else {
                        XString written;
                        stamp.time.Format(written, "HHNNSSLLL");
                        const std::string digits = written.CStr();
                        value += digits.substr(0, 2) + ":" + digits.substr(2, 2) + ":" +
                                 digits.substr(4, 2) + "." + digits.substr(6, 3);
                    }
                }
                break;
            }
            case kAmount: {
                XCurrency amount;
                read = R::ReadCurrency(amount, c.text, m.Sink());
                if (read) value = amount.Format().CStr();
                break;
            }
            case kCount: {
                const int number = R::ReadValueOrDefault(c.text, -1);
                read = number != -1;
                if (read) value = std::to_string(number);
                break;
            }
        }
        EXPECT_EQ(read, c.value != nullptr);
        if (c.value) {
            EXPECT_EQ(value, c.value);
            // The streamed line is evaluated only when the check fails, and then the list has at
            // least one entry, so the index is valid.
            EXPECT_TRUE(m.lines.empty()) << m.lines[0];
        } else {
            // ASSERT rather than EXPECT, because the next lines index the first message. A failure
            // here ends the whole test, and the rows after it are not run.
            ASSERT_EQ(m.lines.size(), 1u);
            EXPECT_NE(m.lines[0].find("could not be translated"), std::string::npos) << m.lines[0];
        }
    }
}

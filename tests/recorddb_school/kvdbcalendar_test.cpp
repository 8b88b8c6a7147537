// Calendars, calendar dates, bells and tumbles: layouts and defaults, the day count, the daily
// attendance value, round trips, finders and what the schema lists.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include "recorddb/school/kvdbcalendar.h"
#include "school_test_util.h"

namespace {

using schooltest::ReadFileBytes;

// Adds no state of its own: the tests work with the db_, NewTable, Reopen, FileOf and Order they
// inherit. DayCountTest and DailyAttValueTest derive from it further down to add their parameters.
class CalendarTest : public schooltest::SchoolFixture {};

// Turns a year, month and day into the day number that XDate(int) takes back, so that ranges and
// stored dates can be written readably. It needs no database, which lets the parameter lists call
// it before a fixture exists.
int Day(int year, int month, int day) {
    XDate date;
    date.SetYMD(year, month, day);
    return date.DayNumber();
}

TEST_F(CalendarTest, NewCalendarHasNoRangeNoFlagsAndNoTimeSlots) {
    KVDBCalendar cal(db_.get());
    // 52 bytes are 13 words of four bytes, so the valid word numbers are 0 to 12.
    EXPECT_EQ(cal.GetFixedSize(), 52u);
    EXPECT_EQ(cal.GetTimeSlotCount(), 0u);
    EXPECT_EQ(cal.GetWord(9), 0u);
    // All ones is the unset value of a word. Word 9, the time slot count, is the exception and
    // starts at 0. Word 7 is not in the list because it holds the flags, which the getters below
    // cover.
    for (int w : {2, 3, 4, 5, 6, 8, 10, 11, 12}) EXPECT_EQ(cal.GetWord(w), 0xFFFFFFFFu) << w;
    EXPECT_EQ(cal.GetOwnerIdx(), 0xFFFFFFFFu);
    EXPECT_FALSE(cal.GetHasDateTimeAtt());
    EXPECT_FALSE(cal.GetHasTimeFrameAtt());
    EXPECT_FALSE(cal.GetHasDateTimeSchedule());
    EXPECT_FALSE(cal.GetPeriodsMatchTimeSlots());
    EXPECT_FALSE(cal.GetDatesDefinedExplicitly());
    // Both dates are unset here, and a range without its two ends counts as 0 days.
    EXPECT_EQ(cal.GetDayCount(), 0u);
    EXPECT_EQ(cal.GetCalDates().GetCount(), 0u);
    EXPECT_EQ(cal.GetStringList().GetCount(), 3);
}

TEST_F(CalendarTest, FixedFieldsLieInWordOrder) {
    // Each setter is given the number of the word it should fill, so a setter that writes to a
    // neighbouring word shows up as a wrong number in the loop.
    KVDBCalendar cal(db_.get());
    cal.SetCalStartDate(XDate(2));
    cal.SetCalEndDate(XDate(3));
    cal.SetRootTermIdx(4);
    cal.SetLCDTermCount(5);
    cal.SetBinGradeDefCount(6);
    cal.SetImportedTimeSlotCount(8);
    cal.SetTimeSlotCount(9);
    cal.SetPeriodRotation(10);
    cal.SetImportedStartDate(XDate(11));
    cal.SetImportedEndDate(XDate(12));
    for (int w : {2, 3, 4, 5, 6, 8, 9, 10, 11, 12})
        EXPECT_EQ(cal.GetWord(w), static_cast<std::uint32_t>(w)) << w;

    // The five flags of word 7 are stored inverted, bits 0 to 4.
    cal.SetPeriodsMatchTimeSlots(true);
    // Setting the flag clears bit 3 and leaves the other 31 bits at one: 0xFFFFFFFF less 8 is
    // 0xFFFFFFF7.
    EXPECT_EQ(cal.GetWord(7), 0xFFFFFFF7u);
    cal.SetPeriodsMatchTimeSlots(false);
    // Turning the flag off sets its bit again, so the word is back to its unset value.
    EXPECT_EQ(cal.GetWord(7), 0xFFFFFFFFu);
    cal.SetHasDateTimeAtt(true);
    cal.SetHasTimeFrameAtt(true);
    cal.SetHasDateTimeSchedule(true);
    cal.SetDatesDefinedExplicitly(true);
    // The other four flags own bits 0, 1, 2 and 4, together 0x17. Clearing them from all ones
    // gives 0xFFFFFFE8, with bit 3 still set because its flag was switched off above.
    EXPECT_EQ(cal.GetWord(7), 0xFFFFFFE8u);

    KVDBCalDate date(db_.get());
    // Seven words, numbered 0 to 6.
    EXPECT_EQ(date.GetFixedSize(), 28u);
    date.SetDate(XDate(100));
    // The scaled setter takes hundredths and stores them as they are, so 50 stands for a value of
    // 0.50.
    date.SetDailyAttValueScaled(50);
    date.SetRotDayIdx(4);
    date.SetBellIdx(5);
    date.SetTumbleIdx(6);
    EXPECT_EQ(date.GetWord(2), 100u);
    // Word 3 holds the 50 hundredths; words 4 to 6 were given their own numbers.
    for (int w = 3; w <= 6; ++w) EXPECT_EQ(date.GetWord(w), w == 3 ? 50u : std::uint32_t(w));

    // Two words leave no room for a list, so bell times and slot periods are kept outside the
    // fixed part.
    EXPECT_EQ(KVDBBell(db_.get()).GetFixedSize(), 8u);
    EXPECT_EQ(KVDBTumble(db_.get()).GetFixedSize(), 8u);
}

// One range for DayCountTest. The ends are day numbers, with -1 for an unset date, and the label
// becomes part of the test name.
struct DayCountCase {
    const char* label;
    int start;
    int end;
    std::uint32_t days;
};

// GoogleTest finds this overload through the namespace of the type and prints the label in its
// messages instead of the raw bytes of the struct. It must therefore stay in the same namespace as
// DayCountCase.
void PrintTo(const DayCountCase& c, std::ostream* os) {
    *os << c.label;
}

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test base beside the one the fixture already has.
class DayCountTest : public CalendarTest, public ::testing::WithParamInterface<DayCountCase> {};

TEST_P(DayCountTest, CountsTheDaysOfTheRange) {
    KVDBCalendar cal(db_.get());
    cal.SetCalStartDate(XDate(GetParam().start));
    cal.SetCalEndDate(XDate(GetParam().end));
    // Both ends belong to the range, so the count is end - start + 1: March 1 to 31 gives 31, and
    // a range that starts and ends on day 1000 gives 1.
    EXPECT_EQ(cal.GetDayCount(), GetParam().days);
}

// SchoolYear crosses a leap day: 126 days from August 28 to December 31 and 166 from January 1 to
// June 14 make 292. The lambda at the end builds the test names from the labels, so a label must
// be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Ranges, DayCountTest,
    ::testing::Values(DayCountCase{"March", Day(2024, 3, 1), Day(2024, 3, 31), 31},
                      DayCountCase{"OneDay", 1000, 1000, 1},
                      DayCountCase{"SchoolYear", Day(2023, 8, 28), Day(2024, 6, 14), 292},
                      DayCountCase{"NoStart", -1, 1000, 0}, DayCountCase{"NoEnd", 1000, -1, 0},
                      // A reversed range would otherwise read as about four billion days.
                      DayCountCase{"EndBeforeStart", 1000, 999, 0}),
    [](const ::testing::TestParamInfo<DayCountCase>& info) { return info.param.label; });

// A value as the caller passes it and the raw word expected for it. Negative values appear in
// two's complement: -25 is 0xFFFFFFE7.
struct AttValueCase {
    float value;
    std::uint32_t stored;
};

class DailyAttValueTest : public CalendarTest,
                          public ::testing::WithParamInterface<AttValueCase> {};

TEST_P(DailyAttValueTest, StoresHundredths) {
    KVDBCalDate date(db_.get());
    date.SetDailyAttValue(GetParam().value);
    EXPECT_EQ(date.GetWord(3), GetParam().stored);
    // The getter gives back signed hundredths and not the fraction, so -0.25f reads as -25.
    EXPECT_EQ(date.GetDailyAttValue(), static_cast<std::int32_t>(GetParam().stored));
}

// The product with 100 is cut off, not rounded. 0.53f lies just under 0.53, its product is about
// 52.999996, and 52 is stored. 0.01f also lies just under its decimal value, but in single
// precision its product rounds to exactly 1, so 1 is stored. NaN has to be caught before the
// conversion, since C++ leaves turning it into an integer undefined; it stores 0.
INSTANTIATE_TEST_SUITE_P(Values, DailyAttValueTest,
                         ::testing::Values(AttValueCase{0.5f, 50}, AttValueCase{1.0f, 100},
                                           AttValueCase{-0.25f, 0xFFFFFFE7u},
                                           AttValueCase{0.53f, 52}, AttValueCase{0.01f, 1},
                                           AttValueCase{std::numeric_limits<float>::quiet_NaN(),
                                                        0}));

TEST_F(CalendarTest, RewritingTheSameDailyValueLeavesAStoredDateUnchanged) {
    auto* dates = NewTable<KVDBCalDateTable>("CDAT");
    KVDBCalDate date(db_.get());
    date.SetOwnerIdx(0);
    date.SetDailyAttValue(1.0f);
    dates->StoreRecord(&date);
    auto read = dates->Read(0);
    ASSERT_TRUE(read);
    // 1.0f becomes 100 again, the number already in the word. A setter marks the record as changed
    // only when the stored word differs.
    read->SetDailyAttValue(1.0f);
    EXPECT_FALSE(read->IsChanged());
    // 50 replaces 100, so this time the mark is set.
    read->SetDailyAttValue(0.5f);
    EXPECT_TRUE(read->IsChanged());
}

TEST_F(CalendarTest, CalendarRoundTripsItsStringsAndSevenParts) {
    auto* cals = NewTable<KVDBCalendarTable>("CALE");
    {
        // The inner scope ends the life of the written record, so the checks below can rest only
        // on what the table gives back.
        KVDBCalendar cal(db_.get());
        cal.SetAdminKey("C1");
        cal.SetName("Main");
        // Five entries of five characters each, a letter and four blanks. The trailing blanks
        // belong to the last entry and must survive storing.
        cal.SetWeeklyDayRotation("A    B    C    D    E    ");
        cal.SetCalStartDate(XDate(Day(2024, 3, 1)));
        cal.SetCalEndDate(XDate(Day(2024, 3, 2)));
        cal.GetCalDates().Append(7, 1, 2, 100);
        // In the order the schema lists them: calendar date 8, tumble 1, no bell, attendance value
        // 0.50.
        cal.GetCalDates().Append(8, 1, 0xFFFFFFFFu, 50);
        // Term 3 runs from day 10 to day 20. The fourth word has no field in the schema and is
        // filled with all ones.
        cal.GetTerms().Append(3, 10, 20, 0xFFFFFFFFu);
        cal.GetLeafTerms().Append(3);
        cal.GetBins().Append(4);
        cal.GetRotDays().Append(5);
        cal.GetRotDays().Append(6);
        cal.GetPeriods().Append(9);
        cal.GetTimeFrames().Append(11);
        cals->StoreRecord(&cal);
    }
    Reopen(cals);
    auto cal = cals->Read(0);
    ASSERT_TRUE(cal);
    EXPECT_STREQ(cal->GetAdminKey(), "C1");
    EXPECT_STREQ(cal->GetName(), "Main");
    EXPECT_STREQ(cal->GetWeeklyDayRotation(), "A    B    C    D    E    ");
    // Computed from the two stored dates, March 1 and 2, both counted. That it equals the number
    // of CalDates entries is a matter of the test data.
    EXPECT_EQ(cal->GetDayCount(), 2u);
    ASSERT_EQ(cal->GetCalDates().GetCount(), 2u);
    // Reused for the calendar date entry and then for the term entry; GetAt fills all four.
    std::uint32_t a, b, c, d;
    cal->GetCalDates().GetAt(1, &a, &b, &c, &d);
    EXPECT_EQ(a, 8u);
    EXPECT_EQ(c, 0xFFFFFFFFu);
    EXPECT_EQ(d, 50u);
    cal->GetTerms().GetAt(0, &a, &b, &c, &d);
    EXPECT_EQ(a, 3u);
    EXPECT_EQ(d, 0xFFFFFFFFu);
    EXPECT_EQ(cal->GetLeafTerms().GetAt(0), 3u);
    EXPECT_EQ(cal->GetBins().GetAt(0), 4u);
    ASSERT_EQ(cal->GetRotDays().GetCount(), 2u);
    EXPECT_EQ(cal->GetRotDays().GetAt(1), 6u);
    EXPECT_EQ(cal->GetPeriods().GetAt(0), 9u);
    EXPECT_EQ(cal->GetTimeFrames().GetAt(0), 11u);
}

TEST_F(CalendarTest, BellAndTumbleRoundTripTheirLists) {
    auto* bells = NewTable<KVDBBellTable>("BELL");
    auto* tumbles = NewTable<KVDBTumbleTable>("TUMB");
    {
        auto bell = bells->FindOrCreateByAdminKey("Regular");
        // Start and end are milliseconds since midnight, here 8:00 to 9:00.
        bell->GetBellTimes().Append(8 * 3600000, 9 * 3600000);
        bells->StoreRecord(bell.get());
        auto tumble = tumbles->FindOrCreateByAdminKey("T");
        tumble->GetSlotPeriods().Append(2);
        // All ones marks a slot without a period. It still takes a place in the list, which is why
        // the count below is 2.
        tumble->GetSlotPeriods().Append(0xFFFFFFFFu);
        tumbles->StoreRecord(tumble.get());
    }
    // Both tables are opened again through their key index, which the finders below search.
    Reopen(bells, bells->GetKeyIndex());
    Reopen(tumbles, tumbles->GetKeyIndex());
    // Admin keys are matched without regard to case, here and for the tumble.
    auto bell = bells->FindByAdminKey("REGULAR");
    ASSERT_TRUE(bell);
    // No name was set above: FindOrCreateByAdminKey copies the key into the name of a new record.
    EXPECT_STREQ(bell->GetName(), "Regular");
    std::uint32_t start = 0, end = 0;
    bell->GetBellTimes().GetAt(0, &start, &end);
    EXPECT_EQ(start, 8u * 3600000u);
    EXPECT_EQ(end, 9u * 3600000u);
    auto tumble = tumbles->FindByAdminKey("t");
    ASSERT_TRUE(tumble);
    ASSERT_EQ(tumble->GetSlotPeriods().GetCount(), 2u);
    EXPECT_EQ(tumble->GetSlotPeriods().GetAt(1), 0xFFFFFFFFu);
}

TEST_F(CalendarTest, KeyFindersSetAdminKeyAndName) {
    auto* cals = NewTable<KVDBCalendarTable>("CALE");
    auto cal = cals->FindOrCreateByAdminKey("2024");
    // A record number of -1 means that the record is not in the table yet; FindOrCreateByAdminKey
    // does not store what it creates.
    EXPECT_EQ(cal->GetRecordNumber(), -1);
    EXPECT_STREQ(cal->GetAdminKey(), "2024");
    EXPECT_STREQ(cal->GetName(), "2024");
    EXPECT_EQ(cal->GetTimeSlotCount(), 0u);
    cals->StoreRecord(cal.get());
    // Now the key is found, so the stored record 0 comes back instead of another new one.
    EXPECT_EQ(cals->FindOrCreateByAdminKey("2024")->GetRecordNumber(), 0);
    EXPECT_EQ(cals->FindByAdminKey("2025"), nullptr);
}

TEST_F(CalendarTest, DateFinderTellsTheSameDateOfTwoCalendarsApart) {
    // Even with false here the table has its date index. The key index of the incident table, by
    // contrast, is missing in that case.
    auto* dates = NewTable<KVDBCalDateTable>("CDAT", false);
    EXPECT_NE(dates->GetDateIndex(), nullptr);
    const XDate day(Day(2024, 3, 4));
    auto first = dates->FindOrCreateByOwnerDate(1, day);
    EXPECT_EQ(first->GetOwnerIdx(), 1u);
    EXPECT_EQ(first->GetDate().DayNumber(), day.DayNumber());
    EXPECT_EQ(first->GetDesc(), nullptr);
    dates->StoreRecord(first.get());
    // Same day but another owner: the finder must not settle for record 0, so it hands out a new
    // record.
    auto second = dates->FindOrCreateByOwnerDate(0, day);
    EXPECT_EQ(second->GetRecordNumber(), -1);
    dates->StoreRecord(second.get());

    Reopen(dates, dates->GetDateIndex());
    EXPECT_EQ(dates->FindByOwnerDate(1, day)->GetRecordNumber(), 0);
    EXPECT_EQ(dates->FindByOwnerDate(0, day)->GetRecordNumber(), 1);
    EXPECT_EQ(dates->FindByOwnerDate(0, XDate(day.DayNumber() + 1)), nullptr);
    // The index sorts by owner before date, so record 1 of owner 0 comes ahead of record 0 of
    // owner 1.
    EXPECT_EQ(Order(dates->GetDateIndex()), (std::vector<std::uint32_t>{1, 0}));
}

TEST_F(CalendarTest, SchemaListsNeitherSlotPeriodsNorTheFourthTermWord) {
    NewTable<KVDBCalendarTable>("CALE");
    NewTable<KVDBTumbleTable>("TUMB");
    NewTable<KVDBCalDateTable>("CDAT");
    const std::string cale = ReadFileBytes(FileOf("CALE.XML"));
    // Each search text spans several lines with their CRLF ends, so it checks that the fields
    // follow one another directly, not just that they occur.
    EXPECT_NE(cale.find("<field type=\"flag\" inverted=\"1\">DatesDefinedExplicitly</field>\r\n"
                        "<field type=\"uint32\">ImportedTimeSlotCount</field>"),
              std::string::npos);
    EXPECT_NE(cale.find("<array name=\"CalDates\" type=\"quaduint32array\">\r\n"
                        "<field type=\"uint32\">CalDateIdx</field>\r\n"
                        "<field type=\"uint32\">TumbleIdx</field>\r\n"
                        "<field type=\"uint32\">BellIdx</field>\r\n"
                        "<field type=\"fixedint\" decimals=\"2\">AttValue</field>\r\n"
                        "</array>"),
              std::string::npos);
    // The type still says four words per entry although three fields are named; the closing tag
    // right after EndDate shows that the fourth word goes unlisted.
    EXPECT_NE(cale.find("<array name=\"Terms\" type=\"quaduint32array\">\r\n"
                        "<field type=\"uint32\">TermIdx</field>\r\n"
                        "<field type=\"date\">StartDate</field>\r\n"
                        "<field type=\"date\">EndDate</field>\r\n"
                        "</array>"),
              std::string::npos);
    // The first index follows straight after TimeFrames, which makes it the last array of the
    // calendar.
    EXPECT_NE(cale.find("<array name=\"TimeFrames\" type=\"uint32array\">\r\n"
                        "<field type=\"uint32\">TimeFrameIdx</field>\r\n"
                        "</array>\r\n"
                        "<index name=\"ADMK\">"),
              std::string::npos);
    const std::string tumb = ReadFileBytes(FileOf("TUMB.XML"));
    // Slot periods are stored with a tumble, as the round trip shows, but its schema holds no
    // array at all.
    EXPECT_EQ(tumb.find("<array"), std::string::npos);
    EXPECT_NE(tumb.find("<field type=\"string\">Name</field>\r\n<index name=\"ADMK\">"),
              std::string::npos);
    EXPECT_NE(ReadFileBytes(FileOf("CDAT.XML"))
                  .find("<field type=\"fixedint\" decimals=\"2\">DailyAttValue</field>"),
              std::string::npos);
}

}  // namespace

/*
 * Pins down the calendar and clock arithmetic, the formatting and the parsing of XDate, XTime and
 * XDateTime. Dates are day numbers counted from 1 January 1600 and times are milliseconds since
 * midnight, each with a separate "none" state that the tests follow through every operation.
 * Results that hang on the current time, two-digit years among them, run under PinnedClock, which
 * changes process-wide state and puts it back. The tables mostly start from an object with an old
 * value, so that a failed or empty operation must be seen to clear it.
 */
#include "core/xdate.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <climits>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "core/xdateparse.h"
#include "core/xdatetime.h"
#include "core/xstring.h"
#include "core/xtime.h"
#include "platform/clock.h"
#include "test_helpers.h"

namespace {

// Input that SetYMD refuses comes back as no date, so the tables can state it as "none" through
// YmdText.
XDate Ymd(int y, int m, int d) {
    XDate date;
    date.SetYMD(y, m, d);
    return date;
}

std::string YmdText(const XDate& date) {
    // Has to come first: splitting no date gives zeros, which would otherwise print as 0000-00-00.
    if (date.IsNone()) return "none";
    int y, m, d;
    date.GetYMD(y, m, d);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
    return text;
}

// Milliseconds since midnight, without a range check: Ms(14, 5, 9, 7) is 50709 seconds and 7 ms,
// so 50709007.
int Ms(int h, int n, int s, int l = 0) {
    return ((h * 60 + n) * 60 + s) * 1000 + l;
}

// Pins the clock (and the two-digit-year window that follows it) for one test.
class PinnedClock {
public:
    explicit PinnedClock(const QDateTime& now) {
        // The clock must be fixed before XDateInitCentury runs, because the two-digit-year window
        // is worked out from the clock at that moment.
        platform::SetFixedNowForTesting(now);
        XDateInitCentury();
    }
    ~PinnedClock() {
        // Same order as in the constructor: with the pin gone, the window is worked out again from
        // the real clock, and later tests don't inherit the pinned year. An earlier pin is not
        // remembered, so two PinnedClock objects must not overlap.
        platform::ClearFixedNowForTesting();
        XDateInitCentury();
    }
    // A copy would release the pin in its destructor while the original still relies on it.
    PinnedClock(const PinnedClock&) = delete;
    PinnedClock& operator=(const PinnedClock&) = delete;
};

// Builds local time, which is what this QDateTime constructor assumes when no zone is given.
QDateTime At(int y, int m, int d, int h = 12, int n = 0, int s = 0, int l = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, n, s, l));
}

// Every test that parses two-digit years runs in 2015, the year the examples assume.
class XDateParseTest : public ::testing::Test {
protected:
    // As a member it is pinned before the test body starts and released after it ends, since gtest
    // builds a new fixture for each test. With 2015 the two-digit window runs from 1936 to 2035.
    PinnedClock clock_{At(2015, 6, 15)};
};

}  // namespace

// Walks 8400 years, 3068037 days, one by one. The assertions are fatal because one slip in the
// count would shift every later day and flood the output with failures.
TEST(XDateTest, EveryDayFrom1600To9999RoundTripsAndMatchesTheGregorianCalendar) {
    const QDate origin(1600, 1, 1);
    // Goes up by one per day and is never reset, so a gap or a repeat at the end of a month, a
    // year or a century shows at once.
    int expected = 0;
    for (int y = 1600; y <= 9999; ++y) {
        for (int m = 1; m <= 12; ++m) {
            const int monthDays = XDate::DaysInMonth(m, y);
            ASSERT_EQ(monthDays, QDate(y, m, 1).daysInMonth()) << y << "-" << m;
            for (int d = 1; d <= monthDays; ++d, ++expected) {
                const XDate date = Ymd(y, m, d);
                ASSERT_EQ(date.DayNumber(), expected) << y << "-" << m << "-" << d;
                int gy, gm, gd;
                date.GetYMD(gy, gm, gd);
                ASSERT_TRUE(gy == y && gm == m && gd == d)
                    << "day " << expected << " gave " << gy << "-" << gm << "-" << gd;
                // Comparing with QDate once a month is enough, since the days between are tied to
                // the first of the month by the running count.
                if (d == 1) {
                    const QDate q(y, m, d);
                    ASSERT_EQ(origin.daysTo(q), expected);
                    // QDate numbers Monday to Sunday 1 to 7, DayOfWeek 0 to 6.
                    ASSERT_EQ(date.DayOfWeek(), q.dayOfWeek() - 1);
                }
            }
        }
    }
}

// Saturday is 5 because Monday is 0. March 1 is day 60, 31 + 29, as 1600 is a leap year. A default
// XDate is no date, which is not the same as day 0.
TEST(XDateTest, DayZeroIsSaturdayFirstJanuary1600) {
    EXPECT_EQ(Ymd(1600, 1, 1).DayNumber(), 0);
    EXPECT_EQ(XDate(0).DayOfWeek(), 5);
    EXPECT_EQ(Ymd(1600, 3, 1).DayNumber(), 60);
    EXPECT_TRUE(XDate().IsNone());
}

// Too large a month or day carries forward: 30 February 2015 is two days past the 28th and becomes
// 2 March, and month 13 becomes January of the next year. Zero and negative parts are refused, not
// carried backwards, and so is a year before 1600.
TEST(XDateTest, SetYMDCarriesOverflowAndRefusesWhatIsNoDate) {
    struct Case {
        int y, m, d;
        const char* expected;
    } const cases[] = {
        {2000, 2, 29, "2000-02-29"},
        {2015, 2, 30, "2015-03-02"},
        {2015, 13, 1, "2016-01-01"},
        {2015, 14, 1, "2016-02-01"},
        {1600, 1, 40, "1600-02-09"},
        {1600, 2, 30, "1600-03-01"},
        {2015, 1, 32, "2015-02-01"},
        {1599, 12, 31, "none"},
        {2015, 0, 5, "none"},
        {2015, 5, 0, "none"},
        {2015, -1, 5, "none"},
        {2015, 5, -3, "none"},
        {INT_MIN, 1, 1, "none"},
        // Far beyond the int range of day numbers: no date, and no overflow on the way.
        {INT_MAX, 1, 1, "none"},
        {2015, INT_MAX, 1, "none"},
        {2015, 1, INT_MAX, "none"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(YmdText(Ymd(c.y, c.m, c.d)), c.expected) << c.y << "/" << c.m << "/" << c.d;
    }
}

TEST(XDateTest, NoDateGivesZerosWhenSplit) {
    // Set to 1 so that the zeros below must have been written by GetYMD.
    int y = 1, m = 1, d = 1;
    XDate().GetYMD(y, m, d);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(m, 0);
    EXPECT_EQ(d, 0);
}

// Month 0 is December of the year before, and the count goes on downwards: -10 in 2016 is February
// 2015. The carry must come before the leap-year test, or 14/2015 would give 28 days and not the
// 29 of February 2016. SetYMD, by contrast, refuses month 0.
TEST(XDateTest, DaysInMonthCarriesMonthsIntoNeighbouringYears) {
    struct Case {
        int month, year, days;
    } const cases[] = {
        {2, 2000, 29},   {2, 1900, 28}, {2, 2016, 29},
        {2, 2015, 28},   {4, 2015, 30}, {0, 2015, 31},  // December 2014
        {14, 2015, 29},                                 // February 2016
        {-10, 2016, 28},                                // February 2015
        {-11, 2017, 31},                                // January 2016
    };
    for (const Case& c : cases)
        EXPECT_EQ(XDate::DaysInMonth(c.month, c.year), c.days) << c.month << "/" << c.year;
    EXPECT_TRUE(XDate::IsLeapYear(2000));
    EXPECT_FALSE(XDate::IsLeapYear(1900));
    EXPECT_TRUE(XDate::IsLeapYear(2012));
    EXPECT_FALSE(XDate::IsLeapYear(2015));
}

// Day 0 is a real date, so no date must sort below it and stay unequal to it.
TEST(XDateTest, NoDateSortsBeforeEveryDate) {
    const XDate none;
    const XDate first(0);
    EXPECT_TRUE(none < first);
    EXPECT_TRUE(none <= first);
    EXPECT_TRUE(first > none);
    EXPECT_TRUE(first >= none);
    EXPECT_TRUE(none == XDate());
    EXPECT_FALSE(none != XDate());
    EXPECT_TRUE(first != none);
    EXPECT_TRUE(Ymd(2015, 1, 1) < Ymd(2015, 1, 2));
}

// Years and months come off first, then the day is carried into a real date, then the days come
// off. 15 March less one month and 15 days goes through 15 February to 31 January; days first
// would give 28 January. 31 March less one month is 31 February, which carries to 3 March. For
// whole years the borrow must be exact: December less 12 months is month 0, so December one year
// earlier. A result before 1600 is no date, and so are the int extremes, where INT_MIN can't be
// negated in an int.
TEST(XDateTest, SubtractMovesBackByYearsMonthsAndDays) {
    struct Case {
        const char* name;
        XDate start;
        int years, months, days;
        const char* expected;
    } const cases[] = {
        {"three months", Ymd(2015, 3, 15), 0, 3, 0, "2014-12-15"},
        {"month and days", Ymd(2015, 3, 15), 0, 1, 15, "2015-01-31"},
        {"short month carries", Ymd(2015, 3, 31), 0, 1, 0, "2015-03-03"},
        {"days only", Ymd(2015, 3, 1), 0, 0, 1, "2015-02-28"},
        {"negative days move on", Ymd(2015, 2, 28), 0, 0, -1, "2015-03-01"},
        {"leap day a year back", Ymd(2016, 2, 29), 1, 0, 0, "2015-03-01"},
        {"thirteen months", Ymd(2015, 3, 15), 0, 13, 0, "2014-02-15"},
        {"twelve months borrow once", Ymd(2015, 12, 15), 0, 12, 0, "2014-12-15"},
        {"twenty-four months", Ymd(2015, 1, 15), 0, 24, 0, "2013-01-15"},
        {"negative month moves on", Ymd(2015, 3, 15), 0, -1, 0, "2015-04-15"},
        {"no date counts as day 0", XDate(), 0, 0, 0, "1600-01-01"},
        {"before 1600 by days", XDate(0), 0, 0, 1, "none"},
        {"before 1600 by months", Ymd(1600, 1, 15), 0, 1, 0, "none"},
        {"before 1600 by years", Ymd(1700, 1, 15), 101, 0, 0, "none"},
        {"extreme days", Ymd(2015, 1, 1), 0, 0, INT_MIN, "none"},
        {"extreme days back", Ymd(2015, 1, 1), 0, 0, INT_MAX, "none"},
        {"extreme months", Ymd(2015, 1, 1), 0, INT_MAX, 0, "none"},
        {"extreme negative months", Ymd(2015, 1, 1), 0, INT_MIN, 0, "none"},
        {"extreme years", Ymd(2015, 1, 1), INT_MIN, 0, 0, "none"},
    };
    for (const Case& c : cases) {
        XDate date = c.start;
        date.Subtract(c.years, c.months, c.days);
        EXPECT_EQ(YmdText(date), c.expected) << c.name;
    }
}

TEST(XDateTest, SetTodayReadsThePinnedClock) {
    // The last millisecond of the day: the date must not round up to 2 June.
    PinnedClock clock(At(2015, 6, 1, 23, 59, 59, 999));
    XDate today;
    today.SetToday();
    EXPECT_EQ(YmdText(today), "2015-06-01");
}

TEST(XDateTest, NamesAreEnglishWhateverTheLocale) {
    XDateLoadNames();
    EXPECT_STREQ(XDateMonthName(1), "January");
    EXPECT_STREQ(XDateMonthName(9), "September");
    EXPECT_STREQ(XDateMonthName(12), "December");
    EXPECT_STREQ(XDateWeekdayName(0), "Monday");
    EXPECT_STREQ(XDateWeekdayName(2), "Wednesday");
    EXPECT_STREQ(XDateWeekdayName(6), "Sunday");
    // Out-of-range numbers give an empty string and not null, which EXPECT_STREQ tells apart.
    // Months count from 1, weekdays from 0.
    EXPECT_STREQ(XDateMonthName(0), "");
    EXPECT_STREQ(XDateMonthName(13), "");
    EXPECT_STREQ(XDateWeekdayName(-1), "");
    EXPECT_STREQ(XDateWeekdayName(7), "");
}

// The length of a run picks the form, and case doesn't matter even within a run, so dDdD is the
// full weekday name. One or two D give the day, three the short weekday name, four or more the
// full one. YYY and yyyyy have no form and stay as written, as do time letters and percent signs.
// Leaving HH and NN alone is what lets XDateTime use one pattern for both parts. A negative day
// number such as -7 formats like no date.
TEST(XDateTest, FormatReplacesRunsOfDateLetters) {
    struct Case {
        XDate date;
        const char* pattern;
        const char* expected;
    } const cases[] = {
        {Ymd(2015, 6, 1), "YYYY/MM/DD", "2015/06/01"},
        {Ymd(2015, 6, 1), "D/M/YY", "1/6/15"},
        {Ymd(2015, 6, 1), "WWW, MMM DD", "Mon, Jun 01"},
        {Ymd(2015, 6, 1), "yyyyMMdd", "20150601"},
        {Ymd(2015, 6, 1), "YYYY-MM-DD", "2015-06-01"},
        {Ymd(2015, 6, 1), "_YYYYMM", "_201506"},
        {Ymd(2015, 6, 1), "dDdD, mmmm", "Monday, June"},
        {Ymd(2015, 6, 1), "DDD DDDDDD", "Mon Monday"},
        {Ymd(2015, 6, 1), "W WW WWW WWWW", "M Mo Mon Monday"},
        {Ymd(2015, 9, 9), "MMMMMMMMMM", "September"},
        {Ymd(2015, 6, 1), "Y|YY|YYY|YYYY|yyyyy", "5|15|YYY|2015|yyyyy"},
        {Ymd(2009, 6, 1), "YY", "09"},
        {Ymd(2015, 6, 1), "(HH:NN) 12%s", "(HH:NN) 12%s"},
        {Ymd(2015, 6, 1), "", ""},
        {XDate(), "YYYY/MM/DD", ""},
        {XDate(-7), "YYYY", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(c.date.Format(c.pattern)), c.expected) << c.pattern;
        // The XString overload must give the same text as the one for a plain pattern.
        XString pattern(c.pattern);
        EXPECT_EQ(Text(c.date.FormatString(pattern)), c.expected) << c.pattern;
    }
}

TEST(XDateTest, FormatIntoReplacesThePreviousText) {
    XString out("old text");
    Ymd(2015, 6, 1).FormatInto(out, "DD.MM.YYYY");
    EXPECT_EQ(Text(out), "01.06.2015");
    XDate().FormatInto(out, "DD.MM.YYYY");
    EXPECT_EQ(Text(out), "");
}

TEST_F(XDateParseTest, PatternsReadYearMonthAndDay) {
    // The table below holds bare pointers into these strings, so they must outlive the loop and
    // stay unchanged. The lengths sit on both sides of the limit: a run of 24 characters is read,
    // one of 25 is not.
    const std::string run25(25, '1');
    const std::string longPattern = "YYYYMMDD" + std::string(16, 'X');
    const std::string tooLongPattern = "YYYYMMDD" + std::string(17, 'X');
    const std::string value24 = "20150601" + std::string(16, '0');
    const std::string value25 = "20150601" + std::string(17, '0');
    const std::string skippedPattern = std::string(25, 'X') + " YYYY/MM/DD";
    const std::string skippedValue = run25 + " 2015/6/1";
    // Pattern and value are walked side by side, and separators only divide the parts, so
    // 2015.06/01 fits YYYY-MM-DD. True means that year, month and day were read, not that they
    // form a date: month 00 returns true and leaves none. An over-long run does no harm where it
    // holds no wanted part. The value with \xE9 is written in pieces because a hex escape would
    // swallow the digits after it.
    struct Case {
        const char* name;
        const char* pattern;
        const char* value;
        bool ok;
        const char* expected;
    } const cases[] = {
        {"slashes", "YYYY/MM/DD", "2015/6/1", true, "2015-06-01"},
        {"day missing", "YYYY/MM/DD", "2015/06", false, "none"},
        {"compact", "YYYYMMDD", "20150601", true, "2015-06-01"},
        {"lower-case pattern", "yyyymmdd", "20150601", true, "2015-06-01"},
        {"dashes", "YYYY-MM-DD", "2015-06-01", true, "2015-06-01"},
        {"other separators line up", "YYYY-MM-DD", "2015.06/01", true, "2015-06-01"},
        {"month name", "MMM DD, YYYY", "jun 01, 2015", true, "2015-06-01"},
        {"full month name", "MMM DD, YYYY", "September 9, 2015", true, "2015-09-09"},
        {"unknown month name", "MMM DD, YYYY", "xyz 01, 2015", true, "2015-12-01"},
        {"digits for a month name", "MMM DD, YYYY", "06 01, 2015", true, "2015-12-01"},
        {"one letter of a month name", "MMM DD YYYY", "m 1 2015", true, "2015-03-01"},
        {"month name splits a letter run", "DDMMMYYYY", "01JUN2015", true, "2015-06-01"},
        {"month name as its own run", "DD MMM YYYY", "01 JUN 2015", true, "2015-06-01"},
        {"with time", "YYYYMMDDHHNNSS", "20150601143000", true, "2015-06-01"},
        {"with time and marker", "YYYYMMDD HH:NN:SS AA", "20150601 2:05:09 PM", true, "2015-06-01"},
        {"two-digit year", "DD/MM/YY", "1/6/15", true, "2015-06-01"},
        {"window upper end", "YY/MM/DD", "35/01/01", true, "2035-01-01"},
        {"window lower end", "YY/MM/DD", "36/01/01", true, "1936-01-01"},
        {"short year falls back to the window", "YYYY/MM/DD", "15/06/01", true, "2015-06-01"},
        {"single D reads no day", "D/M/YY", "1/6/15", false, "none"},
        {"day carries", "YYYY/MM/DD", "2015/02/30", true, "2015-03-02"},
        {"read but no date", "YYYY/MM/DD", "2015/00/01", true, "none"},
        {"letters for digits", "YYYY/MM/DD", "2015/ab/01", false, "none"},
        {"empty value", "YYYY/MM/DD", "", false, "none"},
        {"empty pattern", "", "2015/06/01", false, "none"},
        {"non-ASCII bytes separate", "YYYY/MM/DD",
         "2015\xE9"
         "06\xA0"
         "01",
         true, "2015-06-01"},
        {"24-character value run", longPattern.c_str(), value24.c_str(), true, "2015-06-01"},
        {"25-character value run", longPattern.c_str(), value25.c_str(), false, "none"},
        {"25-character pattern run", tooLongPattern.c_str(), value24.c_str(), false, "none"},
        {"over-long run elsewhere", skippedPattern.c_str(), skippedValue.c_str(), true,
         "2015-06-01"},
        {"25-digit run alone", "YYYYMMDD", run25.c_str(), false, "none"},
    };
    for (const Case& c : cases) {
        // A real date to begin with, so a failed Parse must be seen to clear it.
        XDate date(12345);
        EXPECT_EQ(date.Parse(c.pattern, c.value), c.ok) << c.name;
        EXPECT_EQ(YmdText(date), c.expected) << c.name;
        // The constructor has no result to return, so a failure shows only as no date.
        EXPECT_EQ(XDate(c.pattern, c.value), date) << c.name;
    }
}

TEST_F(XDateParseTest, NullTextsReadNothing) {
    XDate date(5);
    EXPECT_FALSE(XDateParsePattern(date, nullptr, "2015/06/01"));
    EXPECT_TRUE(date.IsNone());
    // Set again because the first call has already cleared it, and the second must be seen to do
    // so too.
    date = XDate(5);
    EXPECT_FALSE(XDateParsePattern(date, "YYYY/MM/DD", nullptr));
    EXPECT_TRUE(date.IsNone());
}

// The window covers 100 years, from 79 before the current year to 20 after it. For 2015 that is
// 1936 to 2035, so 35 is 2035 and 36 is 1936. For 2081 it is 2002 to 2101, so 1 falls in the next
// century and 2 in this one.
TEST(XDateCenturyTest, TwoDigitYearsFollowTheClock) {
    struct Case {
        int thisYear;
        int twoDigit;
        int expected;
    } const cases[] = {
        {2015, 35, 2035}, {2015, 36, 1936}, {2015, 0, 2000}, {2015, 99, 1999}, {2099, 19, 2119},
        {2099, 20, 2020}, {2080, 0, 2100},  {2081, 1, 2101}, {2081, 2, 2002},
    };
    for (const Case& c : cases) {
        // Lives for one pass of the loop, so each pin is released before the next is set.
        PinnedClock clock(At(c.thisYear, 1, 1));
        EXPECT_EQ(XDateExpandTwoDigitYear(c.twoDigit), c.expected)
            << c.thisYear << " '" << c.twoDigit;
    }
}

// AA turns the hour to the 12-hour form even though it stands after HH: 14 becomes 2, and 0
// becomes 12 AM. An hour followed by a colon loses its leading zero, 9:05, while HH alone or in
// HHNNSS keeps it, 09. Only HH, NN, SS, LLL and AA are replaced; shorter or longer runs stay as
// written.
TEST(XTimeTest, FormatReplacesRunsOfTimeLetters) {
    const int afternoon = Ms(14, 5, 9, 7);
    const int morning = Ms(9, 5, 7);
    struct Case {
        int ms;
        const char* pattern;
        const char* expected;
    } const cases[] = {
        {afternoon, "HH:NN:SS AA", "2:05:09 PM"},
        {afternoon, "HHNNSS", "140509"},
        {afternoon, "HH:NN:SS:LLL", "14:05:09:007"},
        {afternoon, "hh:nn:ss aa", "2:05:09 PM"},
        {morning, "HHNNSS", "090507"},
        {morning, "HH:NN", "9:05"},
        {morning, "HH", "09"},
        {morning, "HHx", "09x"},
        {morning, "HH:NN AA", "9:05 AM"},
        {Ms(0, 0, 0), "HH:NN AA", "12:00 AM"},
        {Ms(0, 0, 0), "HH:NN", "0:00"},
        {Ms(12, 0, 0), "HH:NN AA", "12:00 PM"},
        {Ms(23, 59, 59, 999), "HH:NN:SS.LLL AA", "11:59:59.999 PM"},
        {afternoon, "H HHH N NNN S SSS L LL LLLL A AAA", "H HHH N NNN S SSS L LL LLLL A AAA"},
        {afternoon, "", ""},
        {XTime::kNone, "HH:NN", ""},
    };
    for (const Case& c : cases) {
        XString out("old");
        XTime(c.ms).Format(out, c.pattern);
        EXPECT_EQ(Text(out), c.expected) << c.pattern;
    }
}

// The hour is required, while missing minutes count as 0. Date letters use up their digits, so in
// YYYYMMDDHHNNSS the hour is read from the ninth character. A marker the value never reaches is
// ignored, but one that is there and unreadable fails the whole time. 12 AM is hour 0, 12 PM stays
// 12 and 9 PM becomes 21. Hours too large for an int of milliseconds give no time and must not
// wrap.
TEST(XTimeTest, ParseWalksPatternAndValueTogether) {
    const std::string hours25(25, 'H');
    const std::string digits25(25, '1');
    const std::string hours24(24, 'H');
    const std::string digits24(24, '9');
    struct Case {
        const char* name;
        const char* pattern;
        const char* value;
        int expected;
    } const cases[] = {
        {"after midnight", "HH:NN:SS AA", "12:30:00 AM", Ms(0, 30, 0)},
        {"evening", "HH:NN:SS AA", "9:05:07 PM", Ms(21, 5, 7)},
        {"noon", "HH:NN:SS AA", "12:00:00 PM", Ms(12, 0, 0)},
        {"marker not reached", "HH:NN:SS AA", "9:05:07", Ms(9, 5, 7)},
        {"unreadable marker", "HH:NN:SS AA", "9:05:07 XX", XTime::kNone},
        {"half a marker", "HH:NN:SS AA", "9:05:07 P", XTime::kNone},
        {"lower-case marker", "HH:NN:SS AA", "9:05:07 pm", Ms(21, 5, 7)},
        {"24-hour", "HH:NN", "14:30", Ms(14, 30, 0)},
        {"compact", "HHNNSS", "140509", Ms(14, 5, 9)},
        {"milliseconds", "HH:NN:SS:LLL", "14:05:09:007", Ms(14, 5, 9, 7)},
        {"date letters skip", "YYYYMMDDHHNNSS", "20150601143000", Ms(14, 30, 0)},
        {"date-time default", "YYYYMMDD HH:NN:SS AA", "20150601 2:05:09 PM", Ms(14, 5, 9)},
        {"hour missing", "HH:NN", ":30", XTime::kNone},
        {"minutes missing count 0", "HH:NN", "7:", Ms(7, 0, 0)},
        {"empty value", "HH:NN", "", XTime::kNone},
        {"empty pattern", "", "12:00", XTime::kNone},
        {"past the int range", "HHHHHHHHH", "999999999", XTime::kNone},
        {"25-letter hour run", hours25.c_str(), digits25.c_str(), XTime::kNone},
        {"24-letter hour run saturates", hours24.c_str(), digits24.c_str(), XTime::kNone},
    };
    for (const Case& c : cases) {
        XTime time(4242);
        EXPECT_EQ(time.Parse(c.pattern, c.value), c.expected != XTime::kNone) << c.name;
        EXPECT_EQ(time.Milliseconds(), c.expected) << c.name;
    }
    XTime time(4242);
    EXPECT_FALSE(time.Parse(nullptr, "12:00"));
    EXPECT_FALSE(time.Parse("HH:NN", nullptr));
    EXPECT_TRUE(time.IsNone());
}

// 10:00 less 11:00 is minus one hour, so a day is added, giving 23:00 with 1 borrowed. A missing
// time counts as midnight unless both are missing, when the result stays none. A subtrahend of a
// day and one hour counts as one hour and borrows nothing.
TEST(XTimeTest, SubtractWrapsIntoOneDayAndCountsTheBorrow) {
    struct Case {
        int self, other, expected, borrowed;
    } const cases[] = {
        {Ms(10, 0, 0), Ms(11, 0, 0), Ms(23, 0, 0), 1},
        {Ms(11, 0, 0), Ms(10, 0, 0), Ms(1, 0, 0), 0},
        {Ms(10, 0, 0), Ms(10, 0, 0), 0, 0},
        {XTime::kNone, Ms(1, 0, 0), Ms(23, 0, 0), 1},
        {Ms(10, 0, 0), XTime::kNone, Ms(10, 0, 0), 0},
        {XTime::kNone, XTime::kNone, XTime::kNone, 0},
        {Ms(10, 0, 0), XTime::kMsPerDay + Ms(1, 0, 0), Ms(9, 0, 0), 0},
    };
    for (const Case& c : cases) {
        XTime time(c.self);
        // An impossible count, so that borrowed must be written even when it is 0.
        int borrowed = -5;
        time.Subtract(XTime(c.other), borrowed);
        EXPECT_EQ(time.Milliseconds(), c.expected) << c.self << " - " << c.other;
        EXPECT_EQ(borrowed, c.borrowed) << c.self << " - " << c.other;
    }
}

TEST(XDateTimeTest, DefaultIsEmptyAndSetNowReadsThePinnedClock) {
    XDateTime stamp;
    EXPECT_TRUE(stamp.IsEmpty());
    PinnedClock clock(At(2015, 6, 1, 14, 5, 9, 7));
    stamp.SetNow();
    EXPECT_FALSE(stamp.IsEmpty());
    EXPECT_EQ(YmdText(stamp.date), "2015-06-01");
    EXPECT_EQ(stamp.time.Milliseconds(), Ms(14, 5, 9, 7));
    // One part is enough to be non-empty, and midnight and day 0 are real values although both are
    // zero.
    EXPECT_FALSE(XDateTime(XDate(), XTime(0)).IsEmpty());
    EXPECT_FALSE(XDateTime(XDate(0), XTime()).IsEmpty());
}

// The time counts only when the dates are equal: 23:00 the day before is still earlier than 10:00.
// On the same date a missing time sorts before a given one.
TEST(XDateTimeTest, CompareOrdersByDateThenTimeNoneFirst) {
    const XDateTime a(Ymd(2015, 1, 1), XTime(Ms(10, 0, 0)));
    struct Case {
        XDateTime left, right;
        int expected;
    } const cases[] = {
        {a, a, 0},
        {a, XDateTime(Ymd(2015, 1, 1), XTime(Ms(11, 0, 0))), -1},
        {a, XDateTime(Ymd(2014, 12, 31), XTime(Ms(23, 0, 0))), 1},
        {a, XDateTime(Ymd(2015, 1, 1), XTime()), 1},
        {XDateTime(XDate(), XTime(Ms(23, 0, 0))), a, -1},
        {XDateTime(), XDateTime(), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.left.Compare(c.right), c.expected);
        // Swapping the sides must flip the sign, or sorting would depend on the order of the
        // operands.
        EXPECT_EQ(c.right.Compare(c.left), -c.expected);
        EXPECT_EQ(c.left.IsGreater(c.right), c.expected > 0);
    }
}

// The milliseconds are never negative, so the sign sits in the days: from 2 January 10:00 back to
// 1 January 11:00 is -1 day plus one hour, 23 hours back in all. In the first case one day apart
// less the borrowed day leaves 0 days and 23 hours. The last case sits at the top of the int
// range, where the day count must not wrap.
TEST(XDateTimeTest, DifferenceBorrowsADayForAnEarlierTime) {
    struct Case {
        XDateTime self, other;
        int days, milliseconds;
    } const cases[] = {
        {XDateTime(Ymd(2015, 1, 2), XTime(Ms(10, 0, 0))),
         XDateTime(Ymd(2015, 1, 1), XTime(Ms(11, 0, 0))), 0, Ms(23, 0, 0)},
        {XDateTime(Ymd(2015, 1, 3), XTime(Ms(12, 0, 0))),
         XDateTime(Ymd(2015, 1, 1), XTime(Ms(11, 0, 0))), 2, Ms(1, 0, 0)},
        {XDateTime(Ymd(2015, 1, 1), XTime(Ms(11, 0, 0))),
         XDateTime(Ymd(2015, 1, 2), XTime(Ms(10, 0, 0))), -1, Ms(1, 0, 0)},
        {XDateTime(Ymd(2015, 1, 1), XTime(Ms(11, 0, 0))), XDateTime(Ymd(2015, 1, 1), XTime()), 0,
         Ms(11, 0, 0)},
        {XDateTime(XDate(INT_MAX), XTime(0)), XDateTime(XDate(), XTime(1)), INT_MAX,
         Ms(23, 59, 59, 999)},
    };
    for (const Case& c : cases) {
        const XDateTimeDifference diff = c.self.Difference(c.other);
        EXPECT_EQ(diff.days, c.days);
        EXPECT_EQ(diff.milliseconds, c.milliseconds);
    }
}

// The time letters are replaced in text that already holds the date, so names pass through that
// step too. "Sat" and "Jun" survive it because single S, A and N are no time runs. If either part
// is missing the whole text is empty, not half filled.
TEST(XDateTimeTest, FormatRunsTheDateLettersThenTheTimeLetters) {
    const XDateTime stamp(Ymd(2015, 6, 6), XTime(Ms(14, 5, 9)));
    struct Case {
        XDateTime value;
        const char* pattern;
        const char* expected;
    } const cases[] = {
        {stamp, "WWW, MMM DD, YYYY: HH:NN:SS AA", "Sat, Jun 06, 2015: 2:05:09 PM"},
        {stamp, "YYYYMMDDHHNNSS", "20150606140509"},
        {stamp, "YYYY-MM-DD HH:NN", "2015-06-06 14:05"},
        {XDateTime(Ymd(2015, 6, 6), XTime()), "YYYY HH", ""},
        {XDateTime(XDate(), XTime(0)), "YYYY HH", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(c.value.Format(c.pattern)), c.expected) << c.pattern;
}

// One readable part is enough for true, and the other is then none. Callers that need both must
// check both. Each part skips the letters of the other in the shared pattern.
TEST_F(XDateParseTest, DateTimeParseReadsBothPartsFromOnePattern) {
    struct Case {
        const char* pattern;
        const char* value;
        bool ok;
        const char* date;
        int time;
    } const cases[] = {
        {"YYYYMMDDHHNNSS", "20150601143000", true, "2015-06-01", Ms(14, 30, 0)},
        {"YYYYMMDD HH:NN:SS AA", "20150601 2:05:09 PM", true, "2015-06-01", Ms(14, 5, 9)},
        {"YYYYMMDD HH:NN:SS AA", "20150601", true, "2015-06-01", XTime::kNone},
        {"HH:NN:SS AA", "9:05:07 PM", true, "none", Ms(21, 5, 7)},
        {"YYYYMMDD HH:NN:SS AA", "garbage", false, "none", XTime::kNone},
        {"YYYYMMDD HH:NN:SS AA", "", false, "none", XTime::kNone},
    };
    for (const Case& c : cases) {
        // Both parts start filled, so a value that can't be read must clear the two of them.
        XDateTime stamp(XDate(7), XTime(7));
        EXPECT_EQ(stamp.Parse(c.pattern, c.value), c.ok) << c.value;
        EXPECT_EQ(YmdText(stamp.date), c.date) << c.value;
        EXPECT_EQ(stamp.time.Milliseconds(), c.time) << c.value;
    }
}

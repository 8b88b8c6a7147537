#pragma once
// Calendar dates as one day number in the proleptic Gregorian calendar: day 0 is 1 January 1600
// (a Saturday), -1 is "no date". Any negative day number is treated as no date when a date is
// split or formatted; comparisons use the plain word, so no date sorts before every date.
//
// The date code keeps two items of process-wide state:
// - the two-digit-year window, from the clock's current year (XDateInitCentury);
// - the English month and weekday names (XDateLoadNames).
// main calls both once at start, before any other thread exists. Each is also set up on first
// use, so a look-up never sees an empty table whatever the order of calls; tests that pin the
// clock call XDateInitCentury again to move the window and once more after releasing the clock.

class XString;

// Sets the window from the current local year Y: years base = Y - 80 to base + 99. A two-digit
// year v becomes base century + v when v is above base mod 100, else the following century + v.
void XDateInitCentury();
// The four-digit year of a two-digit year v (0 to 99) through the window.
int XDateExpandTwoDigitYear(int v);
// Loads the month and weekday names (from QLocale::c(), cut to 19 characters). Idempotent.
void XDateLoadNames();
// Month 1 (January) to 12; weekday 0 (Monday) to 6 (Sunday). "" outside those ranges.
const char* XDateMonthName(int month);
const char* XDateWeekdayName(int weekday);

class XDate {
public:
    static constexpr int kNone = -1;

    XDate() = default;
    explicit XDate(int dayNumber) : day_(dayNumber) {}
    // Parses value with pattern (XDateParsePattern); no date when it cannot be read.
    XDate(const char* pattern, const char* value);

    int DayNumber() const { return day_; }
    void SetDayNumber(int dayNumber) { day_ = dayNumber; }
    bool IsNone() const { return day_ < 0; }

    // Today's local date from the platform clock.
    void SetToday();
    // Months above 12 and days past the month's end are carried forward (30 February 2015 is
    // 2 March 2015). No date when the year is before 1600, the month or day is below 1, or the
    // day number would not fit an int.
    void SetYMD(int year, int month, int day);
    // Callers test IsNone first; no date gives year, month and day 0.
    void GetYMD(int& year, int& month, int& day) const;
    // 0 Monday to 6 Sunday.
    int DayOfWeek() const;

    // Months outside 1 to 12 are first carried into the neighbouring years.
    static int DaysInMonth(int month, int year);
    static bool IsLeapYear(int year);

    // Moves the date back; no date counts as day 0. With years and months both 0 the day
    // number drops by days; otherwise the same day of the month (carried forward when the month
    // is shorter) years and months earlier, less days. A result before 1600, or beyond the int
    // range, is no date.
    void Subtract(int years, int months, int days);

    bool operator==(const XDate& other) const { return day_ == other.day_; }
    bool operator!=(const XDate& other) const { return day_ != other.day_; }
    bool operator<(const XDate& other) const { return day_ < other.day_; }
    bool operator<=(const XDate& other) const { return day_ <= other.day_; }
    bool operator>(const XDate& other) const { return day_ > other.day_; }
    bool operator>=(const XDate& other) const { return day_ >= other.day_; }

    // Date pattern letters, each as a run of one letter in either case:
    //   D day, DD two-digit day, DDD weekday's first three letters, DDDD+ weekday;
    //   M month, MM two-digit month, MMM month's first three letters, MMMM+ month;
    //   W/WW/WWW weekday cut to 1/2/3 letters, WWWW+ weekday;
    //   YYYY year, YY last two digits, Y last digit; YYY and five or more Y are copied.
    // Everything else is copied. No date gives the empty text.
    XString Format(const char* pattern) const;
    XString FormatString(const XString& pattern) const;
    void FormatInto(XString& out, const char* pattern) const;

    // XDateParsePattern: true when year, month and day were all read (the date may still be
    // none when they make no date).
    bool Parse(const char* pattern, const char* value);

private:
    int day_ = kNone;
};

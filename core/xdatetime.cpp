/*
 * Joins a calendar date and a time of day by handing each operation to the two parts, the date
 * first. Comparison and difference combine the two results, formatting feeds the date's output to
 * the time as its pattern, and parsing gives both parts the same pattern and value.
 */
#include "core/xdatetime.h"

#include <climits>
#include <cstdint>

#include "core/xdateparse.h"
#include "core/xstring.h"
#include "platform/clock.h"

void XDateTime::SetNow() {
    // One clock reading fills both parts, so they cannot fall on different sides of midnight.
    const platform::LocalTimeParts now = platform::NowParts();
    date.SetYMD(now.year, now.month, now.day);
    time.SetMilliseconds(((now.hour * 60 + now.minute) * 60 + now.second) * 1000 + now.millisecond);
}

int XDateTime::Compare(const XDateTime& other) const {
    if (date < other.date) return -1;
    if (date > other.date) return 1;
    if (time.Milliseconds() < other.time.Milliseconds()) return -1;
    if (time.Milliseconds() > other.time.Milliseconds()) return 1;
    return 0;
}

XDateTimeDifference XDateTime::Difference(const XDateTime& other) const {
    XTime wrapped = time;
    int borrowed = 0;
    wrapped.Subtract(other.time, borrowed);
    // 2 March 01:00 less 1 March 23:00 wraps to 7,200,000 ms with a borrow of 1, so the days are 1
    // - 1 = 0.
    std::int64_t days =
        static_cast<std::int64_t>(date.DayNumber()) - other.date.DayNumber() - borrowed;
    if (days > INT_MAX) days = INT_MAX;
    if (days < INT_MIN) days = INT_MIN;
    // A time that was none stays none; the difference then counts it as midnight.
    return XDateTimeDifference{static_cast<int>(days),
                               wrapped.IsNone() ? 0 : wrapped.Milliseconds()};
}

XString XDateTime::Format(const char* pattern) const {
    XString withDate;
    date.FormatInto(withDate, pattern);
    XString out;
    time.Format(out, withDate.CStr());
    return out;
}

bool XDateTime::Parse(const char* pattern, const char* value) {
    XDateParsePattern(date, pattern, value);
    time.Parse(pattern, value);
    return !IsEmpty();
}

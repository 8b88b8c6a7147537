#pragma once
// A date and a time of day; both none after default construction, empty when both are none.
#include "core/xdate.h"
#include "core/xtime.h"

class XString;

struct XDateTimeDifference {
    int days;
    int milliseconds;  // 0 to 86,399,999
};

class XDateTime {
public:
    XDateTime() = default;
    XDateTime(XDate d, XTime t) : date(d), time(t) {}

    // Local date and time now, from the platform clock.
    void SetNow();
    bool IsEmpty() const { return date.IsNone() && time.IsNone(); }

    // Order by date, then by time, no date / no time first in each.
    int Compare(const XDateTime& other) const;  // -1, 0 or 1
    bool IsGreater(const XDateTime& other) const { return Compare(other) > 0; }

    // this - other: the time difference wrapped into one day (XTime::Subtract), the days less
    // its borrow. Clamped to the int range.
    XDateTimeDifference Difference(const XDateTime& other) const;

    // The date letters are replaced first over the whole pattern, then the time letters over
    // that result; a pattern therefore uses M only for months and N for minutes. Empty when
    // either part is none.
    XString Format(const char* pattern) const;

    // Both parts from the same pattern and value; false when both came out none.
    bool Parse(const char* pattern, const char* value);

    XDate date;
    XTime time;
};

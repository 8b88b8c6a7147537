/*
 * Does calendar arithmetic on a single day count. SetYMD packs a date through DayNumberOf, GetYMD
 * unpacks it through SplitDayNumber, and Subtract and FormatInto work on the unpacked parts.
 * Reading text is left to XDateParsePattern. The name table and the two-digit-year window are
 * shared by the whole process and set up on first use; XDateInitCentury rewrites the window
 * without a lock, so it must not run while another thread expands years.
 */
#include "core/xdate.h"

#include <QLocale>
#include <QString>
#include <climits>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/xdateparse.h"
#include "core/xstring.h"
#include "platform/ascii.h"
#include "platform/clock.h"

namespace {

// Name slots hold at most 19 characters; longer locale names are cut.
constexpr int kNameSlot = 20;

struct NameTable {
    char months[12][kNameSlot];
    char weekdays[7][kNameSlot];
};

// Cuts the name to the slot and always terminates it, so readers can stop at the zero byte.
void CopyName(char (&slot)[kNameSlot], const QString& name) {
    const QByteArray narrow = name.toLatin1();
    int n = narrow.size();
    if (n > kNameSlot - 1) n = kNameSlot - 1;
    for (int i = 0; i < n; ++i) slot[i] = narrow[i];
    slot[n] = '\0';
}

// Filled on first use; the process never changes it afterwards.
const NameTable& Names() {
    // The language runs this initialiser once even when several threads arrive together, and
    // pointers into the table stay valid afterwards.
    static const NameTable table = [] {
        NameTable t{};
        const QLocale c = QLocale::c();
        for (int m = 1; m <= 12; ++m)
            CopyName(t.months[m - 1], c.monthName(m, QLocale::LongFormat));
        // Qt numbers the days from 1 = Monday, as the table does from 0.
        for (int d = 1; d <= 7; ++d) CopyName(t.weekdays[d - 1], c.dayName(d, QLocale::LongFormat));
        return t;
    }();
    return table;
}

struct CenturyWindow {
    int pivot;
    int baseCentury;
    int followingCentury;
};

std::once_flag g_centuryOnce;
CenturyWindow g_century{};

// With the clock in 2024, base is 1944, so pivot is 44 and the centuries are 1900 and 2000. Then
// 45 expands to 1945, while 44 expands to 2044.
void SetCenturyFromClock() {
    const int base = platform::NowParts().year - 80;
    int pivot = base % 100;
    if (pivot < 0) pivot += 100;
    g_century.pivot = pivot;
    g_century.baseCentury = base - pivot;
    g_century.followingCentury = g_century.baseCentury + 100;
}

// Floor division and remainder, so that carries work for negative counts too.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    // Division in C++ truncates toward zero, so a quotient with a remainder and operands of
    // opposite sign is one too high: -1 / 12 gives 0, corrected to -1, and FloorMod then gives 11.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}
std::int64_t FloorMod(std::int64_t a, std::int64_t b) {
    return a - FloorDiv(a, b) * b;
}

// Day number of (y, m, d), -1 when there is none. Months above 12 and days past the end of the
// month run on through the formula; the 64-bit arithmetic keeps any int input exact, and a
// result beyond the int range is no date.
std::int64_t DayNumberOf(std::int64_t y, std::int64_t m, std::int64_t d) {
    if (y < 1600 || m < 1 || d < 1) return XDate::kNone;
    std::int64_t day;
    // January and February 1600 would belong to the March-based year 1599, where n is -1 and the
    // truncating division below comes out a day too high. They are counted directly instead.
    if (y == 1600 && m == 1) {
        day = d - 1;
    } else if (y == 1600 && m == 2) {
        day = d + 30;
    } else {
        // The year is taken to start in March, so that the leap day ends it.
        std::int64_t mp = m;
        std::int64_t n = y - 1600;
        if (m <= 2) {
            mp = m + 12;
            n = y - 1601;
        }
        // The terms are the day, the days from 1 March to the month (0 for March, 31 for April,
        // 306 for January), the days of the years within the century, those of the whole
        // centuries, and 59 to get from 1 January to 1 March 1600. For 1 January 2000, mp is 13
        // and n is 399: 1 + 306 + 36159 + 109572 + 59 = 146097.
        day = d + (153 * mp - 457) / 5 + (1461 * (n % 100)) / 4 + (146097 * (n / 100)) / 4 + 59;
    }
    return day > INT_MAX ? XDate::kNone : day;
}

// The inverse of DayNumberOf, with the same special cases for the first two months.
void SplitDayNumber(std::int64_t day, int& year, int& month, int& dayOfMonth) {
    if (day < 0) {
        year = month = dayOfMonth = 0;
        return;
    }
    if (day < 31) {
        year = 1600;
        month = 1;
        dayOfMonth = static_cast<int>(day + 1);
        return;
    }
    if (day < 60) {
        year = 1600;
        month = 2;
        dayOfMonth = static_cast<int>(day - 30);
        return;
    }
    // Counts in quarter days from 1 March 1600, so that the divisions by 146097 (four centuries)
    // and 1461 (four years) yield centuries and years. Day 146097 gives b = 584151, which is 3
    // centuries, then c = 145863, which is 99 years, then e = 1532, so mp is 10 and the day is 1:
    // 1 January 2000.
    const std::int64_t b = 4 * day - 237;
    const std::int64_t c = ((b % 146097) & ~static_cast<std::int64_t>(3)) + 3;
    const std::int64_t e = 5 * (((c % 1461) + 4) / 4) - 3;
    const std::int64_t mp = e / 153;
    std::int64_t y = 100 * (b / 146097) + c / 1461 + 1600;
    dayOfMonth = static_cast<int>(((e % 153) + 5) / 5);
    // Months 10 and 11 after March are January and February, which fall in the next calendar year.
    if (mp > 9) {
        month = static_cast<int>(mp - 9);
        ++y;
    } else {
        month = static_cast<int>(mp + 3);
    }
    year = static_cast<int>(y);
}

// value in decimal, its digits zero-padded to width characters with the sign (as printf's
// "%0*lld" writes it), without printf's parsing of a format on every field.
void AppendNumber(std::string& out, int width, long long value) {
    char digits[24];
    int n = 0;
    unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    // Collects digits from the lowest up, to be written in reverse; testing at the end lets zero
    // produce one digit.
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) out += '-';
    // The sign counts toward the width: -5 at width 4 gives "-005".
    for (int pad = width - n - (value < 0 ? 1 : 0); pad > 0; --pad) out += '0';
    while (n > 0) out += digits[--n];
}

// Stops at the name's end, so a limit of kNameSlot means the whole name.
void AppendCut(std::string& out, const char* name, int maxChars) {
    for (int i = 0; i < maxChars && name[i] != '\0'; ++i) out += name[i];
}

}  // namespace

void XDateInitCentury() {
    // Marks the lazy set-up done as well, so that it cannot later overwrite this window.
    std::call_once(g_centuryOnce, [] {});
    SetCenturyFromClock();
}

int XDateExpandTwoDigitYear(int v) {
    std::call_once(g_centuryOnce, SetCenturyFromClock);
    return v > g_century.pivot ? g_century.baseCentury + v : g_century.followingCentury + v;
}

void XDateLoadNames() {
    (void)Names();
}

const char* XDateMonthName(int month) {
    if (month < 1 || month > 12) return "";
    return Names().months[month - 1];
}

const char* XDateWeekdayName(int weekday) {
    if (weekday < 0 || weekday > 6) return "";
    return Names().weekdays[weekday];
}

XDate::XDate(const char* pattern, const char* value) {
    // The result can be dropped because a failed read leaves the object as no date.
    XDateParsePattern(*this, pattern, value);
}

void XDate::SetToday() {
    // One clock reading supplies all three parts, so they cannot straddle midnight.
    const platform::LocalTimeParts now = platform::NowParts();
    SetYMD(now.year, now.month, now.day);
}

void XDate::SetYMD(int year, int month, int day) {
    // The narrowing loses nothing: DayNumberOf returns -1 or a value from 0 to INT_MAX.
    day_ = static_cast<int>(DayNumberOf(year, month, day));
}

void XDate::GetYMD(int& year, int& month, int& day) const {
    SplitDayNumber(day_, year, month, day);
}

int XDate::DayOfWeek() const {
    // Adding 5 makes day 0 a Saturday; widening first keeps the sum from overflowing near INT_MAX.
    return static_cast<int>(FloorMod(static_cast<std::int64_t>(day_) + 5, 7));
}

int XDate::DaysInMonth(int month, int year) {
    // Counting months from 0 lets the floor functions carry either way: month 14 of 2023 is
    // February 2024, and month 0 is December of the year before.
    const std::int64_t m0 = static_cast<std::int64_t>(month) - 1;
    const std::int64_t y = year + FloorDiv(m0, 12);
    const int m = static_cast<int>(FloorMod(m0, 12)) + 1;
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2) {
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        return leap ? 29 : 28;
    }
    return kDays[m - 1];
}

bool XDate::IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

void XDate::Subtract(int years, int months, int days) {
    const std::int64_t start = IsNone() ? 0 : day_;
    std::int64_t result;
    if (years == 0 && months == 0) {
        result = start - days;
    } else {
        int y, m, d;
        SplitDayNumber(start, y, m, d);
        std::int64_t month = static_cast<std::int64_t>(m) - months;
        std::int64_t year = static_cast<std::int64_t>(y) - years;
        if (month < 1) {
            // Borrows just enough years to bring the month back to 1 to 12: March 2020 less 15
            // months is month -12, which borrows 2 and becomes December 2018.
            const std::int64_t borrows = (12 - month) / 12;
            month += 12 * borrows;
            year -= borrows;
        }
        // The day is kept as it is and may run past the month's end: 31 March 2015 less one month
        // is 31 February, which becomes 3 March 2015.
        const std::int64_t base = DayNumberOf(year, month, d);
        // A missing base is caught before days is applied; otherwise -1 less a negative days would
        // pass for a real date.
        result = base < 0 ? XDate::kNone : base - days;
    }
    // Landing before 1600 (or past the int range) gives no date rather than a negative count.
    day_ = (result < 0 || result > INT_MAX) ? kNone : static_cast<int>(result);
}

XString XDate::Format(const char* pattern) const {
    XString out;
    FormatInto(out, pattern);
    return out;
}

XString XDate::FormatString(const XString& pattern) const {
    return Format(pattern.CStr());
}

void XDate::FormatInto(XString& out, const char* pattern) const {
    if (IsNone() || pattern == nullptr) {
        out.Assign("");
        return;
    }
    int year, month, day;
    GetYMD(year, month, day);
    const char* weekday = XDateWeekdayName(DayOfWeek());
    const char* monthName = XDateMonthName(month);

    // Built apart from out, which is assigned only at the end, so a pattern stored in out is still
    // intact while it is read.
    std::string text;
    const char* p = pattern;
    while (*p != '\0') {
        const unsigned char letter = platform::AsciiToUpper(static_cast<unsigned char>(*p));
        if (letter != 'D' && letter != 'M' && letter != 'W' && letter != 'Y') {
            text += *p++;
            continue;
        }
        // A run ends where the letter changes, so fields need no separator: "DDMMYYYY" for 5 March
        // 2015 gives "05032015".
        std::size_t run = 0;
        while (p[run] != '\0' &&
               platform::AsciiToUpper(static_cast<unsigned char>(p[run])) == letter)
            ++run;
        switch (letter) {
            case 'D':
                if (run == 1)
                    AppendNumber(text, 1, day);
                else if (run == 2)
                    AppendNumber(text, 2, day);
                else
                    AppendCut(text, weekday, run == 3 ? 3 : kNameSlot);
                break;
            case 'M':
                if (run == 1)
                    AppendNumber(text, 1, month);
                else if (run == 2)
                    AppendNumber(text, 2, month);
                else
                    AppendCut(text, monthName, run == 3 ? 3 : kNameSlot);
                break;
            case 'W':
                AppendCut(text, weekday, run <= 3 ? static_cast<int>(run) : kNameSlot);
                break;
            default:  // 'Y'
                if (run == 4)
                    AppendNumber(text, 1, year);
                else if (run == 2)
                    AppendNumber(text, 2, year % 100);
                else if (run == 1)
                    AppendNumber(text, 1, year % 10);
                else
                    text.append(p, run);
                break;
        }
        p += run;
    }
    out.AssignN(text.data(), static_cast<int>(text.size()));
}

bool XDate::Parse(const char* pattern, const char* value) {
    return XDateParsePattern(*this, pattern, value);
}

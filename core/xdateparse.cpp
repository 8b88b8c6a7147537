#include "core/xdateparse.h"

#include <cstdint>
#include <string>

#include "core/xdate.h"
#include "platform/ascii.h"

namespace {

// Runs longer than this read nothing (the longest a real pattern or date needs).
constexpr std::size_t kMaxRun = 24;

struct Run {
    const char* text;
    std::size_t length;
};

struct DateParts {
    int year = -1;
    int month = -1;
    int day = -1;
};

bool IsAlpha(char c) {
    return platform::AsciiIsAlpha(static_cast<unsigned char>(c));
}
bool IsDigit(char c) {
    return platform::AsciiIsDigit(static_cast<unsigned char>(c));
}
bool IsAlnum(char c) {
    return platform::AsciiIsAlnum(static_cast<unsigned char>(c));
}
bool IsM(char c) {
    return c == 'M' || c == 'm';
}
bool StartsMMM(const char* p) {
    return IsM(p[0]) && IsM(p[1]) && IsM(p[2]);
}

const char* SkipToAlnum(const char* p) {
    while (*p != '\0' && !IsAlnum(*p)) ++p;
    return p;
}

// A pattern run: letters, with "MMM..." always a run of its own. A digit in a pattern forms a
// run that matches no group, so that both sides still advance in step.
Run NextPatternRun(const char* p) {
    std::size_t n = 0;
    if (StartsMMM(p)) {
        while (IsM(p[n])) ++n;
    } else if (IsAlpha(*p)) {
        while (IsAlpha(p[n]) && !(n > 0 && StartsMMM(p + n))) ++n;
    } else {
        while (IsDigit(p[n])) ++n;
    }
    return Run{p, n};
}

Run NextValueRun(const char* v) {
    std::size_t n = 0;
    if (IsAlpha(*v)) {
        while (IsAlpha(v[n])) ++n;
    } else {
        while (IsDigit(v[n])) ++n;
    }
    return Run{v, n};
}

// The decimal value of the leading digits of value run from offset, at most maxDigits of them;
// -1 when the offset is outside the run or no digit is there. count receives how many were read.
int ReadDigits(const Run& value, std::size_t offset, int maxDigits, int& count) {
    count = 0;
    int number = 0;
    for (std::size_t i = offset; i < value.length && count < maxDigits && IsDigit(value.text[i]);
         ++i) {
        number = number * 10 + (value.text[i] - '0');
        ++count;
    }
    return count > 0 ? number : -1;
}

// The first of January to November whose name begins with the (1 to 3) characters, ignoring
// case; December when none does.
int MatchMonthName(const char* text, std::size_t length) {
    for (int month = 1; month <= 11; ++month) {
        const char* name = XDateMonthName(month);
        std::size_t i = 0;
        while (i < length && name[i] != '\0' &&
               platform::AsciiToUpper(static_cast<unsigned char>(name[i])) ==
                   platform::AsciiToUpper(static_cast<unsigned char>(text[i])))
            ++i;
        if (i == length) return month;
    }
    return 12;
}

void ReadRun(const Run& patternRun, const Run& value, DateParts& parts) {
    std::string run(patternRun.text, patternRun.length);
    for (char& c : run) c = platform::AsciiToUpperChar(c);

    int count = 0;
    bool yearRead = false;
    std::size_t k = run.find("YYYY");
    if (k != std::string::npos) {
        const int year = ReadDigits(value, k, 4, count);
        if (count == 4) {
            parts.year = year;
            yearRead = true;
        }
    }
    if (!yearRead) {
        k = run.find("YY");
        if (k != std::string::npos) {
            const int twoDigit = ReadDigits(value, k, 2, count);
            if (twoDigit >= 0) parts.year = XDateExpandTwoDigitYear(twoDigit);
        }
    }

    k = run.find("MMM");
    if (k != std::string::npos) {
        if (k < value.length) {
            const std::size_t n = value.length - k < 3 ? value.length - k : 3;
            parts.month = MatchMonthName(value.text + k, n);
        }
    } else {
        k = run.find("MM");
        if (k != std::string::npos) {
            const int month = ReadDigits(value, k, 2, count);
            if (month >= 0) parts.month = month;
        }
    }

    k = run.find("DD");
    if (k != std::string::npos) {
        const int day = ReadDigits(value, k, 2, count);
        if (day >= 0) parts.day = day;
    }
}

bool IsDateLetter(char c) {
    const char upper = platform::AsciiToUpperChar(c);
    return upper == 'Y' || upper == 'M' || upper == 'D' || upper == 'W';
}

bool HasDateLetter(const Run& run) {
    for (std::size_t i = 0; i < run.length; ++i)
        if (IsDateLetter(run.text[i])) return true;
    return false;
}

// The number (1 to 12, or 1 to 7 from Monday) of the first name whose first three letters the
// letters begin with, ignoring case; 0 when none does or fewer than three letters are given.
int MatchName(const char* letters, std::size_t length, int count, const char* (*name)(int)) {
    if (length < 3) return 0;
    for (int i = 1; i <= count; ++i) {
        const char* candidate = name(i);
        std::size_t k = 0;
        while (k < 3 && candidate[k] != '\0' &&
               platform::AsciiToUpper(static_cast<unsigned char>(candidate[k])) ==
                   platform::AsciiToUpper(static_cast<unsigned char>(letters[k])))
            ++k;
        if (k == 3) return i;
    }
    return 0;
}

const char* WeekdayFromMonday(int day) {
    return XDateWeekdayName(day - 1);
}

// What the pattern run reads from the value run when it reads all of it; false when a character
// of the value run is left, or a name is no month or weekday. weekday receives the number of a
// weekday name.
bool ReadRunExactly(const Run& patternRun, const Run& value, DateParts& parts, int& weekday) {
    std::string run(patternRun.text, patternRun.length);
    for (char& c : run) c = platform::AsciiToUpperChar(c);
    if (IsAlpha(value.text[0])) {
        if (run.compare(0, 3, "MMM") == 0) {
            parts.month = MatchName(value.text, value.length, 12, XDateMonthName);
            return parts.month > 0;
        }
        const bool weekdayRun =
            run.find_first_not_of('W') == std::string::npos ||
            (run.size() >= 3 && run.find_first_not_of('D') == std::string::npos);
        if (!weekdayRun) return false;
        weekday = MatchName(value.text, value.length, 7, WeekdayFromMonday);
        return weekday > 0;
    }
    // Digits: each group at its first occurrence, as XDateParsePattern reads them.
    std::uint32_t read = 0;  // a bit per character of the value run
    int groups = 0;
    const auto take = [&](std::size_t k, int maxDigits, int& out) {
        int count = 0;
        const int number = ReadDigits(value, k, maxDigits, count);
        if (count == 0) return 0;
        out = number;
        read |= ((std::uint32_t{1} << count) - 1) << k;
        ++groups;
        return count;
    };
    std::size_t k = run.find("YYYY");
    bool yearRead = false;
    if (k != std::string::npos && k < value.length) {
        int count = 0;
        ReadDigits(value, k, 4, count);
        yearRead = count == 4 && take(k, 4, parts.year) == 4;
    }
    k = run.find("YY");
    int twoDigits = 0;
    if (!yearRead && k != std::string::npos && k < value.length && take(k, 2, twoDigits) > 0)
        parts.year = XDateExpandTwoDigitYear(twoDigits);
    if (run.find("MMM") != std::string::npos) return false;
    k = run.find("MM");
    if (k != std::string::npos && k < value.length) take(k, 2, parts.month);
    k = run.find("DD");
    if (k != std::string::npos && k < value.length) take(k, 2, parts.day);
    if (read != (std::uint32_t{1} << value.length) - 1) return false;
    return groups <= 1 || value.length == run.size();
}

}  // namespace

const char* XDateParseExact(XDate& date, const char* pattern, const char* value) {
    date = XDate();
    if (pattern == nullptr || value == nullptr || !IsAlnum(*value)) return nullptr;
    DateParts parts;
    int weekday = 0;
    const char* p = pattern;
    const char* v = value;
    for (;;) {
        p = SkipToAlnum(p);
        if (*p == '\0') break;
        const Run patternRun = NextPatternRun(p);
        // The pattern's date is over; a time may follow it.
        if (!HasDateLetter(patternRun)) break;
        const char* next = SkipToAlnum(v);
        if (*next == '\0') break;
        const Run valueRun = NextValueRun(next);
        if (patternRun.length > kMaxRun || valueRun.length > kMaxRun) return nullptr;
        if (!ReadRunExactly(patternRun, valueRun, parts, weekday)) return nullptr;
        p += patternRun.length;
        v = next + valueRun.length;
    }
    if (parts.year < 1600 || parts.month < 1 || parts.month > 12 || parts.day < 1 ||
        parts.day > XDate::DaysInMonth(parts.month, parts.year))
        return nullptr;
    date.SetYMD(parts.year, parts.month, parts.day);
    if (date.IsNone() || (weekday > 0 && date.DayOfWeek() + 1 != weekday)) {
        date = XDate();
        return nullptr;
    }
    return v;
}

bool XDateParsePattern(XDate& date, const char* pattern, const char* value) {
    DateParts parts;
    if (pattern != nullptr && value != nullptr) {
        const char* p = pattern;
        const char* v = value;
        for (;;) {
            p = SkipToAlnum(p);
            v = SkipToAlnum(v);
            if (*p == '\0' || *v == '\0') break;
            const Run patternRun = NextPatternRun(p);
            const Run valueRun = NextValueRun(v);
            if (patternRun.length <= kMaxRun && valueRun.length <= kMaxRun)
                ReadRun(patternRun, valueRun, parts);
            p += patternRun.length;
            v += valueRun.length;
        }
    }
    if (parts.year < 0 || parts.month < 0 || parts.day < 0) {
        date = XDate();
        return false;
    }
    date.SetYMD(parts.year, parts.month, parts.day);
    return true;
}

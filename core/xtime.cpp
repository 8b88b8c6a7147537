/*
 * Turns a millisecond count into text and back under a letter pattern, and subtracts one time from
 * another within a day. Format and Parse split the pattern the same way: a run of H, N, S, L or A
 * in either case is a field, and other characters are single literals. Format goes by the exact
 * run length, while Parse uses it as the most characters a field may take from the value. Parse
 * clears the stored time first and sets it only at the end, so a failed call leaves no time.
 */
#include "core/xtime.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/xstring.h"
#include "platform/ascii.h"

namespace {

// Runs longer than this read nothing, as in the date parser.
constexpr std::size_t kMaxRun = 24;
// Digit runs saturate here: far beyond any time, and small enough that the sum below cannot
// overflow 64 bits.
constexpr std::int64_t kDigitCap = 1000000000;

unsigned char Upper(char c) {
    return platform::AsciiToUpper(static_cast<unsigned char>(c));
}

// Counts one letter in either case, so "Hh" is a run of 2. At the terminator the result would be 0
// and the caller's loop would not advance, so both callers check for the end first.
std::size_t RunLength(const char* p) {
    const unsigned char letter = Upper(*p);
    std::size_t n = 0;
    while (p[n] != '\0' && Upper(p[n]) == letter) ++n;
    return n;
}

// Reading p[1] stays inside the string because p[0] is not the terminator. Any two adjacent A's
// count, so "AAA" also selects the 12-hour form although Format copies that run unchanged.
bool ContainsAANoCase(const char* p) {
    for (; p[0] != '\0'; ++p)
        if (Upper(p[0]) == 'A' && Upper(p[1]) == 'A') return true;
    return false;
}

void AppendNumber(std::string& out, const char* format, int value) {
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    out += text;
}

}  // namespace

void XTime::Format(XString& out, const char* pattern) const {
    if (IsNone() || pattern == nullptr) {
        out.Assign("");
        return;
    }
    const int hour = ms_ / 3600000;
    const int minute = ms_ / 60000 % 60;
    const int second = ms_ / 1000 % 60;
    const int millisecond = ms_ % 1000;
    const bool twelveHour = ContainsAANoCase(pattern);

    std::string text;
    const char* p = pattern;
    while (*p != '\0') {
        const unsigned char letter = Upper(*p);
        if (letter != 'H' && letter != 'N' && letter != 'S' && letter != 'L' && letter != 'A') {
            text += *p++;
            continue;
        }
        const std::size_t run = RunLength(p);
        if (letter == 'H' && run == 2) {
            int shown = hour;
            // Hour 15 shows as 3 and hour 0 as 12, while 12 stays 12.
            if (twelveHour) {
                if (shown > 12)
                    shown -= 12;
                else if (shown == 0)
                    shown = 12;
            }
            // Without a separator after it the hour needs its full width to stay readable.
            const char next = p[run];
            const bool pad =
                next == '\0' || platform::AsciiIsAlpha(static_cast<unsigned char>(next));
            AppendNumber(text, pad ? "%02d" : "%d", shown);
        } else if (letter == 'N' && run == 2) {
            AppendNumber(text, "%02d", minute);
        } else if (letter == 'S' && run == 2) {
            AppendNumber(text, "%02d", second);
        } else if (letter == 'L' && run == 3) {
            AppendNumber(text, "%03d", millisecond);
        } else if (letter == 'A' && run == 2) {
            text += hour > 11 ? "PM" : "AM";
        } else {
            text.append(p, run);
        }
        p += run;
    }
    out.AssignN(text.data(), static_cast<int>(text.size()));
}

bool XTime::Parse(const char* pattern, const char* value) {
    ms_ = kNone;
    if (pattern == nullptr || value == nullptr) return false;

    std::int64_t hour = -1;
    std::int64_t minute = 0;
    std::int64_t second = 0;
    std::int64_t millisecond = 0;
    bool reachedMarker = false;
    bool markerRead = false;
    bool pm = false;

    const char* p = pattern;
    const char* v = value;
    while (*p != '\0' && *v != '\0') {
        const unsigned char letter = Upper(*p);
        if (letter != 'H' && letter != 'N' && letter != 'S' && letter != 'L' && letter != 'A') {
            // The two characters are not compared, so "HH:NN" also accepts "9.05".
            ++p;
            ++v;
            continue;
        }
        const std::size_t run = RunLength(p);
        const bool readable = run <= kMaxRun;
        if (letter == 'A') {
            reachedMarker = true;
            int taken = 0;
            char first = '\0';
            for (std::size_t i = 0; i < run && *v != '\0'; ++i) {
                const unsigned char c = Upper(*v);
                if (c != 'A' && c != 'M' && c != 'P') break;
                if (taken == 0) first = static_cast<char>(c);
                ++taken;
                ++v;
            }
            markerRead = readable && taken == 2;
            pm = first == 'P';
        } else {
            int taken = 0;
            std::int64_t number = 0;
            // A field ends early at the first non-digit, so "HH:NN" reads "9:05" as well as
            // "09:05": HH takes only the 9, and the literal step then skips the colon.
            for (std::size_t i = 0;
                 i < run && platform::AsciiIsDigit(static_cast<unsigned char>(*v)); ++i) {
                number = number * 10 + (*v - '0');
                if (number > kDigitCap) number = kDigitCap;
                ++taken;
                ++v;
            }
            if (!readable) {
                // Read as if no digit had been there: the digits are still consumed so that
                // pattern and value stay in step.
                number = 0;
                taken = 0;
            }
            switch (letter) {
                case 'H':
                    if (taken > 0) hour = number;
                    break;
                case 'N':
                    minute = number;
                    break;
                case 'S':
                    second = number;
                    break;
                default:
                    millisecond = number;
                    break;
            }
        }
        p += run;
    }

    // A value that ends before the marker skips this step, and its hour counts as 24-hour. With
    // the marker read, 9 PM becomes 21, 12 AM becomes 0 and 12 PM stays 12.
    if (reachedMarker) {
        if (!markerRead) return false;
        if (pm && hour >= 0 && hour < 12)
            hour += 12;
        else if (!pm && hour == 12)
            hour = 0;
    }
    if (hour < 0) return false;
    // For example, 9:05 PM gives (21 * 60 + 5) * 60 * 1000 = 75,900,000.
    const std::int64_t total = ((hour * 60 + minute) * 60 + second) * 1000 + millisecond;
    if (total > INT_MAX) return false;
    ms_ = static_cast<int>(total);
    return true;
}

void XTime::Subtract(const XTime& other, int& borrowed) {
    borrowed = 0;
    if (other.IsNone()) return;
    const std::int64_t otherInDay = other.ms_ % kMsPerDay;
    // Adding a full day first keeps the difference positive. 01:00 minus 02:00 gives 82,800,000
    // (23:00), less than a day, so the borrow stays 1; 02:00 minus 01:00 gives 90,000,000, from
    // which one day is taken, leaving 3,600,000 and a borrow of 0.
    std::int64_t value = (IsNone() ? 0 : ms_) + static_cast<std::int64_t>(kMsPerDay) - otherInDay;
    std::int64_t borrow = 1;
    if (value >= kMsPerDay) {
        const std::int64_t extraDays = value / kMsPerDay;
        value -= extraDays * kMsPerDay;
        borrow -= extraDays;
    }
    ms_ = static_cast<int>(value);
    borrowed = static_cast<int>(borrow);
}

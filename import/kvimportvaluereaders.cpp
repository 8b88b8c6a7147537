/*
 * Turns the text cells of an import into typed values such as dates, times, amounts, whole
 * numbers, enumeration codes and phone numbers. The strict parsers at the top accept or refuse a
 * text and say nothing. The Read methods wrap them: a refused text gives false, and the caller's
 * Report callback gets a message unless the text was empty. Enumerations share one lookup, driven
 * by the word tables, that falls back to a default code instead of failing. No state is kept
 * between calls; what must be remembered, such as whether a bad word was already reported, lives
 * in the caller's variables.
 */
#include "import/kvimportvaluereaders.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "core/xcurrency.h"
#include "core/xdate.h"
#include "core/xdateparse.h"
#include "core/xdatetime.h"
#include "core/xstringlist.h"
#include "core/xstrutil.h"
#include "core/xtextcase.h"
#include "core/xtime.h"
#include "framework/logmanager.h"
#include "platform/ascii.h"

namespace {

struct EnumWord {
    const char* word;
    int code;
};

// One enumeration: its words, the code of the empty text, and the default code with the message
// that an unrecognised word gives.
struct Enumeration {
    const EnumWord* words;
    int wordCount;
    int emptyCode;
    int unknownCode;
    // The message of an unrecognised word, the word its %1.
    LogMessage (*message)(const XString& word);
};

const EnumWord kCndSeverityWords[] = {{"COMMEND", 0}, {"MINOR", 4}, {"MAJOR", 5}};
const EnumWord kMedSeverityWords[] = {{"ALERT", 1}, {"LIFE", 2}, {"NORMAL", 0}};
const EnumWord kMedHistCategoryWords[] = {{"EXAM", 1}, {"IMMUN", 2}, {"TREAT", 3}};
// No word gives category 6.
const EnumWord kFeeCategoryWords[] = {{"ACTIVITY", 1},   {"ATHLETIC", 2}, {"CLASS", 3},
                                      {"ENROLLMENT", 4}, {"LUNCH", 5},    {"TRANSIT", 7}};

// N is deduced from the array itself, so a word added to a table is counted without a second edit.
template <int N>
constexpr int CountOf(const EnumWord (&)[N]) {
    return N;
}

// Empty and unrecognised differ here: an empty text gives 2, a code no word has, while an unknown
// word gives 4, the code of MINOR.
const Enumeration kCndSeverity = {
    kCndSeverityWords, CountOf(kCndSeverityWords), 2, 4, [](const XString& word) {
        return LogMessage(" Unrecognized conduct severity: %1, assuming MINOR.",
                          logtext::Value(word));
    }};
// An empty text gives the code of NORMAL, but an unknown word gives the code of ALERT, so a
// misspelt severity is raised rather than dropped.
const Enumeration kMedSeverity = {
    kMedSeverityWords, CountOf(kMedSeverityWords), 0, 1, [](const XString& word) {
        return LogMessage(" Unrecognized medical condition severity: %1, assuming ALERT.",
                          logtext::Value(word));
    }};
const Enumeration kMedHistCategory = {
    kMedHistCategoryWords, CountOf(kMedHistCategoryWords), 0, 0, [](const XString& word) {
        return LogMessage(" Unrecognized medical history category: %1, assuming NONE.",
                          logtext::Value(word));
    }};
const Enumeration kFeeCategory = {
    kFeeCategoryWords, CountOf(kFeeCategoryWords), 0, 0, [](const XString& word) {
        return LogMessage(" Unrecognized fee category: %1, assuming DEFAULT.",
                          logtext::Value(word));
    }};

// Looks a word up in table order. The caller owns the reported flag and passes the same one for
// each row: the first unknown word sets it, and later ones get the default code without another
// message. Clearing it between rows would bring the message back for each of them.
int FromEnumeration(const Enumeration& e, const XString& text, bool& reported,
                    const KVImportValueReaders::Report& report) {
    if (text.Length() == 0) return e.emptyCode;
    for (int i = 0; i < e.wordCount; ++i)
        if (XStrICmp(text.CStr(), e.words[i].word) == 0) return e.words[i].code;
    if (!reported) {
        reported = true;
        report(4, e.message(text));
    }
    return e.unknownCode;
}

XString Decimal(std::int64_t value) {
    return XString(value);
}

// The text lower-cased unless it holds both upper- and lower-case letters.
XString LowerUnlessMixed(const XString& text) {
    XString result(text);
    if (!XTextIsMixedCase(result)) result.ToLower();
    return result;
}

// The value kinds whose values are keys of records: student 5 to outcome 9.
constexpr int kFirstKeyKind = 5;
constexpr int kLastKeyKind = 9;

// True for an empty text as well; IsPhoneNumber calls it only after checking that there are at
// least seven characters.
bool AllOf(const XString& text, char c) {
    for (int i = 0; i < text.Length(); ++i)
        if (*text.At(i) != c) return false;
    return true;
}

// Minutes are N, not M, which leaves M free for months. ReadDateTime relies on this to find where
// the time part of a combined pattern begins, so a letter added here must not occur in date
// patterns.
bool IsTimeLetter(unsigned char c) {
    c = platform::AsciiToUpper(c);
    return c == 'H' || c == 'N' || c == 'S' || c == 'L' || c == 'A';
}

// Length of the run of one letter at p, case ignored, so "Hh" counts as 2. It is at least 1 unless
// p is at the terminator.
std::size_t RunOf(const char* p) {
    const unsigned char letter = platform::AsciiToUpper(static_cast<unsigned char>(*p));
    std::size_t n = 0;
    while (p[n] != '\0' && platform::AsciiToUpper(static_cast<unsigned char>(p[n])) == letter) ++n;
    return n;
}

// A time of day as exports write it under the pattern: its hour, minute, second and millisecond
// fields in the pattern's order and separators, each of one digit up to the run's width; the
// text may stop after any field but the hour, and where the pattern has a marker run, an AM or
// PM in either case may follow the fields it gave, blanks before it or none. The hour is 0 to 23,
// or 0 to 12 with a marker; minutes and seconds 0 to 59. Any other text, or text left over, is
// no time: none.
XTime StrictTime(const char* pattern, const char* text) {
    // An hour of -1 marks that none was read, which is refused at the end; the other fields
    // default to 0, so "14" under "HH:NN" is 14:00.
    std::int64_t field[4] = {-1, 0, 0, 0};  // hour, minute, second, millisecond
    int marker = 0;                         // 0 none, 1 AM, 2 PM
    const char* p = pattern;
    const char* v = text;
    const auto isDigit = [](char c) {
        return platform::AsciiIsDigit(static_cast<unsigned char>(c));
    };
    const auto isAlpha = [](char c) {
        return platform::AsciiIsAlpha(static_cast<unsigned char>(c));
    };
    // Looked up before the walk because a short text can stop before the pattern gets to its
    // marker run. With "2 PM" under "HH:NN:SS AA" the walk stops at the first colon, and the
    // marker is read afterwards because the pattern has one.
    const char* markerRun = nullptr;
    for (const char* q = pattern; *q != '\0'; ++q)
        if (platform::AsciiToUpper(static_cast<unsigned char>(*q)) == 'A') {
            markerRun = q;
            break;
        }
    // Moves v past the marker only when it succeeds. A third letter directly after it, as in
    // "AMX", makes it no marker.
    const auto readMarker = [&]() {
        while (*v == ' ') ++v;
        const unsigned char a = platform::AsciiToUpper(static_cast<unsigned char>(v[0]));
        const unsigned char m = platform::AsciiToUpper(static_cast<unsigned char>(v[1]));
        if ((a != 'A' && a != 'P') || m != 'M' || isAlpha(v[2])) return false;
        marker = a == 'P' ? 2 : 1;
        v += 2;
        return true;
    };
    // Walks pattern and text together. "2:05 PM" under "HH:NN AA" reads 2 for the two-wide H run,
    // matches the colon, reads 05, matches the blank and then takes the marker, giving 14:05.
    while (*p != '\0' && *v != '\0') {
        const unsigned char letter = platform::AsciiToUpper(static_cast<unsigned char>(*p));
        if (!IsTimeLetter(letter)) {
            if (*v == *p) {
                ++p;
                ++v;
                // A separator must be followed by what it separates.
                if (*v == '\0') return XTime();
                continue;
            }
            // A separator that differs ends the walk without failing yet, since an AM or PM may
            // stand here; anything else is refused as leftover text below.
            break;
        }
        const std::size_t run = RunOf(p);
        if (letter == 'A') {
            if (!readMarker()) return XTime();
            p += run;
            continue;
        }
        if (!isDigit(*v)) break;
        const int index = letter == 'H' ? 0 : letter == 'N' ? 1 : letter == 'S' ? 2 : 3;
        // A field is read up to its run's width, and never fewer than it needs to be written.
        const std::size_t width = std::max<std::size_t>(run, index == 3 ? 3 : 2);
        if (width > 3) return XTime();
        std::int64_t number = 0;
        std::size_t taken = 0;
        while (taken < width && isDigit(*v)) {
            number = number * 10 + (*v - '0');
            ++taken;
            ++v;
        }
        field[index] = number;
        p += run;
    }
    // The fields stopped early: only a marker may follow them.
    if (*v != '\0' && marker == 0 && markerRun != nullptr && (*v == ' ' || isAlpha(*v)))
        if (!readMarker()) return XTime();
    while (*v == ' ') ++v;
    if (*v != '\0' || field[0] < 0) return XTime();
    if (field[1] > 59 || field[2] > 59 || field[3] > 999) return XTime();
    std::int64_t hour = field[0];
    // Twelve-hour rule: 12 AM becomes 0, 12 PM stays 12, and 1 to 11 PM gain 12. This must come
    // after the fields are read, since the marker may follow them.
    if (marker != 0) {
        if (hour > 12) return XTime();
        if (marker == 2 && hour < 12) hour += 12;
        if (marker == 1 && hour == 12) hour = 0;
    } else if (hour > 23) {
        return XTime();
    }
    // Milliseconds since midnight: 14:05 is (14 * 60 + 5) * 60 * 1000 = 50700000.
    return XTime(static_cast<int>(((hour * 60 + field[1]) * 60 + field[2]) * 1000 + field[3]));
}

// The date the whole text says under the pattern, else none: the runs are paired as the pattern
// reader pairs them, each read to its end, and the date must exist (XDateParseExact), so
// "20240315x", "Okt 05" or "Sep 31" are no dates. Where a time may follow, a date-time as
// spreadsheets and databases write it (a blank or a 'T', then a time of day) gives its date.
XDate StrictDate(const char* format, const char* text, bool timeMayFollow) {
    XDate date;
    const char* rest = XDateParseExact(date, format, text);
    if (rest == nullptr || *rest == '\0') return date;
    const char* time = rest;
    // After a T the time must start at once, while without a T at least one blank is required, so
    // text glued to the date is refused.
    if (*time == 'T' || *time == 't') {
        ++time;
    } else {
        while (*time == ' ') ++time;
        if (time == rest) return XDate();
    }
    if (!timeMayFollow || *time == '\0') return XDate();
    // The time is only checked and then dropped. Two patterns are needed because neither covers
    // both forms: "8:30 PM" passes the first, and "08:30:15.250" only the second.
    if (StrictTime("HH:NN:SS AA", time).IsNone() && StrictTime("HH:NN:SS.LLL", time).IsNone())
        return XDate();
    return date;
}

}  // namespace

bool KVImportValueReaders::ReadDate(XDate& date, const XString& text, const XString& format,
                                    const Report& report) {
    date = StrictDate(format.CStr(), text.CStr(), true);
    if (!date.IsNone()) return true;
    // Placeholder texts made only of these characters fail without a message, as an empty text
    // does; the result is still false and the date none.
    if (text.Length() > 0 && !text.ConsistsOf("1-/ "))
        report(7, LogMessage(" Date value [%1] could not be translated to date using format %2",
                             logtext::Value(text), logtext::Code(format)));
    return false;
}

bool KVImportValueReaders::ReadTime(XTime& time, const XString& text, const XString& format,
                                    const Report& report) {
    time = StrictTime(format.CStr(), text.CStr());
    if (!time.IsNone()) return true;
    if (text.Length() > 0)
        report(7, LogMessage(" Time value [%1] could not be translated to time using format %2",
                             logtext::Value(text), logtext::Code(format)));
    return false;
}

// Cuts the pattern at its first time letter, cuts the text at the matching place, then parses both
// halves strictly. Either half may be absent from the text, but a half that is present and
// malformed fails the whole value.
bool KVImportValueReaders::ReadDateTime(XDateTime& dateTime, const XString& text,
                                        const XString& format, const Report& report) {
    dateTime = XDateTime();
    // The pattern's date part, the separators after it, and its time part.
    const char* f = format.CStr();
    std::size_t timeStart = 0;
    while (f[timeStart] != '\0' && !IsTimeLetter(static_cast<unsigned char>(f[timeStart])))
        ++timeStart;
    // Steps back over the separators between the two parts. In "MM/DD/YYYY HH:NN" the time starts
    // at index 11 and the date part ends at 10, leaving one blank between them.
    std::size_t dateEnd = timeStart;
    while (dateEnd > 0 && !platform::AsciiIsAlpha(static_cast<unsigned char>(f[dateEnd - 1])))
        --dateEnd;
    const std::string datePattern(f, dateEnd);
    const std::string between(f + dateEnd, timeStart - dateEnd);
    const char* timePattern = f + timeStart;

    // The text splits where the pattern does: at the separator after as many of its characters
    // as the date part holds, or, without a separator, after the date part's width.
    const std::string value(text.CStr(), static_cast<std::size_t>(text.Length()));
    std::string dateText = value;
    std::string timeText;
    if (*timePattern != '\0' && !datePattern.empty()) {
        std::size_t split = std::string::npos;
        if (!between.empty()) {
            // The separator may also occur inside the date. Under "DD-MM-YYYY-HH:NN" the date part
            // holds two hyphens, so the search passes two and splits at the third. Counting,
            // rather than using a fixed position, lets "3/5/2024 8:30" split correctly under a
            // pattern with two-digit months and days.
            std::size_t seen = 0;
            for (char c : datePattern) seen += c == between[0] ? 1 : 0;
            std::size_t at = value.find(between[0]);
            while (at != std::string::npos && seen > 0) {
                at = value.find(between[0], at + 1);
                --seen;
            }
            // With no separator to split at, the whole text stays the date part, so a date without
            // a time is accepted and the time is left none.
            if (at != std::string::npos) {
                split = at;
                std::size_t after = at;
                while (after < value.size() && between.find(value[after]) != std::string::npos)
                    ++after;
                timeText = value.substr(after);
            }
        } else if (value.size() > datePattern.size()) {
            // Without a separator only the width can tell the parts apart: under "YYYYMMDDHHNN",
            // "202403150830" splits after eight characters.
            split = datePattern.size();
            timeText = value.substr(split);
        }
        if (split != std::string::npos) dateText = value.substr(0, split);
    } else if (datePattern.empty()) {
        dateText.clear();
        timeText = value;
    }

    bool wellFormed = true;
    if (!dateText.empty()) {
        dateTime.date = StrictDate(datePattern.c_str(), dateText.c_str(), false);
        wellFormed = !dateTime.date.IsNone();
    }
    if (wellFormed && !timeText.empty()) {
        dateTime.time = StrictTime(timePattern, timeText.c_str());
        wellFormed = !dateTime.time.IsNone();
    }
    if (wellFormed && !dateTime.IsEmpty()) return true;
    // Clears both halves, so a good date with a bad time does not leave a partly filled value
    // behind.
    dateTime = XDateTime();
    if (text.Length() > 0)
        report(7, LogMessage(" DateTime value [%1] could not be translated to date/time using "
                             "format %2",
                             logtext::Value(text), logtext::Code(format)));
    return false;
}

// Accepts an optional minus when isSigned, an optional dollar sign, then digits with an optional
// point. The minus must come before the dollar sign: "-$5" is read, "$-5" is not. Grouping commas
// are refused. The amount is 0 whenever this returns false, and nothing is reported.
bool KVImportValueReaders::ParseAmount(XCurrency& amount, const XString& text, bool isSigned) {
    amount.SetAmount(0);
    constexpr int kDecimals = 4;
    // The most whole units whose ten-thousandths, decimals added, fit the amount.
    constexpr std::int64_t kMaxUnits = (INT64_MAX - 9999) / 10000;
    const char* p = text.CStr();
    const bool negative = isSigned && *p == '-';
    if (negative) ++p;
    if (*p == '$') ++p;
    std::int64_t units = 0;
    std::int64_t fraction = 0;
    int decimals = 0;
    bool digits = false;
    for (; platform::AsciiIsDigit(static_cast<unsigned char>(*p)); ++p) {
        digits = true;
        // Checked before multiplying, so units never passes kMaxUnits and the scaled value below
        // cannot overflow.
        if (units > (kMaxUnits - (*p - '0')) / 10) return false;
        units = units * 10 + (*p - '0');
    }
    if (*p == '.') {
        for (++p; platform::AsciiIsDigit(static_cast<unsigned char>(*p)); ++p) {
            digits = true;
            if (decimals < kDecimals) {
                fraction = fraction * 10 + (*p - '0');
                // Digits past the fourth must be zeros: "1.23450" is kept exactly, while "1.23456"
                // is refused rather than rounded.
                ++decimals;
            } else if (*p != '0') {
                return false;  // a part of the amount it cannot keep
            }
        }
    }
    if (!digits || *p != '\0') return false;
    // Pads the fraction to four places: "12.5" has fraction 5, which becomes 5000, and the value
    // is 12 * 10000 + 5000 = 125000.
    for (; decimals < kDecimals; ++decimals) fraction *= 10;
    const std::int64_t value = units * 10000 + fraction;
    amount.SetAmount(negative ? -value : value);
    return true;
}

bool KVImportValueReaders::ReadCurrency(XCurrency& amount, const XString& text,
                                        const Report& report, bool isSigned) {
    if (ParseAmount(amount, text, isSigned)) return true;
    if (text.Length() > 0)
        report(7, LogMessage(" Currency value could not be translated: %1", logtext::Value(text)));
    return false;
}

// Accepts 0 to INT_MAX, leading zeros included, and leaves value untouched on failure.
bool KVImportValueReaders::ReadDigits(const XString& text, int& value) {
    if (text.Length() == 0 || !text.IsAllDigits()) return false;
    std::int64_t number = 0;
    for (int i = 0; i < text.Length(); ++i) {
        number = number * 10 + (*text.At(i) - '0');
        // Testing after each digit keeps number small enough that the next multiplication cannot
        // overflow, however long the text is.
        if (number > INT_MAX) return false;
    }
    value = static_cast<int>(number);
    return true;
}

// Drops a single leading plus; a lone "+" or a second one fails the digit check.
bool KVImportValueReaders::ReadUnsigned(const XString& text, int& value) {
    if (text.Length() > 1 && *text.At(0) == '+') return ReadDigits(XString(text.CStr() + 1), value);
    return ReadDigits(text, value);
}

// Falls back silently for empty, negative, non-numeric or too large text; a caller that wants a
// message has to use ReadUnsigned with ReportNumber.
int KVImportValueReaders::ReadValueOrDefault(const XString& text, int defaultValue) {
    int value = 0;
    return ReadUnsigned(text, value) ? value : defaultValue;
}

void KVImportValueReaders::ReportNumber(const XString& text, const logtext::Arg& column,
                                        const Report& report) {
    report(7, LogMessage(" Number value [%1] in column %2 could not be translated to a number",
                         logtext::Value(text), column));
}

// Expands a start and end reference into the list of entries between them. A null end means no
// range at all and adds the start as it is; an empty end counts as equal to the start. The ends of
// equal length are first compared character by character, which also handles letters; plain
// counting is the fallback for numbers. An empty start adds nothing.
void KVImportValueReaders::ReadStartEndParams(XStringList& list, const XString& start,
                                              const XString* end, const char* word, int maximum,
                                              const Report& report) {
    XString s(start);
    if (s.Length() == 0) return;
    if (end == nullptr) {
        list.AddString(s);
        return;
    }
    XString e(end->Length() > 0 ? *end : s);
    int a = 0;
    int b = 0;
    const bool numeric = ReadDigits(s, a) && ReadDigits(e, b);
    const LogMessage rangeMessage(
        " Range between %1 %2 and %3 is greater than maximum range %4, "
        "ignoring end.",
        logtext::Program(word), logtext::Code(s), logtext::Code(e), maximum);
    if (numeric && a > b) {
        report(7, LogMessage(" Start %1 %2 is greater than end %1 %3, ignoring end.",
                             logtext::Program(word), logtext::Code(s), logtext::Code(e)));
        e = s;
        // The count is b - a + 1, so with a maximum of 10, 1 to 10 passes and 1 to 11 is cut to
        // its start.
        b = a;
    } else if (numeric && static_cast<std::int64_t>(b) - a >= maximum) {
        report(7, rangeMessage);
        e = s;
        b = a;
    }

    bool listed = false;
    const int length = s.Length();
    if (e.Length() == length) {
        // Stops one short of the end, so equal texts still leave a tail of one character and list
        // that single entry.
        int common = 0;
        while (common < length - 1 && *s.At(common) == *e.At(common)) ++common;
        const int tail = length - common;
        if (tail <= 2) {
            const XString prefix = s.Left(common);
            // Signed bytes, a missing second character counting as 0.
            int f[2] = {static_cast<signed char>(*s.At(common)), 0};
            int g[2] = {static_cast<signed char>(*e.At(common)), 0};
            if (tail == 2) {
                f[1] = static_cast<signed char>(*s.At(common + 1));
                g[1] = static_cast<signed char>(*e.At(common + 1));
            }
            // Number of entries when each tail character runs through its own range. "A1" to "B3"
            // gives 3 * 2 = 6: A1, A2, A3, B1, B2, B3. With a one-character tail the second factor
            // is 1.
            const std::int64_t k = static_cast<std::int64_t>(g[1] - f[1] + 1) * (g[0] - f[0] + 1);
            if (k >= 1) {
                // A tail that runs backwards in both characters also gives a positive count;
                // it lists nothing.
                if (g[0] >= f[0] && g[1] >= f[1]) {
                    if (k > maximum) {
                        report(7, rangeMessage);
                        g[0] = f[0];
                        g[1] = f[1];
                    }
                    for (int c0 = f[0]; c0 <= g[0]; ++c0) {
                        for (int c1 = f[1]; c1 <= g[1]; ++c1) {
                            XString item(prefix);
                            // For a one-character tail c1 is 0 and ends the string early, so only
                            // c0 is appended.
                            char chars[3] = {static_cast<char>(c0), static_cast<char>(c1), '\0'};
                            item.Append(chars);
                            list.AddString(item);
                        }
                    }
                    listed = true;
                }
            } else {
                const XString ft = s.Mid(common);
                const XString gt = e.Mid(common);
                // Reached when one character runs backwards, as in "08" to "12", where k is (2 - 8
                // + 1) * (1 - 0 + 1) = -10. Counting instead gives 08, 09, 10, 11, 12, padded to
                // the tail's width.
                if (ft.IsAllDigits() && gt.IsAllDigits()) {
                    const int from = ft.ToInt();
                    const int to = gt.ToInt();
                    for (int n = from; n <= to; ++n) {
                        XString item(prefix);
                        XString digits;
                        digits.Format(8, "%0*d", tail, n);
                        item.Append(digits.CStr());
                        list.AddString(item);
                        listed = true;
                    }
                }
            }
        }
    }
    if (listed) return;
    if (numeric) {
        // Covers numbers whose lengths differ or whose tails exceed two characters, such as "98"
        // to "102". The 64-bit counter lets the loop end when b is INT_MAX.
        for (std::int64_t n = a; n <= b; ++n) list.AddString(Decimal(n));
        return;
    }
    report(4, LogMessage(" Could not translate %1 Start/EndRef for %2 and %3",
                         logtext::Program(word), logtext::Code(s), logtext::Code(e)));
}

// Only the first character decides, apart from "-1". An empty text is true here and also false in
// ValueIsFalse, so a caller for whom empty matters must test it first.
bool KVImportValueReaders::ValueIsTrue(const XString& text) {
    return text.Length() == 0 || XString("Y1TAyta").FindChar(*text.At(0)) != nullptr ||
           text.Equals("-1");
}

// Not the opposite of ValueIsTrue: a text such as "maybe" is neither, and calling just one of them
// cannot detect that.
bool KVImportValueReaders::ValueIsFalse(const XString& text) {
    return text.Length() == 0 || XString("N0FUnfu").FindChar(*text.At(0)) != nullptr;
}

int KVImportValueReaders::CndSeverityFromString(const XString& text, bool& reported,
                                                const Report& report) {
    return FromEnumeration(kCndSeverity, text, reported, report);
}

int KVImportValueReaders::SeverityFromString(const XString& text, bool& reported,
                                             const Report& report) {
    return FromEnumeration(kMedSeverity, text, reported, report);
}

int KVImportValueReaders::MedHistTypeCategoryFromName(const XString& text, bool& reported,
                                                      const Report& report) {
    return FromEnumeration(kMedHistCategory, text, reported, report);
}

int KVImportValueReaders::FeeCategoryFromString(const XString& text, bool& reported,
                                                const Report& report) {
    return FromEnumeration(kFeeCategory, text, reported, report);
}

// Rewrites text into a standard layout and returns true, or returns false. Text is upper-cased
// even when refused, so callers who need the original must pass a copy. For example "555-1234 ext
// 12" becomes "555-1234 x12".
bool KVImportValueReaders::IsPhoneNumber(XString& text) {
    text.ToUpper();
    XString number(text);
    XString extension;
    bool hasExtension = false;
    int marker = -1;
    // EXT is tried before X, because cutting at the X inside EXT would leave an E in the number
    // and fail the digit check.
    if (const char* ext = text.Find("EXT"))
        marker = static_cast<int>(ext - text.CStr());
    else if (const char* x = text.FindChar('X'))
        marker = static_cast<int>(x - text.CStr());
    if (marker >= 0) {
        // A marker counts only if a digit follows it; otherwise the number keeps its letters and
        // is refused below.
        for (int i = marker; i < text.Length(); ++i) {
            if (platform::AsciiIsDigit(static_cast<unsigned char>(*text.At(i)))) {
                extension = text.Mid(i);
                hasExtension = true;
                break;
            }
        }
        if (hasExtension) {
            number = text.Left(marker);
            number.Trim();
            extension.Trim();
        }
    }
    number.RemoveChars("+()[] -");
    // An extension with no number before it is accepted, but the text is emptied.
    if (hasExtension && number.Length() == 0) {
        text = number;
        return true;
    }
    if (number.Length() < 7 || !number.IsAllDigits()) return false;
    XString formatted;
    const char* d = number.CStr();
    if (AllOf(number, '0')) {
        // An all-zero number stands for none.
    } else if (number.Length() == 7) {
        formatted.Format(16, "%.3s-%.4s", d, d + 3);
    } else if (number.Length() == 10) {
        formatted.Format(20, "(%.3s) %.3s-%.4s", d, d + 3, d + 6);
    } else if (number.Length() == 11) {
        // "15551234567" becomes "1 (555) 123-4567".
        formatted.Format(24, "%.1s (%.3s) %.3s-%.4s", d, d + 1, d + 4, d + 7);
    } else {
        return false;
    }
    if (extension.Length() > 0) {
        formatted.Append(" x");
        formatted.Append(extension.CStr());
    }
    text = formatted;
    return true;
}

// The formatKind argument is both input and result. Kind 0 returns the text untouched; kind 10
// that parses and kind 2 keep their kind. Otherwise it is reset to -1 and the content decides: 1
// for a phone number, 2 for a text with an @, or -1 when neither fits. An amount that fails to
// parse also takes this route.
XString KVImportValueReaders::CleanCustomValue(const XString& text, int& formatKind) {
    if (formatKind == 0) return text;
    if (formatKind == 10) {
        XCurrency amount;
        if (ParseAmount(amount, text, true)) {
            XString result("$");
            result.Append(amount.FormatTwoDecimals().CStr());
            return result;
        }
    } else if (formatKind == 2) {
        XString trimmed(text);
        trimmed.Trim();
        return LowerUnlessMixed(trimmed);
    }
    const bool key = formatKind >= kFirstKeyKind && formatKind <= kLastKeyKind;
    formatKind = -1;
    XString trimmed(text);
    trimmed.Trim();
    // A key of a student, staff member, section, incident or outcome is no phone number or
    // e-mail address, whatever it looks like ("5551234", "EXT9", "X1").
    if (key) return trimmed;
    // Works on a copy, since IsPhoneNumber changes its argument even on refusal and the e-mail and
    // plain branches need the original case.
    XString phone(trimmed);
    if (IsPhoneNumber(phone)) {
        formatKind = 1;
        return phone;
    }
    if (trimmed.FindChar('@') != nullptr) {
        formatKind = 2;
        return LowerUnlessMixed(trimmed);
    }
    return trimmed;
}

// Appends the extension, replacing an earlier one. A non-empty previousExtension tells that zip
// already holds a hyphen part, which is cut first: "12345-6789" with the new extension "0001"
// becomes "12345-0001". If either zip or extension is empty, zip stays as it is.
void KVImportValueReaders::CatZipCode(XString& zip, const XString& extension,
                                      const XString& previousExtension) {
    if (zip.Length() == 0 || extension.Length() == 0) return;
    if (previousExtension.Length() > 0) zip.Truncate(zip.IndexOf('-'));
    zip.Append("-");
    zip.Append(extension.CStr());
}

#pragma once
// The readers that turn the text of an extract column into a value: dates, times, amounts,
// integers, start/end ranges, yes/no words, the enumerated words of conduct, medical and fee
// records, phone numbers, custom-field values and postal codes. The importer's members of the
// same names call them with the formats in force and a Report that puts the file position before
// each message and writes it to the log; the readers themselves keep no state.
#include <functional>

#include "core/xstring.h"
#include "framework/logtext.h"

class XCurrency;
class XDate;
class XDateTime;
class XStringList;
class XTime;

class KVImportValueReaders {
public:
    // Receives one message: its log level and its text, which begins with a blank.
    using Report = std::function<void(int level, const LogMessage& text)>;

    // True when a date was read. A text made only of '1', '-', '/' and blanks is a placeholder
    // of "no date" and is passed over without a message.
    static bool ReadDate(XDate& date, const XString& text, const XString& format,
                         const Report& report);
    static bool ReadTime(XTime& time, const XString& text, const XString& format,
                         const Report& report);
    // True when either the date or the time was read.
    static bool ReadDateTime(XDateTime& dateTime, const XString& text, const XString& format,
                             const Report& report);
    // An amount as an extract writes it, whatever the locale: an optional '-' (only where the
    // column is signed), an optional '$', digits, and an optional '.' with decimals. A text of
    // any other form ("1,234", "2,50", "(12.50)", "ZZ214"), more decimals than the four an amount
    // keeps, or more units than it holds, is no amount: false, amount 0.
    static bool ParseAmount(XCurrency& amount, const XString& text, bool isSigned);
    // ParseAmount, and when a text that is not empty is no amount, the level 7 line that says
    // so.
    static bool ReadCurrency(XCurrency& amount, const XString& text, const Report& report,
                             bool isSigned = false);

    // A digit string is a number only when it is not empty and its value fits an int; a longer
    // one is read as no number, never wrapped.
    static bool ReadDigits(const XString& text, int& value);
    // A count, order or other number that cannot be negative: ReadDigits, also after a leading
    // '+' ("+5" is 5).
    static bool ReadUnsigned(const XString& text, int& value);
    // ReadUnsigned's value, else the default.
    static int ReadValueOrDefault(const XString& text, int defaultValue);
    // The level 7 line of a count, order or amount of the column that is no number.
    static void ReportNumber(const XString& text, const logtext::Arg& column, const Report& report);

    // Lists the values from start to end (end null: the header has no end column), expanding
    // numbers and one- or two-character tails such as "P08" to "P11" or "AX" to "BZ". word
    // ("Term", "Day", "Period") names what is listed in the messages; maximum bounds the count.
    static void ReadStartEndParams(XStringList& list, const XString& start, const XString* end,
                                   const char* word, int maximum, const Report& report);

    // The empty text counts as both true and false. -1 is true, as database exports write it.
    static bool ValueIsTrue(const XString& text);
    static bool ValueIsFalse(const XString& text);

    // The enumerated words, without regard to case. An unrecognised word gives the default code
    // and a level 4 message, but only while reported is false; the message sets it, so the
    // caller's once-per-header flag keeps it to one message per header.
    static int CndSeverityFromString(const XString& text, bool& reported, const Report& report);
    static int SeverityFromString(const XString& text, bool& reported, const Report& report);
    static int MedHistTypeCategoryFromName(const XString& text, bool& reported,
                                           const Report& report);
    static int FeeCategoryFromString(const XString& text, bool& reported, const Report& report);

    // Formats a phone number in place ("NNN-NNNN", "(NNN) NNN-NNNN", "N (NNN) NNN-NNNN", with
    // " x" and an extension); false when the text is no phone number.
    static bool IsPhoneNumber(XString& text);
    // The value of a custom field of the given format kind; the kind becomes what the value
    // turned out to be (1 phone, 2 e-mail, -1 neither) unless it is 0 or a parsed currency.
    // The value of a kind that names a record (5 to 9) is a key: only trimmed, kind -1.
    static XString CleanCustomValue(const XString& text, int& formatKind);
    // Appends "-" and the extension to the postal code, replacing a stored extension.
    static void CatZipCode(XString& zip, const XString& extension,
                           const XString& previousExtension);
};

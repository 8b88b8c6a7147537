/*
 * Converts between a 64-bit count of ten-thousandths and its decimal text, in integer arithmetic
 * throughout, so no binary rounding creeps in. Format writes four decimals, FormatTwoDecimals cuts
 * that text, and FormatLocal passes the cut text to XFormatLocalCurrency, which checks it again
 * because it takes any XString. Parse goes the other way and overwrites the amount even when it
 * fails.
 */
#include "core/xcurrency.h"

#include <QLocale>
#include <QString>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/xstring.h"
#include "platform/ascii.h"

namespace {

constexpr std::int64_t kScale = 10000;
constexpr int kMaxLocalInput = 260;

bool IsDigit(char c) {
    return platform::AsciiIsDigit(static_cast<unsigned char>(c));
}

}  // namespace

XString XCurrency::Format() const {
    // The magnitude in unsigned arithmetic, so that the most negative amount has one too.
    const std::uint64_t magnitude =
        amount_ < 0 ? 0 - static_cast<std::uint64_t>(amount_) : static_cast<std::uint64_t>(amount_);
    // The longest result, "-922337203685477.5808", has 21 characters, so 32 leave room.
    char text[32];
    std::snprintf(text, sizeof text, "%s%" PRIu64 ".%04" PRIu64, amount_ < 0 ? "-" : "",
                  magnitude / kScale, magnitude % kScale);
    return XString(text);
}

XString XCurrency::FormatTwoDecimals() const {
    XString text = Format();
    text.Truncate(text.Length() - 2);
    return text;
}

XString XCurrency::FormatLocal() const {
    return XFormatLocalCurrency(FormatTwoDecimals());
}

bool XCurrency::Parse(const char* text) {
    amount_ = 0;
    if (text == nullptr) return false;

    constexpr std::int64_t kUnitsCap = INT64_MAX / 10;
    std::int64_t units = 0;
    std::int64_t fraction = 0;
    int fractionDigits = 0;
    bool inFraction = false;
    bool anyDigit = false;
    bool ended = false;
    for (const char* p = text; *p != '\0'; ++p) {
        const char c = *p;
        if (c == '.') {
            if (inFraction || ended) return false;
            inFraction = true;
        } else if (IsDigit(c)) {
            // The scan goes on after the number has ended because a later "." must still fail: "1
            // 2" reads 1, "1 2.5" is refused.
            if (ended) continue;
            anyDigit = true;
            const int digit = c - '0';
            if (!inFraction) {
                // Tested before multiplying, so the product cannot overflow; once at the cap,
                // units stays there.
                units = units > (kUnitsCap - digit) / 10 ? kUnitsCap : units * 10 + digit;
            } else if (fractionDigits < 4) {
                fraction = fraction * 10 + digit;
                ++fractionDigits;
            }
        } else if (anyDigit) {
            ended = true;
        }
    }
    if (!anyDigit) return false;
    // Scales a short fraction to four digits: "1.5" has fraction 5, which becomes 5000, and the
    // amount is 15000.
    for (int i = fractionDigits; i < 4; ++i) fraction *= 10;
    // A capped units value is far above this limit, so it ends as INT64_MAX too.
    amount_ = units > (INT64_MAX - fraction) / kScale ? INT64_MAX : units * kScale + fraction;
    return true;
}

XString XFormatLocalCurrency(const XString& number) {
    const char* p = number.CStr();
    const int length = number.Length();
    if (length > kMaxLocalInput) return XString();

    // Only the plain number form a currency formatter accepts: "-"? digits ("." digits)?
    int i = 0;
    const bool negative = length > 0 && p[0] == '-';
    if (negative) ++i;
    const int intStart = i;
    while (i < length && IsDigit(p[i])) ++i;
    const int intEnd = i;
    int fracStart = i;
    int fracEnd = i;
    if (i < length && p[i] == '.') {
        fracStart = ++i;
        while (i < length && IsDigit(p[i])) ++i;
        fracEnd = i;
    }
    // Rejects leftover characters and text without a digit; "5." and ".5" both pass.
    if (i != length || (intEnd == intStart && fracEnd == fracStart)) return XString();

    // Drops leading zeros but keeps the last digit: "007" gives "7", "000" gives "0".
    int firstDigit = intStart;
    while (firstDigit < intEnd - 1 && p[firstDigit] == '0') ++firstDigit;
    std::string units(p + firstDigit, p + intEnd);
    if (units.empty()) units = "0";
    std::string cents(p + fracStart, p + fracEnd);
    // Both pads and cuts: "5" becomes "50", "567" becomes "56", and no decimals give "00".
    cents.resize(2, '0');

    const QLocale locale = QLocale::c();
    QString text;
    if (negative) text += locale.negativeSign();
    text += locale.currencySymbol();
    text += QString::fromLatin1(units.c_str());
    text += locale.decimalPoint();
    text += QString::fromLatin1(cents.c_str());
    return XString(text.toLatin1().constData());
}

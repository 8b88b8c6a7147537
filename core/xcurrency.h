#pragma once
// A money amount as a signed 64-bit count of ten-thousandths of the currency unit (four implied
// decimals); 0 after construction.
#include <cstdint>

class XString;

class XCurrency {
public:
    XCurrency() = default;
    explicit XCurrency(std::int64_t tenThousandths) : amount_(tenThousandths) {}

    std::int64_t Amount() const { return amount_; }
    void SetAmount(std::int64_t tenThousandths) { amount_ = tenThousandths; }

    // "-" for a negative amount, the whole units, "." and four decimals: 12345 gives "1.2345",
    // 5 gives "0.0005".
    XString Format() const;
    // Format less its last two characters: cut, not rounded (12399 gives "1.23").
    XString FormatTwoDecimals() const;
    // XFormatLocalCurrency of FormatTwoDecimals.
    XString FormatLocal() const;

    // A lenient reader for fee amounts. Characters before the first digit are skipped (so a
    // currency sign, blanks and even a minus sign are ignored: "-3" reads 3); a "." starts the
    // fraction, of which four digits count; any other character after a digit ends the number.
    // A second "." (or a "." after the end) fails. False, amount 0, when the text fails or holds
    // no digit. The whole units saturate at the 64-bit range instead of overflowing.
    bool Parse(const char* text);

private:
    std::int64_t amount_ = 0;
};

// The number text (an optional leading "-", digits, an optional "." and digits) in the currency
// form of the C locale (QLocale::c(): no symbol, no grouping, "-" for negatives), with two
// decimals (further decimals are cut). The empty text when the number text is not of that form
// or longer than 260 characters.
XString XFormatLocalCurrency(const XString& number);

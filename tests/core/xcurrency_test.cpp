/*
 * Pins down how XCurrency keeps and prints money: a 64-bit count of ten-thousandths, so 12345
 * stands for 1.2345. The tests go from amount to text, from text to amount and through the local
 * form, with a table of cases for each. XFormatLocalCurrency is covered apart, as it takes number
 * text and not an XCurrency.
 */
#include "core/xcurrency.h"

#include <QLocale>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "core/xstring.h"
#include "test_helpers.h"

// Two decimals are cut, not rounded: 12399 gives 1.23. INT64_MIN is listed because its positive
// counterpart doesn't fit in 64 bits.
TEST(XCurrencyTest, FormatShowsFourDecimals) {
    struct Case {
        std::int64_t amount;
        const char* four;
        const char* two;
    } const cases[] = {
        {12345, "1.2345", "1.23"},
        {12399, "1.2399", "1.23"},
        {5, "0.0005", "0.00"},
        {-12345, "-1.2345", "-1.23"},
        {0, "0.0000", "0.00"},
        {10000000000000, "1000000000.0000", "1000000000.00"},
        {INT64_MAX, "922337203685477.5807", "922337203685477.58"},
        {INT64_MIN, "-922337203685477.5808", "-922337203685477.58"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(XCurrency(c.amount).Format()), c.four) << c.amount;
        EXPECT_EQ(Text(XCurrency(c.amount).FormatTwoDecimals()), c.two) << c.amount;
    }
    EXPECT_EQ(XCurrency().Amount(), 0);
}

// A blank ends the number and the rest is ignored, so "12 34" gives 12. Decimals past the fourth
// are cut: 12.34567 becomes 123456.
TEST(XCurrencyTest, ParseIsLenientAroundOneNumber) {
    struct Case {
        const char* text;
        bool ok;
        std::int64_t amount;
    } const cases[] = {
        {"$12.5", true, 125000},
        {"12.34567", true, 123456},
        {"1,234.56", false, 0},
        {"abc", false, 0},
        {"-3", true, 30000},
        {"12", true, 120000},
        {".5", true, 5000},
        {"0.00001", true, 0},
        {"  12.5 USD", true, 125000},
        {"12 34", true, 120000},
        {"12. 5", true, 120000},
        {"1 .5", false, 0},
        {"1.2.3", false, 0},
        {"..1", false, 0},
        {".", false, 0},
        {"", false, 0},
        {"1000000000", true, 10000000000000},
        {"2147483648", true, 21474836480000},
        {"922337203685477.5807", true, INT64_MAX},
        // More digits than 64 bits hold: the amount saturates instead of wrapping.
        {"922337203685477.5808", true, INT64_MAX},
        {"12345678901234567890", true, INT64_MAX},
        {"99999999999999999999999999999999999999.99", true, INT64_MAX},
    };
    for (const Case& c : cases) {
        // Starting from 777 shows that a refused text sets the amount to 0 and doesn't leave the
        // old one.
        XCurrency value(777);
        EXPECT_EQ(value.Parse(c.text), c.ok) << c.text;
        EXPECT_EQ(value.Amount(), c.amount) << c.text;
    }
    XCurrency value(777);
    EXPECT_FALSE(value.Parse(nullptr));
    EXPECT_EQ(value.Amount(), 0);
}

TEST(XCurrencyTest, LocalFormIsTheCLocaleCurrencyForm) {
    struct Case {
        std::int64_t amount;
        double asDouble;
    } const cases[] = {
        {12345, 1.23}, {-12345, -1.23}, {12345670000, 1234567.0}, {10000000000000, 1000000000.0},
        {0, 0.0},
    };
    const QLocale c = QLocale::c();
    for (const Case& cs : cases) {
        const std::string expected = c.toCurrencyString(cs.asDouble, QString(), 2).toStdString();
        EXPECT_EQ(Text(XCurrency(cs.amount).FormatLocal()), expected) << cs.amount;
    }
    // Kept out of the table because a double moves in steps of 0.125 at this size and can't hold
    // .58.
    EXPECT_EQ(Text(XCurrency(INT64_MAX).FormatLocal()), "922337203685477.58");
}

TEST(XCurrencyTest, LocalFormatRefusesWhatIsNotANumber) {
    // 260 characters are still accepted; one more gives an empty text.
    const std::string tooLong(261, '1');
    const std::string longest(260, '1');
    // A null expected marks the case whose result is built in the loop.
    struct Case {
        std::string number;
        const char* expected;
    } const cases[] = {
        {"007.5", "7.50"}, {"-0.05", "-0.05"}, {"12.345", "12.34"},
        {"12", "12.00"},   {".5", "0.50"},     {"abc", ""},
        {"", ""},          {"-", ""},          {"1-2", ""},
        {"--1", ""},       {"1.2.3", ""},      {" 1", ""},
        {"$1", ""},        {tooLong, ""},      {longest, nullptr},
    };
    for (const Case& c : cases) {
        const std::string got = Text(XFormatLocalCurrency(XString(c.number.c_str())));
        if (c.expected)
            EXPECT_EQ(got, c.expected) << c.number;
        else
            EXPECT_EQ(got, c.number + ".00");
    }
}

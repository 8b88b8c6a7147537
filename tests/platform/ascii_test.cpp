/*
 * Checks that the helpers classify characters, change case and parse numbers by plain ASCII rules:
 * bytes from 128 up belong to no class and keep their value, and a numeric locale does not alter
 * parsing.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "platform/ascii.h"

namespace {

TEST(Ascii, OnlyAsciiCharactersHaveClassesOrCase) {
    for (int c = 0; c < 256; ++c) {
        auto u = static_cast<unsigned char>(c);
        bool ascii = c < 128;
        SCOPED_TRACE(c);
        EXPECT_EQ(platform::AsciiIsDigit(u), ascii && c >= '0' && c <= '9');
        EXPECT_EQ(platform::AsciiIsAlpha(u),
                  ascii && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')));
        if (!ascii) {
            EXPECT_EQ(platform::AsciiToUpper(u), u);
            EXPECT_EQ(platform::AsciiToLower(u), u);
            EXPECT_FALSE(platform::AsciiIsSpace(u));
        }
    }
    EXPECT_EQ(platform::AsciiToUpperChar('q'), 'Q');
    EXPECT_EQ(platform::AsciiToLowerChar('\xC9'), '\xC9');  // E acute stays as it is
    for (char c : {' ', '\t', '\n', '\v', '\f', '\r'}) EXPECT_TRUE(platform::AsciiIsSpace(c));
}

TEST(Ascii, ToDoubleIgnoresTheProcessLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string that was returned.
    std::string saved = old != nullptr ? old : "C";
    // German writes a decimal comma, so a parser that followed the locale would stop at the point
    // and read 12.5 as 12.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // harmless when the locale is not installed
    EXPECT_DOUBLE_EQ(platform::AsciiToDouble("12.5"), 12.5);
    EXPECT_DOUBLE_EQ(platform::AsciiToDouble(" 3.25xyz"), 3.25);
    EXPECT_DOUBLE_EQ(platform::AsciiToDouble("abc"), 0.0);
    EXPECT_DOUBLE_EQ(platform::AsciiToDouble(nullptr), 0.0);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace

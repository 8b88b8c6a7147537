/*
 * Converts bytes to Unicode and back through the code page functions and compares the results. The
 * strict pair takes a code page number and reports failure, while the narrow pair is fixed to
 * Windows-1252 and also carries its undefined bytes through.
 */
#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace {

// A refused conversion fails the test here, so callers compare only the text.
QByteArray Encode(int cp, const QString& text) {
    QByteArray out;
    EXPECT_TRUE(platform::FromUnicode(cp, text, &out));
    return out;
}

QString Decode(int cp, const QByteArray& bytes) {
    QString out;
    EXPECT_TRUE(platform::ToUnicode(cp, bytes, &out));
    return out;
}

TEST(CodePage, Windows1252RoundTripsEveryDefinedByte) {
    // 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no character in Windows-1252.
    for (int b = 1; b < 256; ++b) {
        if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) continue;
        QByteArray one(1, static_cast<char>(b));
        SCOPED_TRACE(b);
        EXPECT_EQ(
            Encode(platform::kCodePageWindows1252, Decode(platform::kCodePageWindows1252, one)),
            one);
    }
    EXPECT_EQ(Decode(platform::kCodePageWindows1252, "\x80\xe9"),
              QString::fromUtf8("\xe2\x82\xac\xc3\xa9"));
    // The process's ANSI code page is Windows-1252.
    EXPECT_EQ(Encode(platform::kCodePageAnsi, QString(QChar(0x20AC))), QByteArray("\x80"));
}

// The last check has three characters without a byte: L with stroke, an emoji and U+0080. The
// control character is lost because byte 0x80 already means the euro sign.
TEST(CodePage, NarrowTextIsWindows1252EveryByteComingBack) {
    for (int b = 1; b < 256; ++b) {
        const QByteArray one(1, static_cast<char>(b));
        SCOPED_TRACE(b);
        EXPECT_EQ(platform::QtToNarrow(platform::NarrowToQt(one)), one);
    }
    // The literals are split before Brien because B is a hex digit and would be read as part of
    // the escape.
    EXPECT_EQ(platform::NarrowToQt(QByteArray("O\x92"
                                              "Brien \x80 \x96 caf\xe9")),
              QString::fromUtf8("O\xe2\x80\x99"
                                "Brien \xe2\x82\xac \xe2\x80\x93 caf\xc3\xa9"));
    // An undefined byte stands for the control character of its number.
    EXPECT_EQ(platform::NarrowToQt(QByteArray("\x81")), QString(QChar(0x81)));
    EXPECT_EQ(platform::NarrowToQt("ab", 1), QString("a"));
    // What the code page lacks becomes one '?' per character.
    EXPECT_EQ(platform::QtToNarrow(QString::fromUtf8("\xc5\x81\xf0\x9f\x98\x80\xc2\x80!")),
              QByteArray("???"
                         "!"));
}

TEST(CodePage, MacRomanRoundTripsEveryByte) {
    for (int b = 1; b < 256; ++b) {
        QByteArray one(1, static_cast<char>(b));
        SCOPED_TRACE(b);
        EXPECT_EQ(Encode(platform::kCodePageMacRoman, Decode(platform::kCodePageMacRoman, one)),
                  one);
    }
    // 0x8E is e acute in Mac Roman, 0xDB the euro sign.
    EXPECT_EQ(Decode(platform::kCodePageMacRoman, "\x8e"), QString(QChar(0xE9)));
    EXPECT_EQ(Encode(platform::kCodePageMacRoman, QString(QChar(0x20AC))), QByteArray("\xdb"));
}

TEST(CodePage, UnmappableCharactersBecomeOneQuestionMarkEach) {
    // The emoji takes two UTF-16 units but must give a single question mark.
    const QString text = QString::fromUtf8(
        "a\xce\xa9"
        "b\xf0\x9f\x98\x80"
        "c");  // Omega, an emoji
    EXPECT_EQ(Encode(platform::kCodePageWindows1252, text), QByteArray("a?b?c"));
    EXPECT_EQ(Encode(platform::kCodePageMacRoman, QString::fromUtf8("x\xe2\x82\xaa")),
              QByteArray("x?"));  // new shekel sign
}

TEST(CodePage, UnknownCodePageIsRefused) {
    // Both outputs start with a text so that the test can show a refusal leaves them untouched.
    QByteArray bytes("keep");
    QString text("keep");
    EXPECT_FALSE(platform::FromUnicode(437, "x", &bytes));
    EXPECT_FALSE(platform::ToUnicode(437, "x", &text));
    EXPECT_EQ(bytes, QByteArray("keep"));
    EXPECT_EQ(text, QString("keep"));
}

}  // namespace

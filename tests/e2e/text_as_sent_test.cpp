// Names arrive as the school sent them, whatever the extract's encoding: every letter of
// Windows-1252, upper and lower case, in UTF-8 with and without a byte-order mark, in
// Windows-1252 and in Mac Roman. An all-capitals name is capitalised letter by letter (accented
// capitals included), a mixed-case one kept, and no field loses its neighbours.
#include <gtest/gtest.h>

#include <QFile>
#include <QTextCodec>

#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::E2eTest;

// A letter of Windows-1252 in both cases; a letter without a capital there has 0 as its capital.
struct Letter {
    QChar upper;
    QChar lower;
};

std::vector<Letter> Letters() {
    std::vector<Letter> letters;
    QTextCodec* windows = QTextCodec::codecForName("windows-1252");
    for (int b = 0x20; b <= 0xFF; ++b) {
        const QChar c = windows->toUnicode(QByteArray(1, static_cast<char>(b))).at(0);
        if (!c.isLetter()) continue;
        const QChar upper = c.toUpper();
        const QChar lower = c.toLower();
        const bool upperInCodePage = windows->canEncode(upper);
        if (c.isUpper() && windows->canEncode(lower)) continue;  // listed with its small letter
        letters.push_back({upperInCodePage && upper != lower ? upper : QChar(), lower});
    }
    return letters;
}

struct Encoding {
    const char* prefix;  // of the students' keys
    const char* codec;
    const char* mark;
    const char* lineEnd;
};

class TextAsSentTest : public E2eTest {};

TEST_F(TextAsSentTest, EveryLetterInEveryEncodingIsStoredAsSent) {
    const Encoding encodings[] = {
        {"U", "UTF-8", "", "\r\n"},
        {"B", "UTF-8", "\xEF\xBB\xBF", "\r\n"},
        {"W", "windows-1252", "", "\r\n"},
        {"M", "Apple Roman", "", "\r"},
    };
    const std::vector<Letter> letters = Letters();
    ASSERT_GE(letters.size(), 60u);
    QStringList expected;
    for (const Encoding& encoding : encodings) {
        QTextCodec* codec = QTextCodec::codecForName(encoding.codec);
        ASSERT_NE(codec, nullptr) << encoding.codec;
        const QString end = QString::fromLatin1(encoding.lineEnd);
        QString text = "StdKey\tStdLastName\tStdFirstName\tStdGradeLevel" + end;
        int n = 0;
        for (const Letter& letter : letters) {
            const QString key = QString("%1%2").arg(encoding.prefix).arg(n++, 3, 10, QChar('0'));
            QString last;
            QString first;
            QString storedLast;
            if (!letter.upper.isNull()) {
                // An all-capitals name: capitalised, the letter after a hyphen a capital again.
                last =
                    QString(letter.upper) + "X" + letter.upper + "-" + letter.upper + letter.upper;
                storedLast =
                    QString(letter.upper) + "x" + letter.lower + "-" + letter.upper + letter.lower;
                first = QString("Zo") + letter.lower + letter.upper;
            } else {
                // A letter without a capital in a mixed-case name, kept as it is.
                last = QString("Gro") + letter.lower + "e";
                storedLast = last;
                first = QString("Zo") + letter.lower;
            }
            if (!codec->canEncode(last + first)) continue;  // Mac Roman lacks a few letters
            text += key + "\t" + last + "\t" + first + "\t05" + end;
            expected.append(key + " | " + first + " | " + storedLast + " | 05");
        }
        text += "*" + end;
        QFile file(Data() + "/" + encoding.prefix + ".kxe");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(encoding.mark) + codec->fromUnicode(text));
    }
    const e2e::Result result = Run({"run", "--path={D}"});
    ASSERT_EQ(result.exitCode, 0);
    ExpectStatus("{D}", "Succeeded");
    e2e::ExpectNoRefusal(result);
    // The log says which files were not read in Windows-1252.
    QStringList readAs;
    for (const QString& line : ReadableLogLines()) {
        const int at = line.indexOf("The file '");
        if (at >= 0 && line.contains("' was read as ")) readAs.append(line.mid(at));
    }
    EXPECT_EQ(readAs, Expand(QStringList{"The file '{D}/B.kxe' was read as UTF-8 text.",
                                         "The file '{D}/M.kxe' was read as Mac Roman text.",
                                         "The file '{D}/U.kxe' was read as UTF-8 text."}));
    expected.sort();
    EXPECT_EQ(
        AuguronRows("SELECT admin_key, first_name, last_name, grade_level FROM student_cache"),
        expected);
}

}  // namespace

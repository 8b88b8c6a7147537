/*
 * Bytes and Unicode meet here by two separate routes. NarrowToQt and QtToNarrow work one character
 * at a time from a fixed table for 0x80..0x9F, while FromUnicode and ToUnicode pick a Qt codec by
 * code page number and fail when there is none. A change to the table therefore alters only the
 * first route, even for Windows-1252 text.
 */
#include "platform/codepage.h"

#include <QTextCodec>

#include <cstring>

namespace platform {

namespace {

// Each codec is looked up once, on first use, and belongs to Qt, so callers must not delete it.
// Null makes both callers return false before they touch their output.
QTextCodec* CodecFor(int codePage) {
    switch (codePage) {
        case kCodePageAnsi:
        case kCodePageWindows1252: {
            static QTextCodec* codec = QTextCodec::codecForName("windows-1252");
            return codec;
        }
        case kCodePageMacRoman: {
            static QTextCodec* codec = QTextCodec::codecForName("Apple Roman");
            return codec;
        }
        case kCodePageUtf8: {
            static QTextCodec* codec = QTextCodec::codecForName("UTF-8");
            return codec;
        }
        default:
            return nullptr;
    }
}

// The characters of bytes 0x80..0x9F; the undefined ones keep their own number.
constexpr char16_t kHighCharacters[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool IsUndefinedByte(char16_t c) {
    return c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
}

}  // namespace

QString NarrowToQt(const char* text, int size) {
    if (text == nullptr) return QString();
    // A negative size means the text ends at its first NUL; an explicit size keeps NULs inside the
    // text.
    const int n = size >= 0 ? size : static_cast<int>(std::strlen(text));
    int i = 0;
    while (i < n && (static_cast<unsigned char>(text[i]) < 0x80 ||
                     static_cast<unsigned char>(text[i]) >= 0xA0))
        ++i;
    // Text without a byte of 0x80..0x9F reads the same as Latin-1, which Qt converts fast.
    if (i == n) return QString::fromLatin1(text, n);
    QString out(n, Qt::Uninitialized);
    QChar* to = out.data();
    for (int k = 0; k < n; ++k) {
        const unsigned char b = static_cast<unsigned char>(text[k]);
        to[k] = (b >= 0x80 && b < 0xA0) ? QChar(kHighCharacters[b - 0x80]) : QChar(b);
    }
    return out;
}

QString NarrowToQt(const QByteArray& text) {
    return NarrowToQt(text.constData(), text.size());
}

char UnicodeToWindows1252(char32_t c) {
    // The range check comes before the cast to 16 bits, which would otherwise turn U+10081 into
    // 0x81.
    if (c < 0x80 || (c >= 0xA0 && c < 0x100) ||
        (c < 0x100 && IsUndefinedByte(static_cast<char16_t>(c))))
        return static_cast<char>(c);
    // The table index gives the byte: U+20AC is at 0 and yields 0x80, U+0178 at 31 yields 0x9F.
    // U+0085 is not in the table and becomes '?', as byte 0x85 means U+2026.
    for (int k = 0; k < 32; ++k)
        if (kHighCharacters[k] == c) return static_cast<char>(0x80 + k);
    return '?';
}

QByteArray QtToNarrow(const QString& text) {
    QByteArray out(text.size(), Qt::Uninitialized);
    int n = 0;
    for (int i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // A character outside the basic plane is one '?', not two.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        out[n++] = UnicodeToWindows1252(c);
    }
    // Each surrogate pair shrank to one byte, so the buffer, sized by UTF-16 units, may be too
    // long.
    out.truncate(n);
    return out;
}

bool FromUnicode(int codePage, const QString& text, QByteArray* out) {
    QTextCodec* codec = CodecFor(codePage);
    if (codec == nullptr) return false;
    // Windows writes '?' for a character the code page lacks; Qt's default would be a NUL.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    state.invalidChars = 0;
    QByteArray bytes = codec->fromUnicode(text.constData(), text.size(), &state);
    // The whole-text result stands unless something was unmappable; UTF-8 output is kept as the
    // codec wrote it.
    if (state.invalidChars > 0 && codePage != kCodePageUtf8) {
        // Encode one character at a time so each unmappable one becomes exactly one '?'.
        bytes.clear();
        for (int i = 0; i < text.size(); ++i) {
            int len = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
            // A fresh state for each piece makes invalidChars tell about this character alone.
            QTextCodec::ConverterState one(QTextCodec::IgnoreHeader);
            QByteArray piece = codec->fromUnicode(text.constData() + i, len, &one);
            if (one.invalidChars > 0 || piece.isEmpty())
                bytes.append('?');
            else
                bytes.append(piece);
            i += len - 1;
        }
    }
    *out = bytes;
    return true;
}

bool ToUnicode(int codePage, const QByteArray& bytes, QString* out) {
    QTextCodec* codec = CodecFor(codePage);
    if (codec == nullptr) return false;
    *out = codec->toUnicode(bytes);
    return true;
}

}  // namespace platform

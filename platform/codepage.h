#pragma once
// Conversions between narrow text in a Windows code page and Unicode.
#include <QByteArray>
#include <QString>

namespace platform {

// The code page numbers the formats use. The process's "ANSI" code page is Windows-1252.
constexpr int kCodePageAnsi = 0;
constexpr int kCodePageWindows1252 = 1252;
constexpr int kCodePageMacRoman = 10000;
constexpr int kCodePageUtf8 = 65001;

// False for a code page this layer does not know; `out` is then left alone.
// Characters that the code page cannot hold become '?'.
bool FromUnicode(int codePage, const QString& text, QByteArray* out);
bool ToUnicode(int codePage, const QByteArray& bytes, QString* out);

// Narrow text of the program <-> Qt text (by Latin-1, as everywhere inside the program).
inline QString NarrowToQt(const char* text) {
    return QString::fromLatin1(text);
}
inline QByteArray QtToNarrow(const QString& text) {
    return text.toLatin1();
}

}  // namespace platform

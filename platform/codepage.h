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

// Narrow text of the program (Windows-1252 bytes) <-> Qt text: the one conversion every narrow
// text takes on its way out (databases, protocol lines, log files, XML) and file names take
// between the program and the file system. The five bytes Windows-1252 leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) stand for the control character of their own number, as Windows maps
// them, so every byte comes back as it went; a character the code page cannot hold becomes '?'.
QString NarrowToQt(const char* text, int size = -1);
QString NarrowToQt(const QByteArray& text);
QByteArray QtToNarrow(const QString& text);
// The Windows-1252 byte of one Unicode character, by the rule of QtToNarrow ('?' when the code
// page has none).
char UnicodeToWindows1252(char32_t c);

}  // namespace platform

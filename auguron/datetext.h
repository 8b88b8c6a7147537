// Dates of the Auguron database, stored as "yyyyMMdd" text.
#pragma once

#include <QDate>
#include <QString>

namespace auguron {

// The date "yyyyMMdd" text names, as QDate::fromString reads it with that format. Eight digits of
// a real date are read directly: the general parser costs a time-zone lookup per call, and the
// generators read several dates of every student. Anything else goes to the parser.
inline QDate ParseDateText(const QString& text) {
    if (text.size() == 8) {
        int digits[8];
        bool plain = true;
        for (int i = 0; i < 8 && plain; ++i) {
            const ushort c = text.at(i).unicode();
            plain = c >= '0' && c <= '9';
            digits[i] = c - '0';
        }
        if (plain) {
            const int year = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
            const QDate date(year, digits[4] * 10 + digits[5], digits[6] * 10 + digits[7]);
            if (year >= 1000 && date.isValid()) return date;
        }
    }
    return QDate::fromString(text, QStringLiteral("yyyyMMdd"));
}

}  // namespace auguron

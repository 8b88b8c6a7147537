#pragma once
// Values one per line, the form in which Augurons show lists of old and new values in
// data_before and data_after; details show the same list with ", " between the values.
#include <QString>

class LineList {
public:
    // Appends value, after a line feed when the list already holds text. An empty value added to
    // an empty list leaves it empty, so an empty old value never makes a "before" list.
    void add(const QString& value) {
        if (!lines_.isEmpty()) lines_ += QLatin1Char('\n');
        lines_ += value;
    }
    void clear() { lines_.clear(); }
    bool isEmpty() const { return lines_.isEmpty(); }
    const QString& lines() const { return lines_; }
    // The list as details show it.
    QString commaSeparated() const { return CommaSeparated(lines_); }

    // Any one-per-line text with every line feed replaced by ", ".
    static QString CommaSeparated(const QString& lines) {
        QString joined = lines;
        joined.replace(QLatin1Char('\n'), QLatin1String(", "));
        return joined;
    }

private:
    QString lines_;
};

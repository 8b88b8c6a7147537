#pragma once
// The Auguron rows of a build as the tests compare them, read from the open alert database.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace auguronrows {

struct Row {
    QString type_key;
    QString admin_key;
    QString title;
    QString details;
    QString data_before;
    QString data_after;
    int priority;
    QString filter_value;

    bool operator==(const Row& other) const {
        return type_key == other.type_key && admin_key == other.admin_key && title == other.title &&
               details == other.details && data_before == other.data_before &&
               data_after == other.data_after && priority == other.priority &&
               filter_value == other.filter_value;
    }
};

inline void PrintTo(const Row& row, std::ostream* os) {
    const auto text = [](const QString& value) {
        QString shown = value;
        shown.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        return '"' + shown.toStdString() + '"';
    };
    *os << "{" << text(row.type_key) << ", " << text(row.admin_key) << ", " << text(row.title)
        << ", " << text(row.details) << ", " << text(row.data_before) << ", "
        << text(row.data_after) << ", " << row.priority << ", " << text(row.filter_value) << "}";
}

// Every Auguron row from position `first` on, in the order written.
inline std::vector<Row> RowsFrom(int first) {
    std::vector<Row> rows;
    QSqlQuery query(QSqlDatabase::database());
    EXPECT_TRUE(
        query.exec("SELECT type_key, admin_key, title, details, data_before, data_after, priority, "
                   "filter_value FROM auguron ORDER BY rowid"));
    for (int position = 0; query.next(); ++position) {
        if (position < first) continue;
        rows.push_back({query.value(0).toString(), query.value(1).toString(),
                        query.value(2).toString(), query.value(3).toString(),
                        query.value(4).toString(), query.value(5).toString(),
                        query.value(6).toInt(), query.value(7).toString()});
    }
    return rows;
}

}  // namespace auguronrows

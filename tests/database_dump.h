#pragma once
// The whole content of an SQLite database for tests that compare a database before and after a
// run: its schema, then every table's rows (columns joined, NULL as "<null>"), each table's rows
// sorted, so that two databases with the same content give the same lines.
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace dbdump {

// One table's rows, columns joined, sorted.
inline QStringList SortedRows(QSqlDatabase& db, const QString& table) {
    QStringList rows;
    QSqlQuery query(db);
    if (!query.exec("SELECT * FROM \"" + table + "\"")) return {"<" + table + " unreadable>"};
    while (query.next()) {
        QStringList fields;
        for (int i = 0; i < query.record().count(); ++i)
            fields.append(query.value(i).isNull() ? "<null>" : query.value(i).toString());
        rows.append(fields.join(" | "));
    }
    rows.sort();
    return rows;
}

inline QStringList DumpDatabase(const QString& path) {
    const QString connection = QStringLiteral("dbdump");
    QStringList dump;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connection);
        db.setDatabaseName(path);
        if (!db.open()) {
            dump.append("<cannot open>");
        } else {
            QSqlQuery query(db);
            QStringList tables;
            query.exec("SELECT type, name, sql FROM sqlite_master ORDER BY type, name");
            while (query.next()) {
                dump.append(query.value(0).toString() + " " + query.value(2).toString());
                if (query.value(0).toString() == "table") tables.append(query.value(1).toString());
            }
            for (const QString& table : tables)
                for (const QString& row : SortedRows(db, table)) dump.append(table + ": " + row);
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return dump;
}

// The rows of a dump or of the settings table without the modification time each extract's file
// had when a build last read it, for builds of the same bytes written at other times (in another
// folder, or a folder copied back).
inline QStringList WithoutFileTimes(QStringList rows) {
    static const QRegularExpression time(
        "^((settings: )?DATED_EXTRACT-[0-9a-f]+ \\| [0-9]{14} [0-9]+ )[0-9]{17} ");
    for (QString& row : rows) row.replace(time, "\\1<file time> ");
    return rows;
}

// The rows of a dump or of the settings table without what a folder's own random salt makes: the
// salt, and the hashes of the dated extracts keyed by it; for builds of the same bytes in
// another folder. Sorted again.
inline QStringList WithoutFolderSalt(QStringList rows) {
    static const QRegularExpression salt("^((settings: )?DATED_EXTRACT_SALT \\| )[0-9a-f]{64}$");
    static const QRegularExpression keyed(
        "^((settings: )?DATED_EXTRACT-)[0-9a-f]{64}( \\| [0-9]{14} [0-9]+ ([0-9]{17}|<file time>) )"
        "[0-9a-f]{64}");
    // Bytes no file holds now keep their day alone.
    static const QRegularExpression left(
        "^((settings: )?DATED_EXTRACT-)[0-9a-f]{64}( \\| [0-9]{14} )$");
    for (QString& row : rows) {
        row.replace(salt, "\\1<salt>");
        row.replace(keyed, "\\1<keyed>\\3<keyed>");
        row.replace(left, "\\1<keyed>\\3");
    }
    rows.sort();
    return rows;
}

}  // namespace dbdump

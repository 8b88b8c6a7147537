#pragma once
// The anonymised copy of a school's Auguron database that the support package ships: street
// addresses, lockers and licence plates get random values, the before and after values of the
// personal kinds become fixed words, details that name people become fixed sentences, and the
// cached names, notes, medical texts and parking spots become fixed words. The school's own
// database is never changed.
//
// SQLliteImporter runs the statements on the copy, opened on the default database connection
// (any connection of that name left from a build is replaced). Every value that reaches SQL is
// bound; each failure is reported by `log` at level 8 with the error text and the statement.
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

#include "framework/logtext.h"

class SQLliteImporter : public QObject {
    Q_OBJECT

public:
    SQLliteImporter();
    // Closes the database and releases the default connection, so that the file can be deleted.
    ~SQLliteImporter() override;
    SQLliteImporter(const SQLliteImporter&) = delete;
    SQLliteImporter& operator=(const SQLliteImporter&) = delete;

    // Opens the database at `path` (an OS path). False, after three level-8 lines, when it cannot
    // be opened; a symbolic link is never opened.
    bool init(const QString& path);
    // Runs one statement with `values` bound by placeholder name (":name" -> value).
    bool scrambleAuguronsTable(const QString& statement, const QVariantMap& values = {});
    // Runs `statementTemplate` with :type_key, :title and :details bound to the values given
    // (placeholders the template does not hold are left out).
    bool scrambleVariableAuguronsTable(const QString& statementTemplate, const QString& typeKey,
                                       const QString& title, const QString& details);
    // "Before" and "After" for the non-empty before and after values of each kind, in list order;
    // stops at the first failure.
    bool scrambleBeforeAfterData(const QStringList& typeKeys);

    // The whole rewrite of an opened copy: the value statements, the before and after values,
    // the details, the cached personal columns, then VACUUM, so that no old value stays in free
    // or unused pages. Stops at the first failure (already logged) and returns false.
    bool scrambleAll();
    // Replaces, in the Augurons' texts, every key and name of the school that the copy's rows
    // hold, whatever the wording around it.
    bool replaceEmbeddedValues();
    // Gives every key of a record about people the run's pseudonym of it, in every table.
    bool pseudonymiseKeys();
    // Gives the file names of the retired updates and of the extracts whose tables the settings
    // remember the run's pseudonyms.
    bool pseudonymiseRetiredUpdates();

signals:
    void log(int logLevel, const LogMessage& message, const QString& method);
    void errorMsg(const QString& title, const QString& message);

private:
    // Rewrites the setting's lines after the first, each "head rest" (split at the first blank),
    // as "head " and the rest renamed; a setting not there is left so. False on a failure (logged).
    bool renameSettingLines(const char* key, const std::function<QString(const QString&)>& rename);
    bool run(const QString& statement, const QVariantMap& values, const QString& joiner,
             const char* method);

    QSqlDatabase db_;
    QString path_;
    bool added_ = false;
};

namespace auguron {

using ScrambleLog =
    std::function<void(int logLevel, const LogMessage& message, const QString& method)>;

// Makes `copy` (an OS path that must not exist yet) a copy of the last committed state of the
// database at `source`, through SQLite on a connection of its own: a hot journal that a killed
// build left is rolled back into the source first, where a copy of the file would take its
// half-written pages. Neither path is followed through a link, and a missing source is not
// created. True when the copy is there; otherwise false with SQLite's error text in *error (when
// given) and no copy left.
bool CopyCommittedDatabase(const QString& source, const QString& copy, QString* error = nullptr);

// One school's anonymised copy: deletes `copy`, copies `source` (OS paths, one folder) to it and
// anonymises the copy. `writeLog` receives the copy's own lines under `method` and the importer's
// lines under theirs. True when the anonymised copy is there. Whenever anything fails after the
// copy exists, the copy is deleted: no unscrambled or half-scrambled database is left behind.
bool MakeScrambledCopy(const QString& source, const QString& copy, const QString& method,
                       const ScrambleLog& writeLog);

}  // namespace auguron

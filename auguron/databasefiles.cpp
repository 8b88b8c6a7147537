/*
 * Checks the files of an Auguron database and opens them, for writers as well as for a look at
 * what the last build saved. Both OpenDatabase overloads call UnsafeDatabaseFiles first and touch
 * the database only when it returns an empty text. OpenSavedDatabase adds stricter tests of the
 * folder and file and opens read-only; the two settings readers go through it, and each opens and
 * closes its own connection. For these readers a database that cannot be opened and one with
 * nothing saved look alike: both give an empty result.
 */
#include "auguron/databasefiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>

#include <sqlite3.h>

#include "platform/fs.h"
#include "platform/path.h"

namespace auguron {

namespace {

// A staff tool writing the database holds a reader back for this long at most; past it the run
// goes on as though nothing was saved.
constexpr int kReadBusyMs = 2000;

// The last argument, false, makes StatPath describe the path itself and not a link's target. A
// path it cannot look at counts as no link, so a database that does not exist yet is not refused
// here.
bool IsLink(const QString& path) {
    platform::PathStatus status;
    return platform::StatPath(platform::FromOsPath(path).c_str(), &status, false) && status.isLink;
}

// True when path names a plain file or folder itself, not a link to one.
bool IsPlain(const QString& path, bool folder) {
    // Unlike in IsLink, a path that cannot be looked at fails this test: a reader needs the folder
    // and file to be there.
    platform::PathStatus status;
    return platform::StatPath(platform::FromOsPath(path).c_str(), &status, false) &&
           !status.isLink && (folder ? status.isFolder : status.isRegular);
}

}  // namespace

QString UnsafeDatabaseFiles(const QString& path) {
    if (IsLink(QFileInfo(path).path()) || IsLink(path))
        return QStringLiteral("The database folder or file is a symbolic link.");
    // The first suffix is empty and stands for the database itself, the one place where a folder
    // passes. A file that is absent is skipped, since a database at rest may have none of the
    // others.
    for (const char* suffix : kDatabaseFileSuffixes) {
        const QString file = path + QLatin1String(suffix);
        platform::PathStatus status;
        if (!platform::StatPath(platform::FromOsPath(file).c_str(), &status, false)) continue;
        if (status.isRegular || (*suffix == '\0' && status.isFolder)) continue;
        return file + QStringLiteral(" is not a regular file.");
    }
    return QString();
}

int OpenDatabase(const QString& path, int flags, sqlite3** db, QString* error) {
    *db = nullptr;
    // SQLite may open the journal and log by itself along with the database, so all the names are
    // checked before it gets the path.
    const QString unsafe = UnsafeDatabaseFiles(path);
    if (!unsafe.isEmpty()) {
        if (error != nullptr) *error = unsafe;
        return SQLITE_CANTOPEN;
    }
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), db,
                                   flags | SQLITE_OPEN_NOFOLLOW, nullptr);
    // SQLite can hand out a handle even when opening fails. Its message belongs to that handle, so
    // it is copied before the close; with no handle the text comes from the code alone. Closing
    // null does nothing.
    if (rc != SQLITE_OK) {
        if (error != nullptr)
            *error = QString::fromUtf8(*db != nullptr ? sqlite3_errmsg(*db) : sqlite3_errstr(rc));
        sqlite3_close(*db);
        *db = nullptr;
    }
    return rc;
}

bool OpenDatabase(QSqlDatabase& db, const QString& path, QString* error) {
    const QString unsafe = UnsafeDatabaseFiles(path);
    if (!unsafe.isEmpty()) {
        if (error != nullptr) *error = unsafe;
        return false;
    }
    // The name counts only for a later open, so it is set first. A refused path leaves the
    // connection's name as it was.
    db.setDatabaseName(path);
    if (db.open()) return true;
    if (error != nullptr) *error = db.lastError().text();
    return false;
}

sqlite3* OpenSavedDatabase(const QString& dataFolder) {
    // Trailing slashes go, but a lone one stays: "/data//" becomes "/data" and "//" becomes "/",
    // which is then refused like an empty folder.
    QString folder = dataFolder;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    // No folder is never the root's.
    if (folder.isEmpty() || folder == QLatin1String("/")) return nullptr;
    const QString auguronFolder = folder + QStringLiteral("/Augurons");
    const QString path = auguronFolder + QStringLiteral("/Augurons.db");
    // The data folder is not trusted: nothing is read through a link, and a file SQLite would
    // open beside the database that is not a file leaves the database to the build's own refusal.
    if (!IsPlain(auguronFolder, true) || !IsPlain(path, false)) return nullptr;
    sqlite3* db = nullptr;
    if (OpenDatabase(path, SQLITE_OPEN_READONLY, &db, nullptr) != SQLITE_OK) return nullptr;
    // The timeout needs an open handle, and it then covers every statement the callers run on it.
    sqlite3_busy_timeout(db, kReadBusyMs);
    return db;
}

QString ReadSavedSetting(const QString& dataFolder, const char* key) {
    sqlite3* db = OpenSavedDatabase(dataFolder);
    if (db == nullptr) return QString();
    QString value;
    sqlite3_stmt* statement = nullptr;
    // A missing settings table fails at the prepare and a missing row at the step; both leave the
    // value empty.
    if (sqlite3_prepare_v2(db, "SELECT value FROM settings WHERE key = ?1", -1, &statement,
                           nullptr) == SQLITE_OK &&
        sqlite3_bind_text(statement, 1, key, -1, SQLITE_TRANSIENT) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                                  sqlite3_column_bytes(statement, 0));
    }
    // The statement is finalized first because sqlite3_close refuses a connection that still has
    // one. Finalizing null, after a failed prepare, does nothing.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

std::vector<std::pair<QString, QString>> ReadSavedSettings(const QString& dataFolder,
                                                           const char* prefix) {
    std::vector<std::pair<QString, QString>> rows;
    sqlite3* db = OpenSavedDatabase(dataFolder);
    if (db == nullptr) return rows;
    sqlite3_stmt* statement = nullptr;
    const QByteArray start(prefix);
    // The comparison by substr is exact, where LIKE would take the "_" in a prefix for any
    // character. ?1 counts characters but is given the bytes of prefix, so prefix must be plain
    // ASCII: "DATED_EXTRACT-" gives 14 for both.
    if (sqlite3_prepare_v2(db,
                           "SELECT key, value FROM settings WHERE substr(key, 1, ?1) = ?2 ORDER "
                           "BY key",
                           -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_bind_int(statement, 1, start.size()) == SQLITE_OK &&
        sqlite3_bind_text(statement, 2, start.constData(), start.size(), SQLITE_TRANSIENT) ==
            SQLITE_OK) {
        // SQLite's text pointer is good only until the next step, so each column is copied into a
        // QString at once.
        const auto text = [statement](int column) {
            return QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                sqlite3_column_bytes(statement, column));
        };
        while (sqlite3_step(statement) == SQLITE_ROW) rows.emplace_back(text(0), text(1));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

}  // namespace auguron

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

bool IsLink(const QString& path) {
    platform::PathStatus status;
    return platform::StatPath(platform::FromOsPath(path).c_str(), &status, false) && status.isLink;
}

}  // namespace

QString UnsafeDatabaseFiles(const QString& path) {
    if (IsLink(QFileInfo(path).path()) || IsLink(path))
        return QStringLiteral("The database folder or file is a symbolic link.");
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
    const QString unsafe = UnsafeDatabaseFiles(path);
    if (!unsafe.isEmpty()) {
        if (error != nullptr) *error = unsafe;
        return SQLITE_CANTOPEN;
    }
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), db,
                                   flags | SQLITE_OPEN_NOFOLLOW, nullptr);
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
    db.setDatabaseName(path);
    if (db.open()) return true;
    if (error != nullptr) *error = db.lastError().text();
    return false;
}

}  // namespace auguron

#include "auguron/extracttables.h"

#include <QByteArray>

#include <sqlite3.h>

#include "auguron/databasefiles.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace auguron {

const char kExtractTablesPrefix[] = "EXTRACT_TABLES-";
const char kStoppedTablesName[] = "Augurons/StoppedTables.txt";

namespace {

// A school's list of what it stopped sending is a few lines; a larger file is no such list.
constexpr std::int64_t kStoppedTablesMost = 64 * 1024;

}  // namespace

QString StoppedTablesPath(const QString& dataFolder) {
    QString folder = dataFolder;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    return folder + QLatin1Char('/') + QLatin1String(kStoppedTablesName);
}

namespace {

// The Augurons folder of the data folder is a folder itself, not a link to one.
bool PlainAuguronsFolder(const QString& dataFolder) {
    const QString path = StoppedTablesPath(dataFolder);
    platform::PathStatus status;
    return platform::StatPath(
               platform::FromOsPath(path.left(path.lastIndexOf(QLatin1Char('/')))).c_str(), &status,
               false) &&
           status.isFolder && !status.isLink;
}

}  // namespace

QString ExtractTablesKey(const QString& extract) {
    return QLatin1String(kExtractTablesPrefix) + extract;
}

QString ExtractTablesValue(const QStringList& keys) {
    QString value;
    for (const QString& key : keys) value += key + QLatin1Char(' ');
    return value;
}

ExtractTables ReadExtractTables(const QString& dataFolder, bool* remembered) {
    *remembered = false;
    ExtractTables tables;
    sqlite3* db = OpenSavedDatabase(dataFolder);
    if (db == nullptr) return tables;
    sqlite3_stmt* statement = nullptr;
    const QByteArray prefix(kExtractTablesPrefix);
    if (sqlite3_prepare_v2(db, "SELECT key, value FROM settings WHERE substr(key, 1, ?1) = ?2", -1,
                           &statement, nullptr) == SQLITE_OK &&
        sqlite3_bind_int(statement, 1, prefix.size()) == SQLITE_OK &&
        sqlite3_bind_text(statement, 2, prefix.constData(), prefix.size(), SQLITE_TRANSIENT) ==
            SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const auto text = [statement](int column) {
                return QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                    sqlite3_column_bytes(statement, column));
            };
            const QString extract = text(0).mid(prefix.size());
            if (extract.isEmpty()) continue;
            // An extract that stored no table is remembered too: the night knew it.
            *remembered = true;
            tables[extract] = text(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return tables;
}

bool ReadStoppedTables(const QString& dataFolder, QString* text, QString* why) {
    text->clear();
    why->clear();
    const std::string internal = platform::FromOsPath(StoppedTablesPath(dataFolder));
    platform::PathStatus status;
    if (!platform::StatPath(internal.c_str(), &status, false) || !status.exists) return false;
    if (!PlainAuguronsFolder(dataFolder) || status.isLink || !status.isRegular) {
        *why = QStringLiteral("it is not a regular file");
        return true;
    }
    const int fd =
        platform::OpenFile(internal.c_str(), platform::FileAccess::Read,
                           platform::FileCreation::OpenExisting, platform::FileLock::None);
    if (fd < 0) {
        *why = QStringLiteral("it cannot be opened");
        return true;
    }
    QByteArray bytes(static_cast<int>(kStoppedTablesMost) + 1, '\0');
    const std::int64_t read = platform::ReadFile(fd, bytes.data(), bytes.size());
    platform::CloseFile(fd);
    if (read < 0) {
        *why = QStringLiteral("it cannot be read");
    } else if (read > kStoppedTablesMost) {
        *why = QStringLiteral("it is larger than such a list can be");
    } else {
        bytes.truncate(static_cast<int>(read));
        *text = QString::fromUtf8(bytes);
    }
    return true;
}

bool RemoveStoppedTables(const QString& dataFolder) {
    const std::string internal = platform::FromOsPath(StoppedTablesPath(dataFolder));
    platform::PathStatus status;
    if (!platform::StatPath(internal.c_str(), &status, false) || !status.exists) return true;
    return PlainAuguronsFolder(dataFolder) && platform::RemoveFile(internal.c_str());
}

}  // namespace auguron

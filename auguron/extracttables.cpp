#include "auguron/extracttables.h"

#include <QByteArray>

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
    const int prefixSize = QLatin1String(kExtractTablesPrefix).size();
    for (const auto& [key, value] : ReadSavedSettings(dataFolder, kExtractTablesPrefix)) {
        const QString extract = key.mid(prefixSize);
        if (extract.isEmpty()) continue;
        // An extract that stored no table is remembered too: the night knew it.
        *remembered = true;
        tables[extract] = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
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

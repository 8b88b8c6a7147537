/*
 * Remembers in the settings which tables, columns and table texts the extracts held, and handles
 * the school's own list of stopped tables. Each kind of row has a writer and a reader that must
 * agree on the separators: blanks between entries, a colon after a key and commas between columns,
 * so the format relies on keys and column names without them. The list is read with
 * ReadStoppedTables, whose raw bytes are later given to RemoveStoppedTables, so that only the list
 * that was read is deleted.
 */
#include "auguron/extracttables.h"

#include <QByteArray>
#include <QStringList>
#include <QTextCodec>

#include <algorithm>

#include "auguron/databasefiles.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace auguron {

// These prefixes are part of the saved keys: rows written under another prefix would no longer be
// found.
const char kExtractTablesPrefix[] = "EXTRACT_TABLES-";
const char kStoppedTablesName[] = "Augurons/StoppedTables.txt";
const char kTableTextPrefix[] = "TABLE_TEXT-";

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
    // Cuts the list's path at its last slash, so the folder tested is the very one the list is
    // read from: "/data/Augurons" for "/data".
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

namespace {

// Writes one table: key K with columns a and b gives "K:a,b ", and without columns "K ". The set
// is sorted, so equal columns give equal text. The closing blank parts it from the next table.
QString TableValue(const QString& key, const std::set<QString>& columns) {
    QString value = key;
    QChar separator = QLatin1Char(':');
    for (const QString& column : columns) {
        value += separator + column;
        separator = QLatin1Char(',');
    }
    return value + QLatin1Char(' ');
}

}  // namespace

QString ExtractTablesValue(const TableColumns& tables,
                           const std::map<QString, TableShapes>* shapes) {
    QString value;
    for (const auto& [key, columns] : tables) {
        // Table by table where the tables' columns are all the key's: a reader that does not
        // tell them apart joins them.
        const TableShapes* ofKey = nullptr;
        // Without shapes for this key the table is written once, with all its columns joined.
        if (shapes != nullptr && shapes->count(key) != 0) ofKey = &shapes->at(key);
        if (ofKey != nullptr && !ofKey->empty()) {
            std::set<QString> all;
            for (const auto& [shape, count] : *ofKey) all.insert(shape.begin(), shape.end());
            // The shapes are used only if together they have exactly the key's columns; otherwise
            // a reader that joins them would get a different set.
            if (all == columns) {
                // A count is stored by repeating the entry: one table with a and two with a,b give
                // "K:a" once and "K:a,b" twice. At most kMostShapes copies of one shape are
                // written, whatever its count.
                for (const auto& [shape, count] : *ofKey)
                    for (int n = 0; n < std::min(count, static_cast<int>(kMostShapes)); ++n)
                        value += TableValue(key, shape);
                // The joined entry must not follow as well, or the reader would count it as one
                // more table.
                continue;
            }
        }
        value += TableValue(key, columns);
    }
    return value;
}

// *remembered tells a first run, with no rows saved, from a night whose extracts held no tables.
// The shapes are optional, and the returned tables are the same with or without them.
ExtractTables ReadExtractTables(const QString& dataFolder, bool* remembered,
                                ExtractShapes* shapes) {
    *remembered = false;
    if (shapes != nullptr) shapes->clear();
    ExtractTables tables;
    const int prefixSize = QLatin1String(kExtractTablesPrefix).size();
    for (const auto& [key, value] : ReadSavedSettings(dataFolder, kExtractTablesPrefix)) {
        const QString extract = key.mid(prefixSize);
        if (extract.isEmpty()) continue;
        // An extract that stored no table is remembered too: the night knew it.
        *remembered = true;
        // This creates the extract's entry even when its value lists no table.
        TableColumns& held = tables[extract];
        std::map<QString, TableShapes> ofExtract;
        std::set<QString> tooMany;
        for (const QString& table : value.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const int colon = table.indexOf(QLatin1Char(':'));
            // From here to the end of this loop key is the table's key and hides the settings
            // row's.
            const QString key = colon < 0 ? table : table.left(colon);
            std::set<QString>& columns = held[key];
            std::set<QString> shape;
            if (colon >= 0)
                for (const QString& column :
                     table.mid(colon + 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
                    shape.insert(column);
            // Entries of one key are joined here and counted apart below: "K:a K:a,b " gives the
            // columns a and b, and two shapes seen once each.
            columns.insert(shape.begin(), shape.end());
            // A key of more tables than a night tells apart is held by its columns alone.
            if (!CountShape(ofExtract[key], shape)) tooMany.insert(key);
        }
        if (shapes == nullptr) continue;
        // Erased only after the loop: ofExtract[key] would make an entry erased earlier anew and
        // start its count again at the next table of that key.
        for (const QString& key : tooMany) ofExtract.erase(key);
        (*shapes)[extract] = ofExtract;
    }
    return tables;
}

// The ordinal is padded to six digits because the rows come back in text order: 12 as "000012"
// sorts before "000100", while a bare "12" would follow "100". This holds up to 999999. Ordinal 12
// of extract X gives "TABLE_TEXT-000012-X".
QString TableTextKey(std::size_t ordinal, const QString& extract) {
    return QLatin1String(kTableTextPrefix) +
           QStringLiteral("%1-").arg(static_cast<qulonglong>(ordinal), 6, 10, QLatin1Char('0')) +
           extract;
}

// Base64 has no blanks, so the text may hold any bytes and the value still splits into three
// parts. Without columns the middle part is empty and two blanks stand side by side: "K
// dGV4dA==".
QString TableTextValue(const TableText& text) {
    QStringList columns;
    for (const QString& column : text.columns) columns.append(column);
    return text.key + QLatin1Char(' ') + columns.join(QLatin1Char(',')) + QLatin1Char(' ') +
           QString::fromLatin1(text.text.toBase64());
}

std::vector<TableText> ReadTableTexts(const QString& dataFolder) {
    std::vector<TableText> texts;
    const int prefixSize = QLatin1String(kTableTextPrefix).size();
    for (const auto& [key, value] : ReadSavedSettings(dataFolder, kTableTextPrefix)) {
        // The search starts past the prefix, which ends in a dash itself. In
        // "TABLE_TEXT-000012-A-B" it finds the dash at 17, so the extract is "A-B", its own dash
        // kept.
        const int dash = key.indexOf(QLatin1Char('-'), prefixSize);
        // Empty parts are kept here, so a table without columns still has its three.
        const QStringList parts = value.split(QLatin1Char(' '));
        if (dash < 0 || dash + 1 >= key.size() || parts.size() != 3 || parts[0].isEmpty()) continue;
        TableText text;
        text.extract = key.mid(dash + 1);
        text.key = parts[0];
        for (const QString& column : parts[1].split(QLatin1Char(','), Qt::SkipEmptyParts))
            text.columns.insert(column);
        // Decoding stops at the first bad character instead of skipping it, so a damaged row is
        // dropped and not taken for a different text.
        const auto decoded = QByteArray::fromBase64Encoding(
            parts[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.isEmpty()) continue;
        text.text = *decoded;
        texts.push_back(std::move(text));
    }
    return texts;
}

namespace {

// The text of the school's list in whatever a Windows editor or shell wrote: UTF-16 after its
// byte-order mark (PowerShell's "echo ... >"), UTF-8, or else Windows-1252 (Notepad's "ANSI").
QString DecodeStoppedTables(const QByteArray& bytes) {
    // The marks are tried first, since UTF-16 text read as UTF-8 would be garbled. The two bytes
    // of the mark are cut off before decoding.
    const auto starts = [&](const char* mark) { return bytes.startsWith(QByteArray(mark)); };
    if (starts("\xFF\xFE")) return QTextCodec::codecForName("UTF-16LE")->toUnicode(bytes.mid(2));
    if (starts("\xFE\xFF")) return QTextCodec::codecForName("UTF-16BE")->toUnicode(bytes.mid(2));
    QTextCodec::ConverterState state;
    const QString utf8 =
        QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    // Plain ASCII ends here too, being the same in both encodings. An "é" of Windows-1252, byte
    // 0xE9, followed by a line end is invalid in UTF-8 and leads to the last codec.
    if (state.invalidChars == 0) return utf8;
    return QTextCodec::codecForName("windows-1252")->toUnicode(bytes);
}

// Reads the list's bytes; false with *why set when it is not to be read.
bool ReadStoppedBytes(const QString& dataFolder, QByteArray* bytes, QString* why) {
    const std::string internal = platform::FromOsPath(StoppedTablesPath(dataFolder));
    platform::PathStatus status;
    // A missing list leaves *why untouched. The caller passes it empty and so can tell "no list"
    // from "a list that cannot be read".
    if (!platform::StatPath(internal.c_str(), &status, false) || !status.exists) return false;
    // The kind of file is tested before it is opened, as opening a pipe could wait for a writer.
    if (!PlainAuguronsFolder(dataFolder) || status.isLink || !status.isRegular) {
        *why = QStringLiteral("it is not a regular file");
        return false;
    }
    const int fd =
        platform::OpenFile(internal.c_str(), platform::FileAccess::Read,
                           platform::FileCreation::OpenExisting, platform::FileLock::None);
    if (fd < 0) {
        *why = QStringLiteral("it cannot be opened");
        return false;
    }
    // One byte more than the limit is asked for, so a full buffer shows a list that is too large:
    // 65536 bytes pass and 65537 do not.
    bytes->resize(static_cast<int>(kStoppedTablesMost) + 1);
    const std::int64_t read = platform::ReadFile(fd, bytes->data(), bytes->size());
    platform::CloseFile(fd);
    if (read < 0) {
        *why = QStringLiteral("it cannot be read");
        return false;
    }
    if (read > kStoppedTablesMost) {
        *why = QStringLiteral("it is larger than such a list can be");
        return false;
    }
    // The buffer was sized for the largest read; what lies past the bytes read must go, or it
    // would be decoded and compared as part of the list.
    bytes->truncate(static_cast<int>(read));
    return true;
}

}  // namespace

// True with empty *why means the list was read, even an empty one; true with *why set means it is
// there but was not read; false means there is none.
bool ReadStoppedTables(const QString& dataFolder, QString* text, QString* why, QByteArray* read) {
    text->clear();
    why->clear();
    read->clear();
    // A local buffer is used because a failed read can leave it enlarged, while *read must then
    // stay empty.
    QByteArray bytes;
    if (ReadStoppedBytes(dataFolder, &bytes, why)) {
        *text = DecodeStoppedTables(bytes);
        *read = bytes;
        return true;
    }
    return !why->isEmpty();
}

RemovedStopped RemoveStoppedTables(const QString& dataFolder, const QByteArray& read) {
    const std::string internal = platform::FromOsPath(StoppedTablesPath(dataFolder));
    platform::PathStatus status;
    // A list that is already gone counts as removed, so calling this again does no harm.
    if (!platform::StatPath(internal.c_str(), &status, false) || !status.exists)
        return RemovedStopped::Removed;
    // Behind a linked folder nothing is deleted, as the file would lie somewhere else.
    if (!PlainAuguronsFolder(dataFolder)) return RemovedStopped::Failed;
    // A link or no regular file holds no words to lose: it goes itself.
    if (status.isLink || !status.isRegular)
        return platform::RemoveFile(internal.c_str()) ? RemovedStopped::Removed
                                                      : RemovedStopped::Failed;
    // Written anew since the night read it: the new words are the next night's.
    QByteArray now;
    QString why;
    // The contents are compared, not the times, so a list saved again with the same bytes is still
    // removed. One that can no longer be read counts as changed and stays.
    if (!ReadStoppedBytes(dataFolder, &now, &why) || now != read) return RemovedStopped::Changed;
    return platform::RemoveFile(internal.c_str()) ? RemovedStopped::Removed
                                                  : RemovedStopped::Failed;
}

}  // namespace auguron

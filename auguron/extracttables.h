#pragma once
// Where the program remembers the tables each full extract stored (tableaccount.h): the settings
// of the school's Auguron database, one row an extract, written in the build's transaction
// (AuguronCache::PutExtractTables) and read before the next night's import, which is held
// against them.
//
//   key    "EXTRACT_TABLES-" + the extract's file name
//   value  what its tables stored, by key column in byte order, each followed by one blank: the
//          key column, then ":" and the columns its tables of that key held, in byte order,
//          separated by ",": "NoteStdRef:NoteContent,NoteStdRef StdKey:StdFirstName,StdKey ".
//          A key column alone (as builds wrote before they remembered columns, once for each
//          table: "StdKey StdKey NoteStdRef ") stands for any table of that key. A key stands
//          once for each of its tables where they are written table by table
//          ("AttStdRef:AttDate,AttPerRef,AttStdRef AttStdRef:AttAbs,AttDate,AttStdRef "), and
//          once with every column of its tables where they are not.
//
// And the texts of the tables no cache keeps (tableaccount.h, TableText), in the same build, one
// row a table in the order the night read them:
//
//   key    "TABLE_TEXT-" + the table's ordinal in six digits + "-" + the extract's file name
//   value  the key column, a blank, its columns separated by ",", a blank, and the table's bytes
//          in Base64.
//
// And where a school says which of them it no longer sends: the text file
// "Augurons/StoppedTables.txt" of the data folder (CompareTables reads its lines), which the
// program removes once a build that read it is saved.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <vector>

#include "framework/tableaccount.h"

namespace auguron {

extern const char kExtractTablesPrefix[];
// The file's path below the data folder, as the lines name it.
extern const char kStoppedTablesName[];

QString ExtractTablesKey(const QString& extract);
// `shapes`: the extract's tables table by table, written so where they hold the key's columns.
QString ExtractTablesValue(const TableColumns& tables,
                           const std::map<QString, TableShapes>* shapes = nullptr);

// The tables remembered in the Auguron database of the data folder (its OS path). Nothing is
// created or changed; *remembered is false (and none are returned) when the database is
// missing, is reached through a link, cannot be read or remembers no extract's tables, as before
// the first build that kept them.
// `shapes`, where given: the same table by table (an entry a table written), but for a key of
// more tables than kMostShapes sets.
ExtractTables ReadExtractTables(const QString& dataFolder, bool* remembered,
                                ExtractShapes* shapes = nullptr);

extern const char kTableTextPrefix[];
QString TableTextKey(std::size_t ordinal, const QString& extract);
QString TableTextValue(const TableText& text);
// The texts remembered in the Auguron database of the data folder, in the order they were
// written; none where it has none (or cannot be read). A row of another form is passed over.
std::vector<TableText> ReadTableTexts(const QString& dataFolder);

// Reads the data folder's StoppedTables.txt into *text, and its bytes into *read; false when
// there is none. The text is UTF-16 after a byte-order mark, UTF-8 where the bytes are, else
// Windows-1252. A file that is a link or no regular file, or larger than a school's list could
// be (64 KiB), is not read: *why says so, and *read is empty.
bool ReadStoppedTables(const QString& dataFolder, QString* text, QString* why, QByteArray* read);
// The path of the data folder's StoppedTables.txt.
QString StoppedTablesPath(const QString& dataFolder);
enum class RemovedStopped { Removed, Changed, Failed };
// Removes the data folder's StoppedTables.txt (itself, never what a link leads to) when it still
// holds the bytes `read`: Removed when it is gone, Changed when it holds others (or could not be
// read) and stays, Failed when it could not be removed.
RemovedStopped RemoveStoppedTables(const QString& dataFolder, const QByteArray& read);

}  // namespace auguron

#pragma once
// Where the program remembers the tables each full extract stored (tableaccount.h): the settings
// of the school's Auguron database, one row an extract, written in the build's transaction
// (AuguronCache::PutExtractTables) and read before the next night's import, which is held
// against them.
//
//   key    "EXTRACT_TABLES-" + the extract's file name
//   value  the key columns of its tables, in the order read, each followed by one blank:
//          "StdKey StdKey NoteStdRef "
//
// And where a school says which of them it no longer sends: the text file
// "Augurons/StoppedTables.txt" of the data folder (CompareTables reads its lines), which the
// program removes once a build that read it is saved.
#include <QString>

#include "framework/tableaccount.h"

namespace auguron {

extern const char kExtractTablesPrefix[];
// The file's path below the data folder, as the lines name it.
extern const char kStoppedTablesName[];

QString ExtractTablesKey(const QString& extract);
QString ExtractTablesValue(const QStringList& keys);

// The tables remembered in the Auguron database of the data folder (its OS path). Nothing is
// created or changed; *remembered is false (and none are returned) when the database is
// missing, is reached through a link, cannot be read or remembers no extract's tables, as before
// the first build that kept them.
ExtractTables ReadExtractTables(const QString& dataFolder, bool* remembered);

// Reads the data folder's StoppedTables.txt into *text; false when there is none. A file that is
// a link or no regular file, or larger than a school's list could be (64 KiB), is not read: *why
// says so.
bool ReadStoppedTables(const QString& dataFolder, QString* text, QString* why);
// The path of the data folder's StoppedTables.txt.
QString StoppedTablesPath(const QString& dataFolder);
// Removes the data folder's StoppedTables.txt (itself, never what a link leads to); true when it
// is gone.
bool RemoveStoppedTables(const QString& dataFolder);

}  // namespace auguron

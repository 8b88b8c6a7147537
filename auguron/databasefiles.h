#pragma once
// The one door to an Auguron database's files: the database and, beside it, its journal,
// write-ahead log and shared memory. The data folder is not trusted: nothing of the database is
// opened through a link, and where present each file must be a regular file, looked at without
// following links (SQLite's check for a hot journal would wait for ever on a pipe of the
// journal's name). Every reader and writer of Augurons.db opens it through this header.
#include <QString>

#include <utility>
#include <vector>

class QSqlDatabase;
struct sqlite3;

namespace auguron {

inline constexpr const char* kDatabaseFileSuffixes[] = {"", "-journal", "-wal", "-shm"};

// Why the database at path (a file-system path) must not be opened: its folder or the file is a
// symbolic link, or one of its files is there as something other than a regular file (a folder
// in the database's own place is left to SQLite's refusal). Empty when it may be opened.
QString UnsafeDatabaseFiles(const QString& path);

// sqlite3_open_v2 on path with flags (SQLITE_OPEN_NOFOLLOW added), after UnsafeDatabaseFiles.
// On failure *db is null, the reason is in *error (when given) and the result is not SQLITE_OK.
int OpenDatabase(const QString& path, int flags, sqlite3** db, QString* error);

// Opens the Qt connection db on path after UnsafeDatabaseFiles; false with the reason in *error.
bool OpenDatabase(QSqlDatabase& db, const QString& path, QString* error);

// The Auguron database of the data folder (its OS path), "Augurons/Augurons.db", opened read-only
// for a look at what the last build saved, before this run's build opens it. Nothing is created
// or changed. Null when it is missing, reached through a link, or cannot be read; a staff tool
// writing it holds the reader back two seconds at most. The caller closes it.
sqlite3* OpenSavedDatabase(const QString& dataFolder);
// The value of one row of the settings the last build saved there; empty when there is none.
QString ReadSavedSetting(const QString& dataFolder, const char* key);
// The keys and values of the settings the last build saved there whose keys begin with prefix, in
// key order; none when there is no saved database.
std::vector<std::pair<QString, QString>> ReadSavedSettings(const QString& dataFolder,
                                                           const char* prefix);

}  // namespace auguron

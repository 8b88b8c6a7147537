#pragma once
// The files SQLite opens for one database: the database and, beside it, its journal, write-ahead
// log and shared memory. Where present each must be a regular file, looked at without following
// links: SQLite's check for a hot journal would wait for ever on a pipe of the journal's name.

namespace auguron {

inline constexpr const char* kDatabaseFileSuffixes[] = {"", "-journal", "-wal", "-shm"};

}  // namespace auguron

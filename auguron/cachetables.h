#pragma once
// The tables of the Auguron database, in the order the build makes them. Internal to the engine.
#include "auguron/auguroncache.h"

namespace auguron {

struct TableInfo {
    const char* name;
    const char* create;
    // Columns of the table's one index (made by init) when no cache family finds its rows by a
    // key, or null: the key of such a family is its table's index (IndexColumns).
    const char* indexColumns;
    // The start row count of a reset cache table, or null for the tables that are not reset.
    int AuguronCache::*startRows;
};

// dbinfo, settings, auguron, augr_type, grading_period_cache, then the 17 reset cache tables.
inline constexpr int kTableCount = 22;
inline constexpr int kFirstResetTable = 5;
extern const TableInfo kTables[kTableCount];

// Index into kTables of a table name, or -1.
int TableIndex(const QString& name);

// Whether a column of a table is declared with a type that gives it text affinity (varchar and
// the like), so that SQLite stores and compares any number given to it as its text.
bool HasTextAffinity(int table, const QString& column);

}  // namespace auguron

#pragma once
// The cache operations as data: which table, which columns are compared, written and keyed, and
// which skip rule applies. One routine (AuguronCache::Put) runs them all. Internal to the engine.
#include <QString>
#include <QVariant>

#include <cstdint>
#include <vector>

#include "auguron/auguroncache.h"

namespace auguron {

// A set of 64-bit hashes, open addressing. Used to tell, in a table that started the build
// empty, that a key has certainly not been inserted yet; a hit only means "look it up".
class KeyHashSet {
public:
    bool contains(std::uint64_t hash) const;
    void insert(std::uint64_t hash);

private:
    void grow();
    std::vector<std::uint64_t> slots_;
    std::size_t count_ = 0;
};

// The error text of a statement run while no build is open.
extern const char kNotOpenText[];

// Hash of the texts of the listed values.
std::uint64_t HashValues(const QVariant* values, const int* columns, int count);

}  // namespace auguron

struct AuguronCache::CacheFamily {
    enum class Match { Row, Key };
    enum class Skip { None, AdminKey, DailyWindow, PeriodWindow };

    const char* operation;
    const char* table;
    Match match;
    Skip skip;
    int columnCount;
    const char* columns[9];
    // Key columns: for a row match the key of a changed value (none for some tables), for a key
    // match the key of the row to update.
    int keyCount;
    int keys[5];
    // Key match: the date column a new row gets (date_created, created_date), or null.
    const char* createdColumn;
    // Row match with an age window: the position of attendance_date.
    int dateColumn;
};

struct AuguronCache::CacheFamilyState {
    QSqlQuery* update = nullptr;
    QSqlQuery* select = nullptr;
    QSqlQuery* insert = nullptr;
    QString updateSql;
    QString selectSql;
    QString insertSql;
    int tableIndex = -1;
    auguron::KeyHashSet inserted;
};

#pragma once
// The cache operations as data: which table, which columns are compared, written and keyed, and
// which skip rule applies. One routine (AuguronCache::Put) runs them all. Internal to the engine.
#include <QString>
#include <QVariant>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "auguron/auguroncache.h"

namespace auguron {

// The keys a table that started the build empty has been given, as a Bloom filter: it tells that
// a key has certainly not been inserted yet; a hit only means "look it up", so a false hit costs
// a lookup and never a wrong row. Each key sets one bit in each of the eight words of one
// 64-byte block (one cache line a key), about 21 bits a key when full; over the whole chain about
// one false hit in 1,000.
// A Bloom filter cannot be rehashed, so it grows as a chain: a full filter is kept and a new one
// of twice its capacity takes the next keys.
class KeyFilter {
public:
    bool mayContain(std::uint64_t hash) const;
    void insert(std::uint64_t hash);
    // Bytes held by the blocks.
    std::size_t bytes() const;

private:
    struct alignas(64) Block {
        std::uint64_t words[8];
    };
    struct Filter {
        std::vector<Block> blocks;
        std::size_t capacity = 0;
        std::size_t count = 0;
    };
    std::vector<Filter> filters_;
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
    // Per statement, bit i: placeholder i+1 stands for a column of text affinity; -1 not known yet.
    std::int64_t updateText = -1;
    std::int64_t selectText = -1;
    std::int64_t insertText = -1;
    QString updateSql;
    QString selectSql;
    QString insertSql;
    int tableIndex = -1;
    auguron::KeyFilter inserted;
};

#pragma once
// The cache operations as data: which table, which columns are compared, written and keyed, and
// which skip rule applies. One routine (AuguronCache::Put) runs them all. Internal to the engine.
#include <QSet>
#include <QString>
#include <QVariant>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "auguron/auguroncache.h"

struct sqlite3;
struct sqlite3_stmt;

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

// The columns of a period mark, in the table's order, without its mark.
constexpr int kPeriodColumns = 9;

// The error text of a statement run while no build is open.
extern const char kNotOpenText[];

// Hash of the texts of the listed values.
std::uint64_t HashValues(const QVariant* values, const int* columns, int count);

// Every statement of the cache ends its steps here. One step of a statement whose values are
// bound: true with *row telling whether it gave a row (the caller resets it when done); on
// failure the error text as the driver words it, the statement reset.
bool StepStatement(sqlite3_stmt* statement, bool* row, QString* error);
// The SQLite statement under a query the build prepared through QtSql, or null.
sqlite3_stmt* StatementOf(const QSqlQuery& query);

// The statement sites of the test hook (AuguronCache::FailStatementForTesting). Before a
// statement begins to run on `db`: counts it under the current site and, when the hook aims at
// it, rolls the transaction back as SQLite does after a full disk and answers true, with
// SQLite's words in *error. Costs one load while no test uses the hook.
bool FailedByTest(sqlite3* db, QString* error);
// The code of the last failure FailedByTest made, taken once; 0 when none.
int TakeInjectedCode();
// The merge counts as a site of its own, whichever step or statement set it off.
class StatementSite {
public:
    explicit StatementSite(const char* site);
    ~StatementSite();
    StatementSite(const StatementSite&) = delete;
    StatementSite& operator=(const StatementSite&) = delete;

private:
    const char* previous_;
};

}  // namespace auguron

struct AuguronCache::PeriodMergeState {
    // The stored marks of a student not merged yet in this step are last build's: they count as 0.
    bool stale = false;
    QSet<QString> merged;
    bool hasStudent = false;
    QString student;
    QByteArray studentText;
    sqlite3_stmt* load = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* mark = nullptr;
    // The rows of the student: the cached ones and those this step inserted.
    struct Row {
        std::int64_t rowid = 0;
        std::uint32_t at = 0;  // the packed texts of the columns after admin_key, in bytes
        std::uint32_t size = 0;
        std::uint32_t keyAt = 0;  // the packed period_code and attendance_date
        std::uint32_t keySize = 0;
        bool comparable = true;  // every column text; a NULL never equals anything
        bool keyComparable = true;
        bool storedKnown = false;  // the stored mark is an integer
        std::int64_t stored = 0;
        std::int64_t mark = 0;
    };
    std::vector<Row> rows;
    std::string bytes;
    std::vector<std::uint64_t> rowHashes;
    std::vector<std::uint64_t> keyHashes;
    // Open addressing over row indexes + 1 (0 empty).
    std::vector<std::uint32_t> rowSlots;
    std::vector<std::uint32_t> keySlots;
};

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
    // Key match: the column whose new value makes a seen row a changed one (mark 3, its created
    // column today) instead of mark 1; -1 when none. A row new or changed in this build stays so.
    int changedColumn = -1;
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

namespace auguron {

// The families of cache operations, one per Put, as auguroncache_put.cpp declares them.
extern const int kCacheFamilyCount;
const AuguronCache::CacheFamily& CacheFamilyAt(int id);

// The columns of the one index of table (an index into kTables), joined by ", "; empty for none.
// A table whose family finds its rows by a key is indexed by that key, in the key's order, so
// that a change of the key moves the index with it and no lookup of Put is left to scan.
QString IndexColumns(int table);

}  // namespace auguron

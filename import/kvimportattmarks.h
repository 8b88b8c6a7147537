#pragma once
// The attendance marks of one attendance table held in memory by key (student, date, unit), so
// that an extract line finds its mark without a search of the table. The map mirrors the table:
// it is filled from the table's records when first used and then told of every mark the import
// appends. Record numbers of a table are consecutive from 0, so the keys are kept by record
// number and the hash slots hold record numbers only.
#include <cstdint>
#include <vector>

class KVDBStudentAttTable;

class KVAttMarkMap {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    // The map no longer describes any table.
    void Clear();
    // True when the map was filled from this table and has seen every record it holds now.
    bool Mirrors(const KVDBStudentAttTable* table, std::uint32_t recordCount) const {
        return table == table_ && recordCount == static_cast<std::uint32_t>(keys_.size());
    }
    // Fills the map from every record of the table (open for writing).
    void Load(KVDBStudentAttTable* table);
    // The record number of the mark, or kNone.
    std::uint32_t Find(std::uint32_t student, std::uint32_t date, std::uint32_t unit) const;
    // A mark the import has just appended; its number is the next one of the table.
    void Add(std::uint32_t student, std::uint32_t date, std::uint32_t unit);
    std::uint32_t Count() const { return static_cast<std::uint32_t>(keys_.size()); }
    // The key of record number n (below Count()) in the order of the table's index STDT
    // (student, date, unit) or, with unitFirst, of STTD (student, unit, date), as one value that
    // compares as the index does (unsigned, word by word).
    struct OrderKey {
        std::uint32_t a, b, c;
        bool operator<(const OrderKey& o) const {
            return a != o.a ? a < o.a : b != o.b ? b < o.b : c < o.c;
        }
    };
    OrderKey KeyOf(std::uint32_t number, bool unitFirst) const {
        const Key& key = keys_[number];
        return unitFirst ? OrderKey{key.student, key.unit, key.date}
                         : OrderKey{key.student, key.date, key.unit};
    }

private:
    struct Key {
        std::uint32_t student;
        std::uint32_t date;
        std::uint32_t unit;
    };
    static std::uint64_t Hash(std::uint32_t student, std::uint32_t date, std::uint32_t unit);
    void Insert(std::uint32_t number);
    void Grow();

    const KVDBStudentAttTable* table_ = nullptr;
    std::vector<Key> keys_;
    // Record number + 1 per slot, 0 for an empty slot; the size is a power of two.
    std::vector<std::uint32_t> slots_;
};

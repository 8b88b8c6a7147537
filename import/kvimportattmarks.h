#pragma once
// The attendance marks of one attendance table held in memory by key (student, date, unit), so
// that an extract line finds its mark without a search of the table. The map mirrors the table:
// it is filled from the table's records when first used and then told of every mark the import
// appends. Record numbers of a table are consecutive from 0, so the keys are kept by record
// number and the hash slots hold record numbers only.
#include <cstdint>
#include <memory>
#include <vector>

class KVDBStudentAttTable;

class KVAttMarkMap {
public:
    // The map no longer describes any table; its memory is given back.
    void Clear();
    // True when the map was filled from this table and has seen every record it holds now.
    bool Mirrors(const KVDBStudentAttTable* table, std::uint32_t recordCount) const {
        return table == table_ && recordCount == count_;
    }
    // Fills the map from every record of the table (open for writing).
    void Load(KVDBStudentAttTable* table);
    // The record number of the mark, or kXDBNone.
    std::uint32_t Find(std::uint32_t student, std::uint32_t date, std::uint32_t unit) const;
    // A mark the import has just appended; its number is the next one of the table.
    void Add(std::uint32_t student, std::uint32_t date, std::uint32_t unit);
    // Record number n (below Count()) now holds the mark of another unit of its student and day.
    void Move(std::uint32_t number, std::uint32_t unit);
    std::uint32_t Count() const { return count_; }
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
        const Key& key = At(number);
        return unitFirst ? OrderKey{key.student, key.unit, key.date}
                         : OrderKey{key.student, key.date, key.unit};
    }

private:
    struct Key {
        std::uint32_t student;
        std::uint32_t date;
        std::uint32_t unit;
    };
    // Keys live in fixed blocks, so that a growing map never holds two copies of them.
    static constexpr unsigned kBlockBits = 16;
    static constexpr std::uint32_t kBlockSize = 1u << kBlockBits;
    const Key& At(std::uint32_t number) const {
        return blocks_[number >> kBlockBits][number & (kBlockSize - 1)];
    }
    static bool Less(const Key& a, const Key& b) {
        return a.student != b.student ? a.student < b.student
               : a.date != b.date     ? a.date < b.date
                                      : a.unit < b.unit;
    }
    static std::uint64_t Hash(std::uint32_t student, std::uint32_t date, std::uint32_t unit);
    void Append(const Key& key);
    void Insert(std::uint32_t number);
    void Grow();

    const KVDBStudentAttTable* table_ = nullptr;
    std::vector<std::unique_ptr<Key[]>> blocks_;
    std::uint32_t count_ = 0;
    // True while every key came after the one before in (student, date, unit) order, as an
    // extract sorted that way gives them: a key after the last one then is no key of the map,
    // told without a probe of the slots.
    bool ascending_ = true;
    // Record number + 1 per slot, 0 for an empty slot; the size is a power of two.
    std::vector<std::uint32_t> slots_;
};

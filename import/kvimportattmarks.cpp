#include "import/kvimportattmarks.h"

#include <memory>

#include "recorddb/school/kvdbattendance.h"

void KVAttMarkMap::Clear() {
    table_ = nullptr;
    keys_.clear();
    keys_.shrink_to_fit();
    slots_.clear();
    slots_.shrink_to_fit();
}

void KVAttMarkMap::Load(KVDBStudentAttTable* table) {
    Clear();
    const std::uint32_t count = table->GetRecordCount();
    keys_.reserve(count);
    for (std::uint32_t n = 0; n < count; ++n) {
        std::unique_ptr<KVDBStudentAtt> mark = table->Read(static_cast<std::int32_t>(n));
        if (mark == nullptr)
            keys_.push_back(Key{kNone, kNone, kNone});
        else
            keys_.push_back(Key{mark->GetOwnerIdx(),
                                static_cast<std::uint32_t>(mark->GetDate().DayNumber()),
                                mark->GetTimeFrameIdx()});
        if ((keys_.size() + 1) * 10 > slots_.size() * 7)
            Grow();
        else
            Insert(n);
    }
    table_ = table;
}

std::uint64_t KVAttMarkMap::Hash(std::uint32_t student, std::uint32_t date, std::uint32_t unit) {
    std::uint64_t h = (static_cast<std::uint64_t>(student) << 32) ^ date;
    h ^= static_cast<std::uint64_t>(unit) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return h;
}

std::uint32_t KVAttMarkMap::Find(std::uint32_t student, std::uint32_t date,
                                 std::uint32_t unit) const {
    if (slots_.empty()) return kNone;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = Hash(student, date, unit) & mask;; i = (i + 1) & mask) {
        const std::uint32_t slot = slots_[i];
        if (slot == 0) return kNone;
        const Key& key = keys_[slot - 1];
        if (key.student == student && key.date == date && key.unit == unit) return slot - 1;
    }
}

void KVAttMarkMap::Add(std::uint32_t student, std::uint32_t date, std::uint32_t unit) {
    keys_.push_back(Key{student, date, unit});
    if ((keys_.size() + 1) * 10 > slots_.size() * 7)
        Grow();
    else
        Insert(static_cast<std::uint32_t>(keys_.size() - 1));
}

void KVAttMarkMap::Insert(std::uint32_t number) {
    const Key& key = keys_[number];
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = Hash(key.student, key.date, key.unit) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = number + 1;
}

// Rehashes every key into twice the slots (at least 1024), so the table stays below 70% full.
void KVAttMarkMap::Grow() {
    std::size_t size = slots_.empty() ? 1024 : slots_.size() * 2;
    while ((keys_.size() + 1) * 10 > size * 7) size *= 2;
    slots_.assign(size, 0);
    for (std::uint32_t n = 0; n < keys_.size(); ++n) Insert(n);
}

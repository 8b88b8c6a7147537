#include "import/kvimportattmarks.h"

#include "recorddb/school/kvdbattendance.h"

void KVAttMarkMap::Clear() {
    table_ = nullptr;
    blocks_.clear();
    blocks_.shrink_to_fit();
    count_ = 0;
    ascending_ = true;
    slots_.clear();
    slots_.shrink_to_fit();
}

void KVAttMarkMap::Load(KVDBStudentAttTable* table) {
    Clear();
    const std::uint32_t count = table->GetRecordCount();
    for (std::uint32_t n = 0; n < count; ++n) {
        std::unique_ptr<KVDBStudentAtt> mark = table->Read(static_cast<std::int32_t>(n));
        if (mark == nullptr)
            Append(Key{kXDBNone, kXDBNone, kXDBNone});
        else
            Append(Key{mark->GetOwnerIdx(), static_cast<std::uint32_t>(mark->GetDate().DayNumber()),
                       mark->GetTimeFrameIdx()});
    }
    table_ = table;
}

// The units of one student and day hash to neighbouring slots: an extract lists a day's marks
// together, so the marks after the first of a day find their slots in memory the previous one
// has just touched, and a probe mostly meets keys of that same day.
std::uint64_t KVAttMarkMap::Hash(std::uint32_t student, std::uint32_t date, std::uint32_t unit) {
    std::uint64_t h = (static_cast<std::uint64_t>(student) << 32) ^ date;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h + unit;
}

std::uint32_t KVAttMarkMap::Find(std::uint32_t student, std::uint32_t date,
                                 std::uint32_t unit) const {
    if (slots_.empty()) return kXDBNone;
    if (ascending_ && count_ > 0 && Less(At(count_ - 1), Key{student, date, unit})) return kXDBNone;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = Hash(student, date, unit) & mask;; i = (i + 1) & mask) {
        const std::uint32_t slot = slots_[i];
        if (slot == 0) return kXDBNone;
        const Key& key = At(slot - 1);
        if (key.student == student && key.date == date && key.unit == unit) return slot - 1;
    }
}

void KVAttMarkMap::Add(std::uint32_t student, std::uint32_t date, std::uint32_t unit) {
    Append(Key{student, date, unit});
}

void KVAttMarkMap::Move(std::uint32_t number, std::uint32_t unit) {
    Key& key = blocks_[number >> kBlockBits][number & (kBlockSize - 1)];
    const std::size_t mask = slots_.size() - 1;
    std::size_t hole = Hash(key.student, key.date, key.unit) & mask;
    while (slots_[hole] != number + 1) hole = (hole + 1) & mask;
    // The keys after the hole that would no longer be found past it move back into it.
    for (std::size_t next = (hole + 1) & mask; slots_[next] != 0; next = (next + 1) & mask) {
        const Key& later = At(slots_[next] - 1);
        const std::size_t home = Hash(later.student, later.date, later.unit) & mask;
        const bool reachable =
            hole <= next ? home > hole && home <= next : home > hole || home <= next;
        if (reachable) continue;
        slots_[hole] = slots_[next];
        hole = next;
    }
    slots_[hole] = 0;
    key.unit = unit;
    // The last key may no longer be the greatest.
    ascending_ = false;
    Insert(number);
}

void KVAttMarkMap::Append(const Key& key) {
    const std::uint32_t number = count_;
    if (number > 0 && !Less(At(number - 1), key)) ascending_ = false;
    if ((number & (kBlockSize - 1)) == 0) blocks_.push_back(std::make_unique<Key[]>(kBlockSize));
    blocks_.back()[number & (kBlockSize - 1)] = key;
    ++count_;
    // At most half of the slots are taken, since a day's units fill runs of neighbours.
    if (static_cast<std::size_t>(count_) * 2 > slots_.size())
        Grow();
    else
        Insert(number);
}

void KVAttMarkMap::Insert(std::uint32_t number) {
    const Key& key = At(number);
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = Hash(key.student, key.date, key.unit) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = number + 1;
}

// Rehashes every key into twice the slots (at least 1024). The old slots go first, so that the
// two never take memory together.
void KVAttMarkMap::Grow() {
    std::size_t size = slots_.empty() ? 1024 : slots_.size() * 2;
    while (static_cast<std::size_t>(count_) * 2 > size) size *= 2;
    slots_ = std::vector<std::uint32_t>();
    slots_.assign(size, 0);
    for (std::uint32_t n = 0; n < count_; ++n) Insert(n);
}

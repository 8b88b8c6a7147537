/*
 * Answers look-ups by comparing a search key with stored records that the index fetches entry by
 * entry. Find and FindInsertPosition first try to settle the answer from the index's hint and
 * bisect only when that proves nothing. The First and Last forms repeat the bisection to reach an
 * end of the equal run and neither read nor set the hint. The position is the state that ties the
 * calls together: a look-up leaves it on its result, and the Next and visible forms step on from
 * there, so they need the same key and comparator as the look-up before them.
 */
#include "recorddb/engine/xdbindexsearch.h"

#include "recorddb/engine/xdbindex.h"

#include <utility>

XDBIndexSearch::XDBIndexSearch(XDBIndex* index) : index_(index) {}

std::uint32_t XDBIndexSearch::Count() const {
    return index_->GetCount();
}

// Entries below low sort before the key and entries above high sort after it, which holds only if
// the comparator agrees with the index order. A miss therefore ends with the last probe next to
// the key's place. Example: with 5 entries and a key between positions 2 and 3, the probes are 2
// (key greater, low becomes 3) and 3 (key smaller, high becomes 2), so the position stays at 3.
// The range must not be empty if the caller relies on the position or last comparison afterwards.
bool XDBIndexSearch::Bisect(const XDBRecord& key, XDBCompareFn compare, std::int64_t low,
                            std::int64_t high, std::int64_t* lowAtHit, std::int64_t* highAtHit) {
    // 64-bit bounds: high may fall to -1 below position 0, and low + high never overflows.
    while (low <= high) {
        const std::int64_t probe = (low + high) / 2;
        position_ = static_cast<std::uint32_t>(probe);
        const int c = compare(&key, index_->ProbeEntryRecord(position_));
        lastCompare_ = c;
        if (c == 0) {
            if (lowAtHit != nullptr) *lowAtHit = low;
            if (highAtHit != nullptr) *highAtHit = high;
            return true;
        }
        if (c > 0)
            low = probe + 1;
        else
            high = probe - 1;
    }
    return false;
}

XDBIndexSearch::HintResult XDBIndexSearch::TryHint(const XDBRecord& key,
                                                   std::unique_ptr<XDBRecord>* record,
                                                   std::uint32_t* insertAt) {
    // In a sorted index a key strictly between two neighbours has no equal entry, and an entry
    // equal to the key between two strictly different neighbours is the only equal one: then
    // the bisection could give no other answer.
    const std::uint32_t count = Count();
    const std::int64_t hint = index_->GetHint();
    // The hint may lie past the end or be -1, so it is checked against the present count before it
    // is used as a position.
    if (hint < 0 || hint >= count) return HintResult::kUnknown;
    XDBCompareFn compare = index_->GetComparator();
    auto h = static_cast<std::uint32_t>(hint);
    int c = compare(&key, index_->ProbeEntryRecord(h));
    if (c < 0) return HintResult::kUnknown;
    if (c > 0) {
        // Example with keys 10, 20, 30 and the hint at 1: key 25 sorts after 20 and before 30, a
        // miss with insertion at 2; key 30 equals the next entry, a hit at 2; key 15 sorts before
        // the hint and is left to the bisection.
        if (h + 1 == count) {
            position_ = h;
            *insertAt = count;
            return HintResult::kMiss;
        }
        c = compare(&key, index_->ProbeEntryRecord(h + 1));
        if (c < 0) {
            position_ = h;
            *insertAt = h + 1;
            return HintResult::kMiss;
        }
        if (c > 0) return HintResult::kUnknown;
        ++h;  // equal to the next entry, which sorts after the hint's
    } else if (h > 0 && compare(&key, index_->ProbeEntryRecord(h - 1)) <= 0) {
        return HintResult::kUnknown;
    }
    if (h + 1 < count && compare(&key, index_->ProbeEntryRecord(h + 1)) >= 0)
        return HintResult::kUnknown;
    position_ = h;
    // The entry is read again because the neighbour checks may have left another record in the
    // probe object.
    if (record != nullptr) *record = index_->ReadEntryRecord(h);
    return HintResult::kHit;
}

std::unique_ptr<XDBRecord> XDBIndexSearch::Find(const XDBRecord& key) {
    if (Count() == 0) return nullptr;
    std::unique_ptr<XDBRecord> record;
    std::uint32_t insertAt = 0;
    switch (TryHint(key, &record, &insertAt)) {
        case HintResult::kHit:
            index_->SetHint(position_);
            return record;
        // The hint needs no update: it already names the entry just before the key's place.
        case HintResult::kMiss:
            return nullptr;
        case HintResult::kUnknown:
            break;
    }
    // On a miss the last comparison tells on which side of the last probe the key belongs. If the
    // key sorts after it, the probe itself is the predecessor, otherwise the entry before it is; a
    // key that sorts before entry 0 gives -1, which means no hint.
    if (!Bisect(key, index_->GetComparator(), 0, static_cast<std::int64_t>(Count()) - 1, nullptr,
                nullptr)) {
        // A key not found is usually stored next (find or create): the entry just before its
        // place lets the insertion prove the place with two comparisons instead of a bisection.
        index_->SetHint(lastCompare_ > 0 ? std::int64_t{position_} : std::int64_t{position_} - 1);
        return nullptr;
    }
    index_->SetHint(position_);
    return index_->TakeProbeRecord();
}

std::unique_ptr<XDBRecord> XDBIndexSearch::FindFirst(const XDBRecord& key) {
    return FindFirstWith(key, index_->GetComparator());
}

std::unique_ptr<XDBRecord> XDBIndexSearch::FindFirstWith(const XDBRecord& key,
                                                         XDBCompareFn compare) {
    if (Count() == 0) return nullptr;
    std::int64_t low = 0;
    if (!Bisect(key, compare, 0, static_cast<std::int64_t>(Count()) - 1, &low, nullptr))
        return nullptr;
    // The hit is taken over before the next bisection reuses the probe object.
    std::unique_ptr<XDBRecord> best = index_->TakeProbeRecord();
    std::uint32_t bestPosition = position_;
    // Each further bisection looks left of the leftmost hit so far, from the low bound that the
    // previous one had reached (everything below it sorts before the key).
    while (bestPosition > 0) {
        // Example: 7 entries, equal ones at 1 to 4. The first bisection hits 3, the next one over
        // 0 to 2 hits 1, and the last one over 0 to 0 misses, which ends the loop with 1 as the
        // leftmost.
        std::int64_t nextLow = low;
        if (!Bisect(key, compare, low, static_cast<std::int64_t>(bestPosition) - 1, &nextLow,
                    nullptr))
            break;
        best = index_->TakeProbeRecord();
        bestPosition = position_;
        low = nextLow;
    }
    // The closing bisection that missed may have moved the position off the best hit, and the Next
    // forms continue from it.
    position_ = bestPosition;
    return best;
}

std::unique_ptr<XDBRecord> XDBIndexSearch::FindLastWith(const XDBRecord& key,
                                                        XDBCompareFn compare) {
    if (Count() == 0) return nullptr;
    const std::int64_t last = static_cast<std::int64_t>(Count()) - 1;
    std::int64_t high = last;
    if (!Bisect(key, compare, 0, last, nullptr, &high)) return nullptr;
    std::unique_ptr<XDBRecord> best = index_->TakeProbeRecord();
    std::uint32_t bestPosition = position_;
    // Mirror of FindFirstWith: each round looks right of the best hit, up to the high bound of the
    // previous hit, above which entries sort after the key.
    while (static_cast<std::int64_t>(bestPosition) < last) {
        std::int64_t nextHigh = high;
        if (!Bisect(key, compare, static_cast<std::int64_t>(bestPosition) + 1, high, nullptr,
                    &nextHigh))
            break;
        best = index_->TakeProbeRecord();
        bestPosition = position_;
        high = nextHigh;
    }
    position_ = bestPosition;
    return best;
}

std::unique_ptr<XDBRecord> XDBIndexSearch::WalkVisible(std::unique_ptr<XDBRecord> current,
                                                       const XDBRecord& key, XDBCompareFn compare,
                                                       int step) {
    while (current && !current->IsVisible()) {
        // The end is checked before stepping, because the unsigned position would wrap below 0;
        // the 64-bit sum keeps the upper test from wrapping too.
        if (step > 0 ? std::uint64_t{position_} + 1 >= Count() : position_ == 0) return nullptr;
        position_ = step > 0 ? position_ + 1 : position_ - 1;
        current = index_->ReadEntryRecord(position_);
        if (compare(&key, current.get()) != 0) return nullptr;
    }
    return current;
}

std::unique_ptr<XDBRecord> XDBIndexSearch::FindFirstVisible(const XDBRecord& key) {
    return FindFirstVisibleWith(key, index_->GetComparator());
}

std::unique_ptr<XDBRecord> XDBIndexSearch::FindFirstVisibleWith(const XDBRecord& key,
                                                                XDBCompareFn compare) {
    return WalkVisible(FindFirstWith(key, compare), key, compare, +1);
}

std::unique_ptr<XDBRecord> XDBIndexSearch::FindLastVisibleWith(const XDBRecord& key,
                                                               XDBCompareFn compare) {
    return WalkVisible(FindLastWith(key, compare), key, compare, -1);
}

std::unique_ptr<XDBRecord> XDBIndexSearch::FindNextWith(const XDBRecord& key,
                                                        XDBCompareFn compare) {
    if (std::uint64_t{position_} + 1 >= Count()) return nullptr;
    // The position moves before the comparison, so after a null for an unequal entry it stands on
    // that entry and the walk is over. At the end of the index it does not move.
    ++position_;
    std::unique_ptr<XDBRecord> record = index_->ReadEntryRecord(position_);
    if (compare(&key, record.get()) != 0) return nullptr;
    return record;
}

std::unique_ptr<XDBRecord> XDBIndexSearch::FindNextVisibleWith(const XDBRecord& key,
                                                               XDBCompareFn compare) {
    return WalkVisible(FindNextWith(key, compare), key, compare, +1);
}

std::uint32_t XDBIndexSearch::FindInsertPosition(const XDBRecord& key) {
    const std::uint32_t count = Count();
    if (count == 0) return 0;
    std::uint32_t insertAt = 0;
    switch (TryHint(key, nullptr, &insertAt)) {
        case HintResult::kHit:
            return position_ + 1;  // directly after the only equal entry
        case HintResult::kMiss:
            return insertAt;
        case HintResult::kUnknown:
            break;
    }
    XDBCompareFn compare = index_->GetComparator();
    // With several equal entries the place can fall inside their run: with equal entries at 1 to 4
    // of 7, the bisection hits 3 and the new entry goes to 4, ahead of the last equal one. Order
    // within a run therefore means nothing.
    if (Bisect(key, compare, 0, static_cast<std::int64_t>(count) - 1, nullptr, nullptr))
        return position_ + 1;
    // The bisection ended next to the place: at most two records to look at.
    for (std::uint32_t p = position_; p < count; ++p)
        if (compare(&key, index_->ProbeEntryRecord(p)) < 0) return p;
    // Reached when the key sorts after the last entry, so it is appended.
    return count;
}

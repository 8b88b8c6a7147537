#pragma once
// The cursor of every look-up: a bisection over one index of an open table, reading the stored
// record of each probe. Each look-up takes a search record (a record of the table's class with
// its key fields set) and returns a new record read from the table (the caller owns it) or
// null; records read for probes that are not returned are deleted at once.
//
// The `With` forms take a caller comparator that orders the index like the index's own on a
// prefix of its key; the First, Last and Next forms then walk a range in index order. A cursor
// lives for one look-up or walk (usually on the stack); it owns nothing, and the index must
// outlive it. An index that is not loaded looks empty: every look-up gives null.
#include <cstdint>
#include <memory>

#include "recorddb/engine/xdbrecord.h"

class XDBIndex;

class XDBIndexSearch {
public:
    explicit XDBIndexSearch(XDBIndex* index);

    // Any one entry that compares equal.
    std::unique_ptr<XDBRecord> Find(const XDBRecord& key);
    // The leftmost equal entry.
    std::unique_ptr<XDBRecord> FindFirst(const XDBRecord& key);
    std::unique_ptr<XDBRecord> FindFirstWith(const XDBRecord& key, XDBCompareFn compare);
    // The rightmost equal entry.
    std::unique_ptr<XDBRecord> FindLastWith(const XDBRecord& key, XDBCompareFn compare);
    // The first (last) equal entry whose record is visible.
    std::unique_ptr<XDBRecord> FindFirstVisible(const XDBRecord& key);
    std::unique_ptr<XDBRecord> FindFirstVisibleWith(const XDBRecord& key, XDBCompareFn compare);
    std::unique_ptr<XDBRecord> FindLastVisibleWith(const XDBRecord& key, XDBCompareFn compare);
    // The entry after the position when it still compares equal.
    std::unique_ptr<XDBRecord> FindNextWith(const XDBRecord& key, XDBCompareFn compare);
    // The next equal entry after the position whose record is visible.
    std::unique_ptr<XDBRecord> FindNextVisibleWith(const XDBRecord& key, XDBCompareFn compare);
    // Where a record with this key is inserted: directly after an equal entry that bisection
    // meets, else before the first entry that sorts after the key; 0 for an empty index.
    std::uint32_t FindInsertPosition(const XDBRecord& key);

    // The index position of the record last returned, or of the last probe.
    std::uint32_t GetPosition() const { return position_; }
    XDBIndex* GetIndex() const { return index_; }

private:
    // Bisection between low and high (inclusive). True at a hit (position_ set to it, *lowAtHit
    // / *highAtHit to the bounds of that moment; its record is the table's last probe, see
    // XDBIndex::TakeProbeRecord), false otherwise (position_ = last probe). The probes are
    // compared in the table's probe object: no record is built per probe.
    bool Bisect(const XDBRecord& key, XDBCompareFn compare, std::int64_t low, std::int64_t high,
                std::int64_t* lowAtHit, std::int64_t* highAtHit);
    // From `current` (the record at the position): while it is hidden, steps the position by
    // `step` and reads the next record; null at either end of the index or at a record that no
    // longer compares equal.
    std::unique_ptr<XDBRecord> WalkVisible(std::unique_ptr<XDBRecord> current, const XDBRecord& key,
                                           XDBCompareFn compare, int step);
    std::uint32_t Count() const;
    // What the index's hint proves without a bisection, with the index's own comparator:
    // kHit (the only equal entry, at position_, its record in *record unless record is null),
    // kMiss (no equal entry;
    // *insertAt is where the key goes) or kUnknown.
    enum class HintResult { kUnknown, kHit, kMiss };
    HintResult TryHint(const XDBRecord& key, std::unique_ptr<XDBRecord>* record,
                       std::uint32_t* insertAt);

    XDBIndex* index_;
    std::uint32_t position_ = 0;
    int lastCompare_ = 0;  // the key against the last probe of Bisect
};

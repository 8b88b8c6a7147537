#pragma once
// A named in-memory copy of one small school table (terms, rotation days, periods, tumbles,
// bins), indexed by record number: item n is the record whose record number is n. The optimiser
// loads its caches once per school, after the calendar pass has rebuilt those tables, and clears
// them at the end of the run, so that the later passes look records up without reading them
// again and again.
//
// A look-up of a number the cache does not hold (an empty cache, a number past the end) reads
// the record from the table itself; that copy lives as long as the returned reference. The
// cache owns its records. Not copyable.
#include <cstdint>
#include <memory>
#include <vector>

#include "recorddb/engine/xdbrecord.h"

class XDBTable;

class KVLDBRecordCache {
public:
    // A record found by a look-up: the cached one (not owned) or a copy read from the table
    // (owned). Null when neither has the number.
    class Ref {
    public:
        Ref() = default;
        explicit Ref(XDBRecord* cached) : record_(cached) {}
        explicit Ref(std::unique_ptr<XDBRecord> owned)
            : record_(owned.get()), owned_(std::move(owned)) {}

        XDBRecord* get() const { return record_; }
        explicit operator bool() const { return record_ != nullptr; }
        // The record as its table's class R.
        template <class R>
        R* As() const {
            return static_cast<R*>(record_);
        }

    private:
        XDBRecord* record_ = nullptr;
        std::unique_ptr<XDBRecord> owned_;
    };

    explicit KVLDBRecordCache(const char* name) : name_(name) {}
    ~KVLDBRecordCache() = default;
    KVLDBRecordCache(const KVLDBRecordCache&) = delete;
    KVLDBRecordCache& operator=(const KVLDBRecordCache&) = delete;

    // Reads every record of the table in record-number order, the table opened for reading
    // without an index for the moment (its open state is restored afterwards). Records held
    // before are released first.
    void Load(XDBTable* table);
    // Releases every cached record; Count is 0 afterwards.
    void Clear();

    const char* Name() const { return name_; }
    std::uint32_t Count() const { return static_cast<std::uint32_t>(records_.size()); }
    // Item n, or null when n is not below Count.
    XDBRecord* Item(std::uint32_t n) const {
        return n < records_.size() ? records_[n].get() : nullptr;
    }

    // Record n: the cached item when the cache holds it, else record n read from `table` (the
    // table opened for reading for the moment when it is closed). Null when neither holds it,
    // -1 included.
    Ref Get(XDBTable* table, std::uint32_t n) const;

private:
    const char* name_;
    std::vector<std::unique_ptr<XDBRecord>> records_;
};

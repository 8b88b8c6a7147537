/*
 * Fills a record cache from its table in one pass and answers look-ups from memory, with a single
 * read from the table as fallback. Where the code opens the table itself, it puts the open state
 * back even when a read throws.
 */
#include "optimiser/kvldbrecordcache.h"

#include "recorddb/engine/xdbtable.h"

void KVLDBRecordCache::Load(XDBTable* table) {
    Clear();
    XDBTableState saved;
    table->SaveAndOpenRead(&saved, nullptr);
    const std::uint32_t count = table->GetRecordCount();
    std::vector<std::unique_ptr<XDBRecord>> records;
    records.reserve(count);
    try {
        for (std::uint32_t n = 0; n < count; ++n)
            records.push_back(table->ReadRecord(static_cast<std::int32_t>(n)));
    } catch (...) {
        table->RestoreOpenState(saved);
        throw;
    }
    table->RestoreOpenState(saved);
    // Reached only when every read succeeded; since Clear ran first, a failed load leaves the
    // cache empty instead of half filled.
    records_ = std::move(records);
}

void KVLDBRecordCache::Clear() {
    records_.clear();
}

KVLDBRecordCache::Ref KVLDBRecordCache::Get(XDBTable* table, std::uint32_t n) const {
    if (XDBRecord* cached = Item(n)) return Ref(cached);
    if (n == 0xFFFFFFFFu || table == nullptr) return Ref();
    if (table->GetOpenMode() != kXDBClosed)
        return Ref(table->ReadRecord(static_cast<std::int32_t>(n)));
    XDBTableState saved;
    table->SaveAndOpenRead(&saved, nullptr);
    std::unique_ptr<XDBRecord> record;
    try {
        record = table->ReadRecord(static_cast<std::int32_t>(n));
    } catch (...) {
        table->RestoreOpenState(saved);
        throw;
    }
    table->RestoreOpenState(saved);
    return Ref(std::move(record));
}

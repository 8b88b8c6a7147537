#pragma once
// How the structure store methods and the reference look-ups store a record that another record
// is about to name. Only the import's own sources include it.
#include <cstdint>

#include "recorddb/engine/xdbrecord.h"

namespace kvimport {

// Stores a record that has no number yet, so that other records can name it.
template <class Table, class Record>
std::int32_t StoreWhenNew(Table* table, Record* record) {
    if (record->GetRecordNumber() == kXDBNoNumber) table->StoreRecord(record);
    return record->GetRecordNumber();
}

}  // namespace kvimport

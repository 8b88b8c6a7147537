#pragma once
// How the structure store methods and the reference look-ups store a record that another record
// is about to name. Only the import's own sources include it.
#include <cstdint>

namespace kvimport {

// The record number of a record not stored yet, and the Idx of no record.
inline constexpr std::int32_t kNone = -1;

// Stores a record that has no number yet, so that other records can name it.
template <class Table, class Record>
std::int32_t StoreWhenNew(Table* table, Record* record) {
    if (record->GetRecordNumber() == kNone) table->StoreRecord(record);
    return record->GetRecordNumber();
}

}  // namespace kvimport

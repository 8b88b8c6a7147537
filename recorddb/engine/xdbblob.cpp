/*
 * Builds blob records and their table, whose constructor sets the schema and adds the owner index
 * that ReadRecord's results are ordered by.
 */
#include "recorddb/engine/xdbblob.h"

#include "recorddb/engine/xdbindex.h"

namespace {

constexpr XDBIndexFieldDef kOwnerFields[] = {{"OwnerIdx", false, false}};

}  // namespace

XDBBlob::XDBBlob(XDBDatabase* database)
    : XDBVariableRec(database, kStringCount, kFixedSize), theBlob_(this) {
    // Both constructors register the part, so new records and those built from stored bytes have
    // the same layout.
    AddPart(&theBlob_);
}

XDBBlob::XDBBlob(XDBDatabase* database, std::int32_t number, XDBBytes bytes, std::uint32_t size)
    : XDBVariableRec(database, kStringCount, kFixedSize, number, std::move(bytes), size),
      theBlob_(this) {
    AddPart(&theBlob_);
}

XDBBlobTable::XDBBlobTable(XDBDatabase* database, const char* name)
    : XDBVariableRecTable(database, name, XDBBlob::kFixedSize) {
    SetSchemaFields(kXDBBlobFields, kXDBBlobFieldCount);
    // The field list names OwnerIdx alone; the comparator adds the record number.
    ownerIndex_ = AddIndex(XDBRecord::CompareOwnerRecordNumber, "OWIX", kOwnerFields, 1);
}

std::unique_ptr<XDBRecord> XDBBlobTable::ReadRecord(std::int32_t n) {
    return ReadVariableRecord<XDBBlob>(n);
}

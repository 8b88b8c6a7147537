/*
 * Stores pairs of an owner and a record number and finds them from either side. The table keeps
 * two indexes over the same pairs, one ordered by owner first and one by record first, and the
 * public look-ups differ only in which of them they pass to the shared Search. Reading goes
 * through ReadRecord, which wraps the raw bytes in a record object that the index code then
 * compares.
 */
#include "recorddb/engine/xdbownedrecord.h"

#include "core/xexception.h"
#include "recorddb/engine/xdbindex.h"
#include "recorddb/engine/xdbindexsearch.h"
#include "recorddb/engine/xdbutil.h"
#include "recorddb/engine/xdbvariablerectable.h"

namespace {

// The order of the fields mirrors the order in which the comparator of the same index looks at
// them; a change to one needs the same change to the other.
constexpr XDBIndexFieldDef kOwnerRecordFields[] = {{"OwnerIdx", false, false},
                                                   {"RecordIdx", false, false}};
constexpr XDBIndexFieldDef kRecordOwnerFields[] = {{"RecordIdx", false, false},
                                                   {"OwnerIdx", false, false}};

}  // namespace

XDBOwnedRecord::XDBOwnedRecord(XDBDatabase* database) : XDBFixedRec(database, kFixedSize) {}

XDBOwnedRecord::XDBOwnedRecord(XDBDatabase* database, std::int32_t number, XDBBytes bytes,
                               std::uint32_t size)
    : XDBOwnedRecord(database, kFixedSize, number, std::move(bytes), size) {}

XDBOwnedRecord::XDBOwnedRecord(XDBDatabase* database, std::uint32_t fixedSize)
    : XDBFixedRec(database, fixedSize) {}

// The bytes pass through the size check before the base class takes them over, so the reading
// constructors share one check, whatever the fixed size of a derived record.
XDBOwnedRecord::XDBOwnedRecord(XDBDatabase* database, std::uint32_t fixedSize, std::int32_t number,
                               XDBBytes bytes, std::uint32_t size)
    : XDBFixedRec(database, fixedSize, number,
                  xdb::CheckedFixedBytes(std::move(bytes), size, fixedSize, number)) {}

XDBOwnedRecordTable::XDBOwnedRecordTable(XDBDatabase* database, const char* name)
    : XDBOwnedRecordTable(database, name, XDBOwnedRecord::kFixedSize) {}

// Both indexes are added here, so a derived table that passes a larger record size gets them as
// well.
XDBOwnedRecordTable::XDBOwnedRecordTable(XDBDatabase* database, const char* name,
                                         std::uint32_t recordSize)
    : XDBFixedRecTable(database, name, recordSize) {
    SetSchemaFields(kXDBOwnedRecordFields, kXDBOwnedRecordFieldCount);
    ownerRecordIndex_ =
        AddIndex(XDBRecord::CompareOwnerThenThirdWord, "OREC", kOwnerRecordFields, 2);
    recordOwnerIndex_ = AddIndex(CompareRecordThenOwner, "RECO", kRecordOwnerFields, 2);
}

std::unique_ptr<XDBRecord> XDBOwnedRecordTable::ReadRecord(std::int32_t n) {
    std::uint32_t size = 0;
    XDBBytes bytes = ReadRecordBytes(static_cast<std::uint32_t>(n), &size);
    // Null is passed on rather than thrown; the index code turns it into its own error that names
    // the entry.
    if (!bytes) return nullptr;
    return std::make_unique<XDBOwnedRecord>(GetDatabase(), n, std::move(bytes), size);
}

int XDBOwnedRecordTable::CompareRecordThenOwner(const XDBRecord* key, const XDBRecord* stored) {
    // The owner is looked at only when word 2 ties, so the entries of one record lie together
    // whatever their owners: owners 2 and 9 of record 5 have no entry of record 6 between them.
    const int c = xdb::CompareWords(key->GetWord(2), stored->GetWord(2));
    return c != 0 ? c : xdb::CompareWords(key->GetOwnerIdx(), stored->GetOwnerIdx());
}

// Both fields are set whichever index is used, since each comparator reads both. The index must be
// loaded, or the search finds nothing.
std::unique_ptr<XDBOwnedRecord> XDBOwnedRecordTable::Search(XDBIndex* index, std::uint32_t owner,
                                                            std::uint32_t record) {
    XDBOwnedRecord search(GetDatabase());
    search.SetOwnerIdx(owner);
    search.SetRecordIdx(record);
    return XDBRecordAs<XDBOwnedRecord>(XDBIndexSearch(index).Find(search));
}

std::unique_ptr<XDBOwnedRecord> XDBOwnedRecordTable::FindByOwnerRecord(std::uint32_t owner,
                                                                       std::uint32_t record) {
    return Search(ownerRecordIndex_, owner, record);
}

std::unique_ptr<XDBOwnedRecord> XDBOwnedRecordTable::FindByRecordOwner(std::uint32_t record,
                                                                       std::uint32_t owner) {
    return Search(recordOwnerIndex_, owner, record);
}

// The look-up uses the owner-first index, so that one must be loaded; otherwise a pair already
// stored would come back as a new record. The new record is not added to the table here; that is
// left to the caller.
std::unique_ptr<XDBOwnedRecord> XDBOwnedRecordTable::FindOrCreate(std::uint32_t owner,
                                                                  std::uint32_t record) {
    auto found = Search(ownerRecordIndex_, owner, record);
    if (found) return found;
    auto created = std::make_unique<XDBOwnedRecord>(GetDatabase());
    created->SetOwnerIdx(owner);
    created->SetRecordIdx(record);
    return created;
}

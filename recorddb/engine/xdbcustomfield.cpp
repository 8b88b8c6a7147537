/*
 * Stores custom-field values and finds them by owner and definition. The table's constructor adds
 * the OFLD index, and both lookups go through it with a search record that carries just the two
 * key fields.
 */
#include "recorddb/engine/xdbcustomfield.h"

#include "recorddb/engine/xdbindex.h"
#include "recorddb/engine/xdbindexsearch.h"

namespace {

constexpr XDBIndexFieldDef kOwnerFieldFields[] = {{"OwnerIdx", false, false},
                                                  {"FieldDefIdx", false, false}};

}  // namespace

XDBCustomField::XDBCustomField(XDBDatabase* database)
    : XDBVariableRec(database, kStringCount, kFixedSize) {}

XDBCustomField::XDBCustomField(XDBDatabase* database, std::int32_t number, XDBBytes bytes,
                               std::uint32_t size)
    : XDBVariableRec(database, kStringCount, kFixedSize, number, std::move(bytes), size) {}

XDBCustomFieldTable::XDBCustomFieldTable(XDBDatabase* database, const char* name)
    : XDBVariableRecTable(database, name, XDBCustomField::kFixedSize) {
    SetSchemaFields(kXDBCustomFieldFields, kXDBCustomFieldFieldCount);
    // The comparator goes by position: FieldDefIdx, at offset 8, is the third 32-bit word (8 / 4 =
    // 2, counted from 0). Moving the field in the layout would break this order.
    ownerFieldIndex_ = AddIndex(XDBRecord::CompareOwnerThenThirdWord, "OFLD", kOwnerFieldFields, 2);
}

std::unique_ptr<XDBRecord> XDBCustomFieldTable::ReadRecord(std::int32_t n) {
    return ReadVariableRecord<XDBCustomField>(n);
}

std::unique_ptr<XDBCustomField> XDBCustomFieldTable::FindByOwnerFieldDef(std::uint32_t owner,
                                                                         std::uint32_t fieldDef) {
    XDBCustomField search(GetDatabase());
    search.SetOwnerIdx(owner);
    search.SetFieldDefIdx(fieldDef);
    return XDBRecordAs<XDBCustomField>(XDBIndexSearch(ownerFieldIndex_).Find(search));
}

// A created record is not in the index until the caller stores it, so two calls for owner 7 and
// definition 3 with no store between them give two separate records.
std::unique_ptr<XDBCustomField> XDBCustomFieldTable::FindOrCreateByOwnerFieldDef(
    std::uint32_t owner, std::uint32_t fieldDef) {
    auto found = FindByOwnerFieldDef(owner, fieldDef);
    if (found) return found;
    auto created = std::make_unique<XDBCustomField>(GetDatabase());
    created->SetOwnerIdx(owner);
    created->SetFieldDefIdx(fieldDef);
    return created;
}

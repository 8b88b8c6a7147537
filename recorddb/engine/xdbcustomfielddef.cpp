/*
 * Stores custom-field definitions and finds them by import key through the IMPK index. A lookup
 * fills a search record with the key and lets the index compare it without regard to case.
 */
#include "recorddb/engine/xdbcustomfielddef.h"

#include "recorddb/engine/xdbindex.h"
#include "recorddb/engine/xdbindexsearch.h"

namespace {

constexpr XDBIndexFieldDef kImportKeyFields[] = {{"ImportKey", false, false}};

}  // namespace

XDBCustomFieldDef::XDBCustomFieldDef(XDBDatabase* database)
    : XDBVariableRec(database, kStringCount, kFixedSize) {}

XDBCustomFieldDef::XDBCustomFieldDef(XDBDatabase* database, std::int32_t number, XDBBytes bytes,
                                     std::uint32_t size)
    : XDBVariableRec(database, kStringCount, kFixedSize, number, std::move(bytes), size) {}

XDBCustomFieldDefTable::XDBCustomFieldDefTable(XDBDatabase* database, const char* name)
    : XDBVariableRecTable(database, name, XDBCustomFieldDef::kFixedSize) {
    SetSchemaFields(kXDBCustomFieldDefFields, kXDBCustomFieldDefFieldCount);
    // The comparator reads the first string, so ImportKey must stay string 0.
    importKeyIndex_ = AddIndex(XDBRecord::CompareFirstStringNoCase, "IMPK", kImportKeyFields, 1);
}

std::unique_ptr<XDBRecord> XDBCustomFieldDefTable::ReadRecord(std::int32_t n) {
    return ReadVariableRecord<XDBCustomFieldDef>(n);
}

std::unique_ptr<XDBCustomFieldDef> XDBCustomFieldDefTable::FindByImportKey(const char* key) {
    XDBCustomFieldDef search(GetDatabase());
    search.SetImportKey(key);
    return XDBRecordAs<XDBCustomFieldDef>(XDBIndexSearch(importKeyIndex_).Find(search));
}

// The search record doubles as the new one, so Title is set only after the search fails. With
// "Allergy" stored, the key "allergy" returns that record with its own spelling and title; with no
// match, both strings become "allergy".
std::unique_ptr<XDBCustomFieldDef> XDBCustomFieldDefTable::FindOrCreateByImportKey(
    const char* key) {
    auto search = std::make_unique<XDBCustomFieldDef>(GetDatabase());
    search->SetImportKey(key);
    auto found = XDBRecordAs<XDBCustomFieldDef>(XDBIndexSearch(importKeyIndex_).Find(*search));
    if (found) return found;
    search->SetTitle(key);
    return search;
}

/*
 * Finds code-list records by their key text through a single index that ignores case. Each look-up
 * fills a search record with the key and hands it to an XDBIndexSearch, which compares it with
 * stored records.
 */
#include "recorddb/engine/xdblookuprec.h"

#include "recorddb/engine/xdbindex.h"
#include "recorddb/engine/xdbindexsearch.h"

namespace {

// The index keeps a pointer to this array, so it needs static storage.
constexpr XDBIndexFieldDef kKeyIndexFields[] = {{"Key", false, false}};

}  // namespace

XDBLookupRec::XDBLookupRec(XDBDatabase* database)
    : XDBVariableRec(database, kStringCount, kFixedSize) {}

XDBLookupRec::XDBLookupRec(XDBDatabase* database, std::int32_t number, XDBBytes bytes,
                           std::uint32_t size)
    : XDBVariableRec(database, kStringCount, kFixedSize, number, std::move(bytes), size) {}

XDBLookupRecTable::XDBLookupRecTable(XDBDatabase* database, const char* name)
    : XDBVariableRecTable(database, name, XDBLookupRec::kFixedSize) {
    SetSchemaFields(kXDBLookupRecFields, kXDBLookupRecFieldCount);
    keyIndex_ = AddIndex(XDBRecord::CompareFirstStringNoCase, "KEY", kKeyIndexFields, 1);
}

std::unique_ptr<XDBRecord> XDBLookupRecTable::ReadRecord(std::int32_t n) {
    return ReadVariableRecord<XDBLookupRec>(n);
}

std::unique_ptr<XDBLookupRec> XDBLookupRecTable::FindByKey(const char* key) {
    XDBLookupRec search(GetDatabase());
    search.SetKey(key);
    return XDBRecordAs<XDBLookupRec>(XDBIndexSearch(keyIndex_).Find(search));
}

// On a miss the search record itself becomes the result, which is why it is allocated on the heap.
// KEY must be loaded: an unloaded index looks empty, so an existing key would come back as a new
// record.
std::unique_ptr<XDBLookupRec> XDBLookupRecTable::FindOrCreateByKey(const char* key) {
    auto search = std::make_unique<XDBLookupRec>(GetDatabase());
    search->SetKey(key);
    auto found = XDBRecordAs<XDBLookupRec>(XDBIndexSearch(keyIndex_).Find(*search));
    if (found) return found;
    search->SetCode(key);
    search->SetName(key);
    return search;
}

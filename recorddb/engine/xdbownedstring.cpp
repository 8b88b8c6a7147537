/*
 * Keeps the strings one record owns in a table with two search orders. The table's constructor
 * sets the schema and registers both comparators, and reading a record goes through the shared
 * variable-record path. FindOrCreate ties the pieces together: it fills a new record, uses it as
 * the search key, and returns either the stored match or that same key record.
 */
#include "recorddb/engine/xdbownedstring.h"

#include "recorddb/engine/xdbindex.h"
#include "recorddb/engine/xdbindexsearch.h"

namespace {

// Names and order follow the steps of CompareOwnerVisibleValue. The counts 3 and 2 passed to
// AddIndex repeat the lengths of these two arrays, so a changed list needs its count and its
// comparator changed too.
constexpr XDBIndexFieldDef kOwnerValueFields[] = {
    {"OwnerIdx", false, false}, {"Visible", true, false}, {"Value", false, false}};
constexpr XDBIndexFieldDef kValueFields[] = {{"Visible", true, false}, {"Value", false, false}};

}  // namespace

XDBOwnedString::XDBOwnedString(XDBDatabase* database)
    : XDBVariableRec(database, kStringCount, kFixedSize) {}

XDBOwnedString::XDBOwnedString(XDBDatabase* database, std::int32_t number, XDBBytes bytes,
                               std::uint32_t size)
    : XDBVariableRec(database, kStringCount, kFixedSize, number, std::move(bytes), size) {}

XDBOwnedStringTable::XDBOwnedStringTable(XDBDatabase* database, const char* name)
    : XDBVariableRecTable(database, name, XDBOwnedString::kFixedSize) {
    SetSchemaFields(kXDBOwnedStringFields, kXDBOwnedStringFieldCount);
    ownerValueIndex_ = AddIndex(CompareOwnerVisibleValue, "OWVL", kOwnerValueFields, 3);
    valueIndex_ = AddIndex(CompareVisibleValueRecord, "VALU", kValueFields, 2);
}

std::unique_ptr<XDBRecord> XDBOwnedStringTable::ReadRecord(std::int32_t n) {
    return ReadVariableRecord<XDBOwnedString>(n);
}

// There is no record-number step here: "ab12" and "AB12" of one owner, both visible, compare
// equal, and that is what lets FindOrCreate match without regard to case.
int XDBOwnedStringTable::CompareOwnerVisibleValue(const XDBRecord* key, const XDBRecord* stored) {
    int c = XDBRecord::CompareOwner(key, stored);
    if (c == 0) c = XDBRecord::CompareVisible(key, stored);
    if (c == 0) c = XDBRecord::CompareStringNoCaseBlankHigh(key, stored, XDBOwnedString::kValue);
    return c;
}

int XDBOwnedStringTable::CompareVisibleValueRecord(const XDBRecord* key, const XDBRecord* stored) {
    int c = XDBRecord::CompareVisible(key, stored);
    if (c == 0) c = XDBRecord::CompareStringNoCaseBlankHigh(key, stored, XDBOwnedString::kValue);
    // Separates equal strings of different owners, so two stored records with different numbers do
    // not tie.
    if (c == 0) c = XDBRecord::CompareRecordNumber(key, stored);
    return c;
}

std::unique_ptr<XDBOwnedString> XDBOwnedStringTable::FindOrCreate(std::uint32_t owner,
                                                                  const char* text) {
    // A new record is visible, so only a visible string can match.
    auto search = std::make_unique<XDBOwnedString>(GetDatabase());
    search->SetOwnerIdx(owner);
    search->SetValue(text);
    auto found = XDBRecordAs<XDBOwnedString>(XDBIndexSearch(ownerValueIndex_).Find(*search));
    // On a miss the key itself goes to the caller, still with number -1 and marked changed; on a
    // hit it is freed on return.
    return found ? std::move(found) : std::move(search);
}

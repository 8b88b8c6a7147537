/*
 * Sets up the school table's two sort orders and its lookup by ID as constants. Both finds go
 * through the same finder, so they agree on which record counts as a match.
 */
#include "recorddb/school/kvdbschool.h"

namespace {

constexpr KVDBSpan<XDBFieldDef> kSchool = KVDBSpanOf(kKVDBSchoolFields);
constexpr int kName = KVDBStringOf(kSchool, "Name");
constexpr int kId = KVDBStringOf(kSchool, "ID");

constexpr KVDBKeyStep kIdSteps[] = {KVDBByString(kId)};
constexpr KVDBKeyStep kNameSteps[] = {KVDBByString(kName)};

constexpr XDBIndexFieldDef kIdFields[] = {{"ID", false, false}};
constexpr XDBIndexFieldDef kNameFields[] = {{"Name", false, false}};

// A row's position is its slot number: SCID has to stay at 0 and NAME at 1 to agree with the Slot
// enum.
constexpr KVDBIndexDef kSchoolIndexes[] = {
    {"SCID", KVDBChain<kIdSteps>, KVDBSpanOf(kIdFields), KVDBInstaller::Table},
    {"NAME", KVDBChain<kNameSteps>, KVDBSpanOf(kNameFields), KVDBInstaller::Table},
};

constexpr KVDBKeyField kIdKey[] = {KVDBKeyString(kId)};
constexpr int kNameCopy[] = {kName};
constexpr KVDBFinderDef kById = {KVDBSchoolTable::kIdSlot, KVDBSpanOf(kIdKey),
                                 KVDBSpanOf(kNameCopy), nullptr};

}  // namespace

KVDBSchoolTable::KVDBSchoolTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kSchoolIndexes)) {}

std::unique_ptr<KVDBSchool> KVDBSchoolTable::FindById(const char* id) {
    // Null is searched as empty text, so it matches a school whose ID is empty or missing.
    return FindBy(kById, {id != nullptr ? id : ""});
}

std::unique_ptr<KVDBSchool> KVDBSchoolTable::FindOrCreateById(const char* id) {
    return FindOrCreateBy(kById, {id != nullptr ? id : ""});
}

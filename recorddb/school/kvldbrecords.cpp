/*
 * Builds, at compile time, the index and finder descriptions that the table constructors and
 * file-name finds hand to KVDBTable. Both finds share one finder definition, which ties the FNAM
 * slot to the string compared, while link records are built straight from their stored bytes.
 */
#include "recorddb/school/kvldbrecords.h"

namespace {

constexpr int kGroupName = KVDBStringOf(KVDBSpanOf(kKVLDBGroupFields), "Name");
constexpr int kUserLogin = KVDBStringOf(KVDBSpanOf(kKVLDBUserFields), "Login");
constexpr int kFileName = KVDBStringOf(KVDBSpanOf(kKVLDBImportFileFields), "FileName");

constexpr KVDBKeyStep kGroupNameSteps[] = {KVDBByString(kGroupName)};
constexpr KVDBKeyStep kLoginSteps[] = {KVDBByString(kUserLogin)};
constexpr KVDBKeyStep kFileNameSteps[] = {KVDBByString(kFileName)};

constexpr XDBIndexFieldDef kGroupNameFields[] = {{"Name", false, false}};
constexpr XDBIndexFieldDef kLoginFields[] = {{"Login", false, false}};
constexpr XDBIndexFieldDef kFileNameFields[] = {{"FileName", false, false}};

constexpr KVDBIndexDef kGroupIndexes[] = {
    {"NAME", KVDBChain<kGroupNameSteps>, KVDBSpanOf(kGroupNameFields), KVDBInstaller::Table}};
constexpr KVDBIndexDef kUserIndexes[] = {
    {"LOGN", KVDBChain<kLoginSteps>, KVDBSpanOf(kLoginFields), KVDBInstaller::Table}};
// An entry's position has to agree with the table's Slot enum: FNAM is entry 0, as kFileNameSlot
// says, and kByFileName searches through that slot.
constexpr KVDBIndexDef kImportFileIndexes[] = {
    {"FNAM", KVDBChain<kFileNameSteps>, KVDBSpanOf(kFileNameFields), KVDBInstaller::Table}};

constexpr KVDBKeyField kFileNameKey[] = {KVDBKeyString(kFileName)};
constexpr KVDBFinderDef kByFileName = {
    KVLDBImportFileTable::kFileNameSlot, KVDBSpanOf(kFileNameKey), {}, nullptr};

}  // namespace

KVLDBGroupTable::KVLDBGroupTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kGroupIndexes)) {}

KVLDBUserTable::KVLDBUserTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kUserIndexes)) {}

KVLDBImportFileTable::KVLDBImportFileTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kImportFileIndexes)) {}

std::unique_ptr<KVLDBImportFile> KVLDBImportFileTable::FindByFileName(const char* fileName) {
    // A null name is searched as the empty string, so it finds the same record as "" would.
    return FindBy(kByFileName, {fileName != nullptr ? fileName : ""});
}

std::unique_ptr<KVLDBImportFile> KVLDBImportFileTable::FindOrCreateByFileName(
    const char* fileName) {
    return FindOrCreateBy(kByFileName, {fileName != nullptr ? fileName : ""});
}

std::unique_ptr<XDBRecord> KVLDBSecBinTable::ReadRecord(std::int32_t n) {
    std::uint32_t size = 0;
    // The cast turns a negative n into a large number, -1 into 4294967295. The null test has to
    // come before the bytes are moved into the record.
    XDBBytes bytes = ReadRecordBytes(static_cast<std::uint32_t>(n), &size);
    if (!bytes) return nullptr;
    return std::make_unique<KVLDBSecBin>(GetDatabase(), n, std::move(bytes), size);
}

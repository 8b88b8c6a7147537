#include "recorddb/school/kvdbschooldatabase.h"

#include <memory>

#include "core/xexception.h"
#include "recorddb/school/kvdbdatabase.h"

namespace {

KVDBDatabase* RequireOwner(KVDBDatabase* owner) {
    if (owner == nullptr) XThrowError(0, "A school database needs its top database.");
    return owner;
}

}  // namespace

KVDBSchoolDatabase::KVDBSchoolDatabase(const XFileSpec& folder, std::uint32_t memoryBudget,
                                       KVDBDatabase* owner)
    : XDBDatabase(folder.Path(), memoryBudget, RequireOwner(owner)->GetTransform()), owner_(owner) {
    SetBigEndian(owner->IsBigEndian());
    // The import finds and stores every extract line in these tables: serve them from memory.
    SetPageCacheLimit(kXDBPageCacheLimit);
    // Each table joins the list as soon as it exists, so that the base releases it should a
    // later one fail.
#define KVDB_SCHOOL_TABLE_CREATE(stem, Class) \
    stem##_ = AddTable(std::make_unique<Class>(this, #stem));
    KVDB_SCHOOL_TABLES(KVDB_SCHOOL_TABLE_CREATE)
#undef KVDB_SCHOOL_TABLE_CREATE
}

KVDBSchoolDatabase::~KVDBSchoolDatabase() = default;

void KVDBSchoolDatabase::InitializeNew() {
    KVDBCreateListFiles(this);
}

bool KVDBSchoolDatabase::Exists() {
    return GetFolder().Exists();
}

bool KVDBSchoolDatabase::VerifyKey() {
    return owner_->VerifyKey();
}

bool KVDBSchoolDatabase::VerifyKey(const char* key) {
    return owner_->VerifyKey(key);
}

bool KVDBSchoolDatabase::IsLinkedValueType(std::uint32_t valueType) {
    return valueType >= 5 && valueType <= 9;
}

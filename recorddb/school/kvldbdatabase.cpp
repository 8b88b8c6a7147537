/*
 * Adds two tables to the base database, which owns them while this class keeps plain pointers, and
 * opens a school database on the folder worked out from its id.
 */
#include "recorddb/school/kvldbdatabase.h"

#include "recorddb/school/kvldbrecords.h"
#include "recorddb/school/kvldbschooldatabase.h"

// Members initialise in the order the header declares them, so swapping grup_ and user_ there
// would add USER before GRUP.
KVLDBDatabase::KVLDBDatabase(const XFileSpec& folder, std::uint32_t memoryBudget,
                             XDBTransform* transform)
    : KVDBDatabase(folder, memoryBudget, transform),
      grup_(AddTable(std::make_unique<KVLDBGroupTable>(this, "GRUP"))),
      user_(AddTable(std::make_unique<KVLDBUserTable>(this, "USER"))) {}

KVLDBDatabase::~KVLDBDatabase() = default;

void KVLDBDatabase::InitializeNew() {
    if (GetTransform() != nullptr) TransformSetKey("");
    KVDBDatabase::InitializeNew();
}

std::unique_ptr<KVDBSchoolDatabase> KVLDBDatabase::OpenSchoolDatabase(const char* schoolId) {
    XFileSpec folder;
    GetSchoolFolder(folder, schoolId);
    return std::make_unique<KVLDBSchoolDatabase>(folder, kSchoolOpenBudget, this);
}

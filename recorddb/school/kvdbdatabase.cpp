/*
 * Finds, sets up and key-checks the folder that forms the top database, and registers schools in
 * it. The methods that turn a school ID into a path share SchoolFolderSpec, which checks the ID
 * before building anything from it. Registering a school takes two stages: its own tables are
 * created first, then its SCHL record is stored, so a failure in the first stage registers
 * nothing. A key check works through the transform and leaves the tested key set there.
 */
#include "recorddb/school/kvdbdatabase.h"

#include <cstring>

#include "core/xexception.h"
#include "core/xfolderiterator.h"
#include "recorddb/engine/xdbtable.h"
#include "recorddb/engine/xdbvariablerectable.h"
#include "recorddb/school/kvdbinfofile.h"
#include "recorddb/school/kvdbschool.h"
#include "recorddb/school/kvdbschooldatabase.h"

namespace {

// The entry whose presence marks a top database that has no school table yet.
constexpr const char* kMarkerEntry = "KF-1";

}  // namespace

void KVDBCreateListFiles(XDBDatabase* database) {
    for (int i = 0; i < database->GetTableCount(); ++i) {
        // Tables of another class give null here and are skipped. Lists already on disk keep their
        // contents, so a second call changes nothing.
        auto* table = dynamic_cast<XDBVariableRecTable*>(database->GetTable(i));
        if (table == nullptr) continue;
        for (const XFileSpec& list : {table->GetUsedListPath(), table->GetFreeListPath()})
            if (!XDBFileExists(list)) XDBUInt32RecordFile::WriteEmptyFile(list);
    }
}

KVDBDatabase::KVDBDatabase(const XFileSpec& folder, std::uint32_t memoryBudget,
                           XDBTransform* transform)
    : XDBDatabase(folder.Path(), memoryBudget, transform),
      version_(kVersionText),
      transform_(transform),
      schl_(AddTable(std::make_unique<KVDBSchoolTable>(this, "SCHL"))) {
    SetPageCacheLimit(kXDBPageCacheLimit);
}

KVDBDatabase::~KVDBDatabase() = default;

void KVDBDatabase::InitializeNew() {
    KVDBCreateListFiles(this);
    KVDBInfoFile info;
    info.version = version_;
    info.keyCheck = GetTransformKeyText();
    info.Write(transform_, GetFolder());
}

bool KVDBDatabase::Exists() {
    if (!GetFolder().Exists()) return false;
    if (schl_->DataFileExists()) return true;
    XFolderIterator entries(GetFolder(), kMarkerEntry, kXListFiles | kXListFolders);
    XFileSpec entry;
    return entries.First(entry);
}

bool KVDBDatabase::VerifyKey() {
    // The local copy keeps the text alive while the overload sets the transform's key.
    const XString key = GetTransformKeyText();
    return VerifyKey(key.CStr());
}

bool KVDBDatabase::VerifyKey(const char* key) {
    if (transform_ == nullptr) return true;
    if (key == nullptr) key = "";
    try {
        // The key must be set before the read, because Read decodes the key-check block through
        // this transform.
        TransformSetKey(key);
        KVDBInfoFile info;
        if (!info.Read(transform_, GetFolder())) return false;
        return std::strcmp(key, info.keyCheck.CStr()) == 0;
    } catch (const XException&) {
        return false;
    }
}

void KVDBDatabase::CheckSchoolId(const char* schoolId) {
    if (schoolId == nullptr) return;
    // Two dots are refused anywhere in the ID: "a..b" fails, while "a.b" passes.
    bool refused = std::strstr(schoolId, "..") != nullptr;
    for (const char* p = schoolId; *p != '\0' && !refused; ++p) {
        // Without the cast, bytes from 0x80 up could be negative where char is signed, and would
        // then be refused as control characters.
        const auto c = static_cast<unsigned char>(*p);
        refused = c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7F;
    }
    if (refused) XThrowError(0, "A school ID must be a plain folder name: %s", schoolId);
}

XFileSpec KVDBDatabase::SchoolFolderSpec(const char* schoolId) const {
    CheckSchoolId(schoolId);
    XFileSpec spec(GetFolder());
    spec.AppendFolder(schoolId != nullptr ? schoolId : "");
    return spec;
}

XFileSpec& KVDBDatabase::GetSchoolFolder(XFileSpec& spec, const char* schoolId) {
    // The path is built in a local, so spec is unchanged when the ID is refused or the folder
    // cannot be created.
    XFileSpec folder = SchoolFolderSpec(schoolId);
    if (!folder.Exists()) folder.Create();
    spec = folder;
    return spec;
}

bool KVDBDatabase::SchoolDatabaseExists(const char* schoolId) {
    return SchoolFolderSpec(schoolId).Exists();
}

void KVDBDatabase::CreateSchoolDatabase(const char* schoolId) {
    {
        // The inner block destroys the school database object before SCHL is opened for writing.
        std::unique_ptr<KVDBSchoolDatabase> school = OpenSchoolDatabase(schoolId);
        if (!school) XThrowError(0, "No school database for the ID: %s", schoolId);
        school->Create();
    }
    XDBTableState state;
    try {
        // Opening is inside the try block, so a failed open also goes through the restore below.
        schl_->SaveAndOpenWrite(&state);
        std::unique_ptr<KVDBSchool> record = schl_->FindOrCreateById(schoolId);
        record->SetCustomFieldDefOrdinal(0);
        schl_->StoreRecord(record.get());
    } catch (...) {
        // The first error is the one to report; a failed restore leaves the table closed.
        try {
            schl_->RestoreOpenState(state);
        } catch (...) {
        }
        throw;
    }
    // This restore stands outside the try block, so its own failure reaches the caller.
    schl_->RestoreOpenState(state);
}

#pragma once
// The top record-file database: one folder holding INFO.TBL (kvdbinfofile.h), the school table
// SCHL (kvdbschool.h) and the school databases, one in the sub-folder named by each school's ID.
// It creates, finds and registers school databases; what a school database is, is left to the
// derived class (the local database, kvldbdatabase.h), which is the only top database the
// program constructs.
//
// School IDs become folder names. The empty ID names the top folder itself (the school tables'
// stems do not collide with SCHL, GRUP, USER and INFO); any other ID must be one plain path
// component: an ID holding "/", "\", "..", ":" or a control character is refused with
// XException, so that no school can name a folder outside the top database.
//
// Not copyable. The tables belong to the database (XDBDatabase).
#include <cstdint>
#include <memory>

#include "core/xfilespec.h"
#include "core/xversion.h"
#include "recorddb/engine/xdbdatabase.h"
#include "recorddb/school/kvdbschool.h"

class KVDBSchoolDatabase;
class XDBTransform;

// Gives each variable-record table of the database that lacks them an empty used list and free
// list, so that a database right after XDBDatabase::Create has every file of every table (the
// table creation itself only empties lists that already exist).
void KVDBCreateListFiles(XDBDatabase* database);

class KVDBDatabase : public XDBDatabase {
public:
    static constexpr const char* kVersionText = "1.1.0.1";

    // folder: the top folder; budget: bytes in-memory lists may use; transform: not owned, null
    // for none (the program never installs one). SCHL is created and registered as the first
    // table.
    KVDBDatabase(const XFileSpec& folder, std::uint32_t memoryBudget, XDBTransform* transform);
    ~KVDBDatabase() override;

    // Writes INFO.TBL with the version and the transform's key text as key check (and the
    // tables' missing list files).
    void InitializeNew() override;
    // The folder exists and holds either SCHL's data file or an entry named "KF-1" (letter case
    // ignored, as the original file system did).
    bool Exists() override;
    // VerifyKey with the transform's current key text.
    bool VerifyKey() override;
    // True without a transform. Otherwise the key goes to the transform and the answer is
    // whether INFO.TBL's key check equals it; a missing or unreadable INFO.TBL gives false.
    bool VerifyKey(const char* key);

    // A new school database object for the ID (caller owns): the derived class decides its
    // kind. XException for an ID that cannot name a folder.
    virtual std::unique_ptr<KVDBSchoolDatabase> OpenSchoolDatabase(const char* schoolId) = 0;

    // The top folder with the school ID appended as a sub-folder, created on disk with any
    // missing parents when absent. Fills `spec` and returns it.
    XFileSpec& GetSchoolFolder(XFileSpec& spec, const char* schoolId);
    // True when the school's sub-folder exists; creates nothing.
    bool SchoolDatabaseExists(const char* schoolId);
    // Creates every table of the school's database afresh (with its default records), then
    // finds or creates the school's SCHL record and sets its CustomFieldDefOrdinal to 0. SCHL's
    // open mode and current index are the same afterwards, also when an exception is passed on.
    void CreateSchoolDatabase(const char* schoolId);

    // XException unless the ID can name a sub-folder (see above); null counts as empty.
    static void CheckSchoolId(const char* schoolId);

    const XVersion& GetVersion() const { return version_; }
    XDBTransform* GetTransform() const { return transform_; }
    KVDBSchoolTable* SCHL() const { return schl_; }

private:
    // The school's folder spec, without touching the disk.
    XFileSpec SchoolFolderSpec(const char* schoolId) const;

    XVersion version_;
    XDBTransform* transform_;
    KVDBSchoolTable* schl_;
};

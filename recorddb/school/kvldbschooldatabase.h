#pragma once
// The school database as the program opens it: the 79 school tables (kvdbschooldatabase.h),
// then eight tables of the import and the table optimiser, the search indexes those two rely on,
// and the default records written when the database is created.
//
//   #   stem       table class           kind   owner        role
//   80  IFIL       KVLDBImportFileTable  var.   none         full extract files already imported
//   81  IMP_MEET   KVDBMeetingTable      fixed  SECT         section meetings as imported
//   82  SECT_BINS  KVLDBSecBinTable      fixed  SECT (BINS)  bins a section's lines name
//   83  SECT_BINI  KVLDBSecBinTable      fixed  SECT (BINS)  bins grades were imported for
//   84  SECT_MEET  KVDBMeetingTable      fixed  SECT         meetings as the optimiser completes
//   85  STUD_APER  KVDBStudentAttTable   fixed  STUD         period attendance as imported
//   86  STUD_ASEC  KVDBStudentAttTable   fixed  STUD         section attendance as imported
//   87  UFIL       KVLDBImportFileTable  var.   none         update extract files already imported
//
// Default records (XDBDatabase::Create): record 0 of CALE is the default calendar ("Default
// Calendar", empty key); record 0 of PERD the after-school period (key "AFTER", no calendar,
// IsAfterPeriod, defined explicitly); records 0 to 2 of GDEF the grade definitions "EAbs" (field
// type 5), "UAbs" (6) and "Late" (7).
//
// The owner must outlive the database. Not copyable.
#include <cstdint>

#include "recorddb/school/kvdbschooldatabase.h"
#include "recorddb/school/kvldbrecords.h"

#define KVLDB_SCHOOL_TABLES(X)        \
    X(IFIL, KVLDBImportFileTable)     \
    X(IMP_MEET, KVDBMeetingTable)     \
    X(SECT_BINS, KVLDBSecBinTable)    \
    X(SECT_BINI, KVLDBSecBinTable)    \
    X(SECT_MEET, KVDBMeetingTable)    \
    X(STUD_APER, KVDBStudentAttTable) \
    X(STUD_ASEC, KVDBStudentAttTable) \
    X(UFIL, KVLDBImportFileTable)

class KVLDBSchoolDatabase : public KVDBSchoolDatabase {
public:
    static constexpr int kTableCount = 87;

    // folder: the school's folder (KVDBDatabase::GetSchoolFolder); budget: bytes in-memory
    // lists may use; owner: the top database. Creates the 87 tables, then the search indexes.
    KVLDBSchoolDatabase(const XFileSpec& folder, std::uint32_t memoryBudget, KVDBDatabase* owner);
    ~KVLDBSchoolDatabase() override;

    // Writes the default records, each table opened for writing for its step and closed after
    // it (also when the step fails).
    void InitializeNew() override;

#define KVLDB_SCHOOL_TABLE_ACCESSOR(stem, Class) \
    Class* stem() const {                        \
        return stem##_;                          \
    }
    KVLDB_SCHOOL_TABLES(KVLDB_SCHOOL_TABLE_ACCESSOR)
#undef KVLDB_SCHOOL_TABLE_ACCESSOR

protected:
    // Installs the search indexes into their tables' reserved slots; the constructor calls it
    // once, while every table is still closed.
    void AddIndexes();

private:
#define KVLDB_SCHOOL_TABLE_MEMBER(stem, Class) Class* stem##_ = nullptr;
    KVLDB_SCHOOL_TABLES(KVLDB_SCHOOL_TABLE_MEMBER)
#undef KVLDB_SCHOOL_TABLE_MEMBER
};

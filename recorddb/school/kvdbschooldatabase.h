#pragma once
// The working database of one school: the 79 tables of the school data model in the sub-folder
// of the top database (kvdbdatabase.h) named by the school's ID. The program always builds it
// in its local form (kvldbschooldatabase.h), which adds the import's and the optimiser's tables,
// their search indexes and the default records.
//
// The table list below is the order in which the constructor creates and registers the tables,
// hence the order of the database's table list and of XDBDatabase::Create. Each table is reached
// through the accessor named by its stem (STUD(), STUD_ADDR() ...), never null.
//
// The owner (the top database) is not owned and must outlive the school database; the school
// database takes its transform and byte order. Not copyable. Construction creates no file; a
// failure part-way releases the tables already built and passes the exception on.
#include <cstdint>

#include "core/xfilespec.h"
#include "recorddb/engine/xdbblob.h"
#include "recorddb/engine/xdbcustomfield.h"
#include "recorddb/engine/xdbcustomfielddef.h"
#include "recorddb/engine/xdbdatabase.h"
#include "recorddb/engine/xdblookuprec.h"
#include "recorddb/engine/xdbownedrecord.h"
#include "recorddb/engine/xdbownedstring.h"
#include "recorddb/school/kvdbalert.h"
#include "recorddb/school/kvdbattendance.h"
#include "recorddb/school/kvdbcalendar.h"
#include "recorddb/school/kvdbconduct.h"
#include "recorddb/school/kvdbperson.h"
#include "recorddb/school/kvdbpersondetails.h"
#include "recorddb/school/kvdbschedparam.h"
#include "recorddb/school/kvdbsection.h"
#include "recorddb/school/kvdbstudentsched.h"

class KVDBDatabase;

// The school tables in creation order: X(stem, table class).
#define KVDB_SCHOOL_TABLES(X)                \
    X(ATTC, KVDBAttCodeTable)                \
    X(ATTR, KVDBAttReasonTable)              \
    X(BELL, KVDBBellTable)                   \
    X(BELT, KVDBBellTimeTable)               \
    X(BINS, KVDBBinTable)                    \
    X(CDAT, KVDBCalDateTable)                \
    X(CALE, KVDBCalendarTable)               \
    X(CLAS, KVDBClassTable)                  \
    X(CDIN, KVDBCndInTable)                  \
    X(CDIN_CUST, XDBCustomFieldTable)        \
    X(CDIN_NOTE, KVDBNoteTable)              \
    X(CDIN_TYPE, KVDBCndTypeTable)           \
    X(CDIN_TYLK, XDBOwnedRecordTable)        \
    X(CDOU, KVDBCndOutTable)                 \
    X(CDOU_CUST, XDBCustomFieldTable)        \
    X(CDOU_NOTE, KVDBNoteTable)              \
    X(CDOU_REAS, KVDBCndTypeTable)           \
    X(CDOU_STAT, KVDBCndTypeTable)           \
    X(CDOU_TYPE, KVDBCndTypeTable)           \
    X(CDIN_PERP, XDBOwnedRecordTable)        \
    X(CDIN_VICT, XDBOwnedRecordTable)        \
    X(CDIN_WITN, XDBOwnedRecordTable)        \
    X(CON_TYPE, XDBLookupRecTable)           \
    X(CORS, KVDBCourseTable)                 \
    X(CIDF, XDBCustomFieldDefTable)          \
    X(CODF, XDBCustomFieldDefTable)          \
    X(CDEF, XDBCustomFieldDefTable)          \
    X(GDEF, XDBCustomFieldDefTable)          \
    X(FEAC, KVDBFeeAccountTable)             \
    X(GSCR, XDBLookupRecTable)               \
    X(LUNC, XDBLookupRecTable)               \
    X(MECT, XDBCustomFieldDefTable)          \
    X(MEHT, XDBLookupRecTable)               \
    X(PERD, KVDBPeriodTable)                 \
    X(ROOM, KVDBRoomTable)                   \
    X(ROTD, KVDBRotDayTable)                 \
    X(SECT, KVDBSectionTable)                \
    X(STAF, KVDBStaffTable)                  \
    X(STUD, KVDBStudentTable)                \
    X(TERM, KVDBTermTable)                   \
    X(TIMF, KVDBTimeFrameTable)              \
    X(TUMP, KVDBTumblePeriodTable)           \
    X(TUMB, KVDBTumbleTable)                 \
    X(IMAGES, XDBBlobTable)                  \
    X(SECT_CUST, XDBCustomFieldTable)        \
    X(SECT_NOTE, KVDBNoteTable)              \
    X(SECT_SCHE, KVDBScheduleTable)          \
    X(STAF_ADDR, KVDBAddressTable)           \
    X(STAF_CONT, KVDBContactTable)           \
    X(STAF_CONT_ADDR, KVDBAddressTable)      \
    X(STAF_CONT_CUST, XDBCustomFieldTable)   \
    X(STAF_CUST, XDBCustomFieldTable)        \
    X(STAF_MEDC, XDBCustomFieldTable)        \
    X(STAF_MEDH, KVDBHistoryTable)           \
    X(STAF_NOTE, KVDBNoteTable)              \
    X(STAF_PHOT, XDBBlobTable)               \
    X(STAF_LICP, XDBOwnedStringTable)        \
    X(STAF_SECT, KVDBPersonSectionTable)     \
    X(STUD_ADDR, KVDBAddressTable)           \
    X(STUD_AGGR, KVDBStudentAggrTable)       \
    X(STUD_ADTM, KVDBStudentAttTable)        \
    X(STUD_ATFR, KVDBStudentAttTable)        \
    X(STUD_BSCR, KVDBStudentBinScoreTable)   \
    X(STUD_CONT, KVDBContactTable)           \
    X(STUD_CONT_ADDR, KVDBAddressTable)      \
    X(STUD_CONT_CUST, XDBCustomFieldTable)   \
    X(STUD_CUST, XDBCustomFieldTable)        \
    X(STUD_DSCH, KVDBStudentDailySchedTable) \
    X(STUD_FEES, KVDBFeeTable)               \
    X(STUD_LOCK, KVDBLockerTable)            \
    X(STUD_MEDC, XDBCustomFieldTable)        \
    X(STUD_MEDH, KVDBHistoryTable)           \
    X(STUD_NOTE, KVDBNoteTable)              \
    X(STUD_PHOT, XDBBlobTable)               \
    X(STUD_LICP, XDBOwnedStringTable)        \
    X(STUD_SECT, KVDBPersonSectionTable)     \
    X(STUD_TSCH, KVDBStudentTermSchedTable)  \
    X(AUGR, KVDBAuguronTable)                \
    X(AUGR_TYPE, KVDBAuguronTypeTable)

class KVDBSchoolDatabase : public XDBDatabase {
public:
    static constexpr int kSchoolTableCount = 79;

    // folder: the school's folder (from KVDBDatabase::GetSchoolFolder); budget: bytes in-memory
    // lists may use; owner: the top database (not null; XException otherwise).
    KVDBSchoolDatabase(const XFileSpec& folder, std::uint32_t memoryBudget, KVDBDatabase* owner);
    ~KVDBSchoolDatabase() override;

    // Adds no record (the local school database writes the default records); gives the
    // variable-record tables their missing list files (KVDBCreateListFiles).
    void InitializeNew() override;
    // The folder exists; the table files are not looked at.
    bool Exists() override;
    // The owner's answers.
    bool VerifyKey() override;
    bool VerifyKey(const char* key);

    // True for the custom-field value types whose value names another record: 5 student,
    // 6 staff member, 7 section, 8 conduct incident, 9 conduct outcome.
    static bool IsLinkedValueType(std::uint32_t valueType);

    KVDBDatabase* GetOwner() const { return owner_; }

#define KVDB_SCHOOL_TABLE_ACCESSOR(stem, Class) \
    Class* stem() const {                       \
        return stem##_;                         \
    }
    KVDB_SCHOOL_TABLES(KVDB_SCHOOL_TABLE_ACCESSOR)
#undef KVDB_SCHOOL_TABLE_ACCESSOR

private:
    KVDBDatabase* owner_;
#define KVDB_SCHOOL_TABLE_MEMBER(stem, Class) Class* stem##_ = nullptr;
    KVDB_SCHOOL_TABLES(KVDB_SCHOOL_TABLE_MEMBER)
#undef KVDB_SCHOOL_TABLE_MEMBER
};

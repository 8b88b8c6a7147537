#pragma once
// Persons: KVDBPerson (the base of every record about a person: students, staff members and
// their contacts), KVDBMainPerson (the base of the two kinds a school enrols or employs),
// KVDBStudent (STUD) and KVDBStaff (STAF), with their table classes.
//
// FORMAT of the fixed parts (little-endian words; header in xdbrecord.h):
//
//   word   field            kinds          new record
//   2      PhotoIdx         all persons    -1
//   3      Sex              main persons   0
//   4-6    BirthDate, EnterDate, LeaveDate no date
//   7      HomeRoomSecIdx                  -1 (SECT)
//   8      CalendarIdx                     0 (CALE record 0, the default calendar)
//   9      MedSeverity                     0
//   10     CndSeverity                     2
//   11     NoteSeverity                    -1
//   12     BellIdx                         -1 (BELL)
//   13     CounselorIdx     students       -1 (STAF)
//   14-21  DateTimeAbsences, DateTimeUnexcAbsences, DateTimeTardies, DateTimeUnexcTardies,
//          TimeFrameAbsences, TimeFrameUnexcAbsences, TimeFrameTardies, TimeFrameUnexcTardies
//   22     FeeBalance       (fees' fixed point, four decimals)
//   23     LunchIdx         (LUNC)
//
//   sizes: person 12 bytes, 10 strings; staff 52 bytes, 18 strings; student 96 bytes,
//   22 strings.
//
// Strings: 0 AdminKey, 1 FirstName, 2 LastName, 3 MiddleName, 4 Salutation, 5 NameSuffix,
// 6 Language, 7 GoesByName, 8 Ethnicity, 9 PhotoID; main persons add 10 IDNumber,
// 11 ParkingSpot, 12 SSN, 13 Track, 14 ParkingPermit, 15 StateID; staff 16 Position,
// 17 Department; students 16 BusIn, 17 BusOut, 18 GradeLevel, 19 IsESE, 20 IsESL and 21 (no
// name, never set). The student schema lists the strings down to GradeLevel only.
//
// Index slots (installed by the local school database):
//   slot 0  ADMK on STUD and STAF: AdminKey ignoring case, blanks first
//   slot 1  FNAM on STAF: visible first; FirstName, LastName, MiddleName, Salutation ignoring
//           case, blanks last; record number
//   slot 2  LNAM on STAF: the same with LastName before FirstName
//
// Implicit persons (named by another line only by their key) get the last name "~" followed by
// the key when the key is all decimal digits, so that the optimiser can find and hide them.
#include <cstdint>
#include <memory>
#include <string>

#include "core/xdate.h"
#include "recorddb/school/kvdbkind.h"

// ---- declarations ----

// The runs of fields that several kinds share, in their stored order. Each derived kind lists
// its base's runs first; KVDBExtends below checks that they keep their places.
#define KVDB_PERSON_NAME_STRINGS                                                                 \
    {"AdminKey", XDBFieldKind::String, false, 0}, {"FirstName", XDBFieldKind::String, false, 0}, \
        {"LastName", XDBFieldKind::String, false, 0},                                            \
        {"MiddleName", XDBFieldKind::String, false, 0},                                          \
        {"Salutation", XDBFieldKind::String, false, 0},                                          \
        {"NameSuffix", XDBFieldKind::String, false, 0},                                          \
        {"Language", XDBFieldKind::String, false, 0},                                            \
        {"GoesByName", XDBFieldKind::String, false, 0},                                          \
        {"Ethnicity", XDBFieldKind::String, false, 0},                                           \
        {"PhotoID", XDBFieldKind::String, false, 0},
#define KVDB_MAIN_PERSON_FIXED_FIELDS                                                             \
    {"PhotoIdx", XDBFieldKind::UInt32, false, 0}, {"Sex", XDBFieldKind::UInt32, false, 0},        \
        {"BirthDate", XDBFieldKind::Date, false, 0}, {"EnterDate", XDBFieldKind::Date, false, 0}, \
        {"LeaveDate", XDBFieldKind::Date, false, 0},                                              \
        {"HomeRoomSecIdx", XDBFieldKind::UInt32, false, 0},                                       \
        {"CalendarIdx", XDBFieldKind::UInt32, false, 0},                                          \
        {"MedSeverity", XDBFieldKind::UInt32, false, 0},                                          \
        {"CndSeverity", XDBFieldKind::UInt32, false, 0},                                          \
        {"NoteSeverity", XDBFieldKind::UInt32, false, 0},                                         \
        {"BellIdx", XDBFieldKind::UInt32, false, 0},
#define KVDB_MAIN_PERSON_MORE_STRINGS                                                              \
    {"IDNumber", XDBFieldKind::String, false, 0}, {"ParkingSpot", XDBFieldKind::String, false, 0}, \
        {"SSN", XDBFieldKind::String, false, 0}, {"Track", XDBFieldKind::String, false, 0},        \
        {"ParkingPermit", XDBFieldKind::String, false, 0},                                         \
        {"StateID", XDBFieldKind::String, false, 0},

inline constexpr XDBFieldDef kKVDBPersonFields[] = {{"PhotoIdx", XDBFieldKind::UInt32, false, 0},
                                                    KVDB_PERSON_NAME_STRINGS};

inline constexpr XDBFieldDef kKVDBMainPersonFields[] = {
    KVDB_MAIN_PERSON_FIXED_FIELDS KVDB_PERSON_NAME_STRINGS KVDB_MAIN_PERSON_MORE_STRINGS};

inline constexpr XDBFieldDef kKVDBStaffFields[] = {
    KVDB_MAIN_PERSON_FIXED_FIELDS KVDB_PERSON_NAME_STRINGS KVDB_MAIN_PERSON_MORE_STRINGS{
        "Position", XDBFieldKind::String, false, 0},
    {"Department", XDBFieldKind::String, false, 0},
};

inline constexpr XDBFieldDef kKVDBStudentFields[] = {
    KVDB_MAIN_PERSON_FIXED_FIELDS{"CounselorIdx", XDBFieldKind::UInt32, false, 0},
    {"DateTimeAbsences", XDBFieldKind::UInt32, false, 0},
    {"DateTimeUnexcAbsences", XDBFieldKind::UInt32, false, 0},
    {"DateTimeTardies", XDBFieldKind::UInt32, false, 0},
    {"DateTimeUnexcTardies", XDBFieldKind::UInt32, false, 0},
    {"TimeFrameAbsences", XDBFieldKind::UInt32, false, 0},
    {"TimeFrameUnexcAbsences", XDBFieldKind::UInt32, false, 0},
    {"TimeFrameTardies", XDBFieldKind::UInt32, false, 0},
    {"TimeFrameUnexcTardies", XDBFieldKind::UInt32, false, 0},
    {"FeeBalance", XDBFieldKind::UInt32, false, 0},
    {"LunchIdx", XDBFieldKind::UInt32, false, 0},
    KVDB_PERSON_NAME_STRINGS KVDB_MAIN_PERSON_MORE_STRINGS{"BusIn", XDBFieldKind::String, false, 0},
    {"BusOut", XDBFieldKind::String, false, 0},
    {"GradeLevel", XDBFieldKind::String, false, 0},
    // Stored, not listed in the schema.
    {"IsESE", XDBFieldKind::String, false, 0},
    {"IsESL", XDBFieldKind::String, false, 0},
    {"Unnamed", XDBFieldKind::String, false, 0},
};

// The schema lists the fields down to GradeLevel.
inline constexpr int kKVDBStudentListedFields =
    KVDBFieldIndex(KVDBSpanOf(kKVDBStudentFields), "GradeLevel") + 1;

inline constexpr KVDBDefault kKVDBMainPersonDefaults[] = {
    {KVDBWordOf(KVDBSpanOf(kKVDBMainPersonFields), "Sex"), 0},
    {KVDBWordOf(KVDBSpanOf(kKVDBMainPersonFields), "CalendarIdx"), 0},
    {KVDBWordOf(KVDBSpanOf(kKVDBMainPersonFields), "MedSeverity"), 0},
    {KVDBWordOf(KVDBSpanOf(kKVDBMainPersonFields), "CndSeverity"), 2},
};

inline constexpr KVDBKindDef kKVDBStaffKind =
    KVDBVariableKind(KVDBSpanOf(kKVDBStaffFields), {}, KVDBSpanOf(kKVDBMainPersonDefaults));
inline constexpr KVDBKindDef kKVDBStudentKind =
    KVDBVariableKind(KVDBSpanOf(kKVDBStudentFields), {}, KVDBSpanOf(kKVDBMainPersonDefaults));

static_assert(XDBFixedSizeOf(kKVDBPersonFields, KVDBSpanOf(kKVDBPersonFields).count) == 12,
              "person layout");
static_assert(kKVDBStaffKind.fixedSize == 52 && kKVDBStaffKind.stringCount == 18, "staff layout");
static_assert(kKVDBStudentKind.fixedSize == 96 && kKVDBStudentKind.stringCount == 22,
              "student layout");
static_assert(kKVDBStudentListedFields == 41, "the student schema lists 22 words and 19 strings");
static_assert(KVDBExtends(KVDBSpanOf(kKVDBMainPersonFields), KVDBSpanOf(kKVDBPersonFields)) &&
                  KVDBExtends(KVDBSpanOf(kKVDBStaffFields), KVDBSpanOf(kKVDBMainPersonFields)) &&
                  KVDBExtends(KVDBSpanOf(kKVDBStudentFields), KVDBSpanOf(kKVDBMainPersonFields)),
              "students and staff keep the person layout");

// Writes the schema fields of a kind that stores strings the schema does not list: the header,
// then the first `listed` fields of the kind.
void KVDBWriteListedFields(XXmlWriter& writer, const KVDBKindDef& kind, int listed);

// ---- records ----

class KVDBPerson : public KVDBVariableRecord {
public:
    KVDB_UINT32(kKVDBPersonFields, PhotoIdx)
    KVDB_STRING(kKVDBPersonFields, AdminKey)
    KVDB_STRING(kKVDBPersonFields, FirstName)
    KVDB_STRING(kKVDBPersonFields, LastName)
    KVDB_STRING(kKVDBPersonFields, MiddleName)
    KVDB_STRING(kKVDBPersonFields, Salutation)
    KVDB_STRING(kKVDBPersonFields, NameSuffix)
    KVDB_STRING(kKVDBPersonFields, Language)
    KVDB_STRING(kKVDBPersonFields, GoesByName)
    KVDB_STRING(kKVDBPersonFields, Ethnicity)
    KVDB_STRING(kKVDBPersonFields, PhotoID)

    // The first-name order: visible first; FirstName, LastName, MiddleName, Salutation ignoring
    // case with blanks last; record number.
    static int CompareFirstName(const XDBRecord* key, const XDBRecord* stored);
    // The last-name order: the same with LastName before FirstName.
    static int CompareLastName(const XDBRecord* key, const XDBRecord* stored);

protected:
    KVDBPerson(XDBDatabase* database, const KVDBKindDef& kind)
        : KVDBVariableRecord(database, kind) {}
    KVDBPerson(XDBDatabase* database, const KVDBKindDef& kind, std::int32_t number, XDBBytes bytes,
               std::uint32_t size)
        : KVDBVariableRecord(database, kind, number, std::move(bytes), size) {}
};

class KVDBMainPerson : public KVDBPerson {
public:
    KVDB_UINT32(kKVDBMainPersonFields, Sex)
    KVDB_DATE(kKVDBMainPersonFields, BirthDate)
    KVDB_DATE(kKVDBMainPersonFields, EnterDate)
    KVDB_DATE(kKVDBMainPersonFields, LeaveDate)
    KVDB_UINT32(kKVDBMainPersonFields, HomeRoomSecIdx)
    KVDB_UINT32(kKVDBMainPersonFields, CalendarIdx)
    KVDB_UINT32(kKVDBMainPersonFields, MedSeverity)
    KVDB_UINT32(kKVDBMainPersonFields, CndSeverity)
    KVDB_UINT32(kKVDBMainPersonFields, NoteSeverity)
    KVDB_UINT32(kKVDBMainPersonFields, BellIdx)
    KVDB_STRING(kKVDBMainPersonFields, IDNumber)
    KVDB_STRING(kKVDBMainPersonFields, ParkingSpot)
    KVDB_STRING(kKVDBMainPersonFields, SSN)
    KVDB_STRING(kKVDBMainPersonFields, Track)
    KVDB_STRING(kKVDBMainPersonFields, ParkingPermit)
    KVDB_STRING(kKVDBMainPersonFields, StateID)

    // The last name of a person created from a key alone: "~" and the key when the key is all
    // decimal digits (the empty key included), else the key itself.
    static std::string ImplicitLastName(const char* key);

protected:
    KVDBMainPerson(XDBDatabase* database, const KVDBKindDef& kind) : KVDBPerson(database, kind) {}
    KVDBMainPerson(XDBDatabase* database, const KVDBKindDef& kind, std::int32_t number,
                   XDBBytes bytes, std::uint32_t size)
        : KVDBPerson(database, kind, number, std::move(bytes), size) {}
};

class KVDBStaff : public KVDBMainPerson {
public:
    KVDB_KIND_CONSTRUCTORS(KVDBStaff, KVDBMainPerson, kKVDBStaffKind)
    KVDB_STRING(kKVDBStaffFields, Position)
    KVDB_STRING(kKVDBStaffFields, Department)
};

class KVDBStudent : public KVDBMainPerson {
public:
    KVDB_KIND_CONSTRUCTORS(KVDBStudent, KVDBMainPerson, kKVDBStudentKind)
    KVDB_UINT32(kKVDBStudentFields, CounselorIdx)
    KVDB_UINT32(kKVDBStudentFields, DateTimeAbsences)
    KVDB_UINT32(kKVDBStudentFields, DateTimeUnexcAbsences)
    KVDB_UINT32(kKVDBStudentFields, DateTimeTardies)
    KVDB_UINT32(kKVDBStudentFields, DateTimeUnexcTardies)
    KVDB_UINT32(kKVDBStudentFields, TimeFrameAbsences)
    KVDB_UINT32(kKVDBStudentFields, TimeFrameUnexcAbsences)
    KVDB_UINT32(kKVDBStudentFields, TimeFrameTardies)
    KVDB_UINT32(kKVDBStudentFields, TimeFrameUnexcTardies)
    // Sum of the fees' Credit minus Debit (four decimals), stored by the optimiser.
    KVDB_UINT32(kKVDBStudentFields, FeeBalance)
    KVDB_UINT32(kKVDBStudentFields, LunchIdx)
    KVDB_STRING(kKVDBStudentFields, BusIn)
    KVDB_STRING(kKVDBStudentFields, BusOut)
    KVDB_STRING(kKVDBStudentFields, GradeLevel)
    // "Yes" or "No", set by the import.
    KVDB_STRING(kKVDBStudentFields, IsESE)
    KVDB_STRING(kKVDBStudentFields, IsESL)
};

// ---- tables ----

// The person and contact tables. Slot 0 is the kind's key index (AdminKey for main persons,
// owner and AdminKey for contacts); slots 1 and 2 hold the name orders where installed.
class KVDBPersonTable : public KVDBVariableTable {
public:
    enum Slot { kKeySlot = 0, kFirstNameSlot = 1, kLastNameSlot = 2 };

    KVDBPersonTable(XDBDatabase* database, const char* name, const KVDBKindDef& kind,
                    KVDBSpan<KVDBIndexDef> indexes)
        : KVDBVariableTable(database, name, kind, indexes) {}

    XDBIndex* GetFirstNameIndex() const { return GetSlotIndex(kFirstNameSlot); }
    XDBIndex* GetLastNameIndex() const { return GetSlotIndex(kLastNameSlot); }
};

class KVDBMainPersonTable : public KVDBPersonTable {
public:
    using KVDBPersonTable::KVDBPersonTable;
    XDBIndex* GetAdminKeyIndex() const { return GetSlotIndex(kKeySlot); }

protected:
    // AdminKey; a created person also gets IDNumber = key and its implicit last name.
    static const KVDBFinderDef kByAdminKey;
};

// The finds need ADMK installed and the table open for writing or for reading through ADMK.
// Keys that differ only in ASCII letter case find the same person. Found records belong to the
// caller; a created one (number -1, changed, not stored) has AdminKey and IDNumber = key and
// LastName = KVDBMainPerson::ImplicitLastName(key).
class KVDBStudentTable : public KVDBTable<KVDBStudent, KVDBMainPersonTable> {
public:
    KVDBStudentTable(XDBDatabase* database, const char* name);
    void WriteSchemaFields(XXmlWriter& writer) override;
    std::unique_ptr<KVDBStudent> FindByAdminKey(const char* key);
    std::unique_ptr<KVDBStudent> FindOrCreateByAdminKey(const char* key);
};

class KVDBStaffTable : public KVDBTable<KVDBStaff, KVDBMainPersonTable> {
public:
    KVDBStaffTable(XDBDatabase* database, const char* name);
    std::unique_ptr<KVDBStaff> FindByAdminKey(const char* key);
    std::unique_ptr<KVDBStaff> FindOrCreateByAdminKey(const char* key);
};

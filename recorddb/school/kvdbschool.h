#pragma once
// The school table SCHL of the top database: one record per school whose database lives in a
// sub-folder of the top database's folder.
//
// FORMAT of KVDBSchool, a variable record with a 48-byte fixed part (little-endian words; header
// in xdbrecord.h):
//
//   word  field                  new record
//   2     LastRebuildDate        no date (nothing in this program sets it)
//   3     LastRebuildTime        no time (likewise)
//   4     CustomFieldDefOrdinal  1: the ordinal the import gives the next custom-field
//                                definition it creates for the school (take, then add 1)
//   5-11  ImportedStudFields, ImportedStaffFields, ImportedSectionFields,
//         ImportedCndInFields, ImportedCndOutFields, ImportedMedFields, ImportedNoteFields
//                                0: bit sets of the optional columns the school's extracts
//                                carried; their bits belong to the import
//
// Strings: 0 Name (the display name, the ID when the record is created), 1 ID (the school's ID,
// also the name of its database sub-folder). No other parts.
//
// Indexes, both installed by the table: SCID (ID) and NAME (Name), each in exact byte order with
// a missing string equal to the empty one and no tie-break, so IDs that differ only in letter
// case are different schools.
#include <cstdint>
#include <memory>

#include "core/xdate.h"
#include "core/xtime.h"
#include "recorddb/school/kvdbkind.h"

inline constexpr XDBFieldDef kKVDBSchoolFields[] = {
    {"LastRebuildDate", XDBFieldKind::Date, false, 0},
    {"LastRebuildTime", XDBFieldKind::Time, false, 0},
    {"CustomFieldDefOrdinal", XDBFieldKind::UInt32, false, 0},
    {"ImportedStudFields", XDBFieldKind::UInt32, false, 0},
    {"ImportedStaffFields", XDBFieldKind::UInt32, false, 0},
    {"ImportedSectionFields", XDBFieldKind::UInt32, false, 0},
    {"ImportedCndInFields", XDBFieldKind::UInt32, false, 0},
    {"ImportedCndOutFields", XDBFieldKind::UInt32, false, 0},
    {"ImportedMedFields", XDBFieldKind::UInt32, false, 0},
    {"ImportedNoteFields", XDBFieldKind::UInt32, false, 0},
    {"Name", XDBFieldKind::String, false, 0},
    {"ID", XDBFieldKind::String, false, 0},
};

inline constexpr KVDBDefault kKVDBSchoolDefaults[] = {
    {KVDBWordOf(KVDBSpanOf(kKVDBSchoolFields), "CustomFieldDefOrdinal"), 1},
    {KVDBWordOf(KVDBSpanOf(kKVDBSchoolFields), "ImportedStudFields"), 0},
    {KVDBWordOf(KVDBSpanOf(kKVDBSchoolFields), "ImportedStaffFields"), 0},
    {KVDBWordOf(KVDBSpanOf(kKVDBSchoolFields), "ImportedSectionFields"), 0},
    {KVDBWordOf(KVDBSpanOf(kKVDBSchoolFields), "ImportedCndInFields"), 0},
    {KVDBWordOf(KVDBSpanOf(kKVDBSchoolFields), "ImportedCndOutFields"), 0},
    {KVDBWordOf(KVDBSpanOf(kKVDBSchoolFields), "ImportedMedFields"), 0},
    {KVDBWordOf(KVDBSpanOf(kKVDBSchoolFields), "ImportedNoteFields"), 0},
};

inline constexpr KVDBKindDef kKVDBSchoolKind =
    KVDBVariableKind(KVDBSpanOf(kKVDBSchoolFields), {}, KVDBSpanOf(kKVDBSchoolDefaults));
static_assert(kKVDBSchoolKind.fixedSize == 48 && kKVDBSchoolKind.stringCount == 2, "school layout");

class KVDBSchool : public KVDBVariableRecord {
public:
    KVDB_KIND_CONSTRUCTORS(KVDBSchool, KVDBVariableRecord, kKVDBSchoolKind)
    KVDB_DATE(kKVDBSchoolFields, LastRebuildDate)
    KVDB_TIME(kKVDBSchoolFields, LastRebuildTime)
    KVDB_UINT32(kKVDBSchoolFields, CustomFieldDefOrdinal)
    KVDB_UINT32(kKVDBSchoolFields, ImportedStudFields)
    KVDB_UINT32(kKVDBSchoolFields, ImportedStaffFields)
    KVDB_UINT32(kKVDBSchoolFields, ImportedSectionFields)
    KVDB_UINT32(kKVDBSchoolFields, ImportedCndInFields)
    KVDB_UINT32(kKVDBSchoolFields, ImportedCndOutFields)
    KVDB_UINT32(kKVDBSchoolFields, ImportedMedFields)
    KVDB_UINT32(kKVDBSchoolFields, ImportedNoteFields)
    KVDB_STRING(kKVDBSchoolFields, Name)
    KVDB_STRING(kKVDBSchoolFields, ID)
};

// The finds need the table open for writing or for reading through SCID. Found records belong
// to the caller. The database owns the table.
class KVDBSchoolTable : public KVDBTable<KVDBSchool> {
public:
    enum Slot { kIdSlot = 0, kNameSlot = 1 };  // "SCID", "NAME"

    KVDBSchoolTable(XDBDatabase* database, const char* name);
    XDBIndex* GetIdIndex() const { return GetSlotIndex(kIdSlot); }
    XDBIndex* GetNameIndex() const { return GetSlotIndex(kNameSlot); }

    // The school whose ID equals the text byte for byte, or null.
    std::unique_ptr<KVDBSchool> FindById(const char* id);
    // FindById; when there is none, a new record (number -1, changed, not stored) whose ID and
    // Name are the text.
    std::unique_ptr<KVDBSchool> FindOrCreateById(const char* id);
};

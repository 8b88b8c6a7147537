#pragma once
// Conduct records: incidents (CDIN), their outcomes for one person each (CDOU, owned by the
// incident) and the conduct codes shared by the four code tables (CDIN_TYPE, CDOU_REAS,
// CDOU_STAT, CDOU_TYPE). The people of an incident and its types are XDBOwnedRecord links
// (CDIN_TYLK, CDIN_PERP, CDIN_VICT, CDIN_WITN); custom values and notes live in their own tables.
//
// FORMAT of the fixed parts (little-endian words; header in xdbrecord.h). Every flag is stored
// inverted, so a new record reads each flag as false.
//
//   KVDBCndIn (68 bytes, 26 strings)
//     2      flags: Positive 0, AlcoholRelated 1, DrugRelated 2, FightRelated 3, GangRelated 4,
//            HateCrime 5, PoliceCalled 6, FireCalled 7, AmbCalled 8
//     3-16   Date, Time, RoomIdx, ReferrerIdx, ReferralDate, ReferralTime, RefereeIdx,
//            NoteSeverity, PoliceDate, PoliceTime, FireDate, FireTime, AmbDate, AmbTime
//   KVDBCndOut (88 bytes, 9 strings; OwnerIdx = the incident)
//     2      flags: Completed 0
//     3-21   TypeIdx, TargetIdx (STUD), RefereeIdx, StartDate, StartTime, EndDate, EndTime,
//            ActualStartDate, ActualStartTime, ActualEndDate, ActualEndTime, RoomIdx,
//            Merits, ImportedMerits, ImportedDemerits (int32, 0 in a new record), ReasonIdx,
//            StatusIdx, Severity, NoteSeverity
//   KVDBCndType (24 bytes, 7 strings)
//     2      flags: IsPositive 0, AlcoholRelated 1, DrugRelated 2, FightRelated 3,
//            GangRelated 4, HateCrime 5
//     3-5    Severity (4 in a new record), Merits, Demerits (0 in a new record)
//
// Orders: strings ignoring case are upper-cased (ASCII) with a blank first; "exact" strings
// compare byte by byte; words, dates and times compare unsigned, so an unset one (-1) sorts
// last; "record number" is the final tie-break.
//
//   table  code  installed by  sorts by
//   CDIN   DNAM  table         DisplayName ignoring case, record number
//   CDIN   DATE  table         Date, Time, record number
//   CDIN   ADMK  local db      AdminKey ignoring case
//   CDOU   OTTD  table         OwnerIdx, TargetIdx, TypeIdx, StartDate, StartTime, record number
//   CDOU   TOTD  table         TargetIdx, OwnerIdx, TypeIdx, StartDate, StartTime, record number
//   CDOU   DNAM  table         DisplayName ignoring case, record number
//   CDOU   TARG  table         TargetLastName, TargetFirstName ignoring case, record number
//   CDOU   STRT  table         StartDate, record number
//   CDOU   ENDD  table         EndDate, record number
//   CDOU   DURA  table         Duration exact ("10" before "9"), record number
//   CDOU   SEVE  table         Severity, record number
//   CDOU   OADM  local db      OwnerIdx, AdminKey ignoring case
//   CDOU   TIDX  local db      TargetIdx, record number
//   codes  ADMK  local db      AdminKey ignoring case
//
// The TargetIdx order has its own code TIDX: TARG already names the target-name order, and the
// two must not share an index file.
#include <cstdint>
#include <memory>

#include "core/xdate.h"
#include "core/xtime.h"
#include "recorddb/school/kvdbkind.h"

// ---- declarations ----

inline constexpr XDBFieldDef kKVDBCndInFields[] = {
    {"Positive", XDBFieldKind::Flag, true, 0},
    {"AlcoholRelated", XDBFieldKind::Flag, true, 0},
    {"DrugRelated", XDBFieldKind::Flag, true, 0},
    {"FightRelated", XDBFieldKind::Flag, true, 0},
    {"GangRelated", XDBFieldKind::Flag, true, 0},
    {"HateCrime", XDBFieldKind::Flag, true, 0},
    {"PoliceCalled", XDBFieldKind::Flag, true, 0},
    {"FireCalled", XDBFieldKind::Flag, true, 0},
    {"AmbCalled", XDBFieldKind::Flag, true, 0},
    {"Date", XDBFieldKind::Date, false, 0},
    {"Time", XDBFieldKind::Time, false, 0},
    {"RoomIdx", XDBFieldKind::UInt32, false, 0},
    {"ReferrerIdx", XDBFieldKind::UInt32, false, 0},
    {"ReferralDate", XDBFieldKind::Date, false, 0},
    {"ReferralTime", XDBFieldKind::Time, false, 0},
    {"RefereeIdx", XDBFieldKind::UInt32, false, 0},
    {"NoteSeverity", XDBFieldKind::UInt32, false, 0},
    {"PoliceDate", XDBFieldKind::Date, false, 0},
    {"PoliceTime", XDBFieldKind::Time, false, 0},
    {"FireDate", XDBFieldKind::Date, false, 0},
    {"FireTime", XDBFieldKind::Time, false, 0},
    {"AmbDate", XDBFieldKind::Date, false, 0},
    {"AmbTime", XDBFieldKind::Time, false, 0},
    {"AdminKey", XDBFieldKind::String, false, 0},
    {"Code", XDBFieldKind::String, false, 0},
    {"DisplayName", XDBFieldKind::String, false, 0},
    {"StateID", XDBFieldKind::String, false, 0},
    {"Category", XDBFieldKind::String, false, 0},
    {"Context", XDBFieldKind::String, false, 0},
    {"ReferrerName", XDBFieldKind::String, false, 0},
    {"RefereeName", XDBFieldKind::String, false, 0},
    {"PerpName", XDBFieldKind::String, false, 0},
    {"VictimName", XDBFieldKind::String, false, 0},
    {"WitnessName", XDBFieldKind::String, false, 0},
    {"Damages", XDBFieldKind::String, false, 0},
    {"ViolenceCode", XDBFieldKind::String, false, 0},
    {"WeaponCode", XDBFieldKind::String, false, 0},
    {"PoliceName", XDBFieldKind::String, false, 0},
    {"PoliceID", XDBFieldKind::String, false, 0},
    {"PoliceStation", XDBFieldKind::String, false, 0},
    {"PoliceReport", XDBFieldKind::String, false, 0},
    {"FireName", XDBFieldKind::String, false, 0},
    {"FireID", XDBFieldKind::String, false, 0},
    {"FireStation", XDBFieldKind::String, false, 0},
    {"FireReport", XDBFieldKind::String, false, 0},
    {"AmbName", XDBFieldKind::String, false, 0},
    {"AmbID", XDBFieldKind::String, false, 0},
    {"AmbStation", XDBFieldKind::String, false, 0},
    {"AmbReport", XDBFieldKind::String, false, 0},
};
inline constexpr KVDBKindDef kKVDBCndInKind =
    KVDBVariableKind(KVDBSpanOf(kKVDBCndInFields), {}, {});

inline constexpr XDBFieldDef kKVDBCndOutFields[] = {
    {"Completed", XDBFieldKind::Flag, true, 0},
    {"TypeIdx", XDBFieldKind::UInt32, false, 0},
    {"TargetIdx", XDBFieldKind::UInt32, false, 0},
    {"RefereeIdx", XDBFieldKind::UInt32, false, 0},
    {"StartDate", XDBFieldKind::Date, false, 0},
    {"StartTime", XDBFieldKind::Time, false, 0},
    {"EndDate", XDBFieldKind::Date, false, 0},
    {"EndTime", XDBFieldKind::Time, false, 0},
    {"ActualStartDate", XDBFieldKind::Date, false, 0},
    {"ActualStartTime", XDBFieldKind::Time, false, 0},
    {"ActualEndDate", XDBFieldKind::Date, false, 0},
    {"ActualEndTime", XDBFieldKind::Time, false, 0},
    {"RoomIdx", XDBFieldKind::UInt32, false, 0},
    {"Merits", XDBFieldKind::Int32, false, 0},
    {"ImportedMerits", XDBFieldKind::Int32, false, 0},
    {"ImportedDemerits", XDBFieldKind::Int32, false, 0},
    {"ReasonIdx", XDBFieldKind::UInt32, false, 0},
    {"StatusIdx", XDBFieldKind::UInt32, false, 0},
    {"Severity", XDBFieldKind::UInt32, false, 0},
    {"NoteSeverity", XDBFieldKind::UInt32, false, 0},
    {"AdminKey", XDBFieldKind::String, false, 0},
    {"Code", XDBFieldKind::String, false, 0},
    {"DisplayName", XDBFieldKind::String, false, 0},
    {"TargetName", XDBFieldKind::String, false, 0},
    {"TargetLastName", XDBFieldKind::String, false, 0},
    {"TargetFirstName", XDBFieldKind::String, false, 0},
    {"RefereeName", XDBFieldKind::String, false, 0},
    {"Duration", XDBFieldKind::String, false, 0},
    {"ActualDuration", XDBFieldKind::String, false, 0},
};
inline constexpr KVDBDefault kKVDBCndOutDefaults[] = {
    {KVDBWordOf(KVDBSpanOf(kKVDBCndOutFields), "Merits"), 0},
    {KVDBWordOf(KVDBSpanOf(kKVDBCndOutFields), "ImportedMerits"), 0},
    {KVDBWordOf(KVDBSpanOf(kKVDBCndOutFields), "ImportedDemerits"), 0},
};
inline constexpr KVDBKindDef kKVDBCndOutKind =
    KVDBVariableKind(KVDBSpanOf(kKVDBCndOutFields), {}, KVDBSpanOf(kKVDBCndOutDefaults));

inline constexpr XDBFieldDef kKVDBCndTypeFields[] = {
    {"IsPositive", XDBFieldKind::Flag, true, 0},
    {"AlcoholRelated", XDBFieldKind::Flag, true, 0},
    {"DrugRelated", XDBFieldKind::Flag, true, 0},
    {"FightRelated", XDBFieldKind::Flag, true, 0},
    {"GangRelated", XDBFieldKind::Flag, true, 0},
    {"HateCrime", XDBFieldKind::Flag, true, 0},
    {"Severity", XDBFieldKind::UInt32, false, 0},
    {"Merits", XDBFieldKind::UInt32, false, 0},
    {"Demerits", XDBFieldKind::UInt32, false, 0},
    {"AdminKey", XDBFieldKind::String, false, 0},
    {"Code", XDBFieldKind::String, false, 0},
    {"Name", XDBFieldKind::String, false, 0},
    {"Category", XDBFieldKind::String, false, 0},
    {"StateID", XDBFieldKind::String, false, 0},
    {"ViolenceCode", XDBFieldKind::String, false, 0},
    {"WeaponCode", XDBFieldKind::String, false, 0},
};
inline constexpr KVDBDefault kKVDBCndTypeDefaults[] = {
    {KVDBWordOf(KVDBSpanOf(kKVDBCndTypeFields), "Severity"), 4},
    {KVDBWordOf(KVDBSpanOf(kKVDBCndTypeFields), "Merits"), 0},
    {KVDBWordOf(KVDBSpanOf(kKVDBCndTypeFields), "Demerits"), 0},
};
inline constexpr KVDBKindDef kKVDBCndTypeKind =
    KVDBVariableKind(KVDBSpanOf(kKVDBCndTypeFields), {}, KVDBSpanOf(kKVDBCndTypeDefaults));

static_assert(kKVDBCndInKind.fixedSize == 68 && kKVDBCndInKind.stringCount == 26,
              "conduct incident layout");
static_assert(kKVDBCndOutKind.fixedSize == 88 && kKVDBCndOutKind.stringCount == 9,
              "conduct outcome layout");
static_assert(kKVDBCndTypeKind.fixedSize == 24 && kKVDBCndTypeKind.stringCount == 7,
              "conduct code layout");
static_assert(KVDBFlagPosOf(KVDBSpanOf(kKVDBCndInFields), "AmbCalled").word == 2 &&
                  KVDBFlagPosOf(KVDBSpanOf(kKVDBCndInFields), "AmbCalled").bit == 8,
              "the nine incident flags share word 2");

// ---- records ----

class KVDBCndIn : public KVDBVariableRecord {
public:
    KVDB_KIND_CONSTRUCTORS(KVDBCndIn, KVDBVariableRecord, kKVDBCndInKind)
    KVDB_FLAG(kKVDBCndInFields, Positive)
    KVDB_FLAG(kKVDBCndInFields, AlcoholRelated)
    KVDB_FLAG(kKVDBCndInFields, DrugRelated)
    KVDB_FLAG(kKVDBCndInFields, FightRelated)
    KVDB_FLAG(kKVDBCndInFields, GangRelated)
    KVDB_FLAG(kKVDBCndInFields, HateCrime)
    KVDB_FLAG(kKVDBCndInFields, PoliceCalled)
    KVDB_FLAG(kKVDBCndInFields, FireCalled)
    KVDB_FLAG(kKVDBCndInFields, AmbCalled)
    KVDB_DATE(kKVDBCndInFields, Date)
    KVDB_TIME(kKVDBCndInFields, Time)
    KVDB_UINT32(kKVDBCndInFields, RoomIdx)
    KVDB_UINT32(kKVDBCndInFields, ReferrerIdx)
    KVDB_DATE(kKVDBCndInFields, ReferralDate)
    KVDB_TIME(kKVDBCndInFields, ReferralTime)
    KVDB_UINT32(kKVDBCndInFields, RefereeIdx)
    KVDB_UINT32(kKVDBCndInFields, NoteSeverity)
    KVDB_DATE(kKVDBCndInFields, PoliceDate)
    KVDB_TIME(kKVDBCndInFields, PoliceTime)
    KVDB_DATE(kKVDBCndInFields, FireDate)
    KVDB_TIME(kKVDBCndInFields, FireTime)
    KVDB_DATE(kKVDBCndInFields, AmbDate)
    KVDB_TIME(kKVDBCndInFields, AmbTime)
    KVDB_STRING(kKVDBCndInFields, AdminKey)
    KVDB_STRING(kKVDBCndInFields, Code)
    KVDB_STRING(kKVDBCndInFields, DisplayName)
    KVDB_STRING(kKVDBCndInFields, StateID)
    KVDB_STRING(kKVDBCndInFields, Category)
    KVDB_STRING(kKVDBCndInFields, Context)
    KVDB_STRING(kKVDBCndInFields, ReferrerName)
    KVDB_STRING(kKVDBCndInFields, RefereeName)
    KVDB_STRING(kKVDBCndInFields, PerpName)
    KVDB_STRING(kKVDBCndInFields, VictimName)
    KVDB_STRING(kKVDBCndInFields, WitnessName)
    KVDB_STRING(kKVDBCndInFields, Damages)
    KVDB_STRING(kKVDBCndInFields, ViolenceCode)
    KVDB_STRING(kKVDBCndInFields, WeaponCode)
    KVDB_STRING(kKVDBCndInFields, PoliceName)
    KVDB_STRING(kKVDBCndInFields, PoliceID)
    KVDB_STRING(kKVDBCndInFields, PoliceStation)
    KVDB_STRING(kKVDBCndInFields, PoliceReport)
    KVDB_STRING(kKVDBCndInFields, FireName)
    KVDB_STRING(kKVDBCndInFields, FireID)
    KVDB_STRING(kKVDBCndInFields, FireStation)
    KVDB_STRING(kKVDBCndInFields, FireReport)
    KVDB_STRING(kKVDBCndInFields, AmbName)
    KVDB_STRING(kKVDBCndInFields, AmbID)
    KVDB_STRING(kKVDBCndInFields, AmbStation)
    KVDB_STRING(kKVDBCndInFields, AmbReport)
};

class KVDBCndOut : public KVDBVariableRecord {
public:
    KVDB_KIND_CONSTRUCTORS(KVDBCndOut, KVDBVariableRecord, kKVDBCndOutKind)
    KVDB_FLAG(kKVDBCndOutFields, Completed)
    KVDB_UINT32(kKVDBCndOutFields, TypeIdx)
    KVDB_UINT32(kKVDBCndOutFields, TargetIdx)
    KVDB_UINT32(kKVDBCndOutFields, RefereeIdx)
    KVDB_DATE(kKVDBCndOutFields, StartDate)
    KVDB_TIME(kKVDBCndOutFields, StartTime)
    KVDB_DATE(kKVDBCndOutFields, EndDate)
    KVDB_TIME(kKVDBCndOutFields, EndTime)
    KVDB_DATE(kKVDBCndOutFields, ActualStartDate)
    KVDB_TIME(kKVDBCndOutFields, ActualStartTime)
    KVDB_DATE(kKVDBCndOutFields, ActualEndDate)
    KVDB_TIME(kKVDBCndOutFields, ActualEndTime)
    KVDB_UINT32(kKVDBCndOutFields, RoomIdx)
    KVDB_INT32(kKVDBCndOutFields, Merits)
    // SetImportedMerits and SetImportedDemerits mark the record changed only on a difference.
    KVDB_INT32(kKVDBCndOutFields, ImportedMerits)
    KVDB_INT32(kKVDBCndOutFields, ImportedDemerits)
    KVDB_UINT32(kKVDBCndOutFields, ReasonIdx)
    KVDB_UINT32(kKVDBCndOutFields, StatusIdx)
    KVDB_UINT32(kKVDBCndOutFields, Severity)
    KVDB_UINT32(kKVDBCndOutFields, NoteSeverity)
    KVDB_STRING(kKVDBCndOutFields, AdminKey)
    KVDB_STRING(kKVDBCndOutFields, Code)
    KVDB_STRING(kKVDBCndOutFields, DisplayName)
    KVDB_STRING(kKVDBCndOutFields, TargetName)
    KVDB_STRING(kKVDBCndOutFields, TargetLastName)
    KVDB_STRING(kKVDBCndOutFields, TargetFirstName)
    KVDB_STRING(kKVDBCndOutFields, RefereeName)
    KVDB_STRING(kKVDBCndOutFields, Duration)
    KVDB_STRING(kKVDBCndOutFields, ActualDuration)

    // TargetIdx, record number (the TIDX order).
    static int CompareTargetIdx(const XDBRecord* key, const XDBRecord* stored);
    // TargetIdx alone: with TIDX, walks every outcome of one person.
    static int CompareTarget(const XDBRecord* key, const XDBRecord* stored);
};

class KVDBCndType : public KVDBVariableRecord {
public:
    KVDB_KIND_CONSTRUCTORS(KVDBCndType, KVDBVariableRecord, kKVDBCndTypeKind)
    KVDB_FLAG(kKVDBCndTypeFields, IsPositive)
    KVDB_FLAG(kKVDBCndTypeFields, AlcoholRelated)
    KVDB_FLAG(kKVDBCndTypeFields, DrugRelated)
    KVDB_FLAG(kKVDBCndTypeFields, FightRelated)
    KVDB_FLAG(kKVDBCndTypeFields, GangRelated)
    KVDB_FLAG(kKVDBCndTypeFields, HateCrime)
    KVDB_UINT32(kKVDBCndTypeFields, Severity)
    KVDB_UINT32(kKVDBCndTypeFields, Merits)
    KVDB_UINT32(kKVDBCndTypeFields, Demerits)
    KVDB_STRING(kKVDBCndTypeFields, AdminKey)
    KVDB_STRING(kKVDBCndTypeFields, Code)
    KVDB_STRING(kKVDBCndTypeFields, Name)
    KVDB_STRING(kKVDBCndTypeFields, Category)
    KVDB_STRING(kKVDBCndTypeFields, StateID)
    KVDB_STRING(kKVDBCndTypeFields, ViolenceCode)
    KVDB_STRING(kKVDBCndTypeFields, WeaponCode)
};

// ---- tables ----

// The finds need their slot installed and the table open for writing or for reading through
// that index. Found records belong to the caller; a created one (number -1, changed, not stored)
// has the key fields set.
class KVDBCndInTable : public KVDBTable<KVDBCndIn> {
public:
    enum Slot { kDisplayNameSlot = 0, kDateSlot = 1, kKeySlot = 2 };
    KVDBCndInTable(XDBDatabase* database, const char* name);
    XDBIndex* GetDisplayNameIndex() const { return GetSlotIndex(kDisplayNameSlot); }
    XDBIndex* GetDateIndex() const { return GetSlotIndex(kDateSlot); }
    XDBIndex* GetKeyIndex() const { return GetSlotIndex(kKeySlot); }
    std::unique_ptr<KVDBCndIn> FindByAdminKey(const char* key);
    std::unique_ptr<KVDBCndIn> FindOrCreateByAdminKey(const char* key);
};

class KVDBCndOutTable : public KVDBTable<KVDBCndOut> {
public:
    enum Slot {
        kOwnerTargetSlot = 0,  // OTTD
        kTargetOwnerSlot,      // TOTD
        kDisplayNameSlot,      // DNAM
        kTargetNameSlot,       // TARG
        kStartSlot,            // STRT
        kEndSlot,              // ENDD
        kDurationSlot,         // DURA
        kSeveritySlot,         // SEVE
        kOwnerKeySlot,         // OADM, local
        kTargetIdxSlot,        // TIDX, local
    };
    KVDBCndOutTable(XDBDatabase* database, const char* name);
    XDBIndex* GetOwnerKeyIndex() const { return GetSlotIndex(kOwnerKeySlot); }
    XDBIndex* GetTargetIdxIndex() const { return GetSlotIndex(kTargetIdxSlot); }
    // Outcomes are found only under their own incident.
    std::unique_ptr<KVDBCndOut> FindByOwnerAdminKey(std::uint32_t incident, const char* key);
    // A created outcome has OwnerIdx and AdminKey set.
    std::unique_ptr<KVDBCndOut> FindOrCreateByOwnerAdminKey(std::uint32_t incident,
                                                            const char* key);
};

// The four conduct code tables.
class KVDBCndTypeTable : public KVDBTable<KVDBCndType> {
public:
    enum Slot { kKeySlot = 0 };
    KVDBCndTypeTable(XDBDatabase* database, const char* name);
    XDBIndex* GetKeyIndex() const { return GetSlotIndex(kKeySlot); }
    // A created code has AdminKey, Code and Name = key.
    std::unique_ptr<KVDBCndType> FindOrCreateByAdminKey(const char* key);
};

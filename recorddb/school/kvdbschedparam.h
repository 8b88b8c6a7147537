#pragma once
// Schedule parameters: the seven kinds that describe a school calendar (terms, grading bins,
// periods, rotation days, attendance time frames, tumble periods and bell times), all derived
// from KVDBSchedParam, each in its own variable-record table.
//
// FORMAT of the fixed part (little-endian words; header in xdbrecord.h):
//
//   word  field            all kinds
//   0, 1  header           OwnerIdx: the calendar (CALE) for terms, bins, periods, rotation days
//                          and time frames; the tumble (TUMB) for a tumble period; the bell
//                          schedule (BELL) for a bell time
//   2     Ordinal          position the table optimiser assigns, -1 until assigned
//   3     Order            sort order from the extract, -1 when none
//
//   kind              stem  size  words 4..                                  parts
//   KVDBTerm          TERM  28    StartDate, EndDate, ParentTermIdx          ChildTerms,
//                                                                            LeafOrdinals (both
//                                                                            unlisted)
//   KVDBBin           BINS  24    StartDate, EndDate                         GradeDefs
//   KVDBPeriod        PERD  28    flags (HasAtt bit 0, IsAfterPeriod bit 1,  none
//                                 both inverted), StartTime, EndTime
//   KVDBRotDay        ROTD  16    none                                       none
//   KVDBTimeFrame     TIMF  24    StartTime, EndTime                         none
//   KVDBTumblePeriod  TUMP  28    PerIdx, StartTime, EndTime                 none
//   KVDBBellTime      BELT  24    StartTime, EndTime                         none
//
// Strings of every kind: 0 AdminKey, 1 Code, 2 Name. A new record has OwnerIdx 0 (the first
// calendar), except a tumble period and a bell time, whose OwnerIdx stays -1.
//
// Index slots: the key index (AdminKey ignoring case, "ADMK"), the owner-key index (OwnerIdx,
// then AdminKey; "OADM", for TUMP under the code "ADMK") and, for bins only, the date-range
// index ("SEDT"). The local school database installs them (AddLocalIndexes); TUMP and BELT have
// no key index.
#include <cstdint>
#include <memory>
#include <string>

#include "core/xdate.h"
#include "core/xtime.h"
#include "recorddb/school/kvdbkind.h"

// ---- declarations ----

inline constexpr XDBFieldDef kKVDBSchedParamFields[] = {
    {"Ordinal", XDBFieldKind::UInt32, false, 0},  {"Order", XDBFieldKind::UInt32, false, 0},
    {"AdminKey", XDBFieldKind::String, false, 0}, {"Code", XDBFieldKind::String, false, 0},
    {"Name", XDBFieldKind::String, false, 0},
};

inline constexpr XDBFieldDef kKVDBTermFields[] = {
    {"Ordinal", XDBFieldKind::UInt32, false, 0},       {"Order", XDBFieldKind::UInt32, false, 0},
    {"StartDate", XDBFieldKind::Date, false, 0},       {"EndDate", XDBFieldKind::Date, false, 0},
    {"ParentTermIdx", XDBFieldKind::UInt32, false, 0}, {"AdminKey", XDBFieldKind::String, false, 0},
    {"Code", XDBFieldKind::String, false, 0},          {"Name", XDBFieldKind::String, false, 0},
};
inline constexpr KVDBPartDef kKVDBTermParts[] = {
    KVDBUnlistedPart<XDBUInt32Array>("ChildTerms"),
    KVDBUnlistedPart<XDBUInt32Array>("LeafOrdinals"),
};

inline constexpr XDBFieldDef kKVDBBinFields[] = {
    {"Ordinal", XDBFieldKind::UInt32, false, 0},  {"Order", XDBFieldKind::UInt32, false, 0},
    {"StartDate", XDBFieldKind::Date, false, 0},  {"EndDate", XDBFieldKind::Date, false, 0},
    {"AdminKey", XDBFieldKind::String, false, 0}, {"Code", XDBFieldKind::String, false, 0},
    {"Name", XDBFieldKind::String, false, 0},
};
inline constexpr XDBFieldDef kKVDBGradeDefElement[] = {
    {"GradeDefIdx", XDBFieldKind::UInt32, false, 0},
};
inline constexpr KVDBPartDef kKVDBBinParts[] = {
    KVDBListedPart<XDBUInt32Array>("GradeDefs", kKVDBGradeDefElement),
};

inline constexpr XDBFieldDef kKVDBPeriodFields[] = {
    {"Ordinal", XDBFieldKind::UInt32, false, 0},  {"Order", XDBFieldKind::UInt32, false, 0},
    {"HasAtt", XDBFieldKind::Flag, true, 0},      {"IsAfterPeriod", XDBFieldKind::Flag, true, 0},
    {"StartTime", XDBFieldKind::Time, false, 0},  {"EndTime", XDBFieldKind::Time, false, 0},
    {"AdminKey", XDBFieldKind::String, false, 0}, {"Code", XDBFieldKind::String, false, 0},
    {"Name", XDBFieldKind::String, false, 0},
};

// The time frame and the bell time share one layout.
inline constexpr XDBFieldDef kKVDBTimeRangeFields[] = {
    {"Ordinal", XDBFieldKind::UInt32, false, 0},  {"Order", XDBFieldKind::UInt32, false, 0},
    {"StartTime", XDBFieldKind::Time, false, 0},  {"EndTime", XDBFieldKind::Time, false, 0},
    {"AdminKey", XDBFieldKind::String, false, 0}, {"Code", XDBFieldKind::String, false, 0},
    {"Name", XDBFieldKind::String, false, 0},
};

inline constexpr XDBFieldDef kKVDBTumblePeriodFields[] = {
    {"Ordinal", XDBFieldKind::UInt32, false, 0}, {"Order", XDBFieldKind::UInt32, false, 0},
    {"PerIdx", XDBFieldKind::UInt32, false, 0},  {"StartTime", XDBFieldKind::Time, false, 0},
    {"EndTime", XDBFieldKind::Time, false, 0},   {"AdminKey", XDBFieldKind::String, false, 0},
    {"Code", XDBFieldKind::String, false, 0},    {"Name", XDBFieldKind::String, false, 0},
};

inline constexpr KVDBDefault kKVDBSchedParamDefaults[] = {{kXDBOwnerWord, 0}};
inline constexpr KVDBDefault kKVDBOwnerlessDefaults[] = {{kXDBOwnerWord, 0xFFFFFFFFu}};

inline constexpr KVDBKindDef kKVDBTermKind = KVDBVariableKind(
    KVDBSpanOf(kKVDBTermFields), KVDBSpanOf(kKVDBTermParts), KVDBSpanOf(kKVDBSchedParamDefaults));
inline constexpr KVDBKindDef kKVDBBinKind = KVDBVariableKind(
    KVDBSpanOf(kKVDBBinFields), KVDBSpanOf(kKVDBBinParts), KVDBSpanOf(kKVDBSchedParamDefaults));
inline constexpr KVDBKindDef kKVDBPeriodKind =
    KVDBVariableKind(KVDBSpanOf(kKVDBPeriodFields), {}, KVDBSpanOf(kKVDBSchedParamDefaults));
inline constexpr KVDBKindDef kKVDBRotDayKind =
    KVDBVariableKind(KVDBSpanOf(kKVDBSchedParamFields), {}, KVDBSpanOf(kKVDBSchedParamDefaults));
inline constexpr KVDBKindDef kKVDBTimeFrameKind =
    KVDBVariableKind(KVDBSpanOf(kKVDBTimeRangeFields), {}, KVDBSpanOf(kKVDBSchedParamDefaults));
inline constexpr KVDBKindDef kKVDBTumblePeriodKind =
    KVDBVariableKind(KVDBSpanOf(kKVDBTumblePeriodFields), {}, KVDBSpanOf(kKVDBOwnerlessDefaults));
inline constexpr KVDBKindDef kKVDBBellTimeKind =
    KVDBVariableKind(KVDBSpanOf(kKVDBTimeRangeFields), {}, KVDBSpanOf(kKVDBOwnerlessDefaults));

static_assert(kKVDBTermKind.fixedSize == 28 && kKVDBTermKind.stringCount == 3, "term layout");
static_assert(kKVDBBinKind.fixedSize == 24 && kKVDBBinKind.stringCount == 3, "bin layout");
static_assert(kKVDBPeriodKind.fixedSize == 28, "period layout");
static_assert(kKVDBRotDayKind.fixedSize == 16, "rotation day layout");
static_assert(kKVDBTimeFrameKind.fixedSize == 24, "time frame layout");
static_assert(kKVDBTumblePeriodKind.fixedSize == 28, "tumble period layout");
static_assert(kKVDBBellTimeKind.fixedSize == 24, "bell time layout");
static_assert(KVDBExtends(KVDBSpanOf(kKVDBTermFields), KVDBSpanOf(kKVDBSchedParamFields)) &&
                  KVDBExtends(KVDBSpanOf(kKVDBBinFields), KVDBSpanOf(kKVDBSchedParamFields)) &&
                  KVDBExtends(KVDBSpanOf(kKVDBPeriodFields), KVDBSpanOf(kKVDBSchedParamFields)) &&
                  KVDBExtends(KVDBSpanOf(kKVDBTimeRangeFields),
                              KVDBSpanOf(kKVDBSchedParamFields)) &&
                  KVDBExtends(KVDBSpanOf(kKVDBTumblePeriodFields),
                              KVDBSpanOf(kKVDBSchedParamFields)),
              "every schedule parameter starts with Ordinal and Order and has its three strings");
static_assert(KVDBFlagPosOf(KVDBSpanOf(kKVDBPeriodFields), "IsAfterPeriod").word == 4 &&
                  KVDBFlagPosOf(KVDBSpanOf(kKVDBPeriodFields), "IsAfterPeriod").bit == 1,
              "the after-period key is bit 1 of word 4");

// ---- records ----

class KVDBSchedParam : public KVDBVariableRecord {
public:
    KVDB_UINT32(kKVDBSchedParamFields, Ordinal)
    KVDB_UINT32(kKVDBSchedParamFields, Order)
    KVDB_STRING(kKVDBSchedParamFields, AdminKey)
    KVDB_STRING(kKVDBSchedParamFields, Code)
    KVDB_STRING(kKVDBSchedParamFields, Name)

    // The orders the table optimiser sorts parameters with (index comparator signature). Word
    // comparisons are unsigned and ascending, so -1 (none) sorts last; the numeric value of a
    // text is KVDBNumericValue.
    static int CompareOrdinal(const XDBRecord* key, const XDBRecord* stored);
    static int CompareAdminKeyNumeric(const XDBRecord* key, const XDBRecord* stored);
    static int CompareCodeNumeric(const XDBRecord* key, const XDBRecord* stored);
    // Order; AdminKey ignoring case.
    static int CompareOrderAdminKey(const XDBRecord* key, const XDBRecord* stored);
    // Order; Code in byte order; AdminKey ignoring case.
    static int CompareOrderCodeAdminKey(const XDBRecord* key, const XDBRecord* stored);
    static int CompareOrderAdminKeyNumeric(const XDBRecord* key, const XDBRecord* stored);
    // Order; numeric Code; numeric AdminKey.
    static int CompareOrderCodeNumeric(const XDBRecord* key, const XDBRecord* stored);

protected:
    KVDBSchedParam(XDBDatabase* database, const KVDBKindDef& kind)
        : KVDBVariableRecord(database, kind) {}
    KVDBSchedParam(XDBDatabase* database, const KVDBKindDef& kind, std::int32_t number,
                   XDBBytes bytes, std::uint32_t size)
        : KVDBVariableRecord(database, kind, number, std::move(bytes), size) {}
};

class KVDBTerm : public KVDBSchedParam {
public:
    KVDB_KIND_CONSTRUCTORS(KVDBTerm, KVDBSchedParam, kKVDBTermKind)
    KVDB_DATE(kKVDBTermFields, StartDate)
    KVDB_DATE(kKVDBTermFields, EndDate)
    KVDB_UINT32(kKVDBTermFields, ParentTermIdx)
    // Record numbers of the terms whose parent is this term.
    KVDB_PART(kKVDBTermParts, XDBUInt32Array, ChildTerms)
    // The Ordinal of every leaf term beneath this term; a leaf holds only its own.
    KVDB_PART(kKVDBTermParts, XDBUInt32Array, LeafOrdinals)

    // Number of LeafOrdinals, the larger first; then CompareFirstLeaf.
    static int CompareLeafOrdinals(const XDBRecord* key, const XDBRecord* stored);
    // The smallest LeafOrdinals entry (0xFFFFFFFF when there is none).
    static int CompareFirstLeaf(const XDBRecord* key, const XDBRecord* stored);
};

class KVDBBin : public KVDBSchedParam {
public:
    KVDB_KIND_CONSTRUCTORS(KVDBBin, KVDBSchedParam, kKVDBBinKind)
    KVDB_DATE(kKVDBBinFields, StartDate)
    KVDB_DATE(kKVDBBinFields, EndDate)
    // Record numbers of grade definitions (GDEF).
    KVDB_PART(kKVDBBinParts, XDBUInt32Array, GradeDefs)

    // StartDate; length EndDate - StartDate (modulo 2^32), longer first; Order; Code in byte
    // order; AdminKey ignoring case.
    static int CompareDateRange(const XDBRecord* key, const XDBRecord* stored);
    // StartDate; length, longer first; Order; numeric Code; numeric AdminKey.
    static int CompareDateRangeNumeric(const XDBRecord* key, const XDBRecord* stored);
    // StartDate; EndDate; record number (the date-range index).
    static int CompareDateRangeIndex(const XDBRecord* key, const XDBRecord* stored);
};

class KVDBPeriod : public KVDBSchedParam {
public:
    KVDB_KIND_CONSTRUCTORS(KVDBPeriod, KVDBSchedParam, kKVDBPeriodKind)
    KVDB_FLAG(kKVDBPeriodFields, HasAtt)
    KVDB_FLAG(kKVDBPeriodFields, IsAfterPeriod)
    KVDB_TIME(kKVDBPeriodFields, StartTime)
    KVDB_TIME(kKVDBPeriodFields, EndTime)

    // Periods that are not after-periods first (the stored bit set); then
    // CompareOrderCodeAdminKey.
    static int CompareAfterPeriod(const XDBRecord* key, const XDBRecord* stored);
    // The after-period key; then CompareOrderCodeNumeric.
    static int CompareAfterPeriodNumeric(const XDBRecord* key, const XDBRecord* stored);
    // The after-period key; StartTime; CompareOrderCodeAdminKey.
    static int CompareAfterPeriodStart(const XDBRecord* key, const XDBRecord* stored);
    // The after-period key; StartTime; CompareOrderCodeNumeric.
    static int CompareAfterPeriodStartNumeric(const XDBRecord* key, const XDBRecord* stored);
};

class KVDBRotDay : public KVDBSchedParam {
public:
    KVDB_KIND_CONSTRUCTORS(KVDBRotDay, KVDBSchedParam, kKVDBRotDayKind)

    // The name a rotation day created from a key gets: "Day " followed by the key when the key
    // is shorter than 3 bytes, else the key.
    static std::string DefaultName(const char* key);
};

class KVDBTimeFrame : public KVDBSchedParam {
public:
    KVDB_KIND_CONSTRUCTORS(KVDBTimeFrame, KVDBSchedParam, kKVDBTimeFrameKind)
    KVDB_TIME(kKVDBTimeRangeFields, StartTime)
    KVDB_TIME(kKVDBTimeRangeFields, EndTime)
};

class KVDBTumblePeriod : public KVDBSchedParam {
public:
    KVDB_KIND_CONSTRUCTORS(KVDBTumblePeriod, KVDBSchedParam, kKVDBTumblePeriodKind)
    // Record number of a period (PERD).
    KVDB_UINT32(kKVDBTumblePeriodFields, PerIdx)
    KVDB_TIME(kKVDBTumblePeriodFields, StartTime)
    KVDB_TIME(kKVDBTumblePeriodFields, EndTime)
};

class KVDBBellTime : public KVDBSchedParam {
public:
    KVDB_KIND_CONSTRUCTORS(KVDBBellTime, KVDBSchedParam, kKVDBBellTimeKind)
    KVDB_TIME(kKVDBTimeRangeFields, StartTime)
    KVDB_TIME(kKVDBTimeRangeFields, EndTime)

    // StartTime; length EndTime - StartTime (modulo 2^32), longer first; Order; AdminKey
    // ignoring case.
    static int CompareTimeRange(const XDBRecord* key, const XDBRecord* stored);
    // StartTime; length, longer first; Order; numeric AdminKey.
    static int CompareTimeRangeNumeric(const XDBRecord* key, const XDBRecord* stored);
};

// ---- tables ----

// The base table of the seven kinds: the key and owner-key slots (and the date-range slot of
// the bins).
class KVDBSchedParamTable : public KVDBVariableTable {
public:
    enum Slot { kKeySlot = 0, kOwnerKeySlot = 1, kDateRangeSlot = 2 };

    KVDBSchedParamTable(XDBDatabase* database, const char* name, const KVDBKindDef& kind,
                        KVDBSpan<KVDBIndexDef> indexes)
        : KVDBVariableTable(database, name, kind, indexes) {}

    XDBIndex* GetKeyIndex() const { return GetSlotIndex(kKeySlot); }
    XDBIndex* GetOwnerKeyIndex() const { return GetSlotIndex(kOwnerKeySlot); }

protected:
    // Finders of the kinds (key: AdminKey, compared ignoring case).
    static const KVDBFinderDef kByAdminKey;
    static const KVDBFinderDef kRotDayByAdminKey;
    static const KVDBFinderDef kByOwnerAdminKey;
    static const KVDBFinderDef kRotDayByOwnerAdminKey;
};

// The finds need their slot installed and the table open for writing or for reading through
// that index. Found records belong to the caller; a created one (number -1, changed, not
// stored) has AdminKey, Code and Name set to the key (a rotation day's Name by its rule), and
// OwnerIdx set by the owner-key forms.
class KVDBTermTable : public KVDBTable<KVDBTerm, KVDBSchedParamTable> {
public:
    KVDBTermTable(XDBDatabase* database, const char* name);
    std::unique_ptr<KVDBTerm> FindByAdminKey(const char* key);
    std::unique_ptr<KVDBTerm> FindOrCreateByAdminKey(const char* key);
    // The term of one calendar (OwnerIdx) and key.
    std::unique_ptr<KVDBTerm> FindByOwnerAdminKey(std::uint32_t owner, const char* key);
    std::unique_ptr<KVDBTerm> FindOrCreateByOwnerAdminKey(std::uint32_t owner, const char* key);
};

class KVDBBinTable : public KVDBTable<KVDBBin, KVDBSchedParamTable> {
public:
    KVDBBinTable(XDBDatabase* database, const char* name);
    XDBIndex* GetDateRangeIndex() const { return GetSlotIndex(kDateRangeSlot); }
    std::unique_ptr<KVDBBin> FindByAdminKey(const char* key);
    std::unique_ptr<KVDBBin> FindOrCreateByAdminKey(const char* key);
};

class KVDBPeriodTable : public KVDBTable<KVDBPeriod, KVDBSchedParamTable> {
public:
    KVDBPeriodTable(XDBDatabase* database, const char* name);
    std::unique_ptr<KVDBPeriod> FindByAdminKey(const char* key);
    std::unique_ptr<KVDBPeriod> FindOrCreateByAdminKey(const char* key);
    // The period of one calendar (OwnerIdx) and key.
    std::unique_ptr<KVDBPeriod> FindByOwnerAdminKey(std::uint32_t owner, const char* key);
    std::unique_ptr<KVDBPeriod> FindOrCreateByOwnerAdminKey(std::uint32_t owner, const char* key);
};

class KVDBRotDayTable : public KVDBTable<KVDBRotDay, KVDBSchedParamTable> {
public:
    KVDBRotDayTable(XDBDatabase* database, const char* name);
    std::unique_ptr<KVDBRotDay> FindByAdminKey(const char* key);
    // A created rotation day has AdminKey and Code = key and Name = KVDBRotDay::DefaultName.
    std::unique_ptr<KVDBRotDay> FindOrCreateByAdminKey(const char* key);
    // The rotation day of one calendar (OwnerIdx) and key, created as by its key alone.
    std::unique_ptr<KVDBRotDay> FindByOwnerAdminKey(std::uint32_t owner, const char* key);
    std::unique_ptr<KVDBRotDay> FindOrCreateByOwnerAdminKey(std::uint32_t owner, const char* key);
};

class KVDBTimeFrameTable : public KVDBTable<KVDBTimeFrame, KVDBSchedParamTable> {
public:
    KVDBTimeFrameTable(XDBDatabase* database, const char* name);
    std::unique_ptr<KVDBTimeFrame> FindByAdminKey(const char* key);
    std::unique_ptr<KVDBTimeFrame> FindOrCreateByAdminKey(const char* key);
    // The time frame of one calendar (OwnerIdx) and key.
    std::unique_ptr<KVDBTimeFrame> FindByOwnerAdminKey(std::uint32_t owner, const char* key);
    std::unique_ptr<KVDBTimeFrame> FindOrCreateByOwnerAdminKey(std::uint32_t owner,
                                                               const char* key);
};

class KVDBTumblePeriodTable : public KVDBTable<KVDBTumblePeriod, KVDBSchedParamTable> {
public:
    KVDBTumblePeriodTable(XDBDatabase* database, const char* name);
    std::unique_ptr<KVDBTumblePeriod> FindByOwnerAdminKey(std::uint32_t owner, const char* key);
    std::unique_ptr<KVDBTumblePeriod> FindOrCreateByOwnerAdminKey(std::uint32_t owner,
                                                                  const char* key);
};

class KVDBBellTimeTable : public KVDBTable<KVDBBellTime, KVDBSchedParamTable> {
public:
    KVDBBellTimeTable(XDBDatabase* database, const char* name);
    std::unique_ptr<KVDBBellTime> FindByOwnerAdminKey(std::uint32_t owner, const char* key);
    std::unique_ptr<KVDBBellTime> FindOrCreateByOwnerAdminKey(std::uint32_t owner, const char* key);
};

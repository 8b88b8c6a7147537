#pragma once
// Calendars, calendar dates, bell schedules and tumbles.
//
// FORMAT (little-endian words; header in xdbrecord.h):
//
// KVDBCalendar (CALE), 52 bytes fixed, strings AdminKey, Name, WeeklyDayRotation:
//   word  field
//   2     CalStartDate            first day of the range (the table optimiser sets it)
//   3     CalEndDate              last day of the range, inclusive
//   4     RootTermIdx             root of the calendar's term tree (TERM)
//   5     LCDTermCount            nothing in this program sets or reads it; -1 in a new record
//   6     BinGradeDefCount        grade definitions over the bins listed in Bins
//   7     flags, all inverted:    bit 0 HasDateTimeAtt, 1 HasTimeFrameAtt, 2 HasDateTimeSchedule,
//                                 3 PeriodsMatchTimeSlots, 4 DatesDefinedExplicitly
//   8     ImportedTimeSlotCount   time slots per day from the extract
//   9     TimeSlotCount           time slots per day in use; 0 in a new record
//   10    PeriodRotation          from the extract
//   11    ImportedStartDate
//   12    ImportedEndDate
//   parts: CalDates (quadruples CalDateIdx, TumbleIdx, BellIdx, AttValue x100: element i is the
//   day CalStartDate + i), Terms (quadruples TermIdx, StartDate, EndDate, -1; the fourth word is
//   not in the schema), LeafTerms, Bins, RotDays, Periods, TimeFrames (record numbers).
//
// KVDBCalDate (CDAT), 28 bytes, OwnerIdx = the calendar, string Desc:
//   2 Date, 3 DailyAttValue (x100), 4 RotDayIdx, 5 BellIdx, 6 TumbleIdx
//
// KVDBBell (BELL) and KVDBTumble (TUMB), 8 bytes, strings AdminKey, Name. A bell holds
// BellTimes (pairs StartTime, EndTime); a tumble holds SlotPeriods (the period of each time slot,
// -1 for none; not in the schema).
//
// Indexes: CDAT "ODAT" (OwnerIdx, Date), installed by its table; CALE, BELL and TUMB "ADMK"
// (AdminKey ignoring case), installed by the local school database (AddLocalIndexes).
#include <cstdint>
#include <memory>

#include "core/xdate.h"
#include "recorddb/school/kvdbkind.h"

// ---- part classes ----

// One quadruple per day of the calendar: CalDateIdx, TumbleIdx, BellIdx, AttValue (x100).
class KVDBCalDateArray : public XDBQuadUInt32Array {
public:
    using XDBQuadUInt32Array::XDBQuadUInt32Array;
};

// One quadruple per term: TermIdx, StartDate, EndDate and a word that is always -1.
class KVDBCalendarTermArray : public XDBQuadUInt32Array {
public:
    using XDBQuadUInt32Array::XDBQuadUInt32Array;
};

// The bell times of a bell schedule: pairs StartTime, EndTime.
class KVDBBellTimeArray : public XDBDualUInt32Array {
public:
    using XDBDualUInt32Array::XDBDualUInt32Array;
};

// ---- declarations ----

inline constexpr XDBFieldDef kKVDBCalendarFields[] = {
    {"CalStartDate", XDBFieldKind::Date, false, 0},
    {"CalEndDate", XDBFieldKind::Date, false, 0},
    {"RootTermIdx", XDBFieldKind::UInt32, false, 0},
    {"LCDTermCount", XDBFieldKind::UInt32, false, 0},
    {"BinGradeDefCount", XDBFieldKind::UInt32, false, 0},
    {"HasDateTimeAtt", XDBFieldKind::Flag, true, 0},
    {"HasTimeFrameAtt", XDBFieldKind::Flag, true, 0},
    {"HasDateTimeSchedule", XDBFieldKind::Flag, true, 0},
    {"PeriodsMatchTimeSlots", XDBFieldKind::Flag, true, 0},
    {"DatesDefinedExplicitly", XDBFieldKind::Flag, true, 0},
    {"ImportedTimeSlotCount", XDBFieldKind::UInt32, false, 0},
    {"TimeSlotCount", XDBFieldKind::UInt32, false, 0},
    {"PeriodRotation", XDBFieldKind::UInt32, false, 0},
    {"ImportedStartDate", XDBFieldKind::Date, false, 0},
    {"ImportedEndDate", XDBFieldKind::Date, false, 0},
    {"AdminKey", XDBFieldKind::String, false, 0},
    {"Name", XDBFieldKind::String, false, 0},
    {"WeeklyDayRotation", XDBFieldKind::String, false, 0},
};
inline constexpr XDBFieldDef kKVDBCalDatesElement[] = {
    {"CalDateIdx", XDBFieldKind::UInt32, false, 0},
    {"TumbleIdx", XDBFieldKind::UInt32, false, 0},
    {"BellIdx", XDBFieldKind::UInt32, false, 0},
    {"AttValue", XDBFieldKind::FixedInt, false, 2},
};
inline constexpr XDBFieldDef kKVDBCalendarTermsElement[] = {
    {"TermIdx", XDBFieldKind::UInt32, false, 0},
    {"StartDate", XDBFieldKind::Date, false, 0},
    {"EndDate", XDBFieldKind::Date, false, 0},
};
inline constexpr XDBFieldDef kKVDBTermIdxElement[] = {{"TermIdx", XDBFieldKind::UInt32, false, 0}};
inline constexpr XDBFieldDef kKVDBBinIdxElement[] = {{"BinIdx", XDBFieldKind::UInt32, false, 0}};
inline constexpr XDBFieldDef kKVDBRotDayIdxElement[] = {
    {"RotDayIdx", XDBFieldKind::UInt32, false, 0}};
inline constexpr XDBFieldDef kKVDBPeriodIdxElement[] = {
    {"PeriodIdx", XDBFieldKind::UInt32, false, 0}};
inline constexpr XDBFieldDef kKVDBTimeFrameIdxElement[] = {
    {"TimeFrameIdx", XDBFieldKind::UInt32, false, 0}};
inline constexpr KVDBPartDef kKVDBCalendarParts[] = {
    KVDBListedPart<KVDBCalDateArray>("CalDates", kKVDBCalDatesElement),
    KVDBListedPart<KVDBCalendarTermArray>("Terms", kKVDBCalendarTermsElement),
    KVDBListedPart<XDBUInt32Array>("LeafTerms", kKVDBTermIdxElement),
    KVDBListedPart<XDBUInt32Array>("Bins", kKVDBBinIdxElement),
    KVDBListedPart<XDBUInt32Array>("RotDays", kKVDBRotDayIdxElement),
    KVDBListedPart<XDBUInt32Array>("Periods", kKVDBPeriodIdxElement),
    KVDBListedPart<XDBUInt32Array>("TimeFrames", kKVDBTimeFrameIdxElement),
};
inline constexpr KVDBDefault kKVDBCalendarDefaults[] = {
    {KVDBWordOf(KVDBSpanOf(kKVDBCalendarFields), "TimeSlotCount"), 0},
};
inline constexpr KVDBKindDef kKVDBCalendarKind =
    KVDBVariableKind(KVDBSpanOf(kKVDBCalendarFields), KVDBSpanOf(kKVDBCalendarParts),
                     KVDBSpanOf(kKVDBCalendarDefaults));
static_assert(kKVDBCalendarKind.fixedSize == 52 && kKVDBCalendarKind.stringCount == 3,
              "calendar layout");
static_assert(KVDBFlagPosOf(KVDBSpanOf(kKVDBCalendarFields), "PeriodsMatchTimeSlots").word == 7 &&
                  KVDBFlagPosOf(KVDBSpanOf(kKVDBCalendarFields), "PeriodsMatchTimeSlots").bit == 3,
              "calendar flags word");

inline constexpr XDBFieldDef kKVDBCalDateFields[] = {
    {"Date", XDBFieldKind::Date, false, 0},
    {"DailyAttValue", XDBFieldKind::FixedInt, false, 2},
    {"RotDayIdx", XDBFieldKind::UInt32, false, 0},
    {"BellIdx", XDBFieldKind::UInt32, false, 0},
    {"TumbleIdx", XDBFieldKind::UInt32, false, 0},
    {"Desc", XDBFieldKind::String, false, 0},
};
inline constexpr KVDBKindDef kKVDBCalDateKind =
    KVDBVariableKind(KVDBSpanOf(kKVDBCalDateFields), {}, {});
static_assert(kKVDBCalDateKind.fixedSize == 28 && kKVDBCalDateKind.stringCount == 1,
              "calendar date layout");

// The bell schedule and the tumble share their fixed part and strings.
inline constexpr XDBFieldDef kKVDBKeyNameFields[] = {
    {"AdminKey", XDBFieldKind::String, false, 0},
    {"Name", XDBFieldKind::String, false, 0},
};
inline constexpr XDBFieldDef kKVDBBellTimesElement[] = {
    {"StartTime", XDBFieldKind::Time, false, 0},
    {"EndTime", XDBFieldKind::Time, false, 0},
};
inline constexpr KVDBPartDef kKVDBBellParts[] = {
    KVDBListedPart<KVDBBellTimeArray>("BellTimes", kKVDBBellTimesElement),
};
inline constexpr KVDBPartDef kKVDBTumbleParts[] = {
    KVDBUnlistedPart<XDBUInt32Array>("SlotPeriods"),
};
inline constexpr KVDBKindDef kKVDBBellKind =
    KVDBVariableKind(KVDBSpanOf(kKVDBKeyNameFields), KVDBSpanOf(kKVDBBellParts), {});
inline constexpr KVDBKindDef kKVDBTumbleKind =
    KVDBVariableKind(KVDBSpanOf(kKVDBKeyNameFields), KVDBSpanOf(kKVDBTumbleParts), {});
static_assert(kKVDBBellKind.fixedSize == 8 && kKVDBTumbleKind.fixedSize == 8,
              "bell and tumble layout");

// ---- records ----

class KVDBCalendar : public KVDBVariableRecord {
public:
    KVDB_KIND_CONSTRUCTORS(KVDBCalendar, KVDBVariableRecord, kKVDBCalendarKind)
    KVDB_DATE(kKVDBCalendarFields, CalStartDate)
    KVDB_DATE(kKVDBCalendarFields, CalEndDate)
    KVDB_UINT32(kKVDBCalendarFields, RootTermIdx)
    KVDB_UINT32(kKVDBCalendarFields, LCDTermCount)
    KVDB_UINT32(kKVDBCalendarFields, BinGradeDefCount)
    KVDB_FLAG(kKVDBCalendarFields, HasDateTimeAtt)
    KVDB_FLAG(kKVDBCalendarFields, HasTimeFrameAtt)
    KVDB_FLAG(kKVDBCalendarFields, HasDateTimeSchedule)
    KVDB_FLAG(kKVDBCalendarFields, PeriodsMatchTimeSlots)
    KVDB_FLAG(kKVDBCalendarFields, DatesDefinedExplicitly)
    KVDB_UINT32(kKVDBCalendarFields, ImportedTimeSlotCount)
    KVDB_UINT32(kKVDBCalendarFields, TimeSlotCount)
    KVDB_UINT32(kKVDBCalendarFields, PeriodRotation)
    KVDB_DATE(kKVDBCalendarFields, ImportedStartDate)
    KVDB_DATE(kKVDBCalendarFields, ImportedEndDate)
    KVDB_STRING(kKVDBCalendarFields, AdminKey)
    KVDB_STRING(kKVDBCalendarFields, Name)
    KVDB_STRING(kKVDBCalendarFields, WeeklyDayRotation)
    KVDB_PART(kKVDBCalendarParts, KVDBCalDateArray, CalDates)
    KVDB_PART(kKVDBCalendarParts, KVDBCalendarTermArray, Terms)
    KVDB_PART(kKVDBCalendarParts, XDBUInt32Array, LeafTerms)
    KVDB_PART(kKVDBCalendarParts, XDBUInt32Array, Bins)
    KVDB_PART(kKVDBCalendarParts, XDBUInt32Array, RotDays)
    KVDB_PART(kKVDBCalendarParts, XDBUInt32Array, Periods)
    KVDB_PART(kKVDBCalendarParts, XDBUInt32Array, TimeFrames)

    // Days of the range, CalEndDate - CalStartDate + 1; 0 when either date is none or the end
    // lies before the start.
    std::uint32_t GetDayCount() const;
    // Entries of RotDays: the length of the calendar's day rotation; 1 when it lists none.
    std::uint32_t GetRotationLength() const;
};

class KVDBCalDate : public KVDBVariableRecord {
public:
    KVDB_KIND_CONSTRUCTORS(KVDBCalDate, KVDBVariableRecord, kKVDBCalDateKind)
    KVDB_DATE(kKVDBCalDateFields, Date)
    // GetDailyAttValue gives the value times 100; SetDailyAttValue(float) scales it
    // (KVDBEncodeFixedPoint: 0.5 stores 50) and marks a change only when the word changes.
    KVDB_FIXEDINT(kKVDBCalDateFields, DailyAttValue)
    KVDB_UINT32(kKVDBCalDateFields, RotDayIdx)
    KVDB_UINT32(kKVDBCalDateFields, BellIdx)
    KVDB_UINT32(kKVDBCalDateFields, TumbleIdx)
    KVDB_STRING(kKVDBCalDateFields, Desc)
};

class KVDBBell : public KVDBVariableRecord {
public:
    KVDB_KIND_CONSTRUCTORS(KVDBBell, KVDBVariableRecord, kKVDBBellKind)
    KVDB_STRING(kKVDBKeyNameFields, AdminKey)
    KVDB_STRING(kKVDBKeyNameFields, Name)
    KVDB_PART(kKVDBBellParts, KVDBBellTimeArray, BellTimes)
};

class KVDBTumble : public KVDBVariableRecord {
public:
    KVDB_KIND_CONSTRUCTORS(KVDBTumble, KVDBVariableRecord, kKVDBTumbleKind)
    KVDB_STRING(kKVDBKeyNameFields, AdminKey)
    KVDB_STRING(kKVDBKeyNameFields, Name)
    // Per time slot of the day the period record number (PERD), -1 for a slot without one.
    KVDB_PART(kKVDBTumbleParts, XDBUInt32Array, SlotPeriods)
};

// ---- tables ----
// Finds need their slot installed and the table open for writing or for reading through that
// index; found records belong to the caller. A created record (number -1, changed, not stored)
// has AdminKey and Name set to the key, or OwnerIdx and Date set.

class KVDBCalendarTable : public KVDBTable<KVDBCalendar> {
public:
    enum Slot { kKeySlot = 0 };
    KVDBCalendarTable(XDBDatabase* database, const char* name);
    XDBIndex* GetKeyIndex() const { return GetSlotIndex(kKeySlot); }
    std::unique_ptr<KVDBCalendar> FindByAdminKey(const char* key);
    std::unique_ptr<KVDBCalendar> FindOrCreateByAdminKey(const char* key);
};

class KVDBCalDateTable : public KVDBTable<KVDBCalDate> {
public:
    enum Slot { kDateSlot = 0 };
    KVDBCalDateTable(XDBDatabase* database, const char* name);
    XDBIndex* GetDateIndex() const { return GetSlotIndex(kDateSlot); }
    std::unique_ptr<KVDBCalDate> FindByOwnerDate(std::uint32_t calendar, const XDate& date);
    std::unique_ptr<KVDBCalDate> FindOrCreateByOwnerDate(std::uint32_t calendar, const XDate& date);
};

class KVDBBellTable : public KVDBTable<KVDBBell> {
public:
    enum Slot { kKeySlot = 0 };
    KVDBBellTable(XDBDatabase* database, const char* name);
    XDBIndex* GetKeyIndex() const { return GetSlotIndex(kKeySlot); }
    std::unique_ptr<KVDBBell> FindByAdminKey(const char* key);
    std::unique_ptr<KVDBBell> FindOrCreateByAdminKey(const char* key);
};

class KVDBTumbleTable : public KVDBTable<KVDBTumble> {
public:
    enum Slot { kKeySlot = 0 };
    KVDBTumbleTable(XDBDatabase* database, const char* name);
    XDBIndex* GetKeyIndex() const { return GetSlotIndex(kKeySlot); }
    std::unique_ptr<KVDBTumble> FindByAdminKey(const char* key);
    std::unique_ptr<KVDBTumble> FindOrCreateByAdminKey(const char* key);
};

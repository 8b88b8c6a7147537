#pragma once
// Student schedules and aggregate rows: the records the table optimiser derives per student.
//
// FORMAT of a schedule entry (two 32-bit words; bit 31 is the top bit):
//
//   word    bits    content
//   first   31..12  section record number (SECT), 20 bits
//   first   11..0   room record number (ROOM), 12 bits; 0xFFF for none
//   second  31..24  order: the time slot within the day, 8 bits; 255 = unordered
//   second  23..12  bell schedule record number (BELL), 12 bits; 0xFFF for none
//   second  11..0   period record number (PERD), 12 bits; 0xFFF for none
//
// An unordered entry has the second word 0xFFFFFFFF. A record number that does not fit its field
// (or a room, bell or period equal to the none code 0xFFF) is refused with XException rather than
// cut, since the cut number would name another record; -1 packs as none.
//
// KVDBStudentTermSched (STUD_TSCH), 16 bytes, no strings: OwnerIdx = the student, 2 TermIdx,
//   3 RotDayIdx; part SectionTimeslots (entries in slot order). Index "STDT" (OwnerIdx, TermIdx,
//   RotDayIdx) installed by its table.
// KVDBStudentDailySched (STUD_DSCH), 8 bytes, no strings: part SectionTimeslots, one element per
//   day of the calendar keyed by the day index, each holding that day's entries. No index.
// KVDBStudentAggr (STUD_AGGR), 20 bytes: OwnerIdx = the student, 2 SectionIdx, 3 StartDate,
//   4 EndDate; strings SectionName, StudentName, StaffNames, Room, StudentID, FirstGrade,
//   SecondGrade; blob AttAggregate (below). Indexes "STST" (OwnerIdx, SectionIdx) and "SEST"
//   (SectionIdx, OwnerIdx), installed by its table.
//
// FORMAT of AttAggregate, the attendance string of n days:
//
//   byte 0   n >> 8      (the day count, big-endian, written byte by byte)
//   byte 1   n & 0xFF
//   then 3 bits per day as a bit stream in which stream bit k is bit (k mod 8) of byte (k div 8):
//   day i occupies stream bits 16 + 3i to 18 + 3i, lowest bit first, and may straddle two bytes.
//   Length (3n + 23) div 8 bytes; every bit beyond day n-1 is 0.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/xdate.h"
#include "recorddb/school/kvdbkind.h"

// ---- schedule entries ----

struct KVDBScheduleEntry {
    static constexpr std::uint32_t kNone = 0xFFF;             // no room, bell or period
    static constexpr std::uint32_t kUnorderedOrder = 255;     // order byte of an unordered entry
    static constexpr std::uint32_t kUnordered = 0xFFFFFFFFu;  // second word of one
    static constexpr std::uint32_t kMaxSection = 0xFFFFF;

    // section << 12 | room. XException when the section is above kMaxSection or the room is
    // neither -1 nor below kNone.
    static std::uint32_t PackSectionRoom(std::uint32_t section, std::uint32_t room);
    // order << 24 | bell << 12 | period. XException when the order is above 255 or the bell or
    // period is neither -1 nor below kNone.
    static std::uint32_t PackTimeslot(std::uint32_t order, std::uint32_t bell,
                                      std::uint32_t period);

    static std::uint32_t SectionOf(std::uint32_t first) { return first >> 12; }
    static std::uint32_t RoomOf(std::uint32_t first) { return first & 0xFFF; }
    static std::uint32_t OrderOf(std::uint32_t second) { return second >> 24; }
    static std::uint32_t BellOf(std::uint32_t second) { return (second >> 12) & 0xFFF; }
    static std::uint32_t PeriodOf(std::uint32_t second) { return second & 0xFFF; }
};

// The entries of one term and rotation day, in slot order.
class KVDBTermSectionTimeslotArray : public XDBDualUInt32Array {
public:
    using XDBDualUInt32Array::XDBDualUInt32Array;

    // Appends the unordered entry (section << 12 | room, 0xFFFFFFFF).
    void Append(std::uint32_t section, std::uint32_t room);
    // Inserts that unordered entry before all others.
    void Prepend(std::uint32_t section, std::uint32_t room);
    // Inserts the packed entry before the first ordered entry whose order is greater (unordered
    // entries never stop the walk), or at the end; nothing when an identical entry is met first.
    void InsertOrdered(std::uint32_t section, std::uint32_t room, std::uint32_t order,
                       std::uint32_t bell, std::uint32_t period);
};

// One element per day index of the calendar, each the entries of that day in slot order.
class KVDBDateSectionTimeslotArray : public XDBMultiDualUInt32Array {
public:
    using XDBMultiDualUInt32Array::XDBMultiDualUInt32Array;

    // Makes the elements exactly the days 0 to n-1: elements keyed n and above go, missing days
    // come as empty elements; the entries of the days that stay are kept.
    void SetDayCount(std::uint32_t n);
    // As for the term schedule, on the element of that day (created when missing).
    void Append(std::uint32_t day, std::uint32_t section, std::uint32_t room);
    void Prepend(std::uint32_t day, std::uint32_t section, std::uint32_t room);
    // Ordered insertion into the day's element (created when missing); an identical entry is
    // inserted again.
    void InsertOrdered(std::uint32_t day, std::uint32_t section, std::uint32_t room,
                       std::uint32_t order, std::uint32_t bell, std::uint32_t period);

    // The section of entry i of an element (first word >> 12), and its order byte (255 =
    // unordered). XException outside the element.
    static std::uint32_t GetSectionIdx(const XDBMultiDualUInt32ArrayElement& element,
                                       std::uint32_t i);
    static std::uint32_t GetOrder(const XDBMultiDualUInt32ArrayElement& element, std::uint32_t i);
};

// ---- declarations ----

inline constexpr XDBFieldDef kKVDBStudentTermSchedFields[] = {
    {"TermIdx", XDBFieldKind::UInt32, false, 0},
    {"RotDayIdx", XDBFieldKind::UInt32, false, 0},
};
inline constexpr XDBFieldDef kKVDBTimeslotElement[] = {
    {"SectionIdx", XDBFieldKind::UInt32, false, 0},
    {"TimeslotIdx", XDBFieldKind::UInt32, false, 0},
};
inline constexpr KVDBPartDef kKVDBStudentTermSchedParts[] = {
    KVDBListedPart<KVDBTermSectionTimeslotArray>("SectionTimeslots", kKVDBTimeslotElement),
};
inline constexpr KVDBKindDef kKVDBStudentTermSchedKind = KVDBVariableKind(
    KVDBSpanOf(kKVDBStudentTermSchedFields), KVDBSpanOf(kKVDBStudentTermSchedParts), {});
static_assert(kKVDBStudentTermSchedKind.fixedSize == 16 &&
                  kKVDBStudentTermSchedKind.stringCount == 0,
              "student term schedule layout");

inline constexpr KVDBPartDef kKVDBStudentDailySchedParts[] = {
    KVDBListedPart<KVDBDateSectionTimeslotArray>("SectionTimeslots", kKVDBTimeslotElement),
};
inline constexpr KVDBKindDef kKVDBStudentDailySchedKind =
    KVDBVariableKind({}, KVDBSpanOf(kKVDBStudentDailySchedParts), {});
static_assert(kKVDBStudentDailySchedKind.fixedSize == 8, "student daily schedule layout");

inline constexpr XDBFieldDef kKVDBStudentAggrFields[] = {
    {"SectionIdx", XDBFieldKind::UInt32, false, 0},
    {"StartDate", XDBFieldKind::Date, false, 0},
    {"EndDate", XDBFieldKind::Date, false, 0},
    {"SectionName", XDBFieldKind::String, false, 0},
    {"StudentName", XDBFieldKind::String, false, 0},
    {"StaffNames", XDBFieldKind::String, false, 0},
    {"Room", XDBFieldKind::String, false, 0},
    {"StudentID", XDBFieldKind::String, false, 0},
    {"FirstGrade", XDBFieldKind::String, false, 0},
    {"SecondGrade", XDBFieldKind::String, false, 0},
};
inline constexpr KVDBPartDef kKVDBStudentAggrParts[] = {
    KVDBListedPart<XDBBlobField>("AttAggregate"),
};
inline constexpr KVDBKindDef kKVDBStudentAggrKind =
    KVDBVariableKind(KVDBSpanOf(kKVDBStudentAggrFields), KVDBSpanOf(kKVDBStudentAggrParts), {});
static_assert(kKVDBStudentAggrKind.fixedSize == 20 && kKVDBStudentAggrKind.stringCount == 7,
              "student aggregate layout");

// ---- records ----

class KVDBStudentTermSched : public KVDBVariableRecord {
public:
    KVDB_KIND_CONSTRUCTORS(KVDBStudentTermSched, KVDBVariableRecord, kKVDBStudentTermSchedKind)
    KVDB_UINT32(kKVDBStudentTermSchedFields, TermIdx)
    KVDB_UINT32(kKVDBStudentTermSchedFields, RotDayIdx)
    KVDB_PART(kKVDBStudentTermSchedParts, KVDBTermSectionTimeslotArray, SectionTimeslots)

    // OwnerIdx, TermIdx, RotDayIdx, unsigned (the STDT index).
    static int CompareOwnerTermDay(const XDBRecord* key, const XDBRecord* stored);
};

class KVDBStudentDailySched : public KVDBVariableRecord {
public:
    KVDB_KIND_CONSTRUCTORS(KVDBStudentDailySched, KVDBVariableRecord, kKVDBStudentDailySchedKind)
    KVDB_PART(kKVDBStudentDailySchedParts, KVDBDateSectionTimeslotArray, SectionTimeslots)
};

class KVDBStudentAggr : public KVDBVariableRecord {
public:
    static constexpr std::uint32_t kMaxAttDays = 65535;

    KVDB_KIND_CONSTRUCTORS(KVDBStudentAggr, KVDBVariableRecord, kKVDBStudentAggrKind)
    KVDB_UINT32(kKVDBStudentAggrFields, SectionIdx)
    KVDB_DATE(kKVDBStudentAggrFields, StartDate)
    KVDB_DATE(kKVDBStudentAggrFields, EndDate)
    KVDB_STRING(kKVDBStudentAggrFields, SectionName)
    KVDB_STRING(kKVDBStudentAggrFields, StudentName)
    KVDB_STRING(kKVDBStudentAggrFields, StaffNames)
    KVDB_STRING(kKVDBStudentAggrFields, Room)
    KVDB_STRING(kKVDBStudentAggrFields, StudentID)
    KVDB_STRING(kKVDBStudentAggrFields, FirstGrade)
    KVDB_STRING(kKVDBStudentAggrFields, SecondGrade)
    KVDB_PART(kKVDBStudentAggrParts, XDBBlobField, AttAggregate)

    // Resizes the attendance string to n days, keeping the codes of the days that remain; every
    // other day reads 0. XException when n is above kMaxAttDays.
    void SetAttDayCount(std::uint32_t n);
    // The day count the string holds (0 for an empty blob).
    std::uint32_t GetAttDayCount() const;
    // Sets day i to code & 7. XException unless i is below the day count (and the blob long
    // enough for it).
    void SetAttDayCode(std::uint32_t i, std::uint32_t code);
    std::uint32_t GetAttDayCode(std::uint32_t i) const;
    // The string of codes.size() days, day i holding codes[i] & 7: as SetAttDayCount and then
    // SetAttDayCode for every day, with one copy of the string instead of one per day.
    void SetAttDays(const std::vector<std::uint32_t>& codes);

    // SectionIdx, then OwnerIdx, unsigned (the SEST index).
    static int CompareSectionOwner(const XDBRecord* key, const XDBRecord* stored);
};

// ---- tables ----

class KVDBStudentTermSchedTable : public KVDBTable<KVDBStudentTermSched> {
public:
    enum Slot { kOwnerTermDaySlot = 0 };  // "STDT"
    KVDBStudentTermSchedTable(XDBDatabase* database, const char* name);
    XDBIndex* GetOwnerTermDayIndex() const { return GetSlotIndex(kOwnerTermDaySlot); }
};

class KVDBStudentDailySchedTable : public KVDBTable<KVDBStudentDailySched> {
public:
    KVDBStudentDailySchedTable(XDBDatabase* database, const char* name);
};

class KVDBStudentAggrTable : public KVDBTable<KVDBStudentAggr> {
public:
    enum Slot { kOwnerSectionSlot = 0, kSectionOwnerSlot = 1 };  // "STST", "SEST"
    KVDBStudentAggrTable(XDBDatabase* database, const char* name);
    XDBIndex* GetOwnerSectionIndex() const { return GetSlotIndex(kOwnerSectionSlot); }
    XDBIndex* GetSectionOwnerIndex() const { return GetSlotIndex(kSectionOwnerSlot); }

    // Through STST (open for writing or for reading through it); the caller owns the record. A
    // created row (number -1, changed, not stored) has OwnerIdx and SectionIdx set.
    std::unique_ptr<KVDBStudentAggr> FindByOwnerSection(std::uint32_t student,
                                                        std::uint32_t section);
    std::unique_ptr<KVDBStudentAggr> FindOrCreateByOwnerSection(std::uint32_t student,
                                                                std::uint32_t section);
};

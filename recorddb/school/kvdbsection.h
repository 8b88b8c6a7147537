#pragma once
// Courses, rooms, sections, class rows, meetings and section schedules.
//
// FORMAT (little-endian words; header in xdbrecord.h):
//
// KVDBCourse (CORS), KVDBRoom (ROOM): 8 bytes fixed; strings AdminKey, Name, and Subject (course)
// or Desc (room).
//
// KVDBSection (SECT), 36 bytes, strings AdminKey, IDNumber, Name, Credits, Rotation, part Bins
// (BINS record numbers):
//   2 CourseIdx, 3 RoomIdx, 4 CalendarIdx (0 in a new record), 5 StartDate, 6 EndDate,
//   7 SecType, 8 NoteSeverity
//
// KVDBClass (CLAS), 24 bytes, OwnerIdx = the section, strings PeriodCode, SectionName,
// StaffLastName, StaffFirstName, RoomName, RoomDesc:
//   2 StaffIdx, 3 PeriodIdx, 4 RoomIdx, 5 SecType
//
// KVDBMeeting (IMP_MEET, SECT_MEET), a fixed record of 24 bytes, OwnerIdx = the section:
//   2 TermIdx, 3 RotDayIdx, 4 PeriodIdx, 5 RoomIdx
//
// KVDBSchedule (SECT_SCHE; record n belongs to section n), 8 bytes, no strings, twelve parts
// alternating a list of meeting numbers and, per room (the element key), the numbers of those
// meetings held in that room: BeforeTermDay..., TermDay..., AfterTermDay..., BeforeDateTime...,
// DateTime..., AfterDateTime... Meetings and Rooms.
//
// Indexes: CORS, ROOM and SECT "ADMK" and SECT "NMRM" are installed by the local school database
// (AddLocalIndexes); the class indexes "SSRP", "SECT", "STAF", "PERD", "ROOM" and the meeting
// index "OTDP" by their tables.
#include <cstdint>
#include <memory>

#include "core/xdate.h"
#include "recorddb/school/kvdbkind.h"

// ---- declarations ----

inline constexpr XDBFieldDef kKVDBCourseFields[] = {
    {"AdminKey", XDBFieldKind::String, false, 0},
    {"Name", XDBFieldKind::String, false, 0},
    {"Subject", XDBFieldKind::String, false, 0},
};
inline constexpr XDBFieldDef kKVDBRoomFields[] = {
    {"AdminKey", XDBFieldKind::String, false, 0},
    {"Name", XDBFieldKind::String, false, 0},
    {"Desc", XDBFieldKind::String, false, 0},
};
inline constexpr KVDBKindDef kKVDBCourseKind =
    KVDBVariableKind(KVDBSpanOf(kKVDBCourseFields), {}, {});
inline constexpr KVDBKindDef kKVDBRoomKind = KVDBVariableKind(KVDBSpanOf(kKVDBRoomFields), {}, {});
static_assert(kKVDBCourseKind.fixedSize == 8 && kKVDBRoomKind.fixedSize == 8,
              "course and room layout");

inline constexpr XDBFieldDef kKVDBSectionFields[] = {
    {"CourseIdx", XDBFieldKind::UInt32, false, 0},    {"RoomIdx", XDBFieldKind::UInt32, false, 0},
    {"CalendarIdx", XDBFieldKind::UInt32, false, 0},  {"StartDate", XDBFieldKind::Date, false, 0},
    {"EndDate", XDBFieldKind::Date, false, 0},        {"SecType", XDBFieldKind::UInt32, false, 0},
    {"NoteSeverity", XDBFieldKind::UInt32, false, 0}, {"AdminKey", XDBFieldKind::String, false, 0},
    {"IDNumber", XDBFieldKind::String, false, 0},     {"Name", XDBFieldKind::String, false, 0},
    {"Credits", XDBFieldKind::String, false, 0},      {"Rotation", XDBFieldKind::String, false, 0},
};
inline constexpr XDBFieldDef kKVDBSectionBinsElement[] = {
    {"BinIdx", XDBFieldKind::UInt32, false, 0}};
inline constexpr KVDBPartDef kKVDBSectionParts[] = {
    KVDBListedPart<XDBUInt32Array>("Bins", kKVDBSectionBinsElement),
};
inline constexpr KVDBDefault kKVDBSectionDefaults[] = {
    {KVDBWordOf(KVDBSpanOf(kKVDBSectionFields), "CalendarIdx"), 0},
};
inline constexpr KVDBKindDef kKVDBSectionKind =
    KVDBVariableKind(KVDBSpanOf(kKVDBSectionFields), KVDBSpanOf(kKVDBSectionParts),
                     KVDBSpanOf(kKVDBSectionDefaults));
static_assert(kKVDBSectionKind.fixedSize == 36 && kKVDBSectionKind.stringCount == 5,
              "section layout");

inline constexpr XDBFieldDef kKVDBClassFields[] = {
    {"StaffIdx", XDBFieldKind::UInt32, false, 0},
    {"PeriodIdx", XDBFieldKind::UInt32, false, 0},
    {"RoomIdx", XDBFieldKind::UInt32, false, 0},
    {"SecType", XDBFieldKind::UInt32, false, 0},
    {"PeriodCode", XDBFieldKind::String, false, 0},
    {"SectionName", XDBFieldKind::String, false, 0},
    {"StaffLastName", XDBFieldKind::String, false, 0},
    {"StaffFirstName", XDBFieldKind::String, false, 0},
    {"RoomName", XDBFieldKind::String, false, 0},
    {"RoomDesc", XDBFieldKind::String, false, 0},
};
inline constexpr KVDBKindDef kKVDBClassKind =
    KVDBVariableKind(KVDBSpanOf(kKVDBClassFields), {}, {});
static_assert(kKVDBClassKind.fixedSize == 24 && kKVDBClassKind.stringCount == 6, "class layout");

inline constexpr XDBFieldDef kKVDBMeetingFields[] = {
    {"TermIdx", XDBFieldKind::UInt32, false, 0},
    {"RotDayIdx", XDBFieldKind::UInt32, false, 0},
    {"PeriodIdx", XDBFieldKind::UInt32, false, 0},
    {"RoomIdx", XDBFieldKind::UInt32, false, 0},
};
inline constexpr KVDBKindDef kKVDBMeetingKind = KVDBFixedKind(KVDBSpanOf(kKVDBMeetingFields), {});
static_assert(kKVDBMeetingKind.fixedSize == 24, "meeting layout");

inline constexpr XDBFieldDef kKVDBRoomsElement[] = {
    {"SectionIdx", XDBFieldKind::UInt32, false, 0},
    {"RoomIdx", XDBFieldKind::UInt32, false, 0},
};
inline constexpr XDBFieldDef kKVDBBeforeTermDayElement[] = {
    {"BeforeTermDayMeeting", XDBFieldKind::UInt32, false, 0}};
inline constexpr XDBFieldDef kKVDBTermDayElement[] = {
    {"TermDayMeeting", XDBFieldKind::UInt32, false, 0}};
inline constexpr XDBFieldDef kKVDBAfterTermDayElement[] = {
    {"AfterTermDayMeeting", XDBFieldKind::UInt32, false, 0}};
inline constexpr XDBFieldDef kKVDBBeforeDateTimeElement[] = {
    {"BeforeDateTimeMeeting", XDBFieldKind::UInt32, false, 0}};
inline constexpr XDBFieldDef kKVDBDateTimeElement[] = {
    {"DateTimeMeeting", XDBFieldKind::UInt32, false, 0}};
inline constexpr XDBFieldDef kKVDBAfterDateTimeElement[] = {
    {"AfterDateTimeMeeting", XDBFieldKind::UInt32, false, 0}};
inline constexpr KVDBPartDef kKVDBScheduleParts[] = {
    KVDBListedPart<XDBUInt32Array>("BeforeTermDayMeetings", kKVDBBeforeTermDayElement),
    KVDBListedPart<XDBMultiUInt32Array>("BeforeTermDayRooms", kKVDBRoomsElement),
    KVDBListedPart<XDBUInt32Array>("TermDayMeetings", kKVDBTermDayElement),
    KVDBListedPart<XDBMultiUInt32Array>("TermDayRooms", kKVDBRoomsElement),
    KVDBListedPart<XDBUInt32Array>("AfterTermDayMeetings", kKVDBAfterTermDayElement),
    KVDBListedPart<XDBMultiUInt32Array>("AfterTermDayRooms", kKVDBRoomsElement),
    KVDBListedPart<XDBUInt32Array>("BeforeDateTimeMeetings", kKVDBBeforeDateTimeElement),
    KVDBListedPart<XDBMultiUInt32Array>("BeforeDateTimeRooms", kKVDBRoomsElement),
    KVDBListedPart<XDBUInt32Array>("DateTimeMeetings", kKVDBDateTimeElement),
    KVDBListedPart<XDBMultiUInt32Array>("DateTimeRooms", kKVDBRoomsElement),
    KVDBListedPart<XDBUInt32Array>("AfterDateTimeMeetings", kKVDBAfterDateTimeElement),
    KVDBListedPart<XDBMultiUInt32Array>("AfterDateTimeRooms", kKVDBRoomsElement),
};
inline constexpr KVDBKindDef kKVDBScheduleKind =
    KVDBVariableKind({}, KVDBSpanOf(kKVDBScheduleParts), {});
static_assert(kKVDBScheduleKind.fixedSize == 8 && kKVDBScheduleKind.stringCount == 0,
              "schedule layout");

// ---- records ----

class KVDBCourse : public KVDBVariableRecord {
public:
    KVDB_KIND_CONSTRUCTORS(KVDBCourse, KVDBVariableRecord, kKVDBCourseKind)
    KVDB_STRING(kKVDBCourseFields, AdminKey)
    KVDB_STRING(kKVDBCourseFields, Name)
    KVDB_STRING(kKVDBCourseFields, Subject)
};

class KVDBRoom : public KVDBVariableRecord {
public:
    KVDB_KIND_CONSTRUCTORS(KVDBRoom, KVDBVariableRecord, kKVDBRoomKind)
    KVDB_STRING(kKVDBRoomFields, AdminKey)
    KVDB_STRING(kKVDBRoomFields, Name)
    KVDB_STRING(kKVDBRoomFields, Desc)
};

class KVDBSection : public KVDBVariableRecord {
public:
    KVDB_KIND_CONSTRUCTORS(KVDBSection, KVDBVariableRecord, kKVDBSectionKind)
    KVDB_UINT32(kKVDBSectionFields, CourseIdx)
    KVDB_UINT32(kKVDBSectionFields, RoomIdx)
    KVDB_UINT32(kKVDBSectionFields, CalendarIdx)
    KVDB_DATE(kKVDBSectionFields, StartDate)
    KVDB_DATE(kKVDBSectionFields, EndDate)
    KVDB_UINT32(kKVDBSectionFields, SecType)
    KVDB_UINT32(kKVDBSectionFields, NoteSeverity)
    KVDB_STRING(kKVDBSectionFields, AdminKey)
    KVDB_STRING(kKVDBSectionFields, IDNumber)
    KVDB_STRING(kKVDBSectionFields, Name)
    KVDB_STRING(kKVDBSectionFields, Credits)
    KVDB_STRING(kKVDBSectionFields, Rotation)
    // The grading bins (BINS record numbers) in which the section is graded.
    KVDB_PART(kKVDBSectionParts, XDBUInt32Array, Bins)

    // String 2 in byte order (a missing string equal to ""): the name of a section, and of
    // every schedule parameter.
    static int CompareName(const XDBRecord* key, const XDBRecord* stored);
    // The name, then RoomIdx.
    static int CompareNameRoom(const XDBRecord* key, const XDBRecord* stored);
    // The name, RoomIdx, then record number (the name-room index).
    static int CompareNameRoomIndex(const XDBRecord* key, const XDBRecord* stored);
};

class KVDBClass : public KVDBVariableRecord {
public:
    KVDB_KIND_CONSTRUCTORS(KVDBClass, KVDBVariableRecord, kKVDBClassKind)
    KVDB_UINT32(kKVDBClassFields, StaffIdx)
    KVDB_UINT32(kKVDBClassFields, PeriodIdx)
    KVDB_UINT32(kKVDBClassFields, RoomIdx)
    KVDB_UINT32(kKVDBClassFields, SecType)
    KVDB_STRING(kKVDBClassFields, PeriodCode)
    KVDB_STRING(kKVDBClassFields, SectionName)
    KVDB_STRING(kKVDBClassFields, StaffLastName)
    KVDB_STRING(kKVDBClassFields, StaffFirstName)
    KVDB_STRING(kKVDBClassFields, RoomName)
    KVDB_STRING(kKVDBClassFields, RoomDesc)
};

class KVDBMeeting : public KVDBFixedRecord {
public:
    KVDB_KIND_CONSTRUCTORS(KVDBMeeting, KVDBFixedRecord, kKVDBMeetingKind)
    KVDB_UINT32(kKVDBMeetingFields, TermIdx)
    KVDB_UINT32(kKVDBMeetingFields, RotDayIdx)
    KVDB_UINT32(kKVDBMeetingFields, PeriodIdx)
    KVDB_UINT32(kKVDBMeetingFields, RoomIdx)

    // OwnerIdx, then words 2, 3 and 4, all unsigned: the meeting index, the score index and an
    // order of the optimiser. The same free function as KVDBCompareOwnerAndNextThree.
    static constexpr XDBCompareFn CompareOwnerAndNextThree = KVDBCompareOwnerAndNextThree;
};

class KVDBSchedule : public KVDBVariableRecord {
public:
    KVDB_KIND_CONSTRUCTORS(KVDBSchedule, KVDBVariableRecord, kKVDBScheduleKind)
    KVDB_PART(kKVDBScheduleParts, XDBUInt32Array, BeforeTermDayMeetings)
    KVDB_PART(kKVDBScheduleParts, XDBMultiUInt32Array, BeforeTermDayRooms)
    KVDB_PART(kKVDBScheduleParts, XDBUInt32Array, TermDayMeetings)
    KVDB_PART(kKVDBScheduleParts, XDBMultiUInt32Array, TermDayRooms)
    KVDB_PART(kKVDBScheduleParts, XDBUInt32Array, AfterTermDayMeetings)
    KVDB_PART(kKVDBScheduleParts, XDBMultiUInt32Array, AfterTermDayRooms)
    KVDB_PART(kKVDBScheduleParts, XDBUInt32Array, BeforeDateTimeMeetings)
    KVDB_PART(kKVDBScheduleParts, XDBMultiUInt32Array, BeforeDateTimeRooms)
    KVDB_PART(kKVDBScheduleParts, XDBUInt32Array, DateTimeMeetings)
    KVDB_PART(kKVDBScheduleParts, XDBMultiUInt32Array, DateTimeRooms)
    KVDB_PART(kKVDBScheduleParts, XDBUInt32Array, AfterDateTimeMeetings)
    KVDB_PART(kKVDBScheduleParts, XDBMultiUInt32Array, AfterDateTimeRooms)
};

// ---- tables ----
// Finds need their slot installed and the table open for writing or for reading through that
// index; found records belong to the caller. A created record is new (number -1, changed, not
// stored) with its key fields set.

class KVDBCourseTable : public KVDBTable<KVDBCourse> {
public:
    enum Slot { kKeySlot = 0 };
    KVDBCourseTable(XDBDatabase* database, const char* name);
    XDBIndex* GetKeyIndex() const { return GetSlotIndex(kKeySlot); }
    // A created course has AdminKey and Name = key.
    std::unique_ptr<KVDBCourse> FindOrCreateByAdminKey(const char* key);
};

class KVDBRoomTable : public KVDBTable<KVDBRoom> {
public:
    enum Slot { kKeySlot = 0 };
    KVDBRoomTable(XDBDatabase* database, const char* name);
    XDBIndex* GetKeyIndex() const { return GetSlotIndex(kKeySlot); }
    // A created room has AdminKey and Name = key.
    std::unique_ptr<KVDBRoom> FindOrCreateByAdminKey(const char* key);
};

class KVDBSectionTable : public KVDBTable<KVDBSection> {
public:
    enum Slot { kKeySlot = 0, kNameRoomSlot = 1 };
    KVDBSectionTable(XDBDatabase* database, const char* name);
    XDBIndex* GetKeyIndex() const { return GetSlotIndex(kKeySlot); }
    XDBIndex* GetNameRoomIndex() const { return GetSlotIndex(kNameRoomSlot); }
    std::unique_ptr<KVDBSection> FindByAdminKey(const char* key);
    // A created section has AdminKey and IDNumber = key; its Name stays empty.
    std::unique_ptr<KVDBSection> FindOrCreateByAdminKey(const char* key);
};

class KVDBClassTable : public KVDBTable<KVDBClass> {
public:
    // The index codes SECT, STAF, PERD and ROOM are the name orders led by the section name,
    // the teacher's name, the period code and the room name.
    enum Slot {
        kSectionStaffRoomPeriodSlot = 0,  // "SSRP"
        kSectionNameSlot = 1,             // "SECT"
        kStaffNameSlot = 2,               // "STAF"
        kPeriodCodeSlot = 3,              // "PERD"
        kRoomNameSlot = 4,                // "ROOM"
    };
    KVDBClassTable(XDBDatabase* database, const char* name);
    XDBIndex* GetSectionStaffRoomPeriodIndex() const {
        return GetSlotIndex(kSectionStaffRoomPeriodSlot);
    }
    XDBIndex* GetSectionNameIndex() const { return GetSlotIndex(kSectionNameSlot); }
    XDBIndex* GetStaffNameIndex() const { return GetSlotIndex(kStaffNameSlot); }
    XDBIndex* GetPeriodCodeIndex() const { return GetSlotIndex(kPeriodCodeSlot); }
    XDBIndex* GetRoomNameIndex() const { return GetSlotIndex(kRoomNameSlot); }

    // Through SSRP; a created row has OwnerIdx, StaffIdx, RoomIdx and PeriodIdx set.
    std::unique_ptr<KVDBClass> Find(std::uint32_t section, std::uint32_t staff, std::uint32_t room,
                                    std::uint32_t period);
    std::unique_ptr<KVDBClass> FindOrCreate(std::uint32_t section, std::uint32_t staff,
                                            std::uint32_t room, std::uint32_t period);
};

class KVDBMeetingTable : public KVDBTable<KVDBMeeting> {
public:
    enum Slot { kOwnerTermDayPeriodSlot = 0 };  // "OTDP"
    KVDBMeetingTable(XDBDatabase* database, const char* name);
    XDBIndex* GetOwnerTermDayPeriodIndex() const { return GetSlotIndex(kOwnerTermDayPeriodSlot); }

    // Through OTDP (rooms are not part of the key); a created meeting has OwnerIdx, TermIdx,
    // RotDayIdx and PeriodIdx set and RoomIdx -1.
    std::unique_ptr<KVDBMeeting> Find(std::uint32_t section, std::uint32_t term,
                                      std::uint32_t rotDay, std::uint32_t period);
    std::unique_ptr<KVDBMeeting> FindOrCreate(std::uint32_t section, std::uint32_t term,
                                              std::uint32_t rotDay, std::uint32_t period);
};

class KVDBScheduleTable : public KVDBTable<KVDBSchedule> {
public:
    KVDBScheduleTable(XDBDatabase* database, const char* name);
};

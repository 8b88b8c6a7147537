/*
 * Describes how courses, rooms, sections, classes and meetings are sorted and looked up, as
 * constant tables that the shared KVDBTable code works from. Key steps make up a comparison, an
 * index definition joins that comparison to a code and a field description, and a finder names an
 * index slot and the record fields its arguments fill. Each constructor hands over its index list,
 * and the find methods pass on a finder with their arguments. Steps, field descriptions, slot
 * numbers and argument order therefore have to change together.
 */
#include "recorddb/school/kvdbsection.h"

namespace {

// ---- section orders ----

constexpr int kSectionName = KVDBStringOf(KVDBSpanOf(kKVDBSectionFields), "Name");
constexpr int kSectionRoom = KVDBWordOf(KVDBSpanOf(kKVDBSectionFields), "RoomIdx");
constexpr KVDBKeyStep kNameSteps[] = {KVDBByString(kSectionName)};
constexpr KVDBKeyStep kNameRoomSteps[] = {KVDBByString(kSectionName), KVDBByWord(kSectionRoom)};
// The record number comes last so that two sections with the same name and room still have a
// definite order in the index.
constexpr KVDBKeyStep kNameRoomIndexSteps[] = {KVDBByString(kSectionName), KVDBByWord(kSectionRoom),
                                               KVDBByRecordNumber()};

// ---- class orders ----

constexpr KVDBSpan<XDBFieldDef> kClass = KVDBSpanOf(kKVDBClassFields);
// Looked up by field name at compile time, so the numbers follow the field list when it changes.
// Words and strings are counted separately, so a word number and a string number may be equal
// without meaning the same field.
constexpr int kStaff = KVDBWordOf(kClass, "StaffIdx");
constexpr int kPeriod = KVDBWordOf(kClass, "PeriodIdx");
constexpr int kRoom = KVDBWordOf(kClass, "RoomIdx");
constexpr int kPeriodCode = KVDBStringOf(kClass, "PeriodCode");
constexpr int kSectionNameString = KVDBStringOf(kClass, "SectionName");
constexpr int kStaffLast = KVDBStringOf(kClass, "StaffLastName");
constexpr int kStaffFirst = KVDBStringOf(kClass, "StaffFirstName");
constexpr int kRoomName = KVDBStringOf(kClass, "RoomName");

// Only numbers are compared, and there is no record number at the end: two classes with the same
// section, staff, room and period count as equal, which is what lets a find match on just those
// four.
constexpr KVDBKeyStep kSsrpSteps[] = {KVDBByOwner(), KVDBByWord(kStaff), KVDBByWord(kRoom),
                                      KVDBByWord(kPeriod)};
// Visibility comes first, so visible and hidden classes form separate runs. Within a run blanks
// sort high: of two "Algebra" classes, the one with teacher "Adams" comes before the one with no
// teacher name. The record number settles full ties.
constexpr KVDBKeyStep kSectSteps[] = {KVDBByVisible(),
                                      KVDBByStringBlankHigh(kSectionNameString),
                                      KVDBByStringBlankHigh(kStaffLast),
                                      KVDBByStringBlankHigh(kStaffFirst),
                                      KVDBByStringBlankHigh(kRoomName),
                                      KVDBByStringBlankHigh(kPeriodCode),
                                      KVDBByRecordNumber()};
constexpr KVDBKeyStep kStafSteps[] = {KVDBByVisible(),
                                      KVDBByStringBlankHigh(kStaffLast),
                                      KVDBByStringBlankHigh(kStaffFirst),
                                      KVDBByStringBlankHigh(kSectionNameString),
                                      KVDBByStringBlankHigh(kRoomName),
                                      KVDBByStringBlankHigh(kPeriodCode),
                                      KVDBByRecordNumber()};
// Last and first name stay next to each other, as in the other orders, so that two teachers who
// share a last name are not mixed within one period and section.
constexpr KVDBKeyStep kPerdSteps[] = {KVDBByVisible(),
                                      KVDBByStringBlankHigh(kPeriodCode),
                                      KVDBByStringBlankHigh(kSectionNameString),
                                      KVDBByStringBlankHigh(kStaffLast),
                                      KVDBByStringBlankHigh(kStaffFirst),
                                      KVDBByStringBlankHigh(kRoomName),
                                      KVDBByRecordNumber()};
// The room name compared here is the class record's own string, not the one in the room record
// that RoomIdx refers to. Renaming a room moves its classes in this order only once their RoomName
// is changed too.
constexpr KVDBKeyStep kRoomSteps[] = {KVDBByVisible(),
                                      KVDBByStringBlankHigh(kRoomName),
                                      KVDBByStringBlankHigh(kSectionNameString),
                                      KVDBByStringBlankHigh(kStaffLast),
                                      KVDBByStringBlankHigh(kStaffFirst),
                                      KVDBByStringBlankHigh(kPeriodCode),
                                      KVDBByRecordNumber()};

// ---- indexes ----

constexpr XDBIndexFieldDef kAdminKeyFields[] = {{"AdminKey", false, false}};
constexpr XDBIndexFieldDef kNameRoomFields[] = {
    {"Name", false, false}, {"RoomIdx", false, false}, {"PrimaryKey", false, false}};
constexpr XDBIndexFieldDef kSsrpFields[] = {{"OwnerIdx", false, false},
                                            {"StaffIdx", false, false},
                                            {"RoomIdx", false, false},
                                            {"PeriodIdx", false, false}};
// This and the three lists after it repeat their key steps field by field, with PrimaryKey
// standing for the record number step. The last flag is set on exactly the strings compared with
// blanks high, and the first flag on Visible alone. A change to the steps needs the same change
// here, or the description no longer fits the actual order.
constexpr XDBIndexFieldDef kSectFields[] = {
    {"Visible", true, false},        {"SectionName", false, true}, {"StaffLastName", false, true},
    {"StaffFirstName", false, true}, {"RoomName", false, true},    {"PeriodCode", false, true},
    {"PrimaryKey", false, false}};
constexpr XDBIndexFieldDef kStafFields[] = {
    {"Visible", true, false},     {"StaffLastName", false, true}, {"StaffFirstName", false, true},
    {"SectionName", false, true}, {"RoomName", false, true},      {"PeriodCode", false, true},
    {"PrimaryKey", false, false}};
constexpr XDBIndexFieldDef kPerdFields[] = {
    {"Visible", true, false},       {"PeriodCode", false, true},     {"SectionName", false, true},
    {"StaffLastName", false, true}, {"StaffFirstName", false, true}, {"RoomName", false, true},
    {"PrimaryKey", false, false}};
constexpr XDBIndexFieldDef kRoomFields[] = {
    {"Visible", true, false},       {"RoomName", false, true},       {"SectionName", false, true},
    {"StaffLastName", false, true}, {"StaffFirstName", false, true}, {"PeriodCode", false, true},
    {"PrimaryKey", false, false}};
constexpr XDBIndexFieldDef kOtdpFields[] = {{"OwnerIdx", false, false},
                                            {"TermIdx", false, false},
                                            {"RotDayIdx", false, false},
                                            {"PeriodIdx", false, false}};

// Shared by courses and rooms. Letter case is ignored, so the key "ma101" finds a course stored as
// "MA101" instead of leading to a second one.
constexpr KVDBIndexDef kKeyIndexes[] = {{"ADMK", XDBRecord::CompareFirstStringNoCase,
                                         KVDBSpanOf(kAdminKeyFields), KVDBInstaller::Local}};
// ADMK has to stay first, because the admin key finder uses slot 0 for sections as well as for
// courses and rooms.
constexpr KVDBIndexDef kSectionIndexes[] = {
    {"ADMK", XDBRecord::CompareFirstStringNoCase, KVDBSpanOf(kAdminKeyFields),
     KVDBInstaller::Local},
    {"NMRM", KVDBSection::CompareNameRoomIndex, KVDBSpanOf(kNameRoomFields), KVDBInstaller::Local}};
// SSRP has to stay at the position given by kSectionStaffRoomPeriodSlot. Otherwise the class
// finder would search an index sorted by other fields.
constexpr KVDBIndexDef kClassIndexes[] = {
    {"SSRP", KVDBChain<kSsrpSteps>, KVDBSpanOf(kSsrpFields), KVDBInstaller::Table},
    {"SECT", KVDBChain<kSectSteps>, KVDBSpanOf(kSectFields), KVDBInstaller::Table},
    {"STAF", KVDBChain<kStafSteps>, KVDBSpanOf(kStafFields), KVDBInstaller::Table},
    {"PERD", KVDBChain<kPerdSteps>, KVDBSpanOf(kPerdFields), KVDBInstaller::Table},
    {"ROOM", KVDBChain<kRoomSteps>, KVDBSpanOf(kRoomFields), KVDBInstaller::Table}};
constexpr KVDBIndexDef kMeetingIndexes[] = {
    {"OTDP", KVDBCompareOwnerAndNextThree, KVDBSpanOf(kOtdpFields), KVDBInstaller::Table}};

// ---- finders ----

constexpr KVDBKeyField kAdminKeyKey[] = {KVDBKeyString(0)};
constexpr int kString1[] = {1};  // Name of a course or room, IDNumber of a section
// One finder serves three record kinds through bare string numbers, so a field inserted ahead of
// these strings must stop the build rather than send the key into the wrong string.
static_assert(KVDBStringOf(KVDBSpanOf(kKVDBCourseFields), "Name") == 1 &&
                  KVDBStringOf(KVDBSpanOf(kKVDBRoomFields), "Name") == 1 &&
                  KVDBStringOf(KVDBSpanOf(kKVDBSectionFields), "IDNumber") == 1 &&
                  KVDBStringOf(KVDBSpanOf(kKVDBSectionFields), "AdminKey") == 0,
              "the key finders' strings");
// A created record gets the key twice: "GYM" becomes both AdminKey and Name of a new room. For a
// new section the second copy goes to IDNumber, and this finder leaves its Name alone.
constexpr KVDBFinderDef kByAdminKey = {0, KVDBSpanOf(kAdminKeyKey), KVDBSpanOf(kString1), nullptr};

// The arguments come as (section, staff, room, period).
constexpr KVDBKeyField kClassKey[] = {KVDBKeyWord(kXDBOwnerWord), KVDBKeyWord(kStaff),
                                      KVDBKeyWord(kRoom), KVDBKeyWord(kPeriod)};
// The copy list is empty, so the finder gives a new class its four key numbers but none of the
// names that the other four orders sort by.
constexpr KVDBFinderDef kClassFinder = {
    KVDBClassTable::kSectionStaffRoomPeriodSlot, KVDBSpanOf(kClassKey), {}, nullptr};

constexpr KVDBSpan<XDBFieldDef> kMeeting = KVDBSpanOf(kKVDBMeetingFields);
constexpr KVDBKeyField kMeetingKey[] = {
    KVDBKeyWord(kXDBOwnerWord), KVDBKeyWord(KVDBWordOf(kMeeting, "TermIdx")),
    KVDBKeyWord(KVDBWordOf(kMeeting, "RotDayIdx")), KVDBKeyWord(KVDBWordOf(kMeeting, "PeriodIdx"))};
// The index comparison goes by position while the finder key goes by field name. If a new field
// pushed PeriodIdx to word 5, the finder would fill word 5 while the index still compared word 4.
static_assert(KVDBWordOf(kMeeting, "TermIdx") == 2 && KVDBWordOf(kMeeting, "RotDayIdx") == 3 &&
                  KVDBWordOf(kMeeting, "PeriodIdx") == 4,
              "OTDP compares owner and the next three words");
constexpr KVDBFinderDef kMeetingFinder = {
    KVDBMeetingTable::kOwnerTermDayPeriodSlot, KVDBSpanOf(kMeetingKey), {}, nullptr};

}  // namespace

// Name alone, then name and room, are leading parts of the NMRM order. Both shorter comparisons
// therefore agree with that index, and sections that tie under them lie next to each other in it.
int KVDBSection::CompareName(const XDBRecord* key, const XDBRecord* stored) {
    return KVDBCompareSteps(KVDBSpanOf(kNameSteps), key, stored);
}
int KVDBSection::CompareNameRoom(const XDBRecord* key, const XDBRecord* stored) {
    return KVDBCompareSteps(KVDBSpanOf(kNameRoomSteps), key, stored);
}
// With records 10 and 12 both named "Algebra" in room 4, CompareNameRoom returns a tie, while this
// one goes on to compare 10 with 12.
int KVDBSection::CompareNameRoomIndex(const XDBRecord* key, const XDBRecord* stored) {
    return KVDBCompareSteps(KVDBSpanOf(kNameRoomIndexSteps), key, stored);
}

KVDBCourseTable::KVDBCourseTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kKeyIndexes)) {}
// A newly created course is not stored yet. Until the caller stores it, another call with the same
// key creates a second record.
std::unique_ptr<KVDBCourse> KVDBCourseTable::FindOrCreateByAdminKey(const char* key) {
    return FindOrCreateBy(kByAdminKey, {key});
}

KVDBRoomTable::KVDBRoomTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kKeyIndexes)) {}
std::unique_ptr<KVDBRoom> KVDBRoomTable::FindOrCreateByAdminKey(const char* key) {
    return FindOrCreateBy(kByAdminKey, {key});
}

KVDBSectionTable::KVDBSectionTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kSectionIndexes)) {}
std::unique_ptr<KVDBSection> KVDBSectionTable::FindByAdminKey(const char* key) {
    return FindBy(kByAdminKey, {key});
}
std::unique_ptr<KVDBSection> KVDBSectionTable::FindOrCreateByAdminKey(const char* key) {
    return FindOrCreateBy(kByAdminKey, {key});
}

KVDBClassTable::KVDBClassTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kClassIndexes)) {}
// All four numbers must match exactly and none acts as a wildcard. To find a class without a room,
// pass the same number that the class holds in RoomIdx.
std::unique_ptr<KVDBClass> KVDBClassTable::Find(std::uint32_t section, std::uint32_t staff,
                                                std::uint32_t room, std::uint32_t period) {
    return FindBy(kClassFinder, {section, staff, room, period});
}
std::unique_ptr<KVDBClass> KVDBClassTable::FindOrCreate(std::uint32_t section, std::uint32_t staff,
                                                        std::uint32_t room, std::uint32_t period) {
    return FindOrCreateBy(kClassFinder, {section, staff, room, period});
}

KVDBMeetingTable::KVDBMeetingTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kMeetingIndexes)) {}
// The section number is compared with the meeting's owner word, so the same term, day and period
// under another section is a different meeting.
std::unique_ptr<KVDBMeeting> KVDBMeetingTable::Find(std::uint32_t section, std::uint32_t term,
                                                    std::uint32_t rotDay, std::uint32_t period) {
    return FindBy(kMeetingFinder, {section, term, rotDay, period});
}
std::unique_ptr<KVDBMeeting> KVDBMeetingTable::FindOrCreate(std::uint32_t section,
                                                            std::uint32_t term,
                                                            std::uint32_t rotDay,
                                                            std::uint32_t period) {
    return FindOrCreateBy(kMeetingFinder, {section, term, rotDay, period});
}

// The index list is empty, so this table has no slot that a finder could search.
KVDBScheduleTable::KVDBScheduleTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, {}) {}

/*
 * Defines the indexes and finders for calendars, calendar dates, bell schedules and tumbles, and
 * computes a calendar's day count and rotation length. Calendars, bells and tumbles share one
 * index definition and one finder, since all three are looked up by AdminKey. Calendar dates are
 * found by owning calendar and date instead. Each table constructor passes its index definitions
 * to the base class, and the finds rely on those slots being installed.
 */
#include "recorddb/school/kvdbcalendar.h"

namespace {

constexpr XDBIndexFieldDef kAdminKeyFields[] = {{"AdminKey", false, false}};
constexpr XDBIndexFieldDef kOwnerDateFields[] = {{"OwnerIdx", false, false},
                                                 {"Date", false, false}};

constexpr KVDBIndexDef kKeyIndexes[] = {{"ADMK", XDBRecord::CompareFirstStringNoCase,
                                         KVDBSpanOf(kAdminKeyFields), KVDBInstaller::Local}};
// The ODAT comparator works on a fixed word position, not a field name. A field inserted before
// Date would silently change the sort order, so the build stops instead.
static_assert(KVDBWordOf(KVDBSpanOf(kKVDBCalDateFields), "Date") == 2,
              "ODAT compares the word after the header");
constexpr KVDBIndexDef kCalDateIndexes[] = {{"ODAT", XDBRecord::CompareOwnerThenThirdWord,
                                             KVDBSpanOf(kOwnerDateFields), KVDBInstaller::Table}};

// Given as a position because the finder serves three kinds of record; the assertion below ties
// positions 0 and 1 to AdminKey and Name.
constexpr KVDBKeyField kAdminKeyKey[] = {KVDBKeyString(0)};
constexpr int kNameCopy[] = {1};
// The leading 0 is the slot and has to equal kKeySlot in each of the three key tables.
constexpr KVDBFinderDef kByAdminKey = {0, KVDBSpanOf(kAdminKeyKey), KVDBSpanOf(kNameCopy), nullptr};
static_assert(KVDBStringOf(KVDBSpanOf(kKVDBCalendarFields), "AdminKey") == 0 &&
                  KVDBStringOf(KVDBSpanOf(kKVDBCalendarFields), "Name") == 1 &&
                  KVDBStringOf(KVDBSpanOf(kKVDBKeyNameFields), "AdminKey") == 0 &&
                  KVDBStringOf(KVDBSpanOf(kKVDBKeyNameFields), "Name") == 1,
              "key finders set AdminKey and Name");

// Key values are matched by position: calendar first, then date, as in the ODAT order.
constexpr KVDBKeyField kOwnerDateKey[] = {
    KVDBKeyWord(kXDBOwnerWord), KVDBKeyWord(KVDBWordOf(KVDBSpanOf(kKVDBCalDateFields), "Date"))};
constexpr KVDBFinderDef kByOwnerDate = {
    KVDBCalDateTable::kDateSlot, KVDBSpanOf(kOwnerDateKey), {}, nullptr};

std::uint32_t DateWord(const XDate& date) {
    return static_cast<std::uint32_t>(date.DayNumber());
}

}  // namespace

std::uint32_t KVDBCalendar::GetDayCount() const {
    const XDate start = GetCalStartDate();
    const XDate end = GetCalEndDate();
    // Missing dates are ruled out before their day numbers are compared.
    if (start.IsNone() || end.IsNone() || end.DayNumber() < start.DayNumber()) return 0;
    // Widened to 64 bits so that neither the subtraction nor the + 1 can overflow. Both ends
    // count: days 100 to 104 give 5, and a single-day range gives 1.
    const std::int64_t days = std::int64_t{end.DayNumber()} - start.DayNumber() + 1;
    return static_cast<std::uint32_t>(days);
}

std::uint32_t KVDBCalendar::GetRotationLength() const {
    // An empty list counts as a rotation of one day, so the result can be used as a divisor.
    const std::uint32_t count = GetRotDays().GetCount();
    return count == 0 ? 1 : count;
}

KVDBCalendarTable::KVDBCalendarTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kKeyIndexes)) {}
std::unique_ptr<KVDBCalendar> KVDBCalendarTable::FindByAdminKey(const char* key) {
    return FindBy(kByAdminKey, {key});
}
std::unique_ptr<KVDBCalendar> KVDBCalendarTable::FindOrCreateByAdminKey(const char* key) {
    return FindOrCreateBy(kByAdminKey, {key});
}

KVDBCalDateTable::KVDBCalDateTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kCalDateIndexes)) {}
std::unique_ptr<KVDBCalDate> KVDBCalDateTable::FindByOwnerDate(std::uint32_t calendar,
                                                               const XDate& date) {
    return FindBy(kByOwnerDate, {calendar, DateWord(date)});
}
std::unique_ptr<KVDBCalDate> KVDBCalDateTable::FindOrCreateByOwnerDate(std::uint32_t calendar,
                                                                       const XDate& date) {
    // A calendar has one record per date through this call: asking again for a stored pair finds
    // it rather than creating a second.
    return FindOrCreateBy(kByOwnerDate, {calendar, DateWord(date)});
}

KVDBBellTable::KVDBBellTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kKeyIndexes)) {}
std::unique_ptr<KVDBBell> KVDBBellTable::FindByAdminKey(const char* key) {
    return FindBy(kByAdminKey, {key});
}
// A created bell gets the key as its Name too, through kNameCopy; its BellTimes are not set here.
std::unique_ptr<KVDBBell> KVDBBellTable::FindOrCreateByAdminKey(const char* key) {
    return FindOrCreateBy(kByAdminKey, {key});
}

KVDBTumbleTable::KVDBTumbleTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kKeyIndexes)) {}
std::unique_ptr<KVDBTumble> KVDBTumbleTable::FindByAdminKey(const char* key) {
    return FindBy(kByAdminKey, {key});
}
// As for bells, only AdminKey and Name are filled from the key; SlotPeriods is left to the caller.
std::unique_ptr<KVDBTumble> KVDBTumbleTable::FindOrCreateByAdminKey(const char* key) {
    return FindOrCreateBy(kByAdminKey, {key});
}

/*
 * Packs schedule entries into two words, keeps entry lists in slot order, and reads and writes the
 * 3-bit attendance codes in a student aggregate row's blob. The array methods pack their arguments
 * through KVDBScheduleEntry before they touch a list, so a number that is refused leaves the list
 * unchanged. Both ordered insertions share one position search. The attendance setters edit a copy
 * of the blob and store it back whole, and SetAttDayCount must have sized the string before a
 * day's code can be set. The tables of key steps and fields feed the comparators, the index
 * definitions and the owner-section finder.
 */
#include "recorddb/school/kvdbstudentsched.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/xexception.h"

namespace {

// A room, bell or period number as its 12-bit field: -1 is none; a number that would read as
// none or spill over the field names no record it could be told from.
std::uint32_t Field12(std::uint32_t value, const char* what) {
    // This test must come before the range check, which would refuse 0xFFFFFFFF. 4094 is the
    // largest number that passes; 4095 throws.
    if (value == 0xFFFFFFFFu) return KVDBScheduleEntry::kNone;
    if (value >= KVDBScheduleEntry::kNone)
        XThrowError(0, "The %s record number %u does not fit a schedule entry.", what, value);
    return value;
}

// Where ordered insertion puts an entry: before the first ordered entry with a greater order,
// or at the end. With `stopAtEqual`, -1 when an identical entry is met on the way.
template <class GetPair>
std::int64_t OrderedPosition(std::uint32_t count, GetPair get, std::uint32_t first,
                             std::uint32_t second, bool stopAtEqual) {
    const std::uint32_t order = KVDBScheduleEntry::OrderOf(second);
    std::uint32_t i = 0;
    for (; i < count; ++i) {
        std::uint32_t a = 0, b = 0;
        get(i, &a, &b);
        // An identical entry has the same order as the new one, so in a list kept in order it
        // stands before the stopping point and is met in time.
        if (stopAtEqual && a == first && b == second) return -1;
        const std::uint32_t o = KVDBScheduleEntry::OrderOf(b);
        // Unordered entries carry 255, which would otherwise look greater than a real order and
        // end the walk too early. With orders 2, 255, 5, a new order 3 goes to index 2, and a new
        // order 5 passes its equal and goes to index 3.
        if (o == KVDBScheduleEntry::kUnorderedOrder) continue;
        if (o > order) break;
    }
    return i;
}

constexpr std::uint32_t kCountBytes = 2;
constexpr std::uint32_t kBitsPerDay = 3;

// 16 count bits plus 3 per day, rounded up to whole bytes: (16 + 3n + 7) / 8. No days take 2
// bytes, one or two days 3, and three days 4 (25 bits).
std::uint64_t AttStringLength(std::uint64_t days) {
    return (kBitsPerDay * days + 23) / 8;
}

// The day count bytes 0 and 1 give, 0 for a blob shorter than that.
std::uint32_t AttDayCount(const XDBBlobField& blob) {
    if (blob.GetLength() < kCountBytes) return 0;
    const unsigned char* bytes = blob.GetBytes();
    return (std::uint32_t{bytes[0]} << 8) | bytes[1];
}

// Throws unless day i lies within the count and the blob.
void CheckDay(const XDBBlobField& blob, std::uint32_t i) {
    const std::uint32_t days = AttDayCount(blob);
    if (i >= days) XThrowError(0, "Attendance day %u is outside a string of %u days.", i, days);
    // The last of the day's three bits decides, since a day may straddle two bytes. Day 2 ends at
    // bit 24, in byte 3, so the blob needs 4 bytes. This catches a blob whose count bytes promise
    // more days than its length can hold.
    const std::uint64_t lastBit = 16 + std::uint64_t{kBitsPerDay} * i + 2;
    if (lastBit / 8 >= blob.GetLength())
        XThrowError(0, "Attendance string of %u bytes is too short for day %u.", blob.GetLength(),
                    i);
}

// ---- indexes and finders ----

constexpr KVDBSpan<XDBFieldDef> kTermSched = KVDBSpanOf(kKVDBStudentTermSchedFields);
// The order of the steps is the sort order of STDT, so it has to agree with kStdtFields.
constexpr KVDBKeyStep kOwnerTermDaySteps[] = {KVDBByOwner(),
                                              KVDBByWord(KVDBWordOf(kTermSched, "TermIdx")),
                                              KVDBByWord(KVDBWordOf(kTermSched, "RotDayIdx"))};
constexpr int kAggrSection = KVDBWordOf(KVDBSpanOf(kKVDBStudentAggrFields), "SectionIdx");
// STST uses a general comparator of XDBRecord instead of key steps, so moving SectionIdx to
// another word would make the index sort by the wrong field.
static_assert(kAggrSection == 2, "STST compares the word after the header");
constexpr KVDBKeyStep kSectionOwnerSteps[] = {KVDBByWord(kAggrSection), KVDBByOwner()};

constexpr XDBIndexFieldDef kStdtFields[] = {
    {"OwnerIdx", false, false}, {"TermIdx", false, false}, {"RotDayIdx", false, false}};
constexpr XDBIndexFieldDef kStstFields[] = {{"OwnerIdx", false, false},
                                            {"SectionIdx", false, false}};
constexpr XDBIndexFieldDef kSestFields[] = {{"SectionIdx", false, false},
                                            {"OwnerIdx", false, false}};

constexpr KVDBIndexDef kTermSchedIndexes[] = {{"STDT", KVDBStudentTermSched::CompareOwnerTermDay,
                                               KVDBSpanOf(kStdtFields), KVDBInstaller::Table}};
// The entries stand in the order of the Slot enum of KVDBStudentAggrTable: STST is 0, SEST is 1.
constexpr KVDBIndexDef kAggrIndexes[] = {
    {"STST", XDBRecord::CompareOwnerThenThirdWord, KVDBSpanOf(kStstFields), KVDBInstaller::Table},
    {"SEST", KVDBStudentAggr::CompareSectionOwner, KVDBSpanOf(kSestFields), KVDBInstaller::Table}};

// The finders pass their values by position, so this order, owner then section, must match their
// argument lists.
constexpr KVDBKeyField kOwnerSectionKey[] = {KVDBKeyWord(kXDBOwnerWord), KVDBKeyWord(kAggrSection)};
constexpr KVDBFinderDef kByOwnerSection = {
    KVDBStudentAggrTable::kOwnerSectionSlot, KVDBSpanOf(kOwnerSectionKey), {}, nullptr};

}  // namespace

// ---- entries ----

std::uint32_t KVDBScheduleEntry::PackSectionRoom(std::uint32_t section, std::uint32_t room) {
    // A section above 20 bits would lose its top bits in the shift. Section 5 with room 7 packs as
    // 0x5007, and with room -1 as 0x5FFF.
    if (section > kMaxSection)
        XThrowError(0, "The section record number %u does not fit a schedule entry.", section);
    return section << 12 | Field12(room, "room");
}

std::uint32_t KVDBScheduleEntry::PackTimeslot(std::uint32_t order, std::uint32_t bell,
                                              std::uint32_t period) {
    // Order 2, bell 3 and period 4 pack as 0x02003004. Order 255 is accepted, and with bell and
    // period both -1 it gives exactly kUnordered.
    if (order > kUnorderedOrder)
        XThrowError(0, "The order %u does not fit a schedule entry.", order);
    return order << 24 | Field12(bell, "bell schedule") << 12 | Field12(period, "period");
}

void KVDBTermSectionTimeslotArray::Append(std::uint32_t section, std::uint32_t room) {
    // The base class must be named here: this class's own Append also takes two 32-bit numbers, so
    // an unqualified call would recurse.
    XDBDualUInt32Array::Append(KVDBScheduleEntry::PackSectionRoom(section, room),
                               KVDBScheduleEntry::kUnordered);
}

void KVDBTermSectionTimeslotArray::Prepend(std::uint32_t section, std::uint32_t room) {
    InsertAt(0, KVDBScheduleEntry::PackSectionRoom(section, room), KVDBScheduleEntry::kUnordered);
}

void KVDBTermSectionTimeslotArray::InsertOrdered(std::uint32_t section, std::uint32_t room,
                                                 std::uint32_t order, std::uint32_t bell,
                                                 std::uint32_t period) {
    const std::uint32_t first = KVDBScheduleEntry::PackSectionRoom(section, room);
    const std::uint32_t second = KVDBScheduleEntry::PackTimeslot(order, bell, period);
    const std::int64_t at = OrderedPosition(
        GetCount(), [this](std::uint32_t i, std::uint32_t* a, std::uint32_t* b) { GetAt(i, a, b); },
        first, second, true);
    // The entry is already in the list, so repeating the same insertion adds nothing.
    if (at < 0) return;
    InsertAt(static_cast<std::uint32_t>(at), first, second);
}

void KVDBDateSectionTimeslotArray::SetDayCount(std::uint32_t n) {
    // Elements are sorted by key, so the days to drop are at the end.
    while (GetElementCount() > 0) {
        // Removing from the end keeps the loop short: the first key below n proves that the rest
        // stay. With days 0, 1, 4 and n = 3, day 4 goes here and the loop below adds day 2.
        const std::uint32_t last = GetElementAt(GetElementCount() - 1)->GetKey();
        if (last < n) break;
        RemoveElement(last);
    }
    for (std::uint32_t day = 0; day < n; ++day)
        if (FindElement(day) == nullptr) AddElement(day);
}

void KVDBDateSectionTimeslotArray::Append(std::uint32_t day, std::uint32_t section,
                                          std::uint32_t room) {
    AppendToElement(day, KVDBScheduleEntry::PackSectionRoom(section, room),
                    KVDBScheduleEntry::kUnordered);
}

void KVDBDateSectionTimeslotArray::Prepend(std::uint32_t day, std::uint32_t section,
                                           std::uint32_t room) {
    InsertAt(day, 0, KVDBScheduleEntry::PackSectionRoom(section, room),
             KVDBScheduleEntry::kUnordered);
}

void KVDBDateSectionTimeslotArray::InsertOrdered(std::uint32_t day, std::uint32_t section,
                                                 std::uint32_t room, std::uint32_t order,
                                                 std::uint32_t bell, std::uint32_t period) {
    const std::uint32_t first = KVDBScheduleEntry::PackSectionRoom(section, room);
    const std::uint32_t second = KVDBScheduleEntry::PackTimeslot(order, bell, period);
    const XDBMultiDualUInt32ArrayElement* element = FindElement(day);
    // A missing day counts as empty, so the search never calls the lambda and the null element is
    // not dereferenced.
    const std::uint32_t count = element != nullptr ? element->GetCount() : 0;
    const std::int64_t at = OrderedPosition(
        count,
        [element](std::uint32_t i, std::uint32_t* a, std::uint32_t* b) {
            *a = element->GetWord(i, 0);
            *b = element->GetWord(i, 1);
        },
        first, second, false);
    // The cast cannot meet -1, because the search ran without the duplicate test.
    XDBMultiDualUInt32Array::InsertAt(day, static_cast<std::uint32_t>(at), first, second);
}

std::uint32_t KVDBDateSectionTimeslotArray::GetSectionIdx(
    const XDBMultiDualUInt32ArrayElement& element, std::uint32_t i) {
    return KVDBScheduleEntry::SectionOf(element.GetWord(i, 0));
}

std::uint32_t KVDBDateSectionTimeslotArray::GetOrder(const XDBMultiDualUInt32ArrayElement& element,
                                                     std::uint32_t i) {
    return KVDBScheduleEntry::OrderOf(element.GetWord(i, 1));
}

// ---- records ----

int KVDBStudentTermSched::CompareOwnerTermDay(const XDBRecord* key, const XDBRecord* stored) {
    return KVDBCompareSteps(KVDBSpanOf(kOwnerTermDaySteps), key, stored);
}

int KVDBStudentAggr::CompareSectionOwner(const XDBRecord* key, const XDBRecord* stored) {
    return KVDBCompareSteps(KVDBSpanOf(kSectionOwnerSteps), key, stored);
}

std::uint32_t KVDBStudentAggr::GetAttDayCount() const {
    return AttDayCount(GetAttAggregate());
}

void KVDBStudentAggr::SetAttDayCount(std::uint32_t n) {
    if (n > kMaxAttDays)
        XThrowError(0, "An attendance string holds at most %u days, not %u.", kMaxAttDays, n);
    const XDBBlobField& blob = GetAttAggregate();
    // The buffer starts as zeros, so days added by growth read 0.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(AttStringLength(n)), 0);
    const std::size_t copied = std::min<std::size_t>(blob.GetLength(), bytes.size());
    // An empty blob has nothing to copy, and memcpy must not be given a null pointer even for zero
    // bytes.
    if (copied > 0) std::memcpy(bytes.data(), blob.GetBytes(), copied);
    // Only the codes of the days that remain are kept: the bits of days cut off (or beyond the
    // old count) would otherwise come back as codes when the string grows again.
    const std::uint64_t kept = std::min<std::uint64_t>(AttDayCount(blob), n);
    // Starts behind the count bytes, which are rewritten below. Cutting 3 days to 1 gives 19 kept
    // bits in 3 bytes, so bits 19 to 23 are cleared.
    const std::uint64_t keptBits = 16 + kBitsPerDay * kept;
    for (std::uint64_t bit = keptBits; bit < std::uint64_t{bytes.size()} * 8; ++bit)
        bytes[static_cast<std::size_t>(bit / 8)] &= static_cast<unsigned char>(~(1u << (bit % 8)));
    bytes[0] = static_cast<unsigned char>((n >> 8) & 0xFF);
    bytes[1] = static_cast<unsigned char>(n & 0xFF);
    GetAttAggregate().SetData(bytes.data(), bytes.size());
}

void KVDBStudentAggr::SetAttDayCode(std::uint32_t i, std::uint32_t code) {
    const XDBBlobField& blob = GetAttAggregate();
    CheckDay(blob, i);
    std::vector<unsigned char> bytes(blob.GetBytes(), blob.GetBytes() + blob.GetLength());
    // Day 2 starts at bit 22, so b = 2 and s = 6. Code 5 shifts to 0x140: 0x40 goes into byte 2
    // and 0x01 into byte 3, under the mask 0x1C0.
    const std::uint64_t p = 16 + std::uint64_t{kBitsPerDay} * i;
    const std::size_t b = static_cast<std::size_t>(p / 8);
    const unsigned s = static_cast<unsigned>(p % 8);
    const std::uint32_t shifted = (code & 7u) << s;
    const std::uint32_t mask = 7u << s;
    bytes[b] = static_cast<unsigned char>((bytes[b] & ~mask) | (shifted & 0xFF));
    // When the code fits in one byte, mask >> 8 is 0 and the next byte keeps its value. When it
    // straddles, CheckDay has proved that the next byte exists.
    if (b + 1 < bytes.size())
        bytes[b + 1] = static_cast<unsigned char>((bytes[b + 1] & ~(mask >> 8)) | (shifted >> 8));
    GetAttAggregate().SetData(bytes.data(), bytes.size());
}

void KVDBStudentAggr::SetAttDays(const std::vector<std::uint32_t>& codes) {
    // A count above the limit throws there.
    const std::uint32_t n =
        static_cast<std::uint32_t>(std::min<std::size_t>(codes.size(), 0xFFFFFFFFu));
    // Must precede the copy below, which takes its length and count bytes from the resized string.
    // Old codes that survive the resize are all overwritten by the loop.
    SetAttDayCount(n);
    const XDBBlobField& blob = GetAttAggregate();
    std::vector<unsigned char> bytes(blob.GetBytes(), blob.GetBytes() + blob.GetLength());
    for (std::uint32_t i = 0; i < n; ++i) {
        // No CheckDay is needed, as i is below the count just set and the string was sized for it.
        const std::uint64_t p = 16 + std::uint64_t{kBitsPerDay} * i;
        const std::size_t b = static_cast<std::size_t>(p / 8);
        const unsigned s = static_cast<unsigned>(p % 8);
        const std::uint32_t shifted = (codes[i] & 7u) << s;
        const std::uint32_t mask = 7u << s;
        bytes[b] = static_cast<unsigned char>((bytes[b] & ~mask) | (shifted & 0xFF));
        if (b + 1 < bytes.size())
            bytes[b + 1] =
                static_cast<unsigned char>((bytes[b + 1] & ~(mask >> 8)) | (shifted >> 8));
    }
    GetAttAggregate().SetData(bytes.data(), bytes.size());
}

std::uint32_t KVDBStudentAggr::GetAttDayCode(std::uint32_t i) const {
    const XDBBlobField& blob = GetAttAggregate();
    CheckDay(blob, i);
    const unsigned char* bytes = blob.GetBytes();
    const std::uint64_t p = 16 + std::uint64_t{kBitsPerDay} * i;
    const std::size_t b = static_cast<std::size_t>(p / 8);
    // The two bytes form a 16-bit window with the lower byte first, mirroring the setter: 0x40 and
    // 0x01 give 0x140, and shifted right by 6 that is code 5 again.
    std::uint32_t window = bytes[b];
    if (b + 1 < blob.GetLength()) window |= std::uint32_t{bytes[b + 1]} << 8;
    return (window >> (p % 8)) & 7u;
}

// ---- tables ----

KVDBStudentTermSchedTable::KVDBStudentTermSchedTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kTermSchedIndexes)) {}

KVDBStudentDailySchedTable::KVDBStudentDailySchedTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, {}) {}

KVDBStudentAggrTable::KVDBStudentAggrTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kAggrIndexes)) {}

std::unique_ptr<KVDBStudentAggr> KVDBStudentAggrTable::FindByOwnerSection(std::uint32_t student,
                                                                          std::uint32_t section) {
    // Student comes first, as in kOwnerSectionKey. Both are plain 32-bit numbers, so a swap would
    // compile and search for the wrong row.
    return FindBy(kByOwnerSection, {student, section});
}

std::unique_ptr<KVDBStudentAggr> KVDBStudentAggrTable::FindOrCreateByOwnerSection(
    std::uint32_t student, std::uint32_t section) {
    return FindOrCreateBy(kByOwnerSection, {student, section});
}

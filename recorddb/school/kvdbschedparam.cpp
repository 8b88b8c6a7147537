/*
 * Supplies the sort orders, index definitions and keyed lookups for the seven schedule parameter
 * kinds. Field names are resolved at compile time to word, bit and string positions; step arrays
 * list those positions in order of precedence, and most comparators just hand such an array to
 * KVDBCompareSteps. Index definitions pair a four-letter code with a comparator, and their place
 * in a table's array is the slot number that the finder definitions refer to. A table's find
 * methods pass one of the shared finders plus the key values to FindBy or FindOrCreateBy. A lookup
 * therefore works only while slot, comparator, key fields and value order agree.
 */
#include "recorddb/school/kvdbschedparam.h"
#include "recorddb/engine/xdbutil.h"

#include <algorithm>
#include <cstring>

namespace {

// Positions taken from the base list serve all seven kinds, because the header asserts that every
// kind's list begins with Ordinal and Order and has the same three strings. Ordinal is word 2 and
// Order word 3, after the two header words; the strings are 0, 1 and 2.
constexpr KVDBSpan<XDBFieldDef> kBase = KVDBSpanOf(kKVDBSchedParamFields);
constexpr int kOrdinal = KVDBWordOf(kBase, "Ordinal");
constexpr int kOrder = KVDBWordOf(kBase, "Order");
constexpr int kAdminKey = KVDBStringOf(kBase, "AdminKey");
constexpr int kCode = KVDBStringOf(kBase, "Code");
constexpr int kName = KVDBStringOf(kBase, "Name");

// These positions hold for one kind only. Word 4 is StartDate in a bin but the flag word in a
// period, so steps built on them must not be run on records of another kind.
constexpr int kBinStart = KVDBWordOf(KVDBSpanOf(kKVDBBinFields), "StartDate");
constexpr int kBinEnd = KVDBWordOf(KVDBSpanOf(kKVDBBinFields), "EndDate");
constexpr XDBFieldPos kAfterPeriod = KVDBFlagPosOf(KVDBSpanOf(kKVDBPeriodFields), "IsAfterPeriod");
// Word 5, one later than in a bell time, because the period's flags take word 4.
constexpr int kPeriodStart = KVDBWordOf(KVDBSpanOf(kKVDBPeriodFields), "StartTime");
constexpr int kBellStart = KVDBWordOf(KVDBSpanOf(kKVDBTimeRangeFields), "StartTime");
constexpr int kBellEnd = KVDBWordOf(KVDBSpanOf(kKVDBTimeRangeFields), "EndTime");

// ---- orders ----

constexpr KVDBKeyStep kOrdinalSteps[] = {KVDBByWord(kOrdinal)};
// There is no tie-breaker after the number, so two records whose keys have the same numeric value
// compare equal.
constexpr KVDBKeyStep kAdminKeyNumericSteps[] = {KVDBByNumeric(kAdminKey)};
constexpr KVDBKeyStep kCodeNumericSteps[] = {KVDBByNumeric(kCode)};
constexpr KVDBKeyStep kOrderAdminKeySteps[] = {KVDBByWord(kOrder), KVDBByStringNoCase(kAdminKey)};
// Code is compared byte by byte and AdminKey ignoring case, so codes that differ only in case are
// already separated before the key is looked at.
constexpr KVDBKeyStep kOrderCodeAdminKeySteps[] = {KVDBByWord(kOrder), KVDBByString(kCode),
                                                   KVDBByStringNoCase(kAdminKey)};
constexpr KVDBKeyStep kOrderAdminKeyNumericSteps[] = {KVDBByWord(kOrder), KVDBByNumeric(kAdminKey)};
constexpr KVDBKeyStep kOrderCodeNumericSteps[] = {KVDBByWord(kOrder), KVDBByNumeric(kCode),
                                                  KVDBByNumeric(kAdminKey)};

// With equal starts the longer range goes first, so an enclosing bin precedes those nested in it:
// start 100 with end 200 (length 100) sorts before start 100 with end 150 (length 50). The length
// is an unsigned difference, so an end before its start wraps to a huge length and sorts ahead of
// normal ranges with that start.
constexpr KVDBKeyStep kDateRangeSteps[] = {
    KVDBByWord(kBinStart), KVDBBySpanLongerFirst(kBinStart, kBinEnd), KVDBByWord(kOrder),
    KVDBByString(kCode), KVDBByStringNoCase(kAdminKey)};
constexpr KVDBKeyStep kDateRangeNumericSteps[] = {
    KVDBByWord(kBinStart), KVDBBySpanLongerFirst(kBinStart, kBinEnd), KVDBByWord(kOrder),
    KVDBByNumeric(kCode), KVDBByNumeric(kAdminKey)};
// Here EndDate ascends, so for equal starts the shorter bin comes first, the reverse of
// kDateRangeSteps. The record number comes last and separates bins with identical dates.
constexpr KVDBKeyStep kDateRangeIndexSteps[] = {KVDBByWord(kBinStart), KVDBByWord(kBinEnd),
                                                KVDBByRecordNumber()};

// A period whose stored after-period bit is set (IsAfterPeriod false) sorts first.
constexpr KVDBKeyStep kAfterPeriodSteps[] = {
    KVDBByBitSetFirst(kAfterPeriod.word, kAfterPeriod.bit),
    KVDBByCustom(KVDBSchedParam::CompareOrderCodeAdminKey)};
constexpr KVDBKeyStep kAfterPeriodNumericSteps[] = {
    KVDBByBitSetFirst(kAfterPeriod.word, kAfterPeriod.bit),
    KVDBByCustom(KVDBSchedParam::CompareOrderCodeNumeric)};
// StartTime sits between the flag and the delegated order: an after-period starting early still
// follows every ordinary period, and Order matters only between periods with the same flag and
// start. The custom step reads base fields only, which is why a KVDBSchedParam comparator can
// finish a period's order.
constexpr KVDBKeyStep kAfterPeriodStartSteps[] = {
    KVDBByBitSetFirst(kAfterPeriod.word, kAfterPeriod.bit), KVDBByWord(kPeriodStart),
    KVDBByCustom(KVDBSchedParam::CompareOrderCodeAdminKey)};
constexpr KVDBKeyStep kAfterPeriodStartNumericSteps[] = {
    KVDBByBitSetFirst(kAfterPeriod.word, kAfterPeriod.bit), KVDBByWord(kPeriodStart),
    KVDBByCustom(KVDBSchedParam::CompareOrderCodeNumeric)};

// Follows the same longer-first rule as the bins, but has no Code step: Order is followed directly
// by AdminKey.
constexpr KVDBKeyStep kTimeRangeSteps[] = {KVDBByWord(kBellStart),
                                           KVDBBySpanLongerFirst(kBellStart, kBellEnd),
                                           KVDBByWord(kOrder), KVDBByStringNoCase(kAdminKey)};
constexpr KVDBKeyStep kTimeRangeNumericSteps[] = {KVDBByWord(kBellStart),
                                                  KVDBBySpanLongerFirst(kBellStart, kBellEnd),
                                                  KVDBByWord(kOrder), KVDBByNumeric(kAdminKey)};

// The leaf list of a term; an empty list for a record of another kind.
const XDBUInt32Array* LeafOrdinalsOf(const XDBRecord* record) {
    // The cast yields null for a null record as well as for another kind. The result is then a
    // null pointer, not an empty array, so callers have to test it before use.
    const auto* term = dynamic_cast<const KVDBTerm*>(record);
    return term != nullptr ? &term->GetLeafOrdinals() : nullptr;
}

std::uint32_t LeafCount(const XDBRecord* record) {
    const XDBUInt32Array* leaves = LeafOrdinalsOf(record);
    return leaves != nullptr ? leaves->GetCount() : 0;
}

// Scans the whole list, so the leaves need not be sorted: {7, 3, 9} gives 3. The starting value is
// the largest word, which is also the unassigned Ordinal, so a term without leaves ranks with one
// whose leaves have no ordinals yet.
std::uint32_t FirstLeaf(const XDBRecord* record) {
    std::uint32_t first = 0xFFFFFFFFu;
    if (const XDBUInt32Array* leaves = LeafOrdinalsOf(record))
        for (std::uint32_t i = 0; i < leaves->GetCount(); ++i)
            first = std::min(first, leaves->GetAt(i));
    return first;
}

// ---- indexes ----

constexpr XDBIndexFieldDef kAdminKeyFields[] = {{"AdminKey", false, false}};
constexpr XDBIndexFieldDef kOwnerAdminKeyFields[] = {{"OwnerIdx", false, false},
                                                     {"AdminKey", false, false}};
constexpr XDBIndexFieldDef kDateRangeFields[] = {
    {"StartDate", false, false}, {"EndDate", false, false}, {"PrimaryKey", false, false}};

constexpr KVDBIndexDef kKeyIndex = {"ADMK", XDBRecord::CompareFirstStringNoCase,
                                    KVDBSpanOf(kAdminKeyFields), KVDBInstaller::Local};
// An empty definition that occupies slot 0 for tables without a key index. Leaving it out would
// move the owner-key index to slot 0, while the finders and GetOwnerKeyIndex look in slot 1.
constexpr KVDBIndexDef kNoKeyIndex = {nullptr, nullptr, {}, KVDBInstaller::None};
constexpr KVDBIndexDef kOwnerKeyIndex = {"OADM", KVDBCompareOwnerAdminKey,
                                         KVDBSpanOf(kOwnerAdminKeyFields), KVDBInstaller::Local};

// Array order must match KVDBSchedParamTable::Slot: key index at 0, owner-key index at 1.
constexpr KVDBIndexDef kStandardIndexes[] = {kKeyIndex, kOwnerKeyIndex};
// The date-range index has to stay third, since GetDateRangeIndex reads slot 2.
constexpr KVDBIndexDef kBinIndexes[] = {
    kKeyIndex,
    kOwnerKeyIndex,
    {"SEDT", KVDBBin::CompareDateRangeIndex, KVDBSpanOf(kDateRangeFields), KVDBInstaller::Local}};
// The tumble periods keep the owner-and-key order under the key code "ADMK".
constexpr KVDBIndexDef kTumblePeriodIndexes[] = {
    kNoKeyIndex,
    {"ADMK", KVDBCompareOwnerAdminKey, KVDBSpanOf(kOwnerAdminKeyFields), KVDBInstaller::Local}};
constexpr KVDBIndexDef kBellTimeIndexes[] = {kNoKeyIndex, kOwnerKeyIndex};

// ---- finders ----

constexpr KVDBKeyField kAdminKeyKey[] = {KVDBKeyString(kAdminKey)};
// The owner word precedes the string, as in the index order; callers must list their values in
// this order, as {owner, key}.
constexpr KVDBKeyField kOwnerAdminKeyKey[] = {KVDBKeyWord(kXDBOwnerWord), KVDBKeyString(kAdminKey)};
// The strings of a newly created record that are filled with the key besides AdminKey itself.
constexpr int kCodeAndName[] = {kCode, kName};
// Name is left out for rotation days because NameRotationDay sets it.
constexpr int kCodeOnly[] = {kCode};

// The unchecked downcast is valid only for a KVDBRotDay, so finders carrying this function must be
// used by the rotation day table alone.
void NameRotationDay(XDBRecord& created, const char* key) {
    static_cast<KVDBRotDay&>(created).SetName(KVDBRotDay::DefaultName(key).c_str());
}

}  // namespace

// ---- KVDBSchedParam ----

int KVDBSchedParam::CompareOrdinal(const XDBRecord* key, const XDBRecord* stored) {
    return KVDBCompareSteps(KVDBSpanOf(kOrdinalSteps), key, stored);
}
int KVDBSchedParam::CompareAdminKeyNumeric(const XDBRecord* key, const XDBRecord* stored) {
    return KVDBCompareSteps(KVDBSpanOf(kAdminKeyNumericSteps), key, stored);
}
int KVDBSchedParam::CompareCodeNumeric(const XDBRecord* key, const XDBRecord* stored) {
    return KVDBCompareSteps(KVDBSpanOf(kCodeNumericSteps), key, stored);
}
int KVDBSchedParam::CompareOrderAdminKey(const XDBRecord* key, const XDBRecord* stored) {
    return KVDBCompareSteps(KVDBSpanOf(kOrderAdminKeySteps), key, stored);
}
int KVDBSchedParam::CompareOrderCodeAdminKey(const XDBRecord* key, const XDBRecord* stored) {
    return KVDBCompareSteps(KVDBSpanOf(kOrderCodeAdminKeySteps), key, stored);
}
int KVDBSchedParam::CompareOrderAdminKeyNumeric(const XDBRecord* key, const XDBRecord* stored) {
    return KVDBCompareSteps(KVDBSpanOf(kOrderAdminKeyNumericSteps), key, stored);
}
int KVDBSchedParam::CompareOrderCodeNumeric(const XDBRecord* key, const XDBRecord* stored) {
    return KVDBCompareSteps(KVDBSpanOf(kOrderCodeNumericSteps), key, stored);
}

// ---- kinds ----

int KVDBTerm::CompareLeafOrdinals(const XDBRecord* key, const XDBRecord* stored) {
    // The arguments are swapped to get descending counts: 4 leaves in key against 1 in stored
    // compares 1 with 4, so key goes first. Parents thus precede their parts: a term with leaves
    // {1, 2, 3, 4} comes before {1, 2}, which ties on count with {3, 4} and wins on its first
    // leaf. A parent with a single leaf ties with that leaf.
    const int c = xdb::CompareWords(LeafCount(stored), LeafCount(key));  // more leaves first
    return c != 0 ? c : CompareFirstLeaf(key, stored);
}

int KVDBTerm::CompareFirstLeaf(const XDBRecord* key, const XDBRecord* stored) {
    // Ascending and unsigned, so terms with no leaves, at 0xFFFFFFFF, come last.
    return xdb::CompareWords(FirstLeaf(key), FirstLeaf(stored));
}

int KVDBBin::CompareDateRange(const XDBRecord* key, const XDBRecord* stored) {
    return KVDBCompareSteps(KVDBSpanOf(kDateRangeSteps), key, stored);
}
int KVDBBin::CompareDateRangeNumeric(const XDBRecord* key, const XDBRecord* stored) {
    return KVDBCompareSteps(KVDBSpanOf(kDateRangeNumericSteps), key, stored);
}
// The SEDT index is kept in this order, and kDateRangeFields declares the same three keys, so
// steps and declaration have to change together.
int KVDBBin::CompareDateRangeIndex(const XDBRecord* key, const XDBRecord* stored) {
    return KVDBCompareSteps(KVDBSpanOf(kDateRangeIndexSteps), key, stored);
}

int KVDBPeriod::CompareAfterPeriod(const XDBRecord* key, const XDBRecord* stored) {
    return KVDBCompareSteps(KVDBSpanOf(kAfterPeriodSteps), key, stored);
}
int KVDBPeriod::CompareAfterPeriodNumeric(const XDBRecord* key, const XDBRecord* stored) {
    return KVDBCompareSteps(KVDBSpanOf(kAfterPeriodNumericSteps), key, stored);
}
int KVDBPeriod::CompareAfterPeriodStart(const XDBRecord* key, const XDBRecord* stored) {
    return KVDBCompareSteps(KVDBSpanOf(kAfterPeriodStartSteps), key, stored);
}
int KVDBPeriod::CompareAfterPeriodStartNumeric(const XDBRecord* key, const XDBRecord* stored) {
    return KVDBCompareSteps(KVDBSpanOf(kAfterPeriodStartNumericSteps), key, stored);
}

// The length is counted in bytes: "A" becomes "Day A" and "10" becomes "Day 10", while "Mon" stays
// as it is. A null key is treated as empty, since a std::string cannot be built from null, and
// gives "Day " with its trailing space.
std::string KVDBRotDay::DefaultName(const char* key) {
    const std::string text = key != nullptr ? key : "";
    return text.size() < 3 ? "Day " + text : text;
}

int KVDBBellTime::CompareTimeRange(const XDBRecord* key, const XDBRecord* stored) {
    return KVDBCompareSteps(KVDBSpanOf(kTimeRangeSteps), key, stored);
}
int KVDBBellTime::CompareTimeRangeNumeric(const XDBRecord* key, const XDBRecord* stored) {
    return KVDBCompareSteps(KVDBSpanOf(kTimeRangeNumericSteps), key, stored);
}

// ---- tables ----

const KVDBFinderDef KVDBSchedParamTable::kByAdminKey = {kKeySlot, KVDBSpanOf(kAdminKeyKey),
                                                        KVDBSpanOf(kCodeAndName), nullptr};
// Shares slot and key with kByAdminKey; the difference lies in what a created record receives,
// Code from the key and Name from the callback.
const KVDBFinderDef KVDBSchedParamTable::kRotDayByAdminKey = {
    kKeySlot, KVDBSpanOf(kAdminKeyKey), KVDBSpanOf(kCodeOnly), NameRotationDay};
const KVDBFinderDef KVDBSchedParamTable::kByOwnerAdminKey = {
    kOwnerKeySlot, KVDBSpanOf(kOwnerAdminKeyKey), KVDBSpanOf(kCodeAndName), nullptr};
const KVDBFinderDef KVDBSchedParamTable::kRotDayByOwnerAdminKey = {
    kOwnerKeySlot, KVDBSpanOf(kOwnerAdminKeyKey), KVDBSpanOf(kCodeOnly), NameRotationDay};

KVDBTermTable::KVDBTermTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kStandardIndexes)) {}
// Ignores the calendar. Where two calendars use the same key, only the owner form can tell their
// terms apart.
std::unique_ptr<KVDBTerm> KVDBTermTable::FindByAdminKey(const char* key) {
    return FindBy(kByAdminKey, {key});
}
// A created term keeps the default OwnerIdx 0. It is not stored yet, so a second call with the
// same key before the caller stores it creates another record.
std::unique_ptr<KVDBTerm> KVDBTermTable::FindOrCreateByAdminKey(const char* key) {
    return FindOrCreateBy(kByAdminKey, {key});
}
std::unique_ptr<KVDBTerm> KVDBTermTable::FindByOwnerAdminKey(std::uint32_t owner, const char* key) {
    return FindBy(kByOwnerAdminKey, {owner, key});
}
// The owner given here replaces the default OwnerIdx 0 in a created term.
std::unique_ptr<KVDBTerm> KVDBTermTable::FindOrCreateByOwnerAdminKey(std::uint32_t owner,
                                                                     const char* key) {
    return FindOrCreateBy(kByOwnerAdminKey, {owner, key});
}

KVDBBinTable::KVDBBinTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kBinIndexes)) {}
std::unique_ptr<KVDBBin> KVDBBinTable::FindByAdminKey(const char* key) {
    return FindBy(kByAdminKey, {key});
}
// No owner is passed, so a created bin belongs to calendar 0 until the caller sets another
// OwnerIdx.
std::unique_ptr<KVDBBin> KVDBBinTable::FindOrCreateByAdminKey(const char* key) {
    return FindOrCreateBy(kByAdminKey, {key});
}

KVDBPeriodTable::KVDBPeriodTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kStandardIndexes)) {}
std::unique_ptr<KVDBPeriod> KVDBPeriodTable::FindByAdminKey(const char* key) {
    return FindBy(kByAdminKey, {key});
}
std::unique_ptr<KVDBPeriod> KVDBPeriodTable::FindOrCreateByAdminKey(const char* key) {
    return FindOrCreateBy(kByAdminKey, {key});
}
std::unique_ptr<KVDBPeriod> KVDBPeriodTable::FindByOwnerAdminKey(std::uint32_t owner,
                                                                 const char* key) {
    return FindBy(kByOwnerAdminKey, {owner, key});
}
std::unique_ptr<KVDBPeriod> KVDBPeriodTable::FindOrCreateByOwnerAdminKey(std::uint32_t owner,
                                                                         const char* key) {
    return FindOrCreateBy(kByOwnerAdminKey, {owner, key});
}

KVDBRotDayTable::KVDBRotDayTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kStandardIndexes)) {}
std::unique_ptr<KVDBRotDay> KVDBRotDayTable::FindByAdminKey(const char* key) {
    return FindBy(kRotDayByAdminKey, {key});
}
// Key "3" creates a day with AdminKey and Code "3" and Name "Day 3".
std::unique_ptr<KVDBRotDay> KVDBRotDayTable::FindOrCreateByAdminKey(const char* key) {
    return FindOrCreateBy(kRotDayByAdminKey, {key});
}
std::unique_ptr<KVDBRotDay> KVDBRotDayTable::FindByOwnerAdminKey(std::uint32_t owner,
                                                                 const char* key) {
    return FindBy(kRotDayByOwnerAdminKey, {owner, key});
}
std::unique_ptr<KVDBRotDay> KVDBRotDayTable::FindOrCreateByOwnerAdminKey(std::uint32_t owner,
                                                                         const char* key) {
    return FindOrCreateBy(kRotDayByOwnerAdminKey, {owner, key});
}

KVDBTimeFrameTable::KVDBTimeFrameTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kStandardIndexes)) {}
std::unique_ptr<KVDBTimeFrame> KVDBTimeFrameTable::FindByAdminKey(const char* key) {
    return FindBy(kByAdminKey, {key});
}
std::unique_ptr<KVDBTimeFrame> KVDBTimeFrameTable::FindOrCreateByAdminKey(const char* key) {
    return FindOrCreateBy(kByAdminKey, {key});
}
std::unique_ptr<KVDBTimeFrame> KVDBTimeFrameTable::FindByOwnerAdminKey(std::uint32_t owner,
                                                                       const char* key) {
    return FindBy(kByOwnerAdminKey, {owner, key});
}
std::unique_ptr<KVDBTimeFrame> KVDBTimeFrameTable::FindOrCreateByOwnerAdminKey(std::uint32_t owner,
                                                                               const char* key) {
    return FindOrCreateBy(kByOwnerAdminKey, {owner, key});
}

// The owner-key index carries the code "ADMK" here but still sits in slot 1, and finders select by
// slot, so the shared owner finder works unchanged.
KVDBTumblePeriodTable::KVDBTumblePeriodTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kTumblePeriodIndexes)) {}
// The owner is the record number of a tumble, not of a calendar.
std::unique_ptr<KVDBTumblePeriod> KVDBTumblePeriodTable::FindByOwnerAdminKey(std::uint32_t owner,
                                                                             const char* key) {
    return FindBy(kByOwnerAdminKey, {owner, key});
}
// A new tumble period would otherwise keep OwnerIdx -1; the finder sets it from the owner
// argument.
std::unique_ptr<KVDBTumblePeriod> KVDBTumblePeriodTable::FindOrCreateByOwnerAdminKey(
    std::uint32_t owner, const char* key) {
    return FindOrCreateBy(kByOwnerAdminKey, {owner, key});
}

KVDBBellTimeTable::KVDBBellTimeTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kBellTimeIndexes)) {}
// The owner is the bell schedule's record number. Slot 0 is empty for this table, so there is no
// find by key alone.
std::unique_ptr<KVDBBellTime> KVDBBellTimeTable::FindByOwnerAdminKey(std::uint32_t owner,
                                                                     const char* key) {
    return FindBy(kByOwnerAdminKey, {owner, key});
}
std::unique_ptr<KVDBBellTime> KVDBBellTimeTable::FindOrCreateByOwnerAdminKey(std::uint32_t owner,
                                                                             const char* key) {
    return FindOrCreateBy(kByOwnerAdminKey, {owner, key});
}

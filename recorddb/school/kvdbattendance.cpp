/*
 * Defines the index orders, lookup keys and score encoding behind the attendance code, reason,
 * student attendance and score tables. Field names are resolved to word numbers or string
 * positions at compile time, and these feed the attendance orders and the finders. A table
 * constructor hands its index definitions to the base class; a find then passes one finder and the
 * key values to the base FindBy or FindOrCreateBy. The comparator, field list and finder of one
 * index therefore have to agree on the fields and their order.
 */
#include "recorddb/school/kvdbattendance.h"

#include <cstring>

namespace {

constexpr KVDBSpan<XDBFieldDef> kCode = KVDBSpanOf(kKVDBAttCodeFields);
constexpr KVDBSpan<XDBFieldDef> kReason = KVDBSpanOf(kKVDBAttReasonFields);
constexpr KVDBSpan<XDBFieldDef> kAtt = KVDBSpanOf(kKVDBStudentAttFields);
constexpr KVDBSpan<XDBFieldDef> kScore = KVDBSpanOf(kKVDBStudentBinScoreFields);

// Date is word 4 and TimeFrameIdx word 3, so the STDT order differs from the order of the words in
// the record. The attendance orders are therefore spelled out as steps, while the score keys, in
// words 2 to 4 in key order, can use a ready-made comparator.
constexpr int kAttDate = KVDBWordOf(kAtt, "Date");
constexpr int kAttUnit = KVDBWordOf(kAtt, "TimeFrameIdx");

// ---- orders ----

constexpr KVDBKeyStep kOwnerDateUnitSteps[] = {KVDBByOwner(), KVDBByWord(kAttDate),
                                               KVDBByWord(kAttUnit)};
constexpr KVDBKeyStep kOwnerUnitDateSteps[] = {KVDBByOwner(), KVDBByWord(kAttUnit),
                                               KVDBByWord(kAttDate)};
// The first two steps of the STTD order. Leaving out the date makes all dates of one student and
// unit compare equal, which is only useful on an index sorted by those two fields first.
constexpr KVDBKeyStep kOwnerUnitSteps[] = {KVDBByOwner(), KVDBByWord(kAttUnit)};

// ---- indexes ----

constexpr XDBIndexFieldDef kAdminKeyFields[] = {{"AdminKey", false, false}};
// Same fields and order as kOwnerDateUnitSteps; change the two together.
constexpr XDBIndexFieldDef kDateFields[] = {
    {"OwnerIdx", false, false}, {"Date", false, false}, {"TimeFrameIdx", false, false}};
constexpr XDBIndexFieldDef kTimeFrameFields[] = {
    {"OwnerIdx", false, false}, {"TimeFrameIdx", false, false}, {"Date", false, false}};
constexpr XDBIndexFieldDef kScoreFields[] = {{"OwnerIdx", false, false},
                                             {"SectionIdx", false, false},
                                             {"BinIdx", false, false},
                                             {"GradeDefIdx", false, false}};

// Codes and reasons can share this definition because AdminKey is the first string of both kinds.
constexpr KVDBIndexDef kKeyIndexes[] = {{"ADMK", XDBRecord::CompareFirstStringNoCase,
                                         KVDBSpanOf(kAdminKeyFields), KVDBInstaller::Local}};

// Comes first in both arrays below, because its position has to equal kDateSlot (0).
constexpr KVDBIndexDef kDateIndex = {"STDT", KVDBStudentAtt::CompareOwnerDateTimeFrame,
                                     KVDBSpanOf(kDateFields), KVDBInstaller::Table};
constexpr KVDBIndexDef kSectionAttIndexes[] = {
    kDateIndex,
    {"STTD", KVDBStudentAtt::CompareOwnerTimeFrameDate, KVDBSpanOf(kTimeFrameFields),
     KVDBInstaller::Local}};
// The empty second entry keeps kTimeFrameSlot (1) within the array for tables that have no STTD
// index.
constexpr KVDBIndexDef kAttIndexes[] = {kDateIndex, {nullptr, nullptr, {}, KVDBInstaller::None}};

constexpr KVDBIndexDef kScoreIndexes[] = {
    {"SSBG", KVDBCompareOwnerAndNextThree, KVDBSpanOf(kScoreFields), KVDBInstaller::Table}};

// Only the section attendance has the second order.
KVDBSpan<KVDBIndexDef> AttIndexesFor(const char* name) {
    // The null test has to come first, since strcmp must not be given a null pointer. The match is
    // exact and case-sensitive; any other name gets the date index alone.
    return name != nullptr && std::strcmp(name, "STUD_ASEC") == 0 ? KVDBSpanOf(kSectionAttIndexes)
                                                                  : KVDBSpanOf(kAttIndexes);
}

// ---- finders ----

constexpr KVDBKeyField kCodeKey[] = {KVDBKeyString(KVDBStringOf(kCode, "AdminKey"))};
// String positions that a created code fills with the key besides AdminKey itself: 1 and 2, as
// AdminKey is string 0.
constexpr int kCodeCopies[] = {KVDBStringOf(kCode, "Code"), KVDBStringOf(kCode, "Name")};
constexpr KVDBFinderDef kCodeByAdminKey = {KVDBAttCodeTable::kKeySlot, KVDBSpanOf(kCodeKey),
                                           KVDBSpanOf(kCodeCopies), nullptr};

constexpr KVDBKeyField kReasonKey[] = {KVDBKeyString(KVDBStringOf(kReason, "AdminKey"))};
constexpr int kReasonCopies[] = {KVDBStringOf(kReason, "Code"), KVDBStringOf(kReason, "Desc")};
constexpr KVDBFinderDef kReasonByAdminKey = {KVDBAttReasonTable::kKeySlot, KVDBSpanOf(kReasonKey),
                                             KVDBSpanOf(kReasonCopies), nullptr};

// The values passed to FindBy are matched to these by position, so each call has to give student,
// date, unit in that order.
constexpr KVDBKeyField kAttKeys[] = {KVDBKeyWord(kXDBOwnerWord), KVDBKeyWord(kAttDate),
                                     KVDBKeyWord(kAttUnit)};
constexpr KVDBFinderDef kAttByOwnerDateUnit = {
    KVDBStudentAttTable::kDateSlot, KVDBSpanOf(kAttKeys), {}, nullptr};

constexpr KVDBKeyField kScoreKeys[] = {
    KVDBKeyWord(kXDBOwnerWord), KVDBKeyWord(KVDBWordOf(kScore, "SectionIdx")),
    KVDBKeyWord(KVDBWordOf(kScore, "BinIdx")), KVDBKeyWord(KVDBWordOf(kScore, "GradeDefIdx"))};
constexpr KVDBFinderDef kScoreByKeys = {
    KVDBStudentBinScoreTable::kScoreSlot, KVDBSpanOf(kScoreKeys), {}, nullptr};

// Finder keys are plain 32-bit words, so a date is looked up by its day number.
std::uint32_t DayWord(const XDate& date) {
    return static_cast<std::uint32_t>(date.DayNumber());
}

}  // namespace

// ---- records ----

int KVDBStudentAtt::CompareOwnerDateTimeFrame(const XDBRecord* key, const XDBRecord* stored) {
    return KVDBCompareSteps(KVDBSpanOf(kOwnerDateUnitSteps), key, stored);
}
// With the unit ahead of the date, the records of one student and unit lie together in date order.
int KVDBStudentAtt::CompareOwnerTimeFrameDate(const XDBRecord* key, const XDBRecord* stored) {
    return KVDBCompareSteps(KVDBSpanOf(kOwnerUnitDateSteps), key, stored);
}
int KVDBStudentAtt::CompareOwnerTimeFrame(const XDBRecord* key, const XDBRecord* stored) {
    // For a key with student 7 and unit 12, records of that pair on day 100 and on day 200 both
    // give 0.
    return KVDBCompareSteps(KVDBSpanOf(kOwnerUnitSteps), key, stored);
}

std::uint32_t KVDBStudentBinScore::EncodeScore(float value) {
    // Flipping bit 31 turns signed order into unsigned order. For example 92.5 becomes 92500
    // (0x00016954) and is stored as 0x80016954, above the 0x80000000 stored for 0.
    return KVDBEncodeFixedPoint(value, 3) ^ kScoreBias;
}

double KVDBStudentBinScore::DecodeScore(std::uint32_t stored) {
    // Subtracting the bias modulo 2^32 undoes the flip: 0x80016954 gives 92500, then 92.5. No kind
    // of word is rejected here, so callers test IsNumericScore first; the no-score word would
    // decode to 2147483.647.
    return static_cast<std::int32_t>(stored - kScoreBias) / 1000.0;
}

void KVDBStudentBinScore::SetScore(float value) {
    SetWord(kScoreWord, EncodeScore(value));
}

// ---- tables ----

KVDBAttCodeTable::KVDBAttCodeTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kKeyIndexes)) {}
std::unique_ptr<KVDBAttCode> KVDBAttCodeTable::FindByAdminKey(const char* key) {
    return FindBy(kCodeByAdminKey, {key});
}
// Uses the same finder as FindByAdminKey, so both agree on what counts as an existing code; the
// finder's copy list matters only for a created one.
std::unique_ptr<KVDBAttCode> KVDBAttCodeTable::FindOrCreateByAdminKey(const char* key) {
    return FindOrCreateBy(kCodeByAdminKey, {key});
}

KVDBAttReasonTable::KVDBAttReasonTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kKeyIndexes)) {}
std::unique_ptr<KVDBAttReason> KVDBAttReasonTable::FindByAdminKey(const char* key) {
    return FindBy(kReasonByAdminKey, {key});
}
std::unique_ptr<KVDBAttReason> KVDBAttReasonTable::FindOrCreateByAdminKey(const char* key) {
    return FindOrCreateBy(kReasonByAdminKey, {key});
}

// The name decides the index set at construction, so the section table has to be built under its
// exact stem to get STTD.
KVDBStudentAttTable::KVDBStudentAttTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, AttIndexesFor(name)) {}
std::unique_ptr<KVDBStudentAtt> KVDBStudentAttTable::FindByOwnerDateTimeFrame(std::uint32_t student,
                                                                              const XDate& date,
                                                                              std::uint32_t unit) {
    return FindBy(kAttByOwnerDateUnit, {student, DayWord(date), unit});
}
std::unique_ptr<KVDBStudentAtt> KVDBStudentAttTable::FindOrCreateByOwnerDateTimeFrame(
    std::uint32_t student, const XDate& date, std::uint32_t unit) {
    // STDT has no tie-break, so student, date and unit are the whole identity here: a second mark
    // for the same three finds the existing record instead of creating another.
    return FindOrCreateBy(kAttByOwnerDateUnit, {student, DayWord(date), unit});
}

KVDBStudentBinScoreTable::KVDBStudentBinScoreTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kScoreIndexes)) {}
std::unique_ptr<KVDBStudentBinScore> KVDBStudentBinScoreTable::Find(std::uint32_t student,
                                                                    std::uint32_t section,
                                                                    std::uint32_t bin,
                                                                    std::uint32_t gradeDef) {
    return FindBy(kScoreByKeys, {student, section, bin, gradeDef});
}
std::unique_ptr<KVDBStudentBinScore> KVDBStudentBinScoreTable::FindOrCreate(
    std::uint32_t student, std::uint32_t section, std::uint32_t bin, std::uint32_t gradeDef) {
    // All four keys take part, so the same student, section and bin can hold a separate score for
    // each gradeDef.
    return FindOrCreateBy(kScoreByKeys, {student, section, bin, gradeDef});
}

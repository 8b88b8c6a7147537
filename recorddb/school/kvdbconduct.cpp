/*
 * Ties the incident, outcome and conduct code tables to their indexes and key lookups. Field names
 * are resolved to word and string positions, the positions form ordered comparison steps, and each
 * index definition pairs such an order with a list of field names. The table constructors hand
 * these definitions to KVDBTable, while the finders pick an index by slot number, so the arrays
 * here and the Slot enums in the header have to agree.
 */
#include "recorddb/school/kvdbconduct.h"

namespace {

// These spans refer to the field arrays in the header, so positions looked up through them follow
// the declarations: a field inserted there moves the constants below without an edit here.
constexpr KVDBSpan<XDBFieldDef> kIn = KVDBSpanOf(kKVDBCndInFields);
constexpr KVDBSpan<XDBFieldDef> kOut = KVDBSpanOf(kKVDBCndOutFields);
constexpr KVDBSpan<XDBFieldDef> kType = KVDBSpanOf(kKVDBCndTypeFields);

// Flags share word 2, so Date, the first field after them, is word 3 and Time is word 4. String
// positions come from a separate lookup, so a word position must not be passed to a string step or
// the reverse.
constexpr int kInDate = KVDBWordOf(kIn, "Date");
constexpr int kInTime = KVDBWordOf(kIn, "Time");
constexpr int kInDisplayName = KVDBStringOf(kIn, "DisplayName");

// By the declared order TypeIdx is word 3, TargetIdx 4, StartDate 6, StartTime 7, EndDate 8 and
// Severity 20.
constexpr int kOutType = KVDBWordOf(kOut, "TypeIdx");
constexpr int kOutTarget = KVDBWordOf(kOut, "TargetIdx");
constexpr int kOutStartDate = KVDBWordOf(kOut, "StartDate");
constexpr int kOutStartTime = KVDBWordOf(kOut, "StartTime");
constexpr int kOutEndDate = KVDBWordOf(kOut, "EndDate");
constexpr int kOutSeverity = KVDBWordOf(kOut, "Severity");
constexpr int kOutDisplayName = KVDBStringOf(kOut, "DisplayName");
constexpr int kOutLastName = KVDBStringOf(kOut, "TargetLastName");
constexpr int kOutFirstName = KVDBStringOf(kOut, "TargetFirstName");
constexpr int kOutDuration = KVDBStringOf(kOut, "Duration");

// ---- orders ----

constexpr KVDBKeyStep kInDisplayNameSteps[] = {KVDBByStringNoCase(kInDisplayName),
                                               KVDBByRecordNumber()};
constexpr KVDBKeyStep kInDateSteps[] = {KVDBByWord(kInDate), KVDBByWord(kInTime),
                                        KVDBByRecordNumber()};

// The owner comes first so that the outcomes of one incident stand together, grouped by person
// within it; the next order swaps these two steps to group by person first.
constexpr KVDBKeyStep kOwnerTargetSteps[] = {KVDBByOwner(),
                                             KVDBByWord(kOutTarget),
                                             KVDBByWord(kOutType),
                                             KVDBByWord(kOutStartDate),
                                             KVDBByWord(kOutStartTime),
                                             KVDBByRecordNumber()};
constexpr KVDBKeyStep kTargetOwnerSteps[] = {KVDBByWord(kOutTarget),    KVDBByOwner(),
                                             KVDBByWord(kOutType),      KVDBByWord(kOutStartDate),
                                             KVDBByWord(kOutStartTime), KVDBByRecordNumber()};
constexpr KVDBKeyStep kOutDisplayNameSteps[] = {KVDBByStringNoCase(kOutDisplayName),
                                                KVDBByRecordNumber()};
constexpr KVDBKeyStep kTargetNameSteps[] = {
    KVDBByStringNoCase(kOutLastName), KVDBByStringNoCase(kOutFirstName), KVDBByRecordNumber()};
constexpr KVDBKeyStep kStartSteps[] = {KVDBByWord(kOutStartDate), KVDBByRecordNumber()};
constexpr KVDBKeyStep kEndSteps[] = {KVDBByWord(kOutEndDate), KVDBByRecordNumber()};
constexpr KVDBKeyStep kDurationSteps[] = {KVDBByString(kOutDuration), KVDBByRecordNumber()};
constexpr KVDBKeyStep kSeveritySteps[] = {KVDBByWord(kOutSeverity), KVDBByRecordNumber()};
constexpr KVDBKeyStep kTargetIdxSteps[] = {KVDBByWord(kOutTarget), KVDBByRecordNumber()};
// Has no record number step on purpose: outcomes 3 and 9 of the same person both tie with a key
// holding that TargetIdx, which makes this a match for a group and not a full sort order.
constexpr KVDBKeyStep kTargetSteps[] = {KVDBByWord(kOutTarget)};

// ---- indexes ----

constexpr XDBIndexFieldDef kAdminKeyFields[] = {{"AdminKey", false, false}};
constexpr XDBIndexFieldDef kOwnerAdminKeyFields[] = {{"OwnerIdx", false, false},
                                                     {"AdminKey", false, false}};
// Shared by the DNAM index of incidents and that of outcomes; a change here affects both tables.
constexpr XDBIndexFieldDef kDisplayNameFields[] = {{"DisplayName", false, false},
                                                   {"PrimaryKey", false, false}};
constexpr XDBIndexFieldDef kInDateFields[] = {
    {"Date", false, false}, {"Time", false, false}, {"PrimaryKey", false, false}};
constexpr XDBIndexFieldDef kOwnerTargetFields[] = {
    {"OwnerIdx", false, false},  {"TargetIdx", false, false}, {"TypeIdx", false, false},
    {"StartDate", false, false}, {"StartTime", false, false}, {"PrimaryKey", false, false}};
constexpr XDBIndexFieldDef kTargetOwnerFields[] = {
    {"TargetIdx", false, false}, {"OwnerIdx", false, false},  {"TypeIdx", false, false},
    {"StartDate", false, false}, {"StartTime", false, false}, {"PrimaryKey", false, false}};
constexpr XDBIndexFieldDef kTargetNameFields[] = {{"TargetLastName", false, false},
                                                  {"TargetFirstName", false, false},
                                                  {"PrimaryKey", false, false}};
constexpr XDBIndexFieldDef kStartFields[] = {{"StartDate", false, false},
                                             {"PrimaryKey", false, false}};
constexpr XDBIndexFieldDef kEndFields[] = {{"EndDate", false, false}, {"PrimaryKey", false, false}};
constexpr XDBIndexFieldDef kDurationFields[] = {{"Duration", false, false},
                                                {"PrimaryKey", false, false}};
constexpr XDBIndexFieldDef kSeverityFields[] = {{"Severity", false, false},
                                                {"PrimaryKey", false, false}};
constexpr XDBIndexFieldDef kTargetIdxFields[] = {{"TargetIdx", false, false},
                                                 {"PrimaryKey", false, false}};

// Used for incidents and codes alike. The comparison takes the first string of the record, so
// AdminKey must stay the first string declared in both kinds. With no record number step, records
// with equal keys tie.
constexpr KVDBIndexDef kKeyIndex = {"ADMK", XDBRecord::CompareFirstStringNoCase,
                                    KVDBSpanOf(kAdminKeyFields), KVDBInstaller::Local};

// The position in this array is the slot number: DNAM 0, DATE 1, ADMK 2, as in
// KVDBCndInTable::Slot. Reordering entries without the enum would make a finder search the wrong
// index.
constexpr KVDBIndexDef kInIndexes[] = {
    {"DNAM", KVDBChain<kInDisplayNameSteps>, KVDBSpanOf(kDisplayNameFields), KVDBInstaller::Table},
    {"DATE", KVDBChain<kInDateSteps>, KVDBSpanOf(kInDateFields), KVDBInstaller::Table},
    kKeyIndex,
};

// Ten entries for slots 0 to 9, in the sequence of KVDBCndOutTable::Slot; OADM must stay at 8,
// where the owner and key finder looks, and TIDX at 9.
constexpr KVDBIndexDef kOutIndexes[] = {
    {"OTTD", KVDBChain<kOwnerTargetSteps>, KVDBSpanOf(kOwnerTargetFields), KVDBInstaller::Table},
    {"TOTD", KVDBChain<kTargetOwnerSteps>, KVDBSpanOf(kTargetOwnerFields), KVDBInstaller::Table},
    {"DNAM", KVDBChain<kOutDisplayNameSteps>, KVDBSpanOf(kDisplayNameFields), KVDBInstaller::Table},
    {"TARG", KVDBChain<kTargetNameSteps>, KVDBSpanOf(kTargetNameFields), KVDBInstaller::Table},
    {"STRT", KVDBChain<kStartSteps>, KVDBSpanOf(kStartFields), KVDBInstaller::Table},
    {"ENDD", KVDBChain<kEndSteps>, KVDBSpanOf(kEndFields), KVDBInstaller::Table},
    {"DURA", KVDBChain<kDurationSteps>, KVDBSpanOf(kDurationFields), KVDBInstaller::Table},
    {"SEVE", KVDBChain<kSeveritySteps>, KVDBSpanOf(kSeverityFields), KVDBInstaller::Table},
    {"OADM", KVDBCompareOwnerAdminKey, KVDBSpanOf(kOwnerAdminKeyFields), KVDBInstaller::Local},
    {"TIDX", KVDBCndOut::CompareTargetIdx, KVDBSpanOf(kTargetIdxFields), KVDBInstaller::Local},
};

constexpr KVDBIndexDef kTypeIndexes[] = {kKeyIndex};

// ---- finders ----

constexpr KVDBKeyField kInKey[] = {KVDBKeyString(KVDBStringOf(kIn, "AdminKey"))};
constexpr KVDBFinderDef kInByAdminKey = {KVDBCndInTable::kKeySlot, KVDBSpanOf(kInKey), {}, nullptr};

// The incident precedes AdminKey, matching both the OADM order and the sequence of values the find
// methods pass.
constexpr KVDBKeyField kOutKey[] = {KVDBKeyWord(kXDBOwnerWord),
                                    KVDBKeyString(KVDBStringOf(kOut, "AdminKey"))};
constexpr KVDBFinderDef kOutByOwnerAdminKey = {
    KVDBCndOutTable::kOwnerKeySlot, KVDBSpanOf(kOutKey), {}, nullptr};

constexpr KVDBKeyField kTypeKey[] = {KVDBKeyString(KVDBStringOf(kType, "AdminKey"))};
// Strings that also receive the key when a code is created: a new code for "TARDY" starts with
// AdminKey, Code and Name all "TARDY".
constexpr int kTypeCopies[] = {KVDBStringOf(kType, "Code"), KVDBStringOf(kType, "Name")};
constexpr KVDBFinderDef kTypeByAdminKey = {KVDBCndTypeTable::kKeySlot, KVDBSpanOf(kTypeKey),
                                           KVDBSpanOf(kTypeCopies), nullptr};

}  // namespace

// Runs the same steps the TIDX index is sorted by, so callers comparing with it agree with the
// index.
int KVDBCndOut::CompareTargetIdx(const XDBRecord* key, const XDBRecord* stored) {
    return KVDBCompareSteps(KVDBSpanOf(kTargetIdxSteps), key, stored);
}
// Works with TIDX because that order sorts by TargetIdx first, leaving the records that tie here
// next to each other.
int KVDBCndOut::CompareTarget(const XDBRecord* key, const XDBRecord* stored) {
    return KVDBCompareSteps(KVDBSpanOf(kTargetSteps), key, stored);
}

KVDBCndInTable::KVDBCndInTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kInIndexes)) {}
std::unique_ptr<KVDBCndIn> KVDBCndInTable::FindByAdminKey(const char* key) {
    return FindBy(kInByAdminKey, {key});
}
// Uses the same finder as FindByAdminKey, so both search the ADMK slot; the key that was searched
// for is the one set in a created record.
std::unique_ptr<KVDBCndIn> KVDBCndInTable::FindOrCreateByAdminKey(const char* key) {
    return FindOrCreateBy(kInByAdminKey, {key});
}

KVDBCndOutTable::KVDBCndOutTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kOutIndexes)) {}
std::unique_ptr<KVDBCndOut> KVDBCndOutTable::FindByOwnerAdminKey(std::uint32_t incident,
                                                                 const char* key) {
    return FindBy(kOutByOwnerAdminKey, {incident, key});
}
// The same AdminKey under another incident does not match, so a separate outcome is created for
// this one.
std::unique_ptr<KVDBCndOut> KVDBCndOutTable::FindOrCreateByOwnerAdminKey(std::uint32_t incident,
                                                                         const char* key) {
    return FindOrCreateBy(kOutByOwnerAdminKey, {incident, key});
}

KVDBCndTypeTable::KVDBCndTypeTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kTypeIndexes)) {}
// Codes have no plain find here: asking for an unknown key gives a new, unstored record, which the
// caller has to store if it should last.
std::unique_ptr<KVDBCndType> KVDBCndTypeTable::FindOrCreateByAdminKey(const char* key) {
    return FindOrCreateBy(kTypeByAdminKey, {key});
}

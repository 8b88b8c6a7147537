/*
 * Builds the sort orders and index lists that the alert and alert-kind tables hand to their base
 * class. Field names are first turned into word or string positions, which the key steps use; a
 * chain of steps makes one comparator. Each index row then joins a code, its comparator, the
 * fields that describe the same order, and who installs it. The constructors at the end pass the
 * rows on. An order is thus stated twice, as steps and as fields, and both must change together.
 */
#include "recorddb/school/kvdbalert.h"

namespace {

constexpr KVDBSpan<XDBFieldDef> kAlert = KVDBSpanOf(kKVDBAuguronFields);
constexpr KVDBSpan<XDBFieldDef> kAlertType = KVDBSpanOf(kKVDBAuguronTypeFields);

// Positions are looked up by name at compile time, so adding or moving a field in the header needs
// no change here; renaming one does.
constexpr int kFirstName = KVDBStringOf(kAlert, "FirstName");
constexpr int kLastName = KVDBStringOf(kAlert, "LastName");
constexpr int kGoesByName = KVDBStringOf(kAlert, "GoesByName");

// ---- orders ----

constexpr KVDBKeyStep kStudentSteps[] = {KVDBByWord(KVDBWordOf(kAlert, "StudentIdx"))};
// Steps run from the most to the least significant. Among visible alerts, "Zoe" comes before a
// blank first name, and "ann Lee" and "Ann LEE" tie on both names, so the record number decides.
constexpr KVDBKeyStep kFirstNameSteps[] = {KVDBByVisible(), KVDBByStringBlankHigh(kFirstName),
                                           KVDBByStringBlankHigh(kLastName), KVDBByRecordNumber()};
constexpr KVDBKeyStep kLastNameSteps[] = {KVDBByVisible(), KVDBByStringBlankHigh(kLastName),
                                          KVDBByStringBlankHigh(kFirstName), KVDBByRecordNumber()};
// Unlike the two name orders above, this one has no visibility step, so hidden alerts are mixed in
// with visible ones.
constexpr KVDBKeyStep kNickNameSteps[] = {KVDBByStringBlankHigh(kGoesByName),
                                          KVDBByStringBlankHigh(kLastName),
                                          KVDBByStringBlankHigh(kFirstName), KVDBByRecordNumber()};
constexpr KVDBKeyStep kTypeSteps[] = {KVDBByWord(KVDBWordOf(kAlert, "TypeIdx"))};
constexpr KVDBKeyStep kDateCreatedSteps[] = {KVDBByWord(KVDBWordOf(kAlert, "DateCreated"))};

constexpr KVDBKeyStep kNameSteps[] = {KVDBByStringNoCase(KVDBStringOf(kAlertType, "Name"))};
constexpr KVDBKeyStep kOrderSteps[] = {KVDBByWord(KVDBWordOf(kAlertType, "Order"))};

// ---- indexes ----

constexpr XDBIndexFieldDef kStudentFields[] = {{"StudentIdx", false, false}};
// Field for field the same sequence as kFirstNameSteps; the last flag is true just where the step
// puts blanks high.
constexpr XDBIndexFieldDef kFirstNameFields[] = {{"Visible", true, false},
                                                 {"FirstName", false, true},
                                                 {"LastName", false, true},
                                                 {"PrimaryKey", false, false}};
constexpr XDBIndexFieldDef kLastNameFields[] = {{"Visible", true, false},
                                                {"LastName", false, true},
                                                {"FirstName", false, true},
                                                {"PrimaryKey", false, false}};
constexpr XDBIndexFieldDef kNickNameFields[] = {{"GoesByName", false, true},
                                                {"LastName", false, true},
                                                {"FirstName", false, true},
                                                {"PrimaryKey", false, false}};
constexpr XDBIndexFieldDef kTypeFields[] = {{"TypeIdx", false, false}};
constexpr XDBIndexFieldDef kDateCreatedFields[] = {{"DateCreated", false, false}};
constexpr XDBIndexFieldDef kAdminKeyFields[] = {{"AdminKey", false, false}};
constexpr XDBIndexFieldDef kNameFields[] = {{"Name", false, false}};
constexpr XDBIndexFieldDef kOrderFields[] = {{"Order", false, false}};

// Rows stand in the order of KVDBAuguronTable::Slot, so a row added or moved here needs the same
// change there. ADMK compares the first string of the record, which works because AdminKey is
// declared before the other strings.
constexpr KVDBIndexDef kAlertIndexes[] = {
    {"SIDX", KVDBChain<kStudentSteps>, KVDBSpanOf(kStudentFields), KVDBInstaller::Table},
    {"FNAM", KVDBAuguronTable::CompareFirstName, KVDBSpanOf(kFirstNameFields),
     KVDBInstaller::Table},
    {"LNAM", KVDBAuguronTable::CompareLastName, KVDBSpanOf(kLastNameFields), KVDBInstaller::Table},
    {"NICK", KVDBAuguronTable::CompareNickName, KVDBSpanOf(kNickNameFields), KVDBInstaller::Table},
    {"TYPE", KVDBChain<kTypeSteps>, KVDBSpanOf(kTypeFields), KVDBInstaller::Table},
    {"CDATE", KVDBChain<kDateCreatedSteps>, KVDBSpanOf(kDateCreatedFields), KVDBInstaller::Table},
    {"ADMK", XDBRecord::CompareFirstStringNoCase, KVDBSpanOf(kAdminKeyFields),
     KVDBInstaller::Local},
};

// Same order as KVDBAuguronTypeTable::Slot: NAME is 0, ORDER is 1.
constexpr KVDBIndexDef kAlertTypeIndexes[] = {
    {"NAME", KVDBChain<kNameSteps>, KVDBSpanOf(kNameFields), KVDBInstaller::Table},
    {"ORDER", KVDBChain<kOrderSteps>, KVDBSpanOf(kOrderFields), KVDBInstaller::Table},
};

}  // namespace

KVDBAuguronTable::KVDBAuguronTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kAlertIndexes)) {}

// Gives the FNAM order a name that callers outside this file can use, while the steps stay private
// to it.
int KVDBAuguronTable::CompareFirstName(const XDBRecord* key, const XDBRecord* stored) {
    return KVDBCompareSteps(KVDBSpanOf(kFirstNameSteps), key, stored);
}
int KVDBAuguronTable::CompareLastName(const XDBRecord* key, const XDBRecord* stored) {
    return KVDBCompareSteps(KVDBSpanOf(kLastNameSteps), key, stored);
}
int KVDBAuguronTable::CompareNickName(const XDBRecord* key, const XDBRecord* stored) {
    return KVDBCompareSteps(KVDBSpanOf(kNickNameSteps), key, stored);
}

KVDBAuguronTypeTable::KVDBAuguronTypeTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kAlertTypeIndexes)) {}

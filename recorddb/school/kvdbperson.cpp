/*
 * Defines the sort orders, index slots and AdminKey finders for student and staff records. The
 * constant tables feed one another: string numbers go into the key steps, the comparers run those
 * steps, and the index definitions name the comparers. Each table constructor passes its index
 * list to KVDBTable, and the find methods hand the shared finder kByAdminKey and the key to the
 * base class. That finder ties together the key slot, the key string, the IDNumber copy and the
 * callback that names a created person.
 */
#include "recorddb/school/kvdbperson.h"

#include "core/xxmlwriter.h"

namespace {

constexpr KVDBSpan<XDBFieldDef> kPerson = KVDBSpanOf(kKVDBPersonFields);
constexpr KVDBSpan<XDBFieldDef> kMain = KVDBSpanOf(kKVDBMainPersonFields);

// String numbers taken from the person list also hold for students and staff, because the
// KVDBExtends assertions in the header keep the person strings in place.
constexpr int kAdminKey = KVDBStringOf(kPerson, "AdminKey");
constexpr int kFirstName = KVDBStringOf(kPerson, "FirstName");
constexpr int kLastName = KVDBStringOf(kPerson, "LastName");
constexpr int kMiddleName = KVDBStringOf(kPerson, "MiddleName");
constexpr int kSalutation = KVDBStringOf(kPerson, "Salutation");

// ---- orders ----

constexpr KVDBKeyStep kFirstNameSteps[] = {
    KVDBByVisible(),
    KVDBByStringBlankHigh(kFirstName),
    KVDBByStringBlankHigh(kLastName),
    KVDBByStringBlankHigh(kMiddleName),
    KVDBByStringBlankHigh(kSalutation),
    KVDBByRecordNumber(),
};
// The record number comes last so that persons with identical names still have a definite order.
constexpr KVDBKeyStep kLastNameSteps[] = {
    KVDBByVisible(),
    KVDBByStringBlankHigh(kLastName),
    KVDBByStringBlankHigh(kFirstName),
    KVDBByStringBlankHigh(kMiddleName),
    KVDBByStringBlankHigh(kSalutation),
    KVDBByRecordNumber(),
};

// ---- indexes ----

constexpr XDBIndexFieldDef kAdminKeyFields[] = {{"AdminKey", false, false}};
// Lists the same keys in the same order as kFirstNameSteps; change both together.
constexpr XDBIndexFieldDef kFirstNameFields[] = {
    {"Visible", true, false},    {"FirstName", false, true},  {"LastName", false, true},
    {"MiddleName", false, true}, {"Salutation", false, true}, {"PrimaryKey", false, false}};
constexpr XDBIndexFieldDef kLastNameFields[] = {
    {"Visible", true, false},    {"LastName", false, true},   {"FirstName", false, true},
    {"MiddleName", false, true}, {"Salutation", false, true}, {"PrimaryKey", false, false}};

constexpr KVDBIndexDef kAdminKeyIndex = {"ADMK", XDBRecord::CompareFirstStringNoCase,
                                         KVDBSpanOf(kAdminKeyFields), KVDBInstaller::Local};
// Fills slots 1 and 2 of the student table, which has no name orders, so that both tables have
// three slots.
constexpr KVDBIndexDef kUnused = {nullptr, nullptr, {}, KVDBInstaller::None};

constexpr KVDBIndexDef kStudentIndexes[] = {kAdminKeyIndex, kUnused, kUnused};
constexpr KVDBIndexDef kStaffIndexes[] = {
    kAdminKeyIndex,
    {"FNAM", KVDBPerson::CompareFirstName, KVDBSpanOf(kFirstNameFields), KVDBInstaller::Local},
    {"LNAM", KVDBPerson::CompareLastName, KVDBSpanOf(kLastNameFields), KVDBInstaller::Local},
};

// ---- finders ----

constexpr KVDBKeyField kAdminKeyKey[] = {KVDBKeyString(kAdminKey)};
constexpr int kIDNumberCopy[] = {KVDBStringOf(kMain, "IDNumber")};

void NameImplicitPerson(XDBRecord& created, const char* key) {
    // The cast holds because kByAdminKey serves only the student and staff tables, whose records
    // derive from KVDBMainPerson.
    static_cast<KVDBMainPerson&>(created).SetLastName(
        KVDBMainPerson::ImplicitLastName(key).c_str());
}

}  // namespace

void KVDBWriteListedFields(XXmlWriter& writer, const KVDBKindDef& kind, int listed) {
    XDBTable::WriteHeaderFields(writer);
    // Caps the count at the kind's own: students list 41 of 44 fields, leaving out IsESE, IsESL
    // and Unnamed.
    XDBTable::WriteFieldDefs(writer, kind.fields.items,
                             listed < kind.fields.count ? listed : kind.fields.count);
}

// ---- records ----

int KVDBPerson::CompareFirstName(const XDBRecord* key, const XDBRecord* stored) {
    return KVDBCompareSteps(KVDBSpanOf(kFirstNameSteps), key, stored);
}
int KVDBPerson::CompareLastName(const XDBRecord* key, const XDBRecord* stored) {
    return KVDBCompareSteps(KVDBSpanOf(kLastNameSteps), key, stored);
}

// "1042" gives "~1042", "12A" stays "12A", and a null or empty key gives "~" because the loop
// finds no non-digit.
std::string KVDBMainPerson::ImplicitLastName(const char* key) {
    const std::string text = key != nullptr ? key : "";
    for (const char c : text)
        if (c < '0' || c > '9') return text;
    return "~" + text;
}

// ---- tables ----

const KVDBFinderDef KVDBMainPersonTable::kByAdminKey = {
    kKeySlot, KVDBSpanOf(kAdminKeyKey), KVDBSpanOf(kIDNumberCopy), NameImplicitPerson};

KVDBStudentTable::KVDBStudentTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kStudentIndexes)) {}
void KVDBStudentTable::WriteSchemaFields(XXmlWriter& writer) {
    KVDBWriteListedFields(writer, GetKind(), kKVDBStudentListedFields);
}
std::unique_ptr<KVDBStudent> KVDBStudentTable::FindByAdminKey(const char* key) {
    return FindBy(kByAdminKey, {key});
}
std::unique_ptr<KVDBStudent> KVDBStudentTable::FindOrCreateByAdminKey(const char* key) {
    return FindOrCreateBy(kByAdminKey, {key});
}

KVDBStaffTable::KVDBStaffTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kStaffIndexes)) {}
std::unique_ptr<KVDBStaff> KVDBStaffTable::FindByAdminKey(const char* key) {
    return FindBy(kByAdminKey, {key});
}
std::unique_ptr<KVDBStaff> KVDBStaffTable::FindOrCreateByAdminKey(const char* key) {
    return FindOrCreateBy(kByAdminKey, {key});
}

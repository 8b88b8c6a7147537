/*
 * Sets out how a person's detail records are sorted, indexed and looked up, and hands those
 * definitions to the table classes. The constants build on each other at compile time: field spans
 * give string and word positions, positions feed comparison steps and key lists, and these feed
 * the index arrays and finder definitions. Each table constructor passes its index array to the
 * base table, and the find methods pass a finder definition with the key values. A finder works
 * only while its slot, its key list and the comparator in that slot agree. Two comparators, for
 * call order and for section links, stand outside these index arrays.
 */
#include "recorddb/school/kvdbpersondetails.h"

#include "core/xxmlwriter.h"
#include "recorddb/engine/xdbutil.h"

namespace {

constexpr KVDBSpan<XDBFieldDef> kAddress = KVDBSpanOf(kKVDBAddressFields);
constexpr KVDBSpan<XDBFieldDef> kContact = KVDBSpanOf(kKVDBContactFields);
constexpr KVDBSpan<XDBFieldDef> kLocker = KVDBSpanOf(kKVDBLockerFields);
constexpr KVDBSpan<XDBFieldDef> kNote = KVDBSpanOf(kKVDBNoteFields);
constexpr KVDBSpan<XDBFieldDef> kHistory = KVDBSpanOf(kKVDBHistoryFields);
constexpr KVDBSpan<XDBFieldDef> kFee = KVDBSpanOf(kKVDBFeeFields);
constexpr KVDBSpan<XDBFieldDef> kAccount = KVDBSpanOf(kKVDBFeeAccountFields);

// String positions count strings only, not all fields: LockerNum is string 0, and so is a
// history's AdminKey, although three word fields are declared before it.
constexpr int kLockerNum = KVDBStringOf(kLocker, "LockerNum");
// Word positions include the two header words, so FeeTypeIdx, the first field of a fee, is word 2.
constexpr int kFeeAccount = KVDBWordOf(kFee, "FeeTypeIdx");

// ---- orders ----

constexpr KVDBKeyStep kOwnerLockerSteps[] = {KVDBByOwner(), KVDBByVisible(),
                                             KVDBByStringBlankHigh(kLockerNum)};
// Without an owner step this order runs across all owners. The record number comes last to
// separate lockers that share visibility and number, so their sequence is fixed.
constexpr KVDBKeyStep kLockerSteps[] = {KVDBByVisible(), KVDBByStringBlankHigh(kLockerNum),
                                        KVDBByRecordNumber()};
// Same sequence as the key fields of the fee finder: owner, then account, then key. The key alone
// may repeat under another account or owner.
constexpr KVDBKeyStep kOwnerAccountKeySteps[] = {
    KVDBByOwner(), KVDBByWord(kFeeAccount), KVDBByStringNoCase(KVDBStringOf(kFee, "AdminKey"))};

// Rules 2 to 6 of the call order: in turn, the contact for which the test holds comes first.
template <const XDBFieldPos& Pos, bool Inverted>
bool FlagSet(const XDBRecord* record) {
    // Position and inversion are template arguments, so each flag gets a plain function that fits
    // the CallTest pointer. Both must come from the same flag: a mismatched inversion reverses the
    // answer.
    return record->GetFlag(Pos, Inverted);
}
template <const XDBFieldPos& Pos, bool Inverted>
bool FlagClear(const XDBRecord* record) {
    return !record->GetFlag(Pos, Inverted);
}
// Both flags are needed because a new contact reads PickupAuthorized as true but PickupKnown as
// false; testing the first alone would rank contacts with no stated permission as allowed.
bool MayPickUp(const XDBRecord* record) {
    return FlagSet<KVDBContact::kPickupKnownPos, KVDBContact::kPickupKnownInverted>(record) &&
           FlagSet<KVDBContact::kPickupAuthorizedPos, KVDBContact::kPickupAuthorizedInverted>(
               record);
}
using CallTest = bool (*)(const XDBRecord*);
// Array position is rule priority, so moving an entry changes the call order. DontCall is the one
// test that favours a clear flag.
constexpr CallTest kCallTests[] = {
    FlagClear<KVDBContact::kDontCallPos, KVDBContact::kDontCallInverted>,
    FlagSet<KVDBContact::kHasCustodyPos, KVDBContact::kHasCustodyInverted>,
    FlagSet<KVDBContact::kLivesWithPos, KVDBContact::kLivesWithInverted>,
    MayPickUp,
    FlagSet<KVDBContact::kIsEmergencyPos, KVDBContact::kIsEmergencyInverted>,
};

// ---- indexes ----

constexpr XDBIndexFieldDef kOwnerTypeFields[] = {{"OwnerIdx", false, false},
                                                 {"Type", false, false}};
constexpr XDBIndexFieldDef kOwnerAdminKeyFields[] = {{"OwnerIdx", false, false},
                                                     {"AdminKey", false, false}};
// Describes the same order as kOwnerLockerSteps, field by field; a change to one needs the same
// change in the other.
constexpr XDBIndexFieldDef kOwnerLockerFields[] = {
    {"OwnerIdx", false, false}, {"Visible", true, false}, {"LockerNum", false, true}};
constexpr XDBIndexFieldDef kLockerFields[] = {
    {"Visible", true, false}, {"LockerNum", false, true}, {"PrimaryKey", false, false}};
constexpr XDBIndexFieldDef kOwnerAccountKeyFields[] = {{"OwnerAccountAdminKey", false, false}};
constexpr XDBIndexFieldDef kAdminKeyFields[] = {{"AdminKey", false, false}};

// The owner-and-AdminKey comparator serves addresses too, because it compares string 0, which is
// Type in this kind.
constexpr KVDBIndexDef kAddressIndexes[] = {
    {"OTYP", KVDBCompareOwnerAdminKey, KVDBSpanOf(kOwnerTypeFields), KVDBInstaller::Table}};
constexpr KVDBIndexDef kUnused = {nullptr, nullptr, {}, KVDBInstaller::None};
// OKEY is the only real index here; the two placeholders have no code, comparator or installer and
// just hold their places in the array.
constexpr KVDBIndexDef kContactIndexes[] = {
    {"OKEY", KVDBCompareOwnerAdminKey, KVDBSpanOf(kOwnerAdminKeyFields), KVDBInstaller::Table},
    kUnused,
    kUnused,
};
// Array position is the slot number, so the entries must follow KVDBLockerTable::Slot: OWLK at 0,
// LCKR at 1.
constexpr KVDBIndexDef kLockerIndexes[] = {
    {"OWLK", KVDBChain<kOwnerLockerSteps>, KVDBSpanOf(kOwnerLockerFields), KVDBInstaller::Table},
    {"LCKR", KVDBChain<kLockerSteps>, KVDBSpanOf(kLockerFields), KVDBInstaller::Table},
};
// Shared by the note and history tables, so a change here affects both.
constexpr KVDBIndexDef kOwnerKeyIndexes[] = {
    {"OADM", KVDBCompareOwnerAdminKey, KVDBSpanOf(kOwnerAdminKeyFields), KVDBInstaller::Table}};
constexpr KVDBIndexDef kFeeIndexes[] = {{"OAAD", KVDBChain<kOwnerAccountKeySteps>,
                                         KVDBSpanOf(kOwnerAccountKeyFields), KVDBInstaller::Table}};
// Fee accounts have no owner, so the comparison starts directly at string 0, the AdminKey.
constexpr KVDBIndexDef kAccountIndexes[] = {{"ADMK", XDBRecord::CompareFirstStringNoCase,
                                             KVDBSpanOf(kAdminKeyFields), KVDBInstaller::Local}};

// The owner-and-key orders compare string 0, which is the key of each of these kinds.
static_assert(KVDBStringOf(kAddress, "Type") == 0 && KVDBStringOf(kContact, "AdminKey") == 0 &&
                  KVDBStringOf(kNote, "AdminKey") == 0 && KVDBStringOf(kHistory, "AdminKey") == 0,
              "string 0 is the key");

// ---- finders ----

constexpr KVDBKeyField kAddressKeys[] = {KVDBKeyWord(kXDBOwnerWord),
                                         KVDBKeyString(KVDBStringOf(kAddress, "Type"))};
// The key fields are listed in the order in which the find methods pass their values: owner first,
// then type.
constexpr KVDBFinderDef kAddressByOwnerType = {
    KVDBAddressTable::kOwnerTypeSlot, KVDBSpanOf(kAddressKeys), {}, nullptr};

constexpr KVDBKeyField kContactKeys[] = {KVDBKeyWord(kXDBOwnerWord),
                                         KVDBKeyString(KVDBStringOf(kContact, "AdminKey"))};
constexpr int kContactCopies[] = {KVDBStringOf(kContact, "LastName")};
constexpr KVDBFinderDef kContactByOwnerAdminKey = {
    KVDBContactTable::kKeySlot, KVDBSpanOf(kContactKeys), KVDBSpanOf(kContactCopies), nullptr};

constexpr KVDBKeyField kLockerKeys[] = {KVDBKeyWord(kXDBOwnerWord), KVDBKeyString(kLockerNum)};
// OWLK also sorts by visibility, which is not a key field here; that part of the comparison comes
// from the search record's own state.
constexpr KVDBFinderDef kLockerByOwnerNum = {
    KVDBLockerTable::kOwnerLockerSlot, KVDBSpanOf(kLockerKeys), {}, nullptr};

constexpr KVDBKeyField kNoteKeys[] = {KVDBKeyWord(kXDBOwnerWord),
                                      KVDBKeyString(KVDBStringOf(kNote, "AdminKey"))};
constexpr KVDBFinderDef kNoteByOwnerAdminKey = {
    KVDBNoteTable::kOwnerKeySlot, KVDBSpanOf(kNoteKeys), {}, nullptr};

constexpr KVDBKeyField kHistoryKeys[] = {KVDBKeyWord(kXDBOwnerWord),
                                         KVDBKeyString(KVDBStringOf(kHistory, "AdminKey"))};
constexpr KVDBFinderDef kHistoryByOwnerAdminKey = {
    KVDBHistoryTable::kOwnerKeySlot, KVDBSpanOf(kHistoryKeys), {}, nullptr};

constexpr KVDBKeyField kFeeKeys[] = {KVDBKeyWord(kXDBOwnerWord), KVDBKeyWord(kFeeAccount),
                                     KVDBKeyString(KVDBStringOf(kFee, "AdminKey"))};
constexpr int kFeeCopies[] = {KVDBStringOf(kFee, "Name")};
constexpr KVDBFinderDef kFeeByOwnerAccountKey = {
    KVDBFeeTable::kOwnerAccountKeySlot, KVDBSpanOf(kFeeKeys), KVDBSpanOf(kFeeCopies), nullptr};

constexpr KVDBKeyField kAccountKeys[] = {KVDBKeyString(KVDBStringOf(kAccount, "AdminKey"))};
constexpr int kAccountCopies[] = {KVDBStringOf(kAccount, "Code"), KVDBStringOf(kAccount, "Name")};
constexpr KVDBFinderDef kAccountByAdminKey = {
    KVDBFeeAccountTable::kKeySlot, KVDBSpanOf(kAccountKeys), KVDBSpanOf(kAccountCopies), nullptr};

}  // namespace

// ---- records ----

int KVDBPersonSection::CompareBySection(const XDBRecord* key, const XDBRecord* stored) {
    // Word 2 is the last word of the 12-byte link. The owner is ignored, so a key holding section
    // 7 equals the links to section 7 of every student or staff member in the table.
    return xdb::CompareWords(key->GetWord(2), stored->GetWord(2));
}

// Negative means a is called before b. An explicit CallOrder outranks every flag: a contact
// numbered 1 with DontCall set still precedes one numbered 2 without it.
int KVDBContact::CompareCallOrder(const XDBRecord* a, const XDBRecord* b) {
    int c = xdb::CompareWords(a->GetWord(kCallOrderWord), b->GetWord(kCallOrderWord));
    if (c != 0) return c;
    for (const CallTest test : kCallTests) {
        const bool first = test(a);
        // Equal answers, both true or both false, leave the decision to the next test. If neither
        // contact has DontCall and only a has custody, the first test ties and the second returns
        // -1.
        if (first != test(b)) return first ? -1 : 1;
    }
    c = XDBRecord::CompareVisible(a, b);
    if (c != 0) return c;
    c = XDBRecord::CompareStringNoCaseBlankHigh(a, b, kRelationshipString);
    if (c != 0) return c;
    // Usable on contacts because their fields extend the person layout, so the name strings sit at
    // the same positions.
    return KVDBPerson::CompareLastName(a, b);
}

// ---- tables ----

KVDBAddressTable::KVDBAddressTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kAddressIndexes)) {}
// Writes a leading run of fields by count, 7 of 8, which leaves out Zip4. A field that is to stay
// unlisted must therefore be declared after Zip.
void KVDBAddressTable::WriteSchemaFields(XXmlWriter& writer) {
    KVDBWriteListedFields(writer, GetKind(), kKVDBAddressListedFields);
}
std::unique_ptr<KVDBAddress> KVDBAddressTable::FindByOwnerType(std::uint32_t owner,
                                                               const char* type) {
    return FindBy(kAddressByOwnerType, {owner, type});
}
std::unique_ptr<KVDBAddress> KVDBAddressTable::FindOrCreateByOwnerType(std::uint32_t owner,
                                                                       const char* type) {
    // Uses the same definition as the plain find, so a created address carries the very keys that
    // a later search compares.
    return FindOrCreateBy(kAddressByOwnerType, {owner, type});
}

KVDBContactTable::KVDBContactTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kContactIndexes)) {}
std::unique_ptr<KVDBContact> KVDBContactTable::FindByOwnerAdminKey(std::uint32_t owner,
                                                                   const char* key) {
    return FindBy(kContactByOwnerAdminKey, {owner, key});
}
std::unique_ptr<KVDBContact> KVDBContactTable::FindOrCreateByOwnerAdminKey(std::uint32_t owner,
                                                                           const char* key) {
    return FindOrCreateBy(kContactByOwnerAdminKey, {owner, key});
}

KVDBLockerTable::KVDBLockerTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kLockerIndexes)) {}
std::unique_ptr<KVDBLocker> KVDBLockerTable::FindOrCreateByOwnerLockerNum(std::uint32_t owner,
                                                                          const char* lockerNum) {
    return FindOrCreateBy(kLockerByOwnerNum, {owner, lockerNum});
}

KVDBNoteTable::KVDBNoteTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kOwnerKeyIndexes)) {}
std::unique_ptr<KVDBNote> KVDBNoteTable::FindByOwnerAdminKey(std::uint32_t owner, const char* key) {
    return FindBy(kNoteByOwnerAdminKey, {owner, key});
}
std::unique_ptr<KVDBNote> KVDBNoteTable::FindOrCreateByOwnerAdminKey(std::uint32_t owner,
                                                                     const char* key) {
    return FindOrCreateBy(kNoteByOwnerAdminKey, {owner, key});
}

KVDBHistoryTable::KVDBHistoryTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kOwnerKeyIndexes)) {}
std::unique_ptr<KVDBHistory> KVDBHistoryTable::FindOrCreateByOwnerAdminKey(std::uint32_t owner,
                                                                           const char* key) {
    return FindOrCreateBy(kHistoryByOwnerAdminKey, {owner, key});
}

KVDBFeeTable::KVDBFeeTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kFeeIndexes)) {}
std::unique_ptr<KVDBFee> KVDBFeeTable::FindByOwnerAccountAdminKey(std::uint32_t owner,
                                                                  std::uint32_t account,
                                                                  const char* key) {
    // Owner and account have the same type, so swapping them would still compile but search under
    // the wrong keys; keep the order of kFeeKeys.
    return FindBy(kFeeByOwnerAccountKey, {owner, account, key});
}
std::unique_ptr<KVDBFee> KVDBFeeTable::FindOrCreateByOwnerAccountAdminKey(std::uint32_t owner,
                                                                          std::uint32_t account,
                                                                          const char* key) {
    return FindOrCreateBy(kFeeByOwnerAccountKey, {owner, account, key});
}

KVDBFeeAccountTable::KVDBFeeAccountTable(XDBDatabase* database, const char* name)
    : KVDBTable(database, name, KVDBSpanOf(kAccountIndexes)) {}
std::unique_ptr<KVDBFeeAccount> KVDBFeeAccountTable::FindOrCreateByAdminKey(const char* key) {
    // One value fills three strings on creation: key "LUNCH" gives AdminKey, Code and Name
    // "LUNCH". The latter two come from kAccountCopies.
    return FindOrCreateBy(kAccountByAdminKey, {key});
}

#pragma once
// The records that hang off a person: addresses, contacts, lockers, notes, medical-history
// entries, person-to-section links, fees and fee accounts. Every kind but the fee account
// belongs to its owner through OwnerIdx (the student, staff member, contact, section, conduct
// incident or outcome, as the table's stem says).
//
// FORMAT of the fixed parts (little-endian words; header in xdbrecord.h):
//
//   kind               stems                          size  words 2..
//   KVDBAddress        STUD_ADDR, STAF_ADDR,          8     none
//                      STUD_CONT_ADDR, STAF_CONT_ADDR
//   KVDBContact        STUD_CONT, STAF_CONT           24    PhotoIdx; flags: PickupKnown 0
//                                                           (inverted), PickupAuthorized 1 (as
//                                                           is: a new contact reads true),
//                                                           LivesWith 2, HasCustody 3,
//                                                           IsEmergency 4, DontCall 5,
//                                                           LivesWithKnown 6,
//                                                           HasCustodyKnown 7,
//                                                           IsEmergencyKnown 8 (all
//                                                           inverted); ConTypeIdx; CallOrder
//   KVDBLocker         STUD_LOCK                      8     none
//   KVDBNote           STUD_NOTE, STAF_NOTE,          24    Date, Time, AuthorStaffIdx,
//                      SECT_NOTE, CDIN_NOTE, CDOU_NOTE      Severity (1 in a new record)
//   KVDBHistory        STUD_MEDH, STAF_MEDH           20    Date, Time, HistTypeIdx (MEHT)
//   KVDBPersonSection  STUD_SECT, STAF_SECT           12    RecordIdx (SECT): an XDBOwnedRecord
//   KVDBFee            STUD_FEES                      48    FeeTypeIdx (FEAC), Category, Credit,
//                                                           Debit (fixedint, 4 decimals), Date,
//                                                           Time, DueDate, DueTime,
//                                                           TargetFeeIdx, EnteredByStaffIdx
//   KVDBFeeAccount     FEAC (no owner)                12    Category
//
// Strings: address Type, Addr1, Addr2, City, State, Country, Zip, Zip4 (Zip4 is stored but not
// listed in the schema); contact the ten person strings and Relationship; locker LockerNum,
// Combo; note AdminKey, Title, Content; history AdminKey, Desc; fee AdminKey, Name, Method,
// MethodNumber, Receipt, Note; fee account AdminKey, Code, Name.
//
// Orders (strings ignoring case are upper-cased ASCII; words unsigned):
//
//   table    code  installed by  sorts by
//   address  OTYP  table         OwnerIdx, Type (blanks first)
//   contact  OKEY  table         OwnerIdx, AdminKey (blanks first)
//   locker   OWLK  table         OwnerIdx, visible first, LockerNum (blanks last)
//   locker   LCKR  table         visible first, LockerNum (blanks last), record number
//   note     OADM  table         OwnerIdx, AdminKey (blanks first)
//   history  OADM  table         OwnerIdx, AdminKey (blanks first)
//   fee      OAAD  table         OwnerIdx, FeeTypeIdx, AdminKey (blanks first)
//   account  ADMK  local db      AdminKey (blanks first)
//   link     OREC, RECO          of XDBOwnedRecordTable
//
// A finder's search record is new and so visible: OWLK therefore finds visible lockers only.
#include <cstdint>
#include <memory>

#include "core/xdate.h"
#include "core/xtime.h"
#include "recorddb/engine/xdbownedrecord.h"
#include "recorddb/school/kvdbkind.h"
#include "recorddb/school/kvdbperson.h"

// ---- declarations ----

inline constexpr XDBFieldDef kKVDBAddressFields[] = {
    {"Type", XDBFieldKind::String, false, 0},
    {"Addr1", XDBFieldKind::String, false, 0},
    {"Addr2", XDBFieldKind::String, false, 0},
    {"City", XDBFieldKind::String, false, 0},
    {"State", XDBFieldKind::String, false, 0},
    {"Country", XDBFieldKind::String, false, 0},
    {"Zip", XDBFieldKind::String, false, 0},
    // Stored, not listed in the schema.
    {"Zip4", XDBFieldKind::String, false, 0},
};
inline constexpr int kKVDBAddressListedFields =
    KVDBFieldIndex(KVDBSpanOf(kKVDBAddressFields), "Zip") + 1;
inline constexpr KVDBKindDef kKVDBAddressKind =
    KVDBVariableKind(KVDBSpanOf(kKVDBAddressFields), {}, {});

inline constexpr XDBFieldDef kKVDBContactFields[] = {
    {"PhotoIdx", XDBFieldKind::UInt32, false, 0},
    {"PickupKnown", XDBFieldKind::Flag, true, 0},
    {"PickupAuthorized", XDBFieldKind::Flag, false, 0},
    {"LivesWith", XDBFieldKind::Flag, true, 0},
    {"HasCustody", XDBFieldKind::Flag, true, 0},
    {"IsEmergency", XDBFieldKind::Flag, true, 0},
    {"DontCall", XDBFieldKind::Flag, true, 0},
    {"LivesWithKnown", XDBFieldKind::Flag, true, 0},
    {"HasCustodyKnown", XDBFieldKind::Flag, true, 0},
    {"IsEmergencyKnown", XDBFieldKind::Flag, true, 0},
    {"ConTypeIdx", XDBFieldKind::UInt32, false, 0},
    {"CallOrder", XDBFieldKind::UInt32, false, 0},
    KVDB_PERSON_NAME_STRINGS{"Relationship", XDBFieldKind::String, false, 0},
};
inline constexpr KVDBKindDef kKVDBContactKind =
    KVDBVariableKind(KVDBSpanOf(kKVDBContactFields), {}, {});

inline constexpr XDBFieldDef kKVDBLockerFields[] = {
    {"LockerNum", XDBFieldKind::String, false, 0},
    {"Combo", XDBFieldKind::String, false, 0},
};
inline constexpr KVDBKindDef kKVDBLockerKind =
    KVDBVariableKind(KVDBSpanOf(kKVDBLockerFields), {}, {});

inline constexpr XDBFieldDef kKVDBNoteFields[] = {
    {"Date", XDBFieldKind::Date, false, 0},
    {"Time", XDBFieldKind::Time, false, 0},
    {"AuthorStaffIdx", XDBFieldKind::UInt32, false, 0},
    {"Severity", XDBFieldKind::UInt32, false, 0},
    {"AdminKey", XDBFieldKind::String, false, 0},
    {"Title", XDBFieldKind::String, false, 0},
    {"Content", XDBFieldKind::String, false, 0},
};
inline constexpr KVDBDefault kKVDBNoteDefaults[] = {
    {KVDBWordOf(KVDBSpanOf(kKVDBNoteFields), "Severity"), 1},
};
inline constexpr KVDBKindDef kKVDBNoteKind =
    KVDBVariableKind(KVDBSpanOf(kKVDBNoteFields), {}, KVDBSpanOf(kKVDBNoteDefaults));

inline constexpr XDBFieldDef kKVDBHistoryFields[] = {
    {"Date", XDBFieldKind::Date, false, 0},          {"Time", XDBFieldKind::Time, false, 0},
    {"HistTypeIdx", XDBFieldKind::UInt32, false, 0}, {"AdminKey", XDBFieldKind::String, false, 0},
    {"Desc", XDBFieldKind::String, false, 0},
};
inline constexpr KVDBKindDef kKVDBHistoryKind =
    KVDBVariableKind(KVDBSpanOf(kKVDBHistoryFields), {}, {});

inline constexpr XDBFieldDef kKVDBFeeFields[] = {
    {"FeeTypeIdx", XDBFieldKind::UInt32, false, 0},
    {"Category", XDBFieldKind::UInt32, false, 0},
    {"Credit", XDBFieldKind::FixedInt, false, 4},
    {"Debit", XDBFieldKind::FixedInt, false, 4},
    {"Date", XDBFieldKind::Date, false, 0},
    {"Time", XDBFieldKind::Time, false, 0},
    {"DueDate", XDBFieldKind::Date, false, 0},
    {"DueTime", XDBFieldKind::Time, false, 0},
    {"TargetFeeIdx", XDBFieldKind::UInt32, false, 0},
    {"EnteredByStaffIdx", XDBFieldKind::UInt32, false, 0},
    {"AdminKey", XDBFieldKind::String, false, 0},
    {"Name", XDBFieldKind::String, false, 0},
    {"Method", XDBFieldKind::String, false, 0},
    {"MethodNumber", XDBFieldKind::String, false, 0},
    {"Receipt", XDBFieldKind::String, false, 0},
    {"Note", XDBFieldKind::String, false, 0},
};
inline constexpr KVDBKindDef kKVDBFeeKind = KVDBVariableKind(KVDBSpanOf(kKVDBFeeFields), {}, {});

inline constexpr XDBFieldDef kKVDBFeeAccountFields[] = {
    {"Category", XDBFieldKind::UInt32, false, 0},
    {"AdminKey", XDBFieldKind::String, false, 0},
    {"Code", XDBFieldKind::String, false, 0},
    {"Name", XDBFieldKind::String, false, 0},
};
inline constexpr KVDBKindDef kKVDBFeeAccountKind =
    KVDBVariableKind(KVDBSpanOf(kKVDBFeeAccountFields), {}, {});

static_assert(kKVDBAddressKind.fixedSize == 8 && kKVDBAddressKind.stringCount == 8 &&
                  kKVDBAddressListedFields == 7,
              "address layout: eight strings, seven listed");
static_assert(kKVDBContactKind.fixedSize == 24 && kKVDBContactKind.stringCount == 11,
              "contact layout");
static_assert(KVDBExtends(KVDBSpanOf(kKVDBContactFields), KVDBSpanOf(kKVDBPersonFields)),
              "a contact keeps the person layout");
static_assert(kKVDBLockerKind.fixedSize == 8 && kKVDBLockerKind.stringCount == 2, "locker layout");
static_assert(kKVDBNoteKind.fixedSize == 24 && kKVDBNoteKind.stringCount == 3, "note layout");
static_assert(kKVDBHistoryKind.fixedSize == 20 && kKVDBHistoryKind.stringCount == 2,
              "history layout");
static_assert(kKVDBFeeKind.fixedSize == 48 && kKVDBFeeKind.stringCount == 6, "fee layout");
static_assert(kKVDBFeeAccountKind.fixedSize == 12 && kKVDBFeeAccountKind.stringCount == 3,
              "fee account layout");

// ---- records ----

class KVDBAddress : public KVDBVariableRecord {
public:
    KVDB_KIND_CONSTRUCTORS(KVDBAddress, KVDBVariableRecord, kKVDBAddressKind)
    KVDB_STRING(kKVDBAddressFields, Type)
    KVDB_STRING(kKVDBAddressFields, Addr1)
    KVDB_STRING(kKVDBAddressFields, Addr2)
    KVDB_STRING(kKVDBAddressFields, City)
    KVDB_STRING(kKVDBAddressFields, State)
    KVDB_STRING(kKVDBAddressFields, Country)
    KVDB_STRING(kKVDBAddressFields, Zip)
    // The postal-code extension.
    KVDB_STRING(kKVDBAddressFields, Zip4)
};

class KVDBContact : public KVDBPerson {
public:
    KVDB_KIND_CONSTRUCTORS(KVDBContact, KVDBPerson, kKVDBContactKind)
    KVDB_FLAG(kKVDBContactFields, PickupKnown)
    KVDB_FLAG(kKVDBContactFields, PickupAuthorized)
    KVDB_FLAG(kKVDBContactFields, LivesWith)
    KVDB_FLAG(kKVDBContactFields, HasCustody)
    KVDB_FLAG(kKVDBContactFields, IsEmergency)
    KVDB_FLAG(kKVDBContactFields, DontCall)
    // Whether the school said yes or no to LivesWith, HasCustody, IsEmergency (PickupKnown is
    // pickup's): a flag it left empty is unknown, not no.
    KVDB_FLAG(kKVDBContactFields, LivesWithKnown)
    KVDB_FLAG(kKVDBContactFields, HasCustodyKnown)
    KVDB_FLAG(kKVDBContactFields, IsEmergencyKnown)
    // Record number in the contact-type lookup (CON_TYPE).
    KVDB_UINT32(kKVDBContactFields, ConTypeIdx)
    // Position in the person's call order, numbered by the optimiser.
    KVDB_UINT32(kKVDBContactFields, CallOrder)
    KVDB_STRING(kKVDBContactFields, Relationship)

    // Allowed to pick up: the permission is known and granted.
    bool MayPickUp() const { return GetPickupKnown() && GetPickupAuthorized(); }

    // The order in which a person's contacts are called; the first rule that tells two contacts
    // apart decides: CallOrder (unsigned, so unset last); DontCall false first; HasCustody true
    // first; LivesWith true first; MayPickUp true first; IsEmergency true first; visible first;
    // Relationship ignoring case, blanks last; then the last-name order of KVDBPerson.
    static int CompareCallOrder(const XDBRecord* a, const XDBRecord* b);
};

class KVDBLocker : public KVDBVariableRecord {
public:
    KVDB_KIND_CONSTRUCTORS(KVDBLocker, KVDBVariableRecord, kKVDBLockerKind)
    KVDB_STRING(kKVDBLockerFields, LockerNum)
    KVDB_STRING(kKVDBLockerFields, Combo)
};

class KVDBNote : public KVDBVariableRecord {
public:
    KVDB_KIND_CONSTRUCTORS(KVDBNote, KVDBVariableRecord, kKVDBNoteKind)
    KVDB_DATE(kKVDBNoteFields, Date)
    KVDB_TIME(kKVDBNoteFields, Time)
    // Record number of the author in STAF.
    KVDB_UINT32(kKVDBNoteFields, AuthorStaffIdx)
    KVDB_UINT32(kKVDBNoteFields, Severity)
    KVDB_STRING(kKVDBNoteFields, AdminKey)
    KVDB_STRING(kKVDBNoteFields, Title)
    KVDB_STRING(kKVDBNoteFields, Content)
};

class KVDBHistory : public KVDBVariableRecord {
public:
    KVDB_KIND_CONSTRUCTORS(KVDBHistory, KVDBVariableRecord, kKVDBHistoryKind)
    KVDB_DATE(kKVDBHistoryFields, Date)
    KVDB_TIME(kKVDBHistoryFields, Time)
    KVDB_UINT32(kKVDBHistoryFields, HistTypeIdx)
    KVDB_STRING(kKVDBHistoryFields, AdminKey)
    KVDB_STRING(kKVDBHistoryFields, Desc)
};

// OwnerIdx: the student or staff member; RecordIdx: the section (SECT).
class KVDBPersonSection : public XDBOwnedRecord {
public:
    using XDBOwnedRecord::XDBOwnedRecord;

    // RecordIdx alone, unsigned: with RECO it walks every link of one section.
    static int CompareBySection(const XDBRecord* key, const XDBRecord* stored);
};

class KVDBFee : public KVDBVariableRecord {
public:
    KVDB_KIND_CONSTRUCTORS(KVDBFee, KVDBVariableRecord, kKVDBFeeKind)
    // Record number of the fee account in FEAC.
    KVDB_UINT32(kKVDBFeeFields, FeeTypeIdx)
    KVDB_UINT32(kKVDBFeeFields, Category)
    // Amounts times 10,000. Set<Name>Scaled stores an amount already in that form (a currency
    // value's units).
    KVDB_FIXEDINT(kKVDBFeeFields, Credit)
    KVDB_FIXEDINT(kKVDBFeeFields, Debit)
    KVDB_DATE(kKVDBFeeFields, Date)
    KVDB_TIME(kKVDBFeeFields, Time)
    KVDB_DATE(kKVDBFeeFields, DueDate)
    KVDB_TIME(kKVDBFeeFields, DueTime)
    // Record number of a related fee entry.
    KVDB_UINT32(kKVDBFeeFields, TargetFeeIdx)
    KVDB_UINT32(kKVDBFeeFields, EnteredByStaffIdx)
    KVDB_STRING(kKVDBFeeFields, AdminKey)
    KVDB_STRING(kKVDBFeeFields, Name)
    KVDB_STRING(kKVDBFeeFields, Method)
    KVDB_STRING(kKVDBFeeFields, MethodNumber)
    KVDB_STRING(kKVDBFeeFields, Receipt)
    KVDB_STRING(kKVDBFeeFields, Note)
};

class KVDBFeeAccount : public KVDBVariableRecord {
public:
    KVDB_KIND_CONSTRUCTORS(KVDBFeeAccount, KVDBVariableRecord, kKVDBFeeAccountKind)
    KVDB_UINT32(kKVDBFeeAccountFields, Category)
    KVDB_STRING(kKVDBFeeAccountFields, AdminKey)
    KVDB_STRING(kKVDBFeeAccountFields, Code)
    KVDB_STRING(kKVDBFeeAccountFields, Name)
};

// ---- tables ----

// The finds need their index installed and the table open for writing or for reading through
// that index. Found records belong to the caller; a created one (number -1, changed, not
// stored) has the key fields set and the strings named.
class KVDBAddressTable : public KVDBTable<KVDBAddress> {
public:
    enum Slot { kOwnerTypeSlot = 0 };
    KVDBAddressTable(XDBDatabase* database, const char* name);
    void WriteSchemaFields(XXmlWriter& writer) override;
    XDBIndex* GetOwnerTypeIndex() const { return GetSlotIndex(kOwnerTypeSlot); }
    std::unique_ptr<KVDBAddress> FindByOwnerType(std::uint32_t owner, const char* type);
    std::unique_ptr<KVDBAddress> FindOrCreateByOwnerType(std::uint32_t owner, const char* type);
};

class KVDBContactTable : public KVDBTable<KVDBContact, KVDBPersonTable> {
public:
    KVDBContactTable(XDBDatabase* database, const char* name);
    XDBIndex* GetOwnerKeyIndex() const { return GetSlotIndex(kKeySlot); }
    std::unique_ptr<KVDBContact> FindByOwnerAdminKey(std::uint32_t owner, const char* key);
    // A created contact also has LastName = key.
    std::unique_ptr<KVDBContact> FindOrCreateByOwnerAdminKey(std::uint32_t owner, const char* key);
};

class KVDBLockerTable : public KVDBTable<KVDBLocker> {
public:
    enum Slot { kOwnerLockerSlot = 0, kLockerSlot = 1 };
    KVDBLockerTable(XDBDatabase* database, const char* name);
    XDBIndex* GetOwnerLockerIndex() const { return GetSlotIndex(kOwnerLockerSlot); }
    XDBIndex* GetLockerIndex() const { return GetSlotIndex(kLockerSlot); }
    // Visible lockers only: a hidden locker with the number gives a new record.
    std::unique_ptr<KVDBLocker> FindOrCreateByOwnerLockerNum(std::uint32_t owner,
                                                             const char* lockerNum);
};

class KVDBNoteTable : public KVDBTable<KVDBNote> {
public:
    enum Slot { kOwnerKeySlot = 0 };
    KVDBNoteTable(XDBDatabase* database, const char* name);
    XDBIndex* GetOwnerKeyIndex() const { return GetSlotIndex(kOwnerKeySlot); }
    std::unique_ptr<KVDBNote> FindByOwnerAdminKey(std::uint32_t owner, const char* key);
    std::unique_ptr<KVDBNote> FindOrCreateByOwnerAdminKey(std::uint32_t owner, const char* key);
};

class KVDBHistoryTable : public KVDBTable<KVDBHistory> {
public:
    enum Slot { kOwnerKeySlot = 0 };
    KVDBHistoryTable(XDBDatabase* database, const char* name);
    XDBIndex* GetOwnerKeyIndex() const { return GetSlotIndex(kOwnerKeySlot); }
    std::unique_ptr<KVDBHistory> FindOrCreateByOwnerAdminKey(std::uint32_t owner, const char* key);
};

// Links are read as the base XDBOwnedRecord; OREC and RECO as in XDBOwnedRecordTable.
class KVDBPersonSectionTable : public XDBOwnedRecordTable {
public:
    using XDBOwnedRecordTable::XDBOwnedRecordTable;
};

class KVDBFeeTable : public KVDBTable<KVDBFee> {
public:
    enum Slot { kOwnerAccountKeySlot = 0 };
    KVDBFeeTable(XDBDatabase* database, const char* name);
    XDBIndex* GetOwnerAccountKeyIndex() const { return GetSlotIndex(kOwnerAccountKeySlot); }
    // A fee is found only under its own student and fee account.
    std::unique_ptr<KVDBFee> FindByOwnerAccountAdminKey(std::uint32_t owner, std::uint32_t account,
                                                        const char* key);
    // A created fee also has Name = key.
    std::unique_ptr<KVDBFee> FindOrCreateByOwnerAccountAdminKey(std::uint32_t owner,
                                                                std::uint32_t account,
                                                                const char* key);
};

class KVDBFeeAccountTable : public KVDBTable<KVDBFeeAccount> {
public:
    enum Slot { kKeySlot = 0 };
    KVDBFeeAccountTable(XDBDatabase* database, const char* name);
    XDBIndex* GetKeyIndex() const { return GetSlotIndex(kKeySlot); }
    // A created account has AdminKey, Code and Name = key.
    std::unique_ptr<KVDBFeeAccount> FindOrCreateByAdminKey(const char* key);
};

#pragma once
// Alerts in record-file form: AUGR (one record per alert about a student) and AUGR_TYPE (one
// record per kind of alert with its display attributes). Every school database creates both
// tables with their schema and index files and leaves them empty: the Augurons themselves live
// in the alert engine's own database. The kinds are read-only here: records are built only from
// their stored bytes.
//
// FORMAT of the fixed parts (little-endian words; header in xdbrecord.h):
//
//   kind             size  words 2..                                         strings
//   KVDBAuguron      24    StudentIdx (STUD), TypeIdx (AUGR_TYPE),           10
//                          DateCreated, Priority
//   KVDBAuguronType  28    Category, Order, Severity, Filterable, PhotoIdx   5
//
// Strings: an alert has AdminKey, StudentKey, FirstName, LastName, GoesByName, Title, Details,
// DataBefore, DataAfter, Filter; an alert kind AdminKey, Name, Description, Colour and
// "Text Colour" (the name holds a blank).
//
// Orders (strings ignoring ASCII case; words unsigned; no tie-break beyond the keys named):
//
//   table      code   installed by  sorts by
//   AUGR       SIDX   table         StudentIdx
//   AUGR       FNAM   table         visible first, FirstName, LastName (blanks last), record number
//   AUGR       LNAM   table         visible first, LastName, FirstName (blanks last), record number
//   AUGR       NICK   table         GoesByName, LastName, FirstName (blanks last), record number
//   AUGR       TYPE   table         TypeIdx
//   AUGR       CDATE  table         DateCreated
//   AUGR       ADMK   local db      AdminKey (blanks first)
//   AUGR_TYPE  NAME   table         Name (blanks first)
//   AUGR_TYPE  ORDER  table         Order
#include <cstdint>
#include <memory>

#include "core/xdate.h"
#include "recorddb/school/kvdbkind.h"

// ---- declarations ----

inline constexpr XDBFieldDef kKVDBAuguronFields[] = {
    {"StudentIdx", XDBFieldKind::UInt32, false, 0}, {"TypeIdx", XDBFieldKind::UInt32, false, 0},
    {"DateCreated", XDBFieldKind::Date, false, 0},  {"Priority", XDBFieldKind::UInt32, false, 0},
    {"AdminKey", XDBFieldKind::String, false, 0},   {"StudentKey", XDBFieldKind::String, false, 0},
    {"FirstName", XDBFieldKind::String, false, 0},  {"LastName", XDBFieldKind::String, false, 0},
    {"GoesByName", XDBFieldKind::String, false, 0}, {"Title", XDBFieldKind::String, false, 0},
    {"Details", XDBFieldKind::String, false, 0},    {"DataBefore", XDBFieldKind::String, false, 0},
    {"DataAfter", XDBFieldKind::String, false, 0},  {"Filter", XDBFieldKind::String, false, 0},
};
inline constexpr KVDBKindDef kKVDBAuguronKind =
    KVDBVariableKind(KVDBSpanOf(kKVDBAuguronFields), {}, {});

inline constexpr XDBFieldDef kKVDBAuguronTypeFields[] = {
    {"Category", XDBFieldKind::UInt32, false, 0}, {"Order", XDBFieldKind::UInt32, false, 0},
    {"Severity", XDBFieldKind::UInt32, false, 0}, {"Filterable", XDBFieldKind::UInt32, false, 0},
    {"PhotoIdx", XDBFieldKind::UInt32, false, 0}, {"AdminKey", XDBFieldKind::String, false, 0},
    {"Name", XDBFieldKind::String, false, 0},     {"Description", XDBFieldKind::String, false, 0},
    {"Colour", XDBFieldKind::String, false, 0},   {"Text Colour", XDBFieldKind::String, false, 0},
};
inline constexpr KVDBKindDef kKVDBAuguronTypeKind =
    KVDBVariableKind(KVDBSpanOf(kKVDBAuguronTypeFields), {}, {});

static_assert(kKVDBAuguronKind.fixedSize == 24 && kKVDBAuguronKind.stringCount == 10,
              "alert layout");
static_assert(kKVDBAuguronTypeKind.fixedSize == 28 && kKVDBAuguronTypeKind.stringCount == 5,
              "alert kind layout");

// ---- records ----

class KVDBAuguron : public KVDBVariableRecord {
public:
    static constexpr const KVDBKindDef& kKind = kKVDBAuguronKind;
    // A record read from its table (the table attaches the parts).
    KVDBAuguron(XDBDatabase* database, std::int32_t number, XDBBytes bytes, std::uint32_t size)
        : KVDBVariableRecord(database, kKind, number, std::move(bytes), size) {}

    KVDB_UINT32(kKVDBAuguronFields, StudentIdx)
    KVDB_UINT32(kKVDBAuguronFields, TypeIdx)
    KVDB_DATE(kKVDBAuguronFields, DateCreated)
    KVDB_UINT32(kKVDBAuguronFields, Priority)
    KVDB_STRING(kKVDBAuguronFields, AdminKey)
    KVDB_STRING(kKVDBAuguronFields, StudentKey)
    KVDB_STRING(kKVDBAuguronFields, FirstName)
    KVDB_STRING(kKVDBAuguronFields, LastName)
    KVDB_STRING(kKVDBAuguronFields, GoesByName)
    KVDB_STRING(kKVDBAuguronFields, Title)
    KVDB_STRING(kKVDBAuguronFields, Details)
    KVDB_STRING(kKVDBAuguronFields, DataBefore)
    KVDB_STRING(kKVDBAuguronFields, DataAfter)
    KVDB_STRING(kKVDBAuguronFields, Filter)

protected:
    // A new record: nothing in this program creates alerts here.
    explicit KVDBAuguron(XDBDatabase* database) : KVDBVariableRecord(database, kKind) {}
};

class KVDBAuguronType : public KVDBVariableRecord {
public:
    static constexpr const KVDBKindDef& kKind = kKVDBAuguronTypeKind;
    KVDBAuguronType(XDBDatabase* database, std::int32_t number, XDBBytes bytes, std::uint32_t size)
        : KVDBVariableRecord(database, kKind, number, std::move(bytes), size) {}

    KVDB_UINT32(kKVDBAuguronTypeFields, Category)
    KVDB_UINT32(kKVDBAuguronTypeFields, Order)
    KVDB_UINT32(kKVDBAuguronTypeFields, Severity)
    KVDB_UINT32(kKVDBAuguronTypeFields, Filterable)
    KVDB_UINT32(kKVDBAuguronTypeFields, PhotoIdx)
    KVDB_STRING(kKVDBAuguronTypeFields, AdminKey)
    KVDB_STRING(kKVDBAuguronTypeFields, Name)
    KVDB_STRING(kKVDBAuguronTypeFields, Description)
    KVDB_STRING(kKVDBAuguronTypeFields, Colour)
    // The field "Text Colour".
    static constexpr int kTextColourString =
        KVDBStringOf(KVDBSpanOf(kKVDBAuguronTypeFields), "Text Colour");
    const char* GetTextColour() const { return GetString(kTextColourString); }

protected:
    explicit KVDBAuguronType(XDBDatabase* database) : KVDBVariableRecord(database, kKind) {}
};

// ---- tables ----

class KVDBAuguronTable : public KVDBTable<KVDBAuguron> {
public:
    enum Slot {
        kStudentSlot = 0,  // SIDX
        kFirstNameSlot,    // FNAM
        kLastNameSlot,     // LNAM
        kNickNameSlot,     // NICK
        kTypeSlot,         // TYPE
        kDateCreatedSlot,  // CDATE
        kKeySlot,          // ADMK, local
    };
    KVDBAuguronTable(XDBDatabase* database, const char* name);

    // The orders of FNAM, LNAM and NICK.
    static int CompareFirstName(const XDBRecord* key, const XDBRecord* stored);
    static int CompareLastName(const XDBRecord* key, const XDBRecord* stored);
    static int CompareNickName(const XDBRecord* key, const XDBRecord* stored);
};

class KVDBAuguronTypeTable : public KVDBTable<KVDBAuguronType> {
public:
    enum Slot { kNameSlot = 0, kOrderSlot = 1 };
    KVDBAuguronTypeTable(XDBDatabase* database, const char* name);
};

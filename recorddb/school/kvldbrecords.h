#pragma once
// The record kinds of the local database: groups (GRUP) and users (USER) of the top database,
// and, in every local school database, the extract files already imported (IFIL, UFIL) and the
// section-to-bin links (SECT_BINS, SECT_BINI).
//
// FORMAT of the fixed parts (little-endian words; header in xdbrecord.h):
//
//   kind             stems             size  words 2..                  strings
//   KVLDBGroup       GRUP              8     none                       Name
//   KVLDBUser        USER              12    GroupIdx (GRUP)            Login, Password
//   KVLDBImportFile  IFIL, UFIL        16    FileModDate, FileModTime   FileName
//   KVLDBSecBin      SECT_BINS,        12    RecordIdx (BINS): an XDBOwnedRecord link whose
//                    SECT_BINI                OwnerIdx is the section (SECT)
//
// FileModDate and FileModTime are the extract file's last-modified stamp when it was imported.
// GRUP and USER are created empty at every run and stay so: the program creates, changes and
// reads none of their records, so these kinds are built only from stored bytes. Password is
// never written by the program and read by nothing.
//
// Indexes, installed by their tables, each over one string in exact byte order with a missing
// string equal to the empty one and no tie-break: GRUP "NAME" (Name), USER "LOGN" (Login), IFIL
// and UFIL "FNAM" (FileName, so file names that differ in letter case are different files).
// The link tables have OREC and RECO of XDBOwnedRecordTable.
#include <cstdint>
#include <memory>

#include "core/xdate.h"
#include "core/xtime.h"
#include "recorddb/engine/xdbownedrecord.h"
#include "recorddb/school/kvdbkind.h"

// ---- declarations ----

inline constexpr XDBFieldDef kKVLDBGroupFields[] = {
    {"Name", XDBFieldKind::String, false, 0},
};
inline constexpr XDBFieldDef kKVLDBUserFields[] = {
    {"GroupIdx", XDBFieldKind::UInt32, false, 0},
    {"Login", XDBFieldKind::String, false, 0},
    {"Password", XDBFieldKind::String, false, 0},
};
inline constexpr XDBFieldDef kKVLDBImportFileFields[] = {
    {"FileModDate", XDBFieldKind::Date, false, 0},
    {"FileModTime", XDBFieldKind::Time, false, 0},
    {"FileName", XDBFieldKind::String, false, 0},
};

inline constexpr KVDBKindDef kKVLDBGroupKind =
    KVDBVariableKind(KVDBSpanOf(kKVLDBGroupFields), {}, {});
inline constexpr KVDBKindDef kKVLDBUserKind =
    KVDBVariableKind(KVDBSpanOf(kKVLDBUserFields), {}, {});
inline constexpr KVDBKindDef kKVLDBImportFileKind =
    KVDBVariableKind(KVDBSpanOf(kKVLDBImportFileFields), {}, {});

static_assert(kKVLDBGroupKind.fixedSize == 8 && kKVLDBGroupKind.stringCount == 1, "group layout");
static_assert(kKVLDBUserKind.fixedSize == 12 && kKVLDBUserKind.stringCount == 2, "user layout");
static_assert(kKVLDBImportFileKind.fixedSize == 16 && kKVLDBImportFileKind.stringCount == 1,
              "import file layout");

// ---- records ----

class KVLDBGroup : public KVDBVariableRecord {
public:
    static constexpr const KVDBKindDef& kKind = kKVLDBGroupKind;
    // A record read from its table (the table attaches the parts).
    KVLDBGroup(XDBDatabase* database, std::int32_t number, XDBBytes bytes, std::uint32_t size)
        : KVDBVariableRecord(database, kKind, number, std::move(bytes), size) {}

    KVDB_STRING(kKVLDBGroupFields, Name)

protected:
    explicit KVLDBGroup(XDBDatabase* database) : KVDBVariableRecord(database, kKind) {}
};

class KVLDBUser : public KVDBVariableRecord {
public:
    static constexpr const KVDBKindDef& kKind = kKVLDBUserKind;
    KVLDBUser(XDBDatabase* database, std::int32_t number, XDBBytes bytes, std::uint32_t size)
        : KVDBVariableRecord(database, kKind, number, std::move(bytes), size) {}

    KVDB_UINT32(kKVLDBUserFields, GroupIdx)
    KVDB_STRING(kKVLDBUserFields, Login)
    // No accessor for Password: nothing may write or read the credential.

protected:
    explicit KVLDBUser(XDBDatabase* database) : KVDBVariableRecord(database, kKind) {}
};

class KVLDBImportFile : public KVDBVariableRecord {
public:
    KVDB_KIND_CONSTRUCTORS(KVLDBImportFile, KVDBVariableRecord, kKVLDBImportFileKind)
    KVDB_DATE(kKVLDBImportFileFields, FileModDate)
    KVDB_TIME(kKVLDBImportFileFields, FileModTime)
    KVDB_STRING(kKVLDBImportFileFields, FileName)
};

class KVLDBSecBin : public XDBOwnedRecord {
public:
    explicit KVLDBSecBin(XDBDatabase* database) : XDBOwnedRecord(database) {}
    KVLDBSecBin(XDBDatabase* database, std::int32_t number, XDBBytes bytes, std::uint32_t size)
        : XDBOwnedRecord(database, number, std::move(bytes), size) {}
};

// ---- tables ----
// The database owns each table. Found records belong to the caller.

class KVLDBGroupTable : public KVDBTable<KVLDBGroup> {
public:
    enum Slot { kNameSlot = 0 };  // "NAME"
    KVLDBGroupTable(XDBDatabase* database, const char* name);
    XDBIndex* GetNameIndex() const { return GetSlotIndex(kNameSlot); }
};

class KVLDBUserTable : public KVDBTable<KVLDBUser> {
public:
    enum Slot { kLoginSlot = 0 };  // "LOGN"
    KVLDBUserTable(XDBDatabase* database, const char* name);
    XDBIndex* GetLoginIndex() const { return GetSlotIndex(kLoginSlot); }
};

// The finds need the table open for writing or for reading through FNAM.
class KVLDBImportFileTable : public KVDBTable<KVLDBImportFile> {
public:
    enum Slot { kFileNameSlot = 0 };  // "FNAM"
    KVLDBImportFileTable(XDBDatabase* database, const char* name);
    XDBIndex* GetFileNameIndex() const { return GetSlotIndex(kFileNameSlot); }

    // The record whose FileName equals the name byte for byte, or null.
    std::unique_ptr<KVLDBImportFile> FindByFileName(const char* fileName);
    // FindByFileName; when there is none, a new record (number -1, changed, not stored) with
    // FileName set and the stamp none.
    std::unique_ptr<KVLDBImportFile> FindOrCreateByFileName(const char* fileName);
};

// Links read as KVLDBSecBin; the finders of XDBOwnedRecordTable serve them.
class KVLDBSecBinTable : public XDBOwnedRecordTable {
public:
    using XDBOwnedRecordTable::XDBOwnedRecordTable;
    std::unique_ptr<XDBRecord> ReadRecord(std::int32_t n) override;
};

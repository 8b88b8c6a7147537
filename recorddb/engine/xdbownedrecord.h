#pragma once
// Links between two records: the tables CDIN_TYLK, CDIN_PERP, CDIN_VICT and CDIN_WITN, and the
// base of the person-to-section and section-to-bin links. OwnerIdx is the owning record's number
// (the incident, the person, the section), RecordIdx the linked one's.
//
// FORMAT: a fixed record of 12 bytes:
//   offset  size  field
//   0       8     header (xdbrecord.h)
//   8       4     RecordIdx uint32
//
// Index OREC orders by OwnerIdx, then RecordIdx; index RECO by RecordIdx, then OwnerIdx.
#include <cstdint>
#include <memory>

#include "recorddb/engine/xdbfixedrec.h"
#include "recorddb/engine/xdbfixedrectable.h"

class XDBIndex;

inline constexpr XDBFieldDef kXDBOwnedRecordFields[] = {
    {"RecordIdx", XDBFieldKind::UInt32, false, 0},
};
inline constexpr int kXDBOwnedRecordFieldCount = 1;
static_assert(XDBFixedSizeOf(kXDBOwnedRecordFields, kXDBOwnedRecordFieldCount) == 12,
              "owned record layout");

class XDBOwnedRecord : public XDBFixedRec {
public:
    static constexpr std::uint32_t kFixedSize = 12;

    // A new record: every byte 0xFF, number -1, changed.
    explicit XDBOwnedRecord(XDBDatabase* database);
    // A record read from its table (the bytes hold the fixed part).
    XDBOwnedRecord(XDBDatabase* database, std::int32_t number, XDBBytes bytes, std::uint32_t size);

    std::uint32_t GetRecordIdx() const { return GetWord(kRecordWord); }
    void SetRecordIdx(std::uint32_t value) { SetWord(kRecordWord, value); }

protected:
    // Link kinds with further fields after RecordIdx.
    XDBOwnedRecord(XDBDatabase* database, std::uint32_t fixedSize);
    XDBOwnedRecord(XDBDatabase* database, std::uint32_t fixedSize, std::int32_t number,
                   XDBBytes bytes, std::uint32_t size);

private:
    static constexpr int kRecordWord =
        XDBFieldPosition(kXDBOwnedRecordFields, kXDBOwnedRecordFieldCount, 0).word;
};

class XDBOwnedRecordTable : public XDBFixedRecTable {
public:
    XDBOwnedRecordTable(XDBDatabase* database, const char* name);

    std::unique_ptr<XDBRecord> ReadRecord(std::int32_t n) override;

    // RecordIdx (word 2) unsigned, then OwnerIdx unsigned.
    static int CompareRecordThenOwner(const XDBRecord* key, const XDBRecord* stored);

    XDBIndex* GetOwnerRecordIndex() const { return ownerRecordIndex_; }
    XDBIndex* GetRecordOwnerIndex() const { return recordOwnerIndex_; }

    // The link (owner, record) through OREC, or null. Look-ups need the table open for writing
    // or for reading through their index. The caller owns the record.
    std::unique_ptr<XDBOwnedRecord> FindByOwnerRecord(std::uint32_t owner, std::uint32_t record);
    // The same link through RECO.
    std::unique_ptr<XDBOwnedRecord> FindByRecordOwner(std::uint32_t record, std::uint32_t owner);
    // FindByOwnerRecord; when none is found, a new link (not stored) with OwnerIdx and RecordIdx
    // set.
    std::unique_ptr<XDBOwnedRecord> FindOrCreate(std::uint32_t owner, std::uint32_t record);

protected:
    // Link tables whose records have further fields.
    XDBOwnedRecordTable(XDBDatabase* database, const char* name, std::uint32_t recordSize);

private:
    std::unique_ptr<XDBOwnedRecord> Search(XDBIndex* index, std::uint32_t owner,
                                           std::uint32_t record);

    XDBIndex* ownerRecordIndex_;
    XDBIndex* recordOwnerIndex_;
};

#pragma once
// Byte blocks owned by a record, such as photos: the tables IMAGES, STAF_PHOT and STUD_PHOT.
//
// FORMAT: a variable record (xdbvariablerec.h) with a 16-byte fixed part:
//   offset  size  field
//   0       8     header (xdbrecord.h)
//   8       4     StampDate (XDate day number, -1 none)
//   12      4     StampTime (XTime milliseconds, -1 none)
// then the empty string list (length word 0) and the blob part TheBlob. A blob of 5 bytes is
// stored in 16 + 4 + 4 + 12 = 36 bytes.
//
// Index OWIX orders by OwnerIdx, then record number. Two blob records compare equal only when
// their blobs hold the same bytes (XDBVariableRec::Compare compares every part).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/xdate.h"
#include "core/xtime.h"
#include "recorddb/engine/xdbvariablerec.h"
#include "recorddb/engine/xdbvariablerectable.h"

class XDBIndex;

// The schema lists the string list's length word as a field of its own.
inline constexpr XDBFieldDef kXDBBlobFields[] = {
    {"StampDate", XDBFieldKind::Date, false, 0},
    {"StampTime", XDBFieldKind::Time, false, 0},
    {"UnusedStringArraySize", XDBFieldKind::UInt32, false, 0},
    {"TheBlob", XDBFieldKind::Blob, false, 0},
};
inline constexpr int kXDBBlobFieldCount = 4;
inline constexpr int kXDBBlobFixedFieldCount = 2;
static_assert(XDBFixedSizeOf(kXDBBlobFields, kXDBBlobFixedFieldCount) == 16, "blob layout");

class XDBBlob : public XDBVariableRec {
public:
    static constexpr std::uint32_t kFixedSize = 16;
    static constexpr int kStringCount = 0;

    explicit XDBBlob(XDBDatabase* database);
    XDBBlob(XDBDatabase* database, std::int32_t number, XDBBytes bytes, std::uint32_t size);

    XDate GetStampDate() const { return GetDate(kStampDateWord); }
    void SetStampDate(const XDate& date) { SetDate(kStampDateWord, date); }
    XTime GetStampTime() const { return GetTime(kStampTimeWord); }
    void SetStampTime(const XTime& time) { SetTime(kStampTimeWord, time); }

    XDBBlobField& GetBlob() { return theBlob_; }
    const XDBBlobField& GetBlob() const { return theBlob_; }

private:
    static constexpr int kStampDateWord =
        XDBFieldPosition(kXDBBlobFields, kXDBBlobFixedFieldCount, 0).word;
    static constexpr int kStampTimeWord =
        XDBFieldPosition(kXDBBlobFields, kXDBBlobFixedFieldCount, 1).word;

    XDBBlobField theBlob_;
};

class XDBBlobTable : public XDBVariableRecTable {
public:
    XDBBlobTable(XDBDatabase* database, const char* name);

    std::unique_ptr<XDBRecord> ReadRecord(std::int32_t n) override;

    XDBIndex* GetOwnerIndex() const { return ownerIndex_; }

private:
    XDBIndex* ownerIndex_;
};

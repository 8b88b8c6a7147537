#pragma once
// Strings owned by a record: the tables STAF_LICP and STUD_LICP (vehicle licence plates).
//
// FORMAT: a variable record (xdbvariablerec.h) with an 8-byte fixed part (the header only; its
// OwnerIdx is the owner's record number) and one string, 0 Value; no other parts.
//
// Index OWVL orders by OwnerIdx, then visible before hidden, then Value without regard to case
// with blank values last; index VALU by visible before hidden, Value (blanks last), record
// number.
#include <cstdint>
#include <memory>

#include "recorddb/engine/xdbvariablerec.h"
#include "recorddb/engine/xdbvariablerectable.h"

class XDBIndex;

inline constexpr XDBFieldDef kXDBOwnedStringFields[] = {
    {"Value", XDBFieldKind::String, false, 0},
};
inline constexpr int kXDBOwnedStringFieldCount = 1;
static_assert(XDBFixedSizeOf(kXDBOwnedStringFields, kXDBOwnedStringFieldCount) == 8,
              "owned string layout");

class XDBOwnedString : public XDBVariableRec {
public:
    static constexpr std::uint32_t kFixedSize = 8;
    static constexpr int kStringCount = 1;
    enum String { kValue = 0 };

    explicit XDBOwnedString(XDBDatabase* database);
    XDBOwnedString(XDBDatabase* database, std::int32_t number, XDBBytes bytes, std::uint32_t size);

    const char* GetValue() const { return GetString(kValue); }
    void SetValue(const char* text) { SetString(kValue, text); }
};

class XDBOwnedStringTable : public XDBVariableRecTable {
public:
    XDBOwnedStringTable(XDBDatabase* database, const char* name);

    std::unique_ptr<XDBRecord> ReadRecord(std::int32_t n) override;

    // OwnerIdx, then XDBRecord::CompareVisible, then Value
    // (XDBRecord::CompareStringNoCaseBlankHigh).
    static int CompareOwnerVisibleValue(const XDBRecord* key, const XDBRecord* stored);
    // XDBRecord::CompareVisible, then Value (blank high), then the record number.
    static int CompareVisibleValueRecord(const XDBRecord* key, const XDBRecord* stored);

    XDBIndex* GetOwnerValueIndex() const { return ownerValueIndex_; }
    XDBIndex* GetValueIndex() const { return valueIndex_; }

    // The visible string of this owner whose Value equals the text without regard to case
    // (through OWVL, which must be loaded); when there is none, a new record (not stored) with
    // OwnerIdx and Value set. A hidden string with the same owner and value is not found. The
    // caller owns the record.
    std::unique_ptr<XDBOwnedString> FindOrCreate(std::uint32_t owner, const char* text);

private:
    XDBIndex* ownerValueIndex_;
    XDBIndex* valueIndex_;
};

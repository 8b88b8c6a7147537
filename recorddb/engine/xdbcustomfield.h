#pragma once
// Custom-field values: the custom-value tables (CDIN_CUST, CDOU_CUST, SECT_CUST, STAF_CONT_CUST,
// STAF_CUST, STUD_CONT_CUST, STUD_CUST) and the medical conditions STAF_MEDC and STUD_MEDC.
// OwnerIdx is the owning record, FieldDefIdx the record number of the definition
// (xdbcustomfielddef.h).
//
// FORMAT: a variable record (xdbvariablerec.h) with a 20-byte fixed part:
//   offset  size  field
//   0       8     header (xdbrecord.h)
//   8       4     FieldDefIdx uint32
//   12      4     ValueType uint32
//   16      4     LinkedIdx uint32
// one string, 0 Value; no other parts.
//
// Index OFLD orders by OwnerIdx, then FieldDefIdx.
#include <cstdint>
#include <memory>

#include "recorddb/engine/xdbvariablerec.h"
#include "recorddb/engine/xdbvariablerectable.h"

class XDBIndex;

inline constexpr XDBFieldDef kXDBCustomFieldFields[] = {
    {"FieldDefIdx", XDBFieldKind::UInt32, false, 0},
    {"ValueType", XDBFieldKind::UInt32, false, 0},
    {"LinkedIdx", XDBFieldKind::UInt32, false, 0},
    {"Value", XDBFieldKind::String, false, 0},
};
inline constexpr int kXDBCustomFieldFieldCount = 4;
static_assert(XDBFixedSizeOf(kXDBCustomFieldFields, kXDBCustomFieldFieldCount) == 20,
              "custom field layout");

class XDBCustomField : public XDBVariableRec {
public:
    static constexpr std::uint32_t kFixedSize = 20;
    static constexpr int kStringCount = 1;
    enum String { kValue = 0 };

    explicit XDBCustomField(XDBDatabase* database);
    XDBCustomField(XDBDatabase* database, std::int32_t number, XDBBytes bytes, std::uint32_t size);

    std::uint32_t GetFieldDefIdx() const { return GetWord(kFieldDefWord); }
    void SetFieldDefIdx(std::uint32_t value) { SetWord(kFieldDefWord, value); }
    std::uint32_t GetValueType() const { return GetWord(kValueTypeWord); }
    void SetValueType(std::uint32_t value) { SetWord(kValueTypeWord, value); }
    std::uint32_t GetLinkedIdx() const { return GetWord(kLinkedWord); }
    void SetLinkedIdx(std::uint32_t value) { SetWord(kLinkedWord, value); }
    const char* GetValue() const { return GetString(kValue); }
    void SetValue(const char* text) { SetString(kValue, text); }

private:
    static constexpr int kFieldDefWord =
        XDBFieldPosition(kXDBCustomFieldFields, kXDBCustomFieldFieldCount, 0).word;
    static constexpr int kValueTypeWord =
        XDBFieldPosition(kXDBCustomFieldFields, kXDBCustomFieldFieldCount, 1).word;
    static constexpr int kLinkedWord =
        XDBFieldPosition(kXDBCustomFieldFields, kXDBCustomFieldFieldCount, 2).word;
};

class XDBCustomFieldTable : public XDBVariableRecTable {
public:
    XDBCustomFieldTable(XDBDatabase* database, const char* name);

    std::unique_ptr<XDBRecord> ReadRecord(std::int32_t n) override;

    XDBIndex* GetOwnerFieldIndex() const { return ownerFieldIndex_; }

    // The value of this owner for this definition (through OFLD, which must be loaded), or
    // null. The caller owns the record.
    std::unique_ptr<XDBCustomField> FindByOwnerFieldDef(std::uint32_t owner,
                                                        std::uint32_t fieldDef);
    // As FindByOwnerFieldDef; when none is found, a new record (not stored) with OwnerIdx and
    // FieldDefIdx set.
    std::unique_ptr<XDBCustomField> FindOrCreateByOwnerFieldDef(std::uint32_t owner,
                                                                std::uint32_t fieldDef);

private:
    XDBIndex* ownerFieldIndex_;
};

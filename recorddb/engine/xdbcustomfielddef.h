#pragma once
// Custom-field definitions: the tables CIDF, CODF, CDEF, GDEF and MECT.
//
// FORMAT: a variable record (xdbvariablerec.h) with a 20-byte fixed part:
//   offset  size  field
//   0       8     header (xdbrecord.h)
//   8       4     FieldType uint32
//   12      4     ValueType uint32
//   16      4     Ordinal uint32
// strings 0 ImportKey, 1 Title, 2 Note; no other parts.
//
// Index IMPK orders by ImportKey without regard to case (XDBRecord::CompareFirstStringNoCase).
#include <cstdint>
#include <memory>

#include "recorddb/engine/xdbvariablerec.h"
#include "recorddb/engine/xdbvariablerectable.h"

class XDBIndex;

inline constexpr XDBFieldDef kXDBCustomFieldDefFields[] = {
    {"FieldType", XDBFieldKind::UInt32, false, 0}, {"ValueType", XDBFieldKind::UInt32, false, 0},
    {"Ordinal", XDBFieldKind::UInt32, false, 0},   {"ImportKey", XDBFieldKind::String, false, 0},
    {"Title", XDBFieldKind::String, false, 0},     {"Note", XDBFieldKind::String, false, 0},
};
inline constexpr int kXDBCustomFieldDefFieldCount = 6;
static_assert(XDBFixedSizeOf(kXDBCustomFieldDefFields, kXDBCustomFieldDefFieldCount) == 20,
              "custom field definition layout");

class XDBCustomFieldDef : public XDBVariableRec {
public:
    static constexpr std::uint32_t kFixedSize = 20;
    static constexpr int kStringCount = 3;
    enum String { kImportKey = 0, kTitle, kNote };

    explicit XDBCustomFieldDef(XDBDatabase* database);
    XDBCustomFieldDef(XDBDatabase* database, std::int32_t number, XDBBytes bytes,
                      std::uint32_t size);

    std::uint32_t GetFieldType() const { return GetWord(kFieldTypeWord); }
    void SetFieldType(std::uint32_t value) { SetWord(kFieldTypeWord, value); }
    std::uint32_t GetValueType() const { return GetWord(kValueTypeWord); }
    void SetValueType(std::uint32_t value) { SetWord(kValueTypeWord, value); }
    std::uint32_t GetOrdinal() const { return GetWord(kOrdinalWord); }
    void SetOrdinal(std::uint32_t value) { SetWord(kOrdinalWord, value); }
    const char* GetImportKey() const { return GetString(kImportKey); }
    void SetImportKey(const char* text) { SetString(kImportKey, text); }
    const char* GetTitle() const { return GetString(kTitle); }
    void SetTitle(const char* text) { SetString(kTitle, text); }
    const char* GetNote() const { return GetString(kNote); }
    void SetNote(const char* text) { SetString(kNote, text); }

private:
    static constexpr int kFieldTypeWord =
        XDBFieldPosition(kXDBCustomFieldDefFields, kXDBCustomFieldDefFieldCount, 0).word;
    static constexpr int kValueTypeWord =
        XDBFieldPosition(kXDBCustomFieldDefFields, kXDBCustomFieldDefFieldCount, 1).word;
    static constexpr int kOrdinalWord =
        XDBFieldPosition(kXDBCustomFieldDefFields, kXDBCustomFieldDefFieldCount, 2).word;
};

class XDBCustomFieldDefTable : public XDBVariableRecTable {
public:
    XDBCustomFieldDefTable(XDBDatabase* database, const char* name);

    std::unique_ptr<XDBRecord> ReadRecord(std::int32_t n) override;

    XDBIndex* GetImportKeyIndex() const { return importKeyIndex_; }

    // The definition whose ImportKey equals the text without regard to case (through IMPK,
    // which must be loaded), or null. The caller owns the record.
    std::unique_ptr<XDBCustomFieldDef> FindByImportKey(const char* key);
    // As FindByImportKey; when none is found, a new record (not stored) whose ImportKey and
    // Title are the text.
    std::unique_ptr<XDBCustomFieldDef> FindOrCreateByImportKey(const char* key);

private:
    XDBIndex* importKeyIndex_;
};

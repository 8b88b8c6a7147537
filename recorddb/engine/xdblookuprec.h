#pragma once
// Generic lookups (code lists), the tables CON_TYPE, GSCR, LUNC and MEHT.
//
// FORMAT: a variable record (xdbvariablerec.h) with a 12-byte fixed part:
//   offset  size  field
//   0       8     header (xdbrecord.h)
//   8       4     Category uint32
// strings 0 Key, 1 Code, 2 Name, 3 Note1, 4 Note2; no other parts.
//
// Index KEY orders by Key without regard to case (XDBRecord::CompareFirstStringNoCase).
#include <cstdint>
#include <memory>

#include "recorddb/engine/xdbvariablerec.h"
#include "recorddb/engine/xdbvariablerectable.h"

class XDBIndex;

inline constexpr XDBFieldDef kXDBLookupRecFields[] = {
    {"Category", XDBFieldKind::UInt32, false, 0}, {"Key", XDBFieldKind::String, false, 0},
    {"Code", XDBFieldKind::String, false, 0},     {"Name", XDBFieldKind::String, false, 0},
    {"Note1", XDBFieldKind::String, false, 0},    {"Note2", XDBFieldKind::String, false, 0},
};
inline constexpr int kXDBLookupRecFieldCount = 6;
static_assert(XDBFixedSizeOf(kXDBLookupRecFields, kXDBLookupRecFieldCount) == 12,
              "lookup record layout");

class XDBLookupRec : public XDBVariableRec {
public:
    static constexpr std::uint32_t kFixedSize = 12;
    static constexpr int kStringCount = 5;
    enum String { kKey = 0, kCode, kName, kNote1, kNote2 };

    // A new record (number -1, changed, strings missing).
    explicit XDBLookupRec(XDBDatabase* database);
    // A record read from its table; the table attaches its parts.
    XDBLookupRec(XDBDatabase* database, std::int32_t number, XDBBytes bytes, std::uint32_t size);

    std::uint32_t GetCategory() const { return GetWord(kCategoryWord); }
    void SetCategory(std::uint32_t value) { SetWord(kCategoryWord, value); }
    const char* GetKey() const { return GetString(kKey); }
    void SetKey(const char* text) { SetString(kKey, text); }
    const char* GetCode() const { return GetString(kCode); }
    void SetCode(const char* text) { SetString(kCode, text); }
    const char* GetName() const { return GetString(kName); }
    void SetName(const char* text) { SetString(kName, text); }
    const char* GetNote1() const { return GetString(kNote1); }
    void SetNote1(const char* text) { SetString(kNote1, text); }
    const char* GetNote2() const { return GetString(kNote2); }
    void SetNote2(const char* text) { SetString(kNote2, text); }

private:
    static constexpr int kCategoryWord =
        XDBFieldPosition(kXDBLookupRecFields, kXDBLookupRecFieldCount, 0).word;
};

class XDBLookupRecTable : public XDBVariableRecTable {
public:
    XDBLookupRecTable(XDBDatabase* database, const char* name);

    std::unique_ptr<XDBRecord> ReadRecord(std::int32_t n) override;

    XDBIndex* GetKeyIndex() const { return keyIndex_; }
    // The record whose Key equals the text without regard to case, or null. The table must be
    // open for writing or for reading through KEY (any other index is not loaded and finds
    // nothing). The caller owns the record.
    std::unique_ptr<XDBLookupRec> FindByKey(const char* key);
    // As FindByKey; when none is found, a new record (not stored) whose Key, Code and Name are
    // the text.
    std::unique_ptr<XDBLookupRec> FindOrCreateByKey(const char* key);

private:
    XDBIndex* keyIndex_;
};

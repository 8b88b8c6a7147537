#pragma once
// One record of a record-file table held in memory: the fixed part (a whole number of 32-bit
// words, at least the 8-byte header) and, for variable records, parts that follow it.
//
// FORMAT of the fixed part (every word in the database's byte order, little-endian in every
// database of this program):
//
//   offset  size  field
//   0       4     flags word: bit 0 Visible, bit 1 ImportedEver (inverted), bit 2 ImportedNow
//                 (inverted), bit 3 reserved (inverted), bit 4 Active, bit 5 Updated (inverted),
//                 bit 6 DefinedExplicit (inverted); bits 7-31 carry nothing and stay as written
//   4       4     OwnerIdx: record number of the owner, 0xFFFFFFFF for none
//   8       4*k   the record class's fields (see xdbschema.h for the layout rule)
//
// An inverted flag is true when its bit is 0, so a new record, whose fixed part is all 0xFF
// bytes, is visible and active and was never imported, updated or defined explicitly; every
// record-number field reads -1 and every date and time none.
//
// Changed-flag rule: a record is written by the table's store operations only when its changed
// flag is set. New records start changed; setters mark a change only when the stored word really
// differs; reading a record clears it; storing leaves it set.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/xdate.h"
#include "core/xtime.h"
#include "recorddb/engine/coding.h"
#include "recorddb/engine/xdbschema.h"

class XDBDatabase;
class XDBTable;
class XVector;

struct XDBFreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
// A heap byte block from the core allocator; the holder owns it.
using XDBBytes = std::unique_ptr<unsigned char[], XDBFreeDeleter>;
// n bytes (at least one). Throws XException "Failed to allocate memory.".
XDBBytes XDBAllocBytes(std::size_t n);

class XDBRecord;

// No record, no value: kXDBNone is the word of an Idx field that names no record, and of a word
// that was never given a value; kXDBNoNumber, the same 32 bits signed, is GetRecordNumber's
// number of a record not stored yet.
inline constexpr std::uint32_t kXDBNone = 0xFFFFFFFFu;
inline constexpr std::int32_t kXDBNoNumber = -1;
static_assert(static_cast<std::uint32_t>(kXDBNoNumber) == kXDBNone, "one sentinel, two types");
// An index order: negative, 0 or positive as the search record `key` sorts before, equal to or
// after the stored record. Word comparisons are unsigned.
typedef int (*XDBCompareFn)(const XDBRecord* key, const XDBRecord* stored);

// Bits of the flags word.
constexpr std::uint32_t kXDBVisibleBit = 1u << 0;
constexpr std::uint32_t kXDBImportedEverBit = 1u << 1;  // inverted
constexpr std::uint32_t kXDBImportedNowBit = 1u << 2;   // inverted
constexpr std::uint32_t kXDBReservedBit = 1u << 3;      // inverted
constexpr std::uint32_t kXDBActiveBit = 1u << 4;
constexpr std::uint32_t kXDBUpdatedBit = 1u << 5;          // inverted
constexpr std::uint32_t kXDBDefinedExplicitBit = 1u << 6;  // inverted

class XDBRecord {
public:
    // A new record: fixed part all 0xFF, number -1, changed. The size must be a multiple of 4
    // and at least 8 (XException otherwise).
    XDBRecord(XDBDatabase* database, std::uint32_t fixedSize);
    // A stored record: takes the bytes just read (at least fixedSize of them); not changed.
    XDBRecord(XDBDatabase* database, std::uint32_t fixedSize, std::int32_t number, XDBBytes bytes);
    XDBRecord(const XDBRecord&) = delete;
    XDBRecord& operator=(const XDBRecord&) = delete;
    virtual ~XDBRecord();

    // The flat bytes to be written (for a fixed record, its fixed part). The record keeps them.
    virtual const unsigned char* GetData();
    // 0 when both hold the same bytes: flags words, then OwnerIdx (unsigned, +1/-1), then the
    // other bytes of the fixed part as a byte-wise memory comparison.
    virtual int Compare(const XDBRecord& other) const;
    // String i of the record's string list, null when missing; a fixed record has none.
    virtual const char* GetString(int index) const;

    std::int32_t GetRecordNumber() const { return number_; }
    void SetRecordNumber(std::int32_t number) { number_ = number; }
    bool IsChanged() const { return changed_; }
    void SetChanged(bool changed) { changed_ = changed; }
    std::uint32_t GetFixedSize() const { return fixedSize_; }
    XDBDatabase* GetDatabase() const { return database_; }
    bool IsBigEndian() const { return bigEndian_; }
    // Lets a table reuse a stored record it read for a comparison as stored record `number` of
    // the same fixed size: the number is set, the changed flag cleared, and the fixed part to
    // overwrite with the stored bytes is returned.
    unsigned char* RebindStored(std::int32_t number) {
        number_ = number;
        changed_ = false;
        return data_.get();
    }

    // Word access. A word outside the fixed part throws XException. Setters mark the record
    // changed only when the stored word differs.
    // Inline: the passes read several words of every record they walk.
    std::uint32_t GetWord(int word) const {
        if (word < 0 || static_cast<std::uint32_t>(word) >= fixedSize_ / 4) ThrowWordOutside(word);
        return xdb::DecodeWord(data_.get() + static_cast<std::size_t>(word) * 4, bigEndian_);
    }
    void SetWord(int word, std::uint32_t value);
    std::int32_t GetInt32(int word) const { return static_cast<std::int32_t>(GetWord(word)); }
    void SetInt32(int word, std::int32_t value) {
        SetWord(word, static_cast<std::uint32_t>(value));
    }
    XDate GetDate(int word) const { return XDate(GetInt32(word)); }
    void SetDate(int word, const XDate& date) { SetInt32(word, date.DayNumber()); }
    XTime GetTime(int word) const { return XTime(GetInt32(word)); }
    void SetTime(int word, const XTime& time) { SetInt32(word, time.Milliseconds()); }
    bool GetFlag(int word, int bit, bool inverted) const {
        const bool set = ((GetWord(word) >> (bit & 31)) & 1u) != 0;
        return set != inverted;
    }
    void SetFlag(int word, int bit, bool inverted, bool value);
    bool GetFlag(XDBFieldPos pos, bool inverted) const {
        return GetFlag(pos.word, pos.bit, inverted);
    }
    void SetFlag(XDBFieldPos pos, bool inverted, bool value) {
        SetFlag(pos.word, pos.bit, inverted, value);
    }
    // A "fixedint" field: the stored value divided by 10^decimals; the setter stores
    // EncodeFixedInt(value, decimals).
    double GetFixedInt(int word, int decimals) const;
    void SetFixedInt(int word, int decimals, float value);

    // Header.
    std::uint32_t GetFlags() const { return GetWord(kXDBFlagsWord); }
    void SetFlags(std::uint32_t flags) { SetWord(kXDBFlagsWord, flags); }
    std::uint32_t GetOwnerIdx() const { return GetWord(kXDBOwnerWord); }
    void SetOwnerIdx(std::uint32_t owner) { SetWord(kXDBOwnerWord, owner); }
    bool IsVisible() const { return (GetFlags() & kXDBVisibleBit) != 0; }
    void SetVisible(bool value) { SetFlag(kXDBFlagsWord, 0, false, value); }
    bool IsImportedEver() const { return (GetFlags() & kXDBImportedEverBit) == 0; }
    bool IsImportedNow() const { return (GetFlags() & kXDBImportedNowBit) == 0; }
    bool IsActive() const { return (GetFlags() & kXDBActiveBit) != 0; }
    void SetActive(bool value) { SetFlag(kXDBFlagsWord, 4, false, value); }
    bool IsUpdated() const { return (GetFlags() & kXDBUpdatedBit) == 0; }
    bool IsDefinedExplicit() const { return (GetFlags() & kXDBDefinedExplicitBit) == 0; }
    void SetDefinedExplicit(bool value) { SetFlag(kXDBFlagsWord, 6, true, value); }

    // Import marks. Neither touches the changed flag except as said.
    // ImportedEver and ImportedNow true (bits 1 and 2 cleared).
    void MarkImportedFlags();
    // Updated true (bit 5 cleared).
    void MarkUpdatedFlags();
    // Begin of a pass: a record ever imported gets ImportedNow false.
    void ClearImportedNow();
    // End of a pass: a record ever imported gets Visible := ImportedNow; changed only when the
    // flags word changed. Records never imported keep their Visible bit.
    void ApplyImportedNow();
    static std::uint32_t ClearImportedNowFlags(std::uint32_t flags);
    static std::uint32_t ApplyImportedNowFlags(std::uint32_t flags);

    // Deletes every record an XVector holds (the items must be XDBRecord objects) and empties
    // it; the vector itself stays. Null is ignored.
    static void DeleteRecordList(XVector* list);

    // Fixed-point encodings. The value is multiplied by 10^decimals in single precision, the
    // product truncated toward zero to a 64-bit integer (NaN gives 0, values beyond the 64-bit
    // range saturate) and its low 32 bits kept: 0.5 with 2 decimals stores 50.
    static std::uint32_t EncodeFixedInt(float value, int decimals);
    static double DecodeFixedInt(std::uint32_t stored, int decimals);
    // A score: EncodeFixedInt(value, 3) with bit 31 flipped, so that unsigned order of the
    // stored words is the signed order of the scores (0 stores 0x80000000).
    static std::uint32_t EncodeScore(float value);
    static double DecodeScore(std::uint32_t stored);

    // The common index comparators (see XDBCompareFn).
    static int CompareRecordNumber(const XDBRecord* key, const XDBRecord* stored);
    static int CompareOwner(const XDBRecord* key, const XDBRecord* stored);
    static int CompareOwnerRecordNumber(const XDBRecord* key, const XDBRecord* stored);
    static int CompareOwnerThenThirdWord(const XDBRecord* key, const XDBRecord* stored);
    // Visible records first: a visible key sorts before a hidden record.
    static int CompareVisible(const XDBRecord* key, const XDBRecord* stored);
    // String i in unsigned byte order; a missing string equals "".
    static int CompareString(const XDBRecord* key, const XDBRecord* stored, int index);
    // String i with both sides upper-cased (ASCII); a missing string equals "", so blanks sort
    // first.
    static int CompareStringNoCase(const XDBRecord* key, const XDBRecord* stored, int index);
    // As CompareStringNoCase, but a blank (missing or empty) string sorts after every other;
    // two blanks are equal.
    static int CompareStringNoCaseBlankHigh(const XDBRecord* key, const XDBRecord* stored,
                                            int index);
    static int CompareFirstStringNoCase(const XDBRecord* key, const XDBRecord* stored);

protected:
    unsigned char* Data() { return data_.get(); }
    const unsigned char* Data() const { return data_.get(); }
    // Replaces the record's buffer (a variable record packing or copying out its parts).
    void ReplaceData(XDBBytes bytes) { data_ = std::move(bytes); }

private:
    [[noreturn]] void ThrowWordOutside(int word) const;
    // Writes the flags word without touching the changed flag.
    void PutFlagsQuietly(std::uint32_t flags);

    XDBDatabase* database_;
    std::int32_t number_;
    bool changed_;
    bool bigEndian_;
    std::uint32_t fixedSize_;
    XDBBytes data_;
};

/*
 * Holds the fixed part of a record as raw bytes and gives typed access to it. Reads decode a word
 * in the database's byte order, and writes pass through SetWord, which checks the word's position
 * and sets the changed flag only on a real difference. The import marks build on this but put the
 * flag back where a pass must not cause a write. The static comparators read two records through
 * the same accessors and supply the orders that index definitions combine.
 */
#include "recorddb/engine/xdbrecord.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "core/xexception.h"
#include "core/xmemory.h"
#include "core/xstrutil.h"
#include "core/xvector.h"
#include "platform/ascii.h"
#include "recorddb/engine/coding.h"
#include "recorddb/engine/xdbdatabase.h"
#include "recorddb/engine/xdbutil.h"

namespace {

bool IsBlank(const char* text) {
    return text == nullptr || *text == '\0';
}

// Upper-cased characters as unsigned bytes, so the order does not depend on char's sign.
int CompareNoCase(const char* a, const char* b) {
    // Null is read as "". Letters outside ASCII are not folded and compare by byte value. The
    // terminating 0 takes part in the comparison, so "AB" sorts before "abc".
    if (a == nullptr) a = "";
    if (b == nullptr) b = "";
    for (;; ++a, ++b) {
        const unsigned char ca = platform::AsciiToUpper(static_cast<unsigned char>(*a));
        const unsigned char cb = platform::AsciiToUpper(static_cast<unsigned char>(*b));
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

}  // namespace

// malloc(0) may return null, which the stored-record constructor would take for missing data;
// asking for one byte avoids that.
XDBBytes XDBAllocBytes(std::size_t n) {
    return XDBBytes(static_cast<unsigned char*>(XMalloc(n == 0 ? 1 : n)));
}

XDBRecord::XDBRecord(XDBDatabase* database, std::uint32_t fixedSize)
    : database_(database),
      number_(-1),
      changed_(true),
      bigEndian_(database != nullptr && database->IsBigEndian()),
      fixedSize_(fixedSize) {
    // The header accessors read words 0 and 1 and word positions are counted in fours, so 8 and 12
    // pass while 4 and 10 throw.
    if (fixedSize < kXDBHeaderSize || fixedSize % 4 != 0)
        XThrowError(0, "Invalid record size: %u", fixedSize);
    data_ = XDBAllocBytes(fixedSize);
    std::memset(data_.get(), 0xFF, fixedSize);
}

XDBRecord::XDBRecord(XDBDatabase* database, std::uint32_t fixedSize, std::int32_t number,
                     XDBBytes bytes)
    : database_(database),
      number_(number),
      changed_(false),
      bigEndian_(database != nullptr && database->IsBigEndian()),
      fixedSize_(fixedSize),
      data_(std::move(bytes)) {
    // data_ already owns the bytes at this point, so a throw from either check frees them.
    if (fixedSize < kXDBHeaderSize || fixedSize % 4 != 0)
        XThrowError(0, "Invalid record size: %u", fixedSize);
    if (!data_) XThrowError(0, "Record %d has no data.", number);
}

XDBRecord::~XDBRecord() = default;

const unsigned char* XDBRecord::GetData() {
    return data_.get();
}

// Flags and owner compare as numbers, the rest as raw bytes. In a little-endian record a field of
// 256 (00 01 00 00) therefore sorts before a field of 1 (01 00 00 00): good for telling records
// apart, not for ordering by field value.
int XDBRecord::Compare(const XDBRecord& other) const {
    int c = xdb::CompareWords(GetFlags(), other.GetFlags());
    if (c != 0) return c;
    c = xdb::CompareWords(GetOwnerIdx(), other.GetOwnerIdx());
    if (c != 0) return c;
    const std::uint32_t common = fixedSize_ < other.fixedSize_ ? fixedSize_ : other.fixedSize_;
    c = std::memcmp(Data() + kXDBHeaderSize, other.Data() + kXDBHeaderSize,
                    common - kXDBHeaderSize);
    if (c != 0) return c < 0 ? -1 : 1;
    // With equal common bytes the shorter fixed part sorts first.
    return xdb::CompareWords(fixedSize_, other.fixedSize_);
}

const char* XDBRecord::GetString(int) const {
    return nullptr;
}

void XDBRecord::ThrowWordOutside(int word) const {
    XThrowError(0, "Record field word %d is outside a fixed part of %u bytes.", word, fixedSize_);
}

void XDBRecord::SetWord(int word, std::uint32_t value) {
    // GetWord also does the range check, so a bad position throws before a byte is written.
    if (GetWord(word) == value) return;
    xdb::EncodeWord(data_.get() + static_cast<std::size_t>(word) * 4, value, bigEndian_);
    changed_ = true;
}

void XDBRecord::SetFlag(int word, int bit, bool inverted, bool value) {
    const std::uint32_t mask = 1u << (bit & 31);
    const std::uint32_t old = GetWord(word);
    // For an inverted flag, true clears the bit: SetDefinedExplicit(true) has value and inverted
    // both true, takes the second branch and turns 0xFFFFFFFF into 0xFFFFFFBF.
    SetWord(word, (value != inverted) ? (old | mask) : (old & ~mask));
}

double XDBRecord::GetFixedInt(int word, int decimals) const {
    return DecodeFixedInt(GetWord(word), decimals);
}

void XDBRecord::SetFixedInt(int word, int decimals, float value) {
    SetWord(word, EncodeFixedInt(value, decimals));
}

// SetWord may set the changed flag, so the earlier state is saved and put back; a record that was
// already changed stays changed.
void XDBRecord::PutFlagsQuietly(std::uint32_t flags) {
    const bool changed = changed_;
    SetWord(kXDBFlagsWord, flags);
    changed_ = changed;
}

void XDBRecord::MarkImportedFlags() {
    // A new record's 0xFFFFFFFF becomes 0xFFFFFFF9.
    PutFlagsQuietly(GetFlags() & ~(kXDBImportedEverBit | kXDBImportedNowBit));
}

void XDBRecord::MarkUpdatedFlags() {
    PutFlagsQuietly(GetFlags() & ~kXDBUpdatedBit);
}

void XDBRecord::ClearImportedNow() {
    PutFlagsQuietly(ClearImportedNowFlags(GetFlags()));
}

void XDBRecord::ApplyImportedNow() {
    // Uses SetFlags, not the quiet write, so a record whose visibility flips is marked for
    // storing.
    SetFlags(ApplyImportedNowFlags(GetFlags()));
}

// The bit is inverted, so setting it makes ImportedNow false: 0xFFFFFFF9 becomes 0xFFFFFFFD.
std::uint32_t XDBRecord::ClearImportedNowFlags(std::uint32_t flags) {
    if ((flags & kXDBImportedEverBit) == 0) flags |= kXDBImportedNowBit;
    return flags;
}

// Continues that example: 0xFFFFFFFD was imported once but not in this pass, so Visible is cleared
// and 0xFFFFFFFC results. If the pass had marked it again (0xFFFFFFF9), Visible would stay set.
std::uint32_t XDBRecord::ApplyImportedNowFlags(std::uint32_t flags) {
    if ((flags & kXDBImportedEverBit) != 0) return flags;
    if ((flags & kXDBImportedNowBit) == 0) return flags | kXDBVisibleBit;
    return flags & ~kXDBVisibleBit;
}

// The list must own its records, since pointers held elsewhere dangle afterwards.
void XDBRecord::DeleteRecordList(XVector* list) {
    if (list == nullptr) return;
    for (int i = 0; i < list->Count(); ++i) delete static_cast<XDBRecord*>(list->GetAt(i));
    list->RemoveAll();
}

std::uint32_t XDBRecord::EncodeFixedInt(float value, int decimals) {
    float scale = 1.0f;
    for (int i = 0; i < decimals; ++i) scale *= 10.0f;
    const float product = value * scale;
    std::int64_t whole = 0;
    // NaN and out-of-range products are sorted out before the cast, because converting them to an
    // integer is undefined in C++.
    if (std::isnan(product)) {
        whole = 0;
    } else if (product >= 9223372036854775807.0f) {
        whole = std::numeric_limits<std::int64_t>::max();
    } else if (product <= -9223372036854775808.0f) {
        whole = std::numeric_limits<std::int64_t>::min();
    } else {
        whole = static_cast<std::int64_t>(product);  // truncates toward zero
    }
    // Only the low 32 bits survive. -0.5 with 2 decimals gives -50, stored as 0xFFFFFFCE;
    // 5,000,000 with 3 decimals gives 5,000,000,000, which wraps to 705,032,704.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole));
}

// The word is read as signed, so one never given a value (0xFFFFFFFF) decodes to -0.01 with 2
// decimals; callers who need "none" must test the raw word.
double XDBRecord::DecodeFixedInt(std::uint32_t stored, int decimals) {
    double scale = 1.0;
    for (int i = 0; i < decimals; ++i) scale *= 10.0;
    return static_cast<std::int32_t>(stored) / scale;
}

// 1.5 becomes 1500 and is stored as 0x800005DC; -1.5 is stored as 0x7FFFFA24, which is lower when
// compared unsigned.
std::uint32_t XDBRecord::EncodeScore(float value) {
    return EncodeFixedInt(value, 3) ^ 0x80000000u;
}

double XDBRecord::DecodeScore(std::uint32_t stored) {
    return DecodeFixedInt(stored ^ 0x80000000u, 3);
}

// The cast makes -1 the largest number, so a record not yet stored sorts after the stored ones.
int XDBRecord::CompareRecordNumber(const XDBRecord* key, const XDBRecord* stored) {
    return xdb::CompareWords(static_cast<std::uint32_t>(key->number_),
                             static_cast<std::uint32_t>(stored->number_));
}

int XDBRecord::CompareOwner(const XDBRecord* key, const XDBRecord* stored) {
    return xdb::CompareWords(key->GetOwnerIdx(), stored->GetOwnerIdx());
}

int XDBRecord::CompareOwnerRecordNumber(const XDBRecord* key, const XDBRecord* stored) {
    int c = CompareOwner(key, stored);
    return c != 0 ? c : CompareRecordNumber(key, stored);
}

// Word 2 is the first after the header, so both records need a fixed part of at least 12 bytes or
// GetWord throws.
int XDBRecord::CompareOwnerThenThirdWord(const XDBRecord* key, const XDBRecord* stored) {
    int c = CompareOwner(key, stored);
    return c != 0 ? c : xdb::CompareWords(key->GetWord(2), stored->GetWord(2));
}

int XDBRecord::CompareVisible(const XDBRecord* key, const XDBRecord* stored) {
    const int k = key->IsVisible() ? 1 : 0;
    const int s = stored->IsVisible() ? 1 : 0;
    // Visible key against hidden record: 0 - 1 = -1, so the key sorts first.
    return s - k;
}

int XDBRecord::CompareString(const XDBRecord* key, const XDBRecord* stored, int index) {
    return XStrCmp(key->GetString(index), stored->GetString(index));
}

int XDBRecord::CompareStringNoCase(const XDBRecord* key, const XDBRecord* stored, int index) {
    return CompareNoCase(key->GetString(index), stored->GetString(index));
}

int XDBRecord::CompareStringNoCaseBlankHigh(const XDBRecord* key, const XDBRecord* stored,
                                            int index) {
    const char* a = key->GetString(index);
    const char* b = stored->GetString(index);
    const bool blankA = IsBlank(a);
    const bool blankB = IsBlank(b);
    // Decides any pair with a blank in it, so CompareNoCase sees only real text.
    if (blankA || blankB) return blankA == blankB ? 0 : (blankA ? 1 : -1);
    return CompareNoCase(a, b);
}

int XDBRecord::CompareFirstStringNoCase(const XDBRecord* key, const XDBRecord* stored) {
    return CompareStringNoCase(key, stored, 0);
}

/*
 * Moves a record between two states told apart by ownBuffer_: either one flat buffer holds the
 * stored form and the parts read inside it, or the parts hold their own copies and the buffer
 * holds just the fixed part. Attaching walks the length words and points the parts into the flat
 * buffer, detaching copies them out, and packing builds a new flat buffer and attaches again.
 * GetData packs first, then encodes a separate copy when there is a database. The order of parts_
 * is the storage order, so reading, packing, encoding and comparing all rely on it.
 */
#include "recorddb/engine/xdbvariablerec.h"

#include <cstring>
#include <typeinfo>

#include "core/xexception.h"
#include "recorddb/engine/coding.h"
#include "recorddb/engine/xdbdatabase.h"
#include "recorddb/engine/xdbutil.h"
#include "recorddb/engine/xdbvariablerectable.h"

namespace {

// Works in 64 bits so that sizes near 4 GB do not wrap: 5 gives 8, and 8 stays 8.
std::uint64_t RoundUp4(std::uint64_t n) {
    return (n + 3) & ~std::uint64_t{3};
}

}  // namespace

XDBVariableRec::XDBVariableRec(XDBDatabase* database, int stringCount, std::uint32_t fixedSize)
    : XDBRecord(database, fixedSize),
      strings_(this, stringCount),
      totalSize_(fixedSize),
      ownBuffer_(true) {
    parts_.push_back(&strings_);
}

// The parts are not attached here because the record class adds its further parts only after this
// constructor has run.
XDBVariableRec::XDBVariableRec(XDBDatabase* database, int stringCount, std::uint32_t fixedSize,
                               std::int32_t number, XDBBytes bytes, std::uint32_t totalSize)
    : XDBRecord(database, fixedSize, number,
                xdb::CheckedFixedBytes(std::move(bytes), totalSize, fixedSize, number)),
      strings_(this, stringCount),
      totalSize_(totalSize),
      ownBuffer_(false),
      bufferCapacity_(totalSize) {
    parts_.push_back(&strings_);
}

// After a non-null return the parts still refer to the previous contents, so the caller must fill
// the buffer and attach again before using them.
unsigned char* XDBVariableRec::PrepareRebind(std::int32_t number, std::uint32_t size) {
    if (ownBuffer_ || size < GetFixedSize()) return nullptr;
    // Tested against the capacity, not the last size: after records of 100 and 60 bytes, one of 80
    // still fits the 100-byte buffer.
    if (bufferCapacity_ < size) {
        ReplaceData(XDBAllocBytes(size));
        bufferCapacity_ = size;
    }
    totalSize_ = size;
    return RebindStored(number);
}

XDBVariableRec::~XDBVariableRec() = default;

void XDBVariableRec::AddPart(XDBVariableRecStructure* part) {
    if (part == nullptr || part->GetOwner() != this)
        XThrowError(0, "A record part must belong to its record.");
    parts_.push_back(part);
}

std::uint32_t XDBVariableRec::StoredLengthOf(std::uint64_t size) {
    const std::uint64_t plain = RoundUp4(size);
    // Checked before the casts to 32 bits below, which would otherwise cut off the high bits.
    if (plain > 0xFFFFFFFFu - 4)
        XThrowError(0, "A record part of %llu bytes is too large.",
                    static_cast<unsigned long long>(size));
    XDBDatabase* database = GetDatabase();
    const std::uint32_t stored = database != nullptr
                                     ? database->TransformSize(static_cast<std::uint32_t>(plain))
                                     : static_cast<std::uint32_t>(plain);
    // Serialize writes plain data into this space before any encoding, so a stored length below
    // the plain size would let it run into the next part.
    if (stored < plain)
        XThrowError(0, "The transform gives %u bytes for a part of %llu bytes.", stored,
                    static_cast<unsigned long long>(plain));
    return stored;
}

// For own copies the sum is made in 64 bits and nothing throws for size; WriteRecord checks the
// limit. With no database, a fixed part of 20 and parts of 5 and 8 bytes give 20 + (4 + 8) + (4 +
// 8) = 44.
std::uint64_t XDBVariableRec::GetTotalSize() const {
    if (!ownBuffer_) return totalSize_;
    std::uint64_t total = GetFixedSize();
    XDBDatabase* database = GetDatabase();
    for (const XDBVariableRecStructure* part : parts_) {
        const std::uint64_t plain = RoundUp4(part->GetSize());
        total += 4 + (database != nullptr && plain <= 0xFFFFFFFFu
                          ? database->TransformSize(static_cast<std::uint32_t>(plain))
                          : plain);
    }
    return total;
}

void XDBVariableRec::AttachParts() {
    probeTable_ = nullptr;
    AttachAll(true);
}

void XDBVariableRec::AttachPartsForProbe(const XDBVariableRecTable* table) {
    probeTable_ = table;
    AttachAll(true, true);
}

void XDBVariableRec::CompleteAttach() {
    // Must come before probeTable_ is cleared, since a fault found here is reported through that
    // table.
    strings_.AttachNow();
    probeTable_ = nullptr;
}

// Throws and catches its own exception to get the same text AttachAll gives for part 0, which the
// table then wraps with its name and file.
void XDBVariableRec::ThrowLateStringFault(const XException& e) const {
    try {
        XThrowError(0, "Record %d part %zu: %s", GetRecordNumber(), std::size_t{0}, e.what());
    } catch (const XException& wrapped) {
        if (probeTable_ != nullptr) probeTable_->ThrowCorruptRecord(GetRecordNumber(), wrapped);
        throw;
    }
}

// With a fixed part of 20, a total of 44 and two lengths of 8, the words lie at 20 and 32 and the
// data at 24 and 36. The 64-bit position keeps a huge length word from wrapping past the checks.
void XDBVariableRec::AttachAll(bool decode, bool stringsLater) {
    unsigned char* data = Data();
    const std::uint64_t total = totalSize_;
    const bool bigEndian = IsBigEndian();
    XDBDatabase* database = GetDatabase();
    std::uint64_t at = GetFixedSize();
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        if (at + 4 > total)
            XThrowError(0, "Record %d has no length word for part %zu (%llu of %llu bytes).",
                        GetRecordNumber(), i, static_cast<unsigned long long>(at),
                        static_cast<unsigned long long>(total));
        const std::uint32_t length = xdb::DecodeWord(data + at, bigEndian);
        if (at + 4 + length > total)
            XThrowError(0, "Record %d part %zu of %u bytes runs past the record of %llu bytes.",
                        GetRecordNumber(), i, length, static_cast<unsigned long long>(total));
        unsigned char* partData = data + at + 4;
        // Decoding overwrites the buffer, so it may run just once on bytes fresh from the file.
        if (decode && database != nullptr && length > 0)
            database->TransformDecode(partData, length);
        try {
            if (i == 0 && stringsLater)
                strings_.AttachLater(partData, length);
            else
                parts_[i]->Attach(partData, length);
        } catch (const XException& e) {
            XThrowError(0, "Record %d part %zu: %s", GetRecordNumber(), i, e.what());
        }
        // GetData steps through the parts by this length.
        parts_[i]->SetStoredLength(length);
        at += 4 + std::uint64_t{length};
    }
}

void XDBVariableRec::DetachParts() {
    if (ownBuffer_) return;
    // The parts copy out while the old buffer still exists; ReplaceData comes after.
    for (XDBVariableRecStructure* part : parts_) part->Detach();
    XDBBytes fixed = XDBAllocBytes(GetFixedSize());
    std::memcpy(fixed.get(), Data(), GetFixedSize());
    ReplaceData(std::move(fixed));
    ownBuffer_ = true;
    bufferCapacity_ = 0;
}

void XDBVariableRec::PackParts() {
    if (!ownBuffer_) return;
    std::vector<std::uint32_t> lengths(parts_.size());
    std::uint64_t total = GetFixedSize();
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        lengths[i] = StoredLengthOf(parts_[i]->GetSize());
        total += 4 + std::uint64_t{lengths[i]};
    }
    if (total > 0xFFFFFFFFu)
        XThrowError(0, "A record of %llu bytes is too large.",
                    static_cast<unsigned long long>(total));

    XDBBytes flat = XDBAllocBytes(static_cast<std::size_t>(total));
    std::memcpy(flat.get(), Data(), GetFixedSize());
    // Zeroes the padding between a part's size and its stored length.
    std::memset(flat.get() + GetFixedSize(), 0, static_cast<std::size_t>(total - GetFixedSize()));
    unsigned char* cursor = flat.get() + GetFixedSize();
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        xdb::EncodeWord(cursor, lengths[i], IsBigEndian());
        parts_[i]->Serialize(cursor + 4);
        cursor += 4 + std::uint64_t{lengths[i]};
    }
    // The parts still read their own copies while they serialize; only now may they move.
    ReplaceData(std::move(flat));
    // AttachAll checks against totalSize_, so it is set first; the new buffer is already plain,
    // hence no decoding.
    totalSize_ = static_cast<std::uint32_t>(total);
    bufferCapacity_ = totalSize_;
    ownBuffer_ = false;
    AttachAll(false);
}

const unsigned char* XDBVariableRec::GetData() {
    PackParts();
    XDBDatabase* database = GetDatabase();
    if (database == nullptr) return Data();
    // Encoding works on a copy so that the parts keep reading plain data.
    if (!encoded_ || encodedCapacity_ < totalSize_) {
        encoded_ = XDBAllocBytes(totalSize_);
        encodedCapacity_ = totalSize_;
    }
    std::memcpy(encoded_.get(), Data(), totalSize_);
    std::uint64_t at = GetFixedSize();
    for (const XDBVariableRecStructure* part : parts_) {
        const std::uint32_t length = part->GetStoredLength();
        // Only part data is encoded; the fixed part and length words stay readable, as AttachAll
        // needs them before decoding.
        if (length > 0) database->TransformEncode(encoded_.get() + at + 4, length);
        at += 4 + std::uint64_t{length};
    }
    return encoded_.get();
}

int XDBVariableRec::Compare(const XDBRecord& other) const {
    int c = XDBRecord::Compare(other);
    if (c != 0) return c;
    const auto* variable = dynamic_cast<const XDBVariableRec*>(&other);
    // With equal fixed parts, a record of another kind sorts before this one.
    if (variable == nullptr) return 1;
    c = strings_.Compare(variable->strings_);
    if (c != 0) return c;
    if (parts_.size() != variable->parts_.size())
        return parts_.size() > variable->parts_.size() ? 1 : -1;
    // Starts at 1 because part 0, the string list, was compared above.
    for (std::size_t i = 1; i < parts_.size(); ++i) {
        c = parts_[i]->ComparePart(*variable->parts_[i]);
        if (c != 0) return c;
    }
    return 0;
}

#pragma once
// A record with variable parts: the fixed part of xdbrecord.h followed by a list of parts
// (xdbrecordparts.h), part 0 always the record's string list. Record classes append their other
// parts in their constructors (AddPart), in storage order.
//
// FORMAT of the stored form of one record (words in the database's byte order, little-endian in
// every database of this program):
//
//   offset                 size   content
//   0                      F      the fixed part (F = the record class's fixed size)
//   then, for each part:   4      uint32 stored length L of the part
//                          L      the part data, zero-padded; L = the part's size raised to a
//                                 multiple of 4, passed through the database's transform size
//
// Total size = F + sum of (4 + L). A record read from its table keeps the bytes it was read from
// and its parts read them in place (AttachParts, after checking every length against the bytes
// read); the first change copies every part out (DetachParts); writing packs the parts into one
// flat buffer again (PackParts). A record read and written back unchanged is written from the
// bytes that were read.
//
// With a transform installed (none in this program), part data is decoded in place when the
// record is attached, so the flat buffer always holds plain data; GetData encodes a copy of it
// and returns that copy.
#include <cstdint>
#include <vector>

#include "recorddb/engine/xdbrecord.h"
#include "recorddb/engine/xdbrecordparts.h"

class XDBVariableRecTable;
class XException;

class XDBVariableRec : public XDBRecord {
public:
    // A new record: fixed part all 0xFF, number -1, changed; every string missing.
    XDBVariableRec(XDBDatabase* database, int stringCount, std::uint32_t fixedSize);
    // A stored record: takes the totalSize bytes just read; the parts are attached by
    // AttachParts once the record class has added them. Fewer bytes than the fixed part throw
    // XException.
    XDBVariableRec(XDBDatabase* database, int stringCount, std::uint32_t fixedSize,
                   std::int32_t number, XDBBytes bytes, std::uint32_t totalSize);
    ~XDBVariableRec() override;

    // Appends a part (record-class constructors). The part must outlive the record's use of it
    // (a member of the record class).
    void AddPart(XDBVariableRecStructure* part);
    int GetPartCount() const { return static_cast<int>(parts_.size()); }
    XDBVariableRecStructure* GetPart(int i) const { return parts_[static_cast<std::size_t>(i)]; }

    // Packs the parts, then returns the stored form (GetTotalSize() bytes). The record keeps it.
    const unsigned char* GetData() override;
    // The fixed-part comparison of XDBRecord; when equal, the string lists; when equal, every
    // further part in order. 0 only when the records would be stored with the same bytes.
    int Compare(const XDBRecord& other) const override;
    const char* GetString(int index) const override { return strings_.GetString(index); }

    // Words 2 and 3 of the fixed part (the first two fields after the header) both take the
    // value; the record is marked changed only when one of them differs. A fixed part without a
    // word 3 throws XException with neither word changed.
    void SetFixedWord3(std::uint32_t value) {
        SetWord(3, value);
        SetWord(2, value);
    }

    XDBStringList& GetStringList() { return strings_; }
    const XDBStringList& GetStringList() const { return strings_; }
    void SetString(int index, const char* text) { strings_.SetString(index, text); }

    // Size of the stored form: as read or last packed; for a record holding its own copies, the
    // size packing would give.
    std::uint64_t GetTotalSize() const;
    // True when the parts hold their own copies (a new record, or after the first change).
    bool IsOwnBuffer() const { return ownBuffer_; }

    // After a read: walks the parts over the bytes read, checking every stored length word, and
    // lets each part read its data in place. A fault throws XException naming the part.
    void AttachParts();
    // As AttachParts for a record read for index probes: every length word is checked and every
    // part but the string list attached; the strings are read at their first use (most index
    // comparisons need only fixed words). A fault found then is reported as `table` reports
    // one found by AttachParts.
    void AttachPartsForProbe(const XDBVariableRecTable* table);
    // Reads strings still waiting from AttachPartsForProbe, so that the record is as
    // AttachParts leaves it; XException (as `table` reports it) on a fault.
    void CompleteAttach();
    // A fault in strings read late: thrown as AttachParts would have thrown it, passed through
    // the table that read the record for a probe.
    [[noreturn]] void ThrowLateStringFault(const XException& e) const;
    // Before the first change: every part copies its data out, the fixed part moves to a buffer
    // of its own and the bytes read are freed. Nothing when the parts already hold copies.
    void DetachParts();
    // Packs every part into one new flat buffer and attaches the parts to it. Nothing when the
    // flat buffer still holds the stored form. A record larger than 4 GB throws XException.
    void PackParts();
    // Lets a table reuse a stored record it read for a comparison as stored record `number` of
    // `size` bytes: returns the buffer to fill with the stored bytes (the old one when it is
    // large enough), after which AttachParts attaches the parts again. Null, with nothing
    // changed, when the record holds its own copies or size is below the fixed part.
    unsigned char* PrepareRebind(std::int32_t number, std::uint32_t size);

private:
    // Points every part at its data in the flat buffer; decodes it first when `decode`.
    void AttachAll(bool decode, bool stringsLater = false);
    std::uint32_t StoredLengthOf(std::uint64_t size);

    XDBStringList strings_;
    std::vector<XDBVariableRecStructure*> parts_;  // observed; parts_[0] is &strings_
    std::uint32_t totalSize_;
    bool ownBuffer_;
    XDBBytes encoded_;  // the stored form GetData returned, transform applied
    std::uint32_t encodedCapacity_ = 0;
    std::uint32_t bufferCapacity_ = 0;  // bytes of the flat buffer of a stored record, else 0
    const XDBVariableRecTable* probeTable_ = nullptr;  // reports late faults (AttachPartsForProbe)
};

#pragma once
// The variable parts of a variable record (XDBVariableRec): the string list, arrays of 32-bit
// words, keyed lists of such arrays and a byte block. A part either reads its data in place from
// the record's flat buffer (attached, right after a read or a pack) or holds its own copy (a new
// record, or after the first change); every changing operation first asks the owner to copy all
// parts out (XDBVariableRec::DetachParts).
//
// FORMAT of the part data (after the part's length word, see xdbvariablerec.h; words in the
// database's byte order, little-endian in every database of this program):
//
//   part                      data                                         size
//   XDBStringList             per string: uint32 len, len bytes, NUL,      sum of (len + 8) & ~3
//                             zero bytes up to the next multiple of 4      (missing = 8 bytes)
//   XDBUInt32Array            n, then n values                             4 + 4n
//   XDBDualUInt32Array        n, then n pairs                              4 + 8n
//   XDBQuadUInt32Array        n, then n quadruples                         4 + 16n
//   XDBMultiUInt32Array       m, then m elements by ascending key:         4 + sum (8 + 4n)
//                             key, n, n values
//   XDBMultiDualUInt32Array   m, then m elements by ascending key:         4 + sum (8 + 8n)
//                             key, n, n pairs
//   XDBBlobField              uint32 byte count n, then n bytes            4 + n
//
// A part whose stored length is 0 holds nothing (an empty array, an empty block, missing
// strings). Attach checks
// that every length word, string length and count fits inside the part before anything is read,
// and throws XException describing the fault otherwise.
//
// Parts are members of their record class (or of XDBVariableRec itself for the string list) and
// live exactly as long as the record; the record observes them in its part list.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class XDBVariableRec;

class XDBVariableRecStructure {
public:
    explicit XDBVariableRecStructure(XDBVariableRec* owner);
    XDBVariableRecStructure(const XDBVariableRecStructure&) = delete;
    XDBVariableRecStructure& operator=(const XDBVariableRecStructure&) = delete;
    virtual ~XDBVariableRecStructure();

    // Points the part at its `length` stored bytes inside the owner's flat buffer, which must
    // outlive the attachment. Checks the stored form first (XException on a fault).
    virtual void Attach(const unsigned char* data, std::uint32_t length) = 0;
    // Copies the data out of the flat buffer into the part's own storage.
    virtual void Detach() = 0;
    // Bytes the part data takes, before rounding to a multiple of 4.
    virtual std::uint64_t GetSize() const = 0;
    // Writes exactly GetSize() bytes at `cursor`.
    virtual void Serialize(unsigned char* cursor) const = 0;
    // 0 when `other` is a part of the same class holding the same data, else +1 or -1.
    virtual int ComparePart(const XDBVariableRecStructure& other) const = 0;

    // The stored length L of the part as last read or packed (0 for a part never stored).
    std::uint32_t GetStoredLength() const { return storedLength_; }
    void SetStoredLength(std::uint32_t length) { storedLength_ = length; }
    XDBVariableRec* GetOwner() const { return owner_; }

protected:
    // Before a change: the owner copies every part out of its flat buffer.
    void BeginChange();
    void MarkChanged();
    bool BigEndian() const;

private:
    XDBVariableRec* owner_;
    std::uint32_t storedLength_ = 0;
};

// 32-bit words read in place from a flat buffer, or held in a vector once detached.
class XDBWordStore {
public:
    void AttachTo(const unsigned char* words, std::uint32_t count, bool bigEndian);
    // Copies attached words into the vector (nothing when already detached).
    void Detach();
    std::uint64_t Count() const { return stored_ != nullptr ? storedCount_ : own_.size(); }
    std::uint32_t Get(std::uint64_t i) const;
    // The owned words; only after Detach.
    std::vector<std::uint32_t>& Own() { return own_; }
    void Reset();
    void WriteTo(unsigned char* dst, bool bigEndian) const;
    // Unsigned word by word; the shorter run sorts first.
    int Compare(const XDBWordStore& other) const;

private:
    const unsigned char* stored_ = nullptr;
    std::uint32_t storedCount_ = 0;
    bool bigEndian_ = false;
    std::vector<std::uint32_t> own_;
};

// The record's strings: a fixed count per record class, each present or missing. A missing
// string reads as null and is stored as an empty one.
class XDBStringList : public XDBVariableRecStructure {
public:
    XDBStringList(XDBVariableRec* owner, int count);
    ~XDBStringList() override;

    void Attach(const unsigned char* data, std::uint32_t length) override;
    // As Attach, but the strings are read (and checked) only at their first use: a record read
    // for an index probe whose comparison needs only fixed words never reads them. A fault then
    // comes from that use, through the owner (XDBVariableRec::ThrowLateStringFault).
    void AttachLater(const unsigned char* data, std::uint32_t length);
    // Reads the strings taken by AttachLater now; nothing when there are none waiting.
    void AttachNow() const {
        if (later_) ReadLaterStrings();
    }
    bool IsAttachPending() const { return later_; }
    void Detach() override;
    std::uint64_t GetSize() const override;
    void Serialize(unsigned char* cursor) const override;
    int ComparePart(const XDBVariableRecStructure& other) const override;

    int GetCount() const { return count_; }
    // String i, or null when missing (and for i outside the list).
    const char* GetString(int i) const;
    // String i := a copy of text (null: missing). Nothing at all when the texts compare equal
    // (case-sensitive, missing equal to empty); otherwise the record is marked changed. An index
    // outside the list throws XException.
    void SetString(int i, const char* text);
    // String count, then each string case-sensitively (missing equal to empty).
    int Compare(const XDBStringList& other) const;

private:
    void ReadLaterStrings() const;

    int count_;
    bool attached_ = false;
    // The part's bytes taken by AttachLater and not read yet (later_ set).
    mutable bool later_ = false;
    mutable const unsigned char* laterData_ = nullptr;
    mutable std::uint32_t laterLength_ = 0;
    std::vector<const char*> stored_;  // attached: the texts inside the flat buffer
    std::vector<std::string> own_;     // detached: the texts ...
    std::vector<char> present_;        // ... and whether each is present
};

// An array of entries of W words (W = 1, 2 or 4), stored as a count and the entries.
template <int W>
class XDBWordArrayPart : public XDBVariableRecStructure {
public:
    explicit XDBWordArrayPart(XDBVariableRec* owner);
    ~XDBWordArrayPart() override;

    void Attach(const unsigned char* data, std::uint32_t length) override;
    void Detach() override;
    std::uint64_t GetSize() const override;
    void Serialize(unsigned char* cursor) const override;
    int ComparePart(const XDBVariableRecStructure& other) const override;

    // Entries held (0 when the part holds nothing).
    std::uint32_t GetCount() const { return static_cast<std::uint32_t>(words_.Count() / W); }
    // Word w of entry i; XException outside the array.
    std::uint32_t GetWord(std::uint32_t i, int w) const;
    // Count 0; the record is marked changed.
    void Clear();
    // Removes entry i, later ones move down; marked changed. XException outside the array.
    void RemoveAt(std::uint32_t i);
    // Counts, then the words in order; 0 only when both hold the same entries in the same order.
    int Compare(const XDBWordArrayPart& other) const;

protected:
    // The changing operations of the public classes below.
    void AppendEntry(const std::uint32_t* entry);
    void AppendRepeated(const std::uint32_t* entry, std::uint32_t k);
    void InsertEntry(std::uint32_t i, const std::uint32_t* entry);
    void SetEntry(std::uint32_t i, const std::uint32_t* entry);
    void CheckIndex(std::uint32_t i) const;

private:
    XDBWordStore words_;
};

class XDBUInt32Array : public XDBWordArrayPart<1> {
public:
    explicit XDBUInt32Array(XDBVariableRec* owner) : XDBWordArrayPart<1>(owner) {}

    std::uint32_t GetAt(std::uint32_t i) const { return GetWord(i, 0); }
    // Adds v at the end (changed).
    void Append(std::uint32_t v);
    // Adds k values 0xFFFFFFFF at the end (changed).
    void AppendFilled(std::uint32_t k);
    // Inserts v before value i; a position at or past the count appends (changed).
    void InsertAt(std::uint32_t i, std::uint32_t v);
    // Value i := v; changed only on a difference.
    void SetAt(std::uint32_t i, std::uint32_t v);
    bool Contains(std::uint32_t v) const;
};

class XDBDualUInt32Array : public XDBWordArrayPart<2> {
public:
    explicit XDBDualUInt32Array(XDBVariableRec* owner) : XDBWordArrayPart<2>(owner) {}

    void GetAt(std::uint32_t i, std::uint32_t* a, std::uint32_t* b) const;
    void Append(std::uint32_t a, std::uint32_t b);
    // Inserts a pair before pair i; a position at or past the count appends (changed).
    void InsertAt(std::uint32_t i, std::uint32_t a, std::uint32_t b);
    // Pair i := (a, b); changed only on a difference.
    void SetAt(std::uint32_t i, std::uint32_t a, std::uint32_t b);
};

class XDBQuadUInt32Array : public XDBWordArrayPart<4> {
public:
    explicit XDBQuadUInt32Array(XDBVariableRec* owner) : XDBWordArrayPart<4>(owner) {}

    void GetAt(std::uint32_t i, std::uint32_t* a, std::uint32_t* b, std::uint32_t* c,
               std::uint32_t* d) const;
    void Append(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d);
    // Quadruple i := (a, b, c, d); changed only on a difference.
    void SetAt(std::uint32_t i, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d);
};

template <int W>
class XDBKeyedArrayPart;

// One element of a keyed list: a key and its entries of W words. Owned by its list; a pointer
// to it stays valid until the list changes.
template <int W>
class XDBKeyedArrayElement {
public:
    std::uint32_t GetKey() const { return key_; }
    std::uint32_t GetCount() const { return static_cast<std::uint32_t>(words_.Count() / W); }
    // Word w of entry i; XException outside the element.
    std::uint32_t GetWord(std::uint32_t i, int w) const;
    std::uint32_t GetAt(std::uint32_t i) const { return GetWord(i, 0); }

private:
    friend class XDBKeyedArrayPart<W>;
    std::uint32_t key_ = 0;
    XDBWordStore words_;
};

using XDBMultiUInt32ArrayElement = XDBKeyedArrayElement<1>;
using XDBMultiDualUInt32ArrayElement = XDBKeyedArrayElement<2>;

// Elements sorted by key (unsigned, ascending); an element added with a key already present
// goes after the equal ones, and look-ups by key find the first of them. Every change marks the
// record changed.
template <int W>
class XDBKeyedArrayPart : public XDBVariableRecStructure {
public:
    using Element = XDBKeyedArrayElement<W>;

    explicit XDBKeyedArrayPart(XDBVariableRec* owner);
    ~XDBKeyedArrayPart() override;

    void Attach(const unsigned char* data, std::uint32_t length) override;
    void Detach() override;
    std::uint64_t GetSize() const override;
    void Serialize(unsigned char* cursor) const override;
    int ComparePart(const XDBVariableRecStructure& other) const override;

    std::uint32_t GetElementCount() const { return static_cast<std::uint32_t>(elements_.size()); }
    // Element i in key order; XException outside the list.
    const Element* GetElementAt(std::uint32_t i) const;
    // The (first) element with that key, or null (bisection).
    const Element* FindElement(std::uint32_t key) const;
    // Adds an element with no entries.
    void AddElement(std::uint32_t key);
    // Removes the (first) element with that key and its entries; nothing when there is none.
    void RemoveElement(std::uint32_t key);
    // Removes every element.
    void Clear();
    // Element counts, then per element: key, entry count, entry words.
    int Compare(const XDBKeyedArrayPart& other) const;

protected:
    // The element with that key, created when missing; the owner is detached first.
    Element* ElementForChange(std::uint32_t key);
    void AppendEntry(std::uint32_t key, const std::uint32_t* entry);
    void InsertEntry(std::uint32_t key, std::uint32_t i, const std::uint32_t* entry);

private:
    // First position whose key is not below `key` (upper: above).
    std::size_t LowerBound(std::uint32_t key) const;
    std::size_t UpperBound(std::uint32_t key) const;

    std::vector<std::unique_ptr<Element>> elements_;
};

class XDBMultiUInt32Array : public XDBKeyedArrayPart<1> {
public:
    explicit XDBMultiUInt32Array(XDBVariableRec* owner) : XDBKeyedArrayPart<1>(owner) {}

    // Appends v to the element with that key, creating it when missing.
    void AppendToElement(std::uint32_t key, std::uint32_t v);
};

class XDBMultiDualUInt32Array : public XDBKeyedArrayPart<2> {
public:
    explicit XDBMultiDualUInt32Array(XDBVariableRec* owner) : XDBKeyedArrayPart<2>(owner) {}

    // Appends a pair to the element with that key, creating it when missing.
    void AppendToElement(std::uint32_t key, std::uint32_t a, std::uint32_t b);
    // Inserts a pair before pair i of the element (created when missing); a position at or past
    // its count appends.
    void InsertAt(std::uint32_t key, std::uint32_t i, std::uint32_t a, std::uint32_t b);
};

// A length-prefixed byte block.
class XDBBlobField : public XDBVariableRecStructure {
public:
    explicit XDBBlobField(XDBVariableRec* owner);
    ~XDBBlobField() override;

    void Attach(const unsigned char* data, std::uint32_t length) override;
    void Detach() override;
    std::uint64_t GetSize() const override;
    void Serialize(unsigned char* cursor) const override;
    int ComparePart(const XDBVariableRecStructure& other) const override;

    std::uint32_t GetLength() const;
    // The bytes (GetLength of them); null when the block is empty. Valid until the record
    // changes or is packed.
    const unsigned char* GetBytes() const;
    // Replaces the block with n bytes; nothing when length and bytes are equal, else changed.
    // A block too large for a record throws XException.
    void SetData(const void* bytes, std::size_t n);
    // Lengths, then the bytes.
    int Compare(const XDBBlobField& other) const;

private:
    const unsigned char* stored_ = nullptr;  // attached: the bytes inside the flat buffer
    std::uint32_t storedBytes_ = 0;
    std::vector<unsigned char> own_;
    bool attached_ = false;
};

/*
 * Implements the parts that follow the fixed part of a variable record: a string list, word
 * arrays, keyed lists of word arrays and a block of bytes. Attach checks a stored part and points
 * into the record's flat buffer without copying its contents. An edit first calls BeginChange,
 * which has the owner detach its parts into their own storage, then alters that storage and marks
 * the record changed. For writing, GetSize gives the bytes a part needs and Serialize fills
 * exactly that many. Pointers into an attached part last only as long as the buffer.
 */
#include "recorddb/engine/xdbrecordparts.h"

#include <algorithm>
#include <cstring>

#include "core/xexception.h"
#include "core/xstrutil.h"
#include "recorddb/engine/coding.h"
#include "recorddb/engine/xdbutil.h"
#include "recorddb/engine/xdbvariablerec.h"

namespace {

// Has no bounds check of its own; callers prove that offset + 4 lies inside the part first.
std::uint32_t ReadWord(const unsigned char* data, std::uint64_t offset, bool bigEndian) {
    return xdb::DecodeWord(data + offset, bigEndian);
}

// The stored size of one string of the string list: length word, text, NUL, padding.
std::uint64_t StringStep(std::uint64_t length) {
    // Text plus NUL is rounded up to a multiple of 4, so the NUL always has room: length 0 or 3
    // takes 8 bytes, length 4 takes 12.
    return 4 + ((length + 4) & ~std::uint64_t{3});
}

// A count of entries of `entryBytes` each, after a count word, must fit `length` bytes.
void CheckCountFits(const char* what, std::uint64_t count, std::uint64_t entryBytes,
                    std::uint64_t at, std::uint32_t length) {
    // Computed in 64 bits, so a damaged 32-bit count cannot wrap round and pass the check.
    if (at + 4 + count * entryBytes > length)
        XThrowError(0, "%s count %llu does not fit its part of %u bytes", what,
                    static_cast<unsigned long long>(count), length);
}

}  // namespace

// ---- XDBVariableRecStructure ----

XDBVariableRecStructure::XDBVariableRecStructure(XDBVariableRec* owner) : owner_(owner) {}

XDBVariableRecStructure::~XDBVariableRecStructure() = default;

// Must come before a part's own storage is edited, since until then the contents may still lie in
// the flat buffer. Pointers into that buffer are not to be used after it.
void XDBVariableRecStructure::BeginChange() {
    owner_->DetachParts();
}

// The editing methods call this last, after the storage has been altered.
void XDBVariableRecStructure::MarkChanged() {
    owner_->SetChanged(true);
}

bool XDBVariableRecStructure::BigEndian() const {
    return owner_->IsBigEndian();
}

// ---- XDBWordStore ----

void XDBWordStore::AttachTo(const unsigned char* words, std::uint32_t count, bool bigEndian) {
    // A non-null stored_ is the mark of an attached store. With no words it is left null, and the
    // store reads as an empty one of its own.
    stored_ = count > 0 ? words : nullptr;
    storedCount_ = count;
    bigEndian_ = bigEndian;
    own_.clear();
    own_.shrink_to_fit();
}

// Copies the words out in native form, so it must run while the flat buffer is still alive. A
// second call finds stored_ null and does nothing, which protects edits already made to own_.
void XDBWordStore::Detach() {
    if (stored_ == nullptr) return;
    own_.resize(storedCount_);
    for (std::uint32_t i = 0; i < storedCount_; ++i)
        own_[i] = ReadWord(stored_, std::uint64_t{i} * 4, bigEndian_);
    stored_ = nullptr;
    storedCount_ = 0;
}

// Takes a word index without checking it; the array classes check entry and word positions before
// they call.
std::uint32_t XDBWordStore::Get(std::uint64_t i) const {
    return stored_ != nullptr ? ReadWord(stored_, i * 4, bigEndian_)
                              : own_[static_cast<std::size_t>(i)];
}

// Drops the contents without copying them. Unlike AttachTo it keeps the vector's capacity for
// refilling.
void XDBWordStore::Reset() {
    stored_ = nullptr;
    storedCount_ = 0;
    own_.clear();
}

void XDBWordStore::WriteTo(unsigned char* dst, bool bigEndian) const {
    const std::uint64_t n = Count();
    // Stored bytes already in the wanted order are copied as a block; otherwise each word is
    // decoded and encoded again.
    if (stored_ != nullptr && bigEndian == bigEndian_) {
        std::memcpy(dst, stored_, static_cast<std::size_t>(n * 4));
        return;
    }
    for (std::uint64_t i = 0; i < n; ++i) xdb::EncodeWord(dst + i * 4, Get(i), bigEndian);
}

// Goes word by word, and length decides only when one is a prefix of the other: {1,2} sorts before
// {1,2,0}, and {1,3} after {1,2,9}.
int XDBWordStore::Compare(const XDBWordStore& other) const {
    const std::uint64_t n = std::min(Count(), other.Count());
    for (std::uint64_t i = 0; i < n; ++i) {
        const int c = xdb::CompareWords(Get(i), other.Get(i));
        if (c != 0) return c;
    }
    return xdb::CompareWords(Count(), other.Count());
}

// ---- XDBStringList ----

XDBStringList::XDBStringList(XDBVariableRec* owner, int count)
    : XDBVariableRecStructure(owner), count_(count < 0 ? 0 : count) {
    const std::size_t n = static_cast<std::size_t>(count_);
    stored_.assign(n, nullptr);
    own_.resize(n);
    // present_ tells a missing string (null) from an empty one once the list holds its own copies;
    // at the start each string is missing.
    present_.assign(n, 0);
}

XDBStringList::~XDBStringList() = default;

void XDBStringList::Attach(const unsigned char* data, std::uint32_t length) {
    later_ = false;
    const bool bigEndian = BigEndian();
    // Read into the list's own vector (no allocation once it has the room): on a fault the
    // record is given up, or its strings stay waiting (AttachLater) and fail again at every use.
    std::vector<const char*>& texts = stored_;
    // While the part is being checked the list counts as not attached; the earlier state is kept
    // to decide below whether copies must be dropped.
    const bool wasAttached = attached_;
    attached_ = false;
    texts.assign(static_cast<std::size_t>(count_), nullptr);
    std::uint64_t at = 0;
    // A part stored with no data holds only missing strings.
    for (int i = 0; length > 0 && i < count_; ++i) {
        // The sums are 64-bit, so a huge stored length fails the check instead of wrapping.
        if (at + 4 > length)
            XThrowError(0, "string %d of %d is missing from its part of %u bytes", i, count_,
                        length);
        const std::uint64_t len = ReadWord(data, at, bigEndian);
        // Covers the length word, the text and its NUL, but not the padding. A string of length 3
        // in a part of 8 bytes just fits: 0 + 4 + 3 + 1 = 8.
        if (at + 4 + len + 1 > length)
            XThrowError(0, "string %d of length %llu runs past its part of %u bytes", i,
                        static_cast<unsigned long long>(len), length);
        const char* text = reinterpret_cast<const char*>(data + at + 4);
        if (text[len] != '\0') XThrowError(0, "string %d is not terminated", i);
        // Points into the buffer, with no copy made. An empty stored string becomes "", not null.
        texts[static_cast<std::size_t>(i)] = text;
        at += StringStep(len);
    }
    // An attached list holds no copies already.
    if (!wasAttached) {
        // Swapping with a fresh string gives the memory back, which clear() need not do.
        for (auto& s : own_) std::string().swap(s);
        std::fill(present_.begin(), present_.end(), 0);
    }
    attached_ = true;
}

// Puts off the checks in Attach until a string is first needed, so opening a record whose strings
// are not used costs no scan. The bytes must stay alive and in place until then.
void XDBStringList::AttachLater(const unsigned char* data, std::uint32_t length) {
    // Copies held from an earlier change go now, as Attach drops them.
    if (!attached_) {
        for (auto& s : own_) std::string().swap(s);
        std::fill(present_.begin(), present_.end(), 0);
        stored_.assign(static_cast<std::size_t>(count_), nullptr);
        // A waiting list counts as attached, so the later Attach does not clear the copies a
        // second time.
        attached_ = true;
    }
    laterData_ = data;
    laterLength_ = length;
    later_ = true;
}

// Runs from const readers such as GetString, hence the const_cast: what the list says is the same,
// only its pointers get filled in.
void XDBStringList::ReadLaterStrings() const {
    auto* self = const_cast<XDBStringList*>(this);
    try {
        self->Attach(laterData_, laterLength_);
    } catch (const XException& e) {
        // Still waiting: every later use meets the same fault.
        later_ = true;
        // Attach cleared this before it failed; it is restored to keep the rule that a waiting
        // list counts as attached.
        self->attached_ = true;
        GetOwner()->ThrowLateStringFault(e);
    }
}

void XDBStringList::Detach() {
    // Strings still waiting must be read before the buffer goes. A fault in them surfaces here,
    // and so during the first edit of the record.
    AttachNow();
    if (!attached_) return;
    for (int i = 0; i < count_; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        const char* text = stored_[k];
        // Without this mark a missing string would turn into "" when it is copied.
        present_[k] = text != nullptr ? 1 : 0;
        own_[k] = text != nullptr ? text : "";
        // Leaves no pointer into a buffer that is about to be freed.
        stored_[k] = nullptr;
    }
    attached_ = false;
}

// A position outside the list gives null here, while SetString throws for it. The pointer returned
// is good only until the record next changes.
const char* XDBStringList::GetString(int i) const {
    if (i < 0 || i >= count_) return nullptr;
    AttachNow();
    const std::size_t k = static_cast<std::size_t>(i);
    if (attached_) return stored_[k];
    return present_[k] != 0 ? own_[k].c_str() : nullptr;
}

void XDBStringList::SetString(int i, const char* text) {
    if (i < 0 || i >= count_)
        XThrowError(0, "String %d is outside a list of %d strings.", i, count_);
    // An equal text returns before BeginChange, so the record keeps its buffer and is not marked
    // changed.
    if (XStrCmp(GetString(i), text) == 0) return;
    // The text may lie in this record's flat buffer, which BeginChange frees.
    std::string copy(text != nullptr ? text : "");
    const char present = text != nullptr ? 1 : 0;
    BeginChange();
    const std::size_t k = static_cast<std::size_t>(i);
    present_[k] = present;
    own_[k] = std::move(copy);
    MarkChanged();
}

// Must agree with Serialize byte for byte, so both take strlen and StringStep. "AB" and a missing
// string need 8 + 8 = 16 bytes. Strings still waiting are read here and may throw.
std::uint64_t XDBStringList::GetSize() const {
    std::uint64_t size = 0;
    for (int i = 0; i < count_; ++i) {
        const char* text = GetString(i);
        size += StringStep(text != nullptr ? std::strlen(text) : 0);
    }
    return size;
}

// The cursor needs GetSize() writable bytes. A missing string is written with length 0, like an
// empty one, and so reads back as "".
void XDBStringList::Serialize(unsigned char* cursor) const {
    const bool bigEndian = BigEndian();
    for (int i = 0; i < count_; ++i) {
        const char* text = GetString(i);
        const std::uint64_t len = text != nullptr ? std::strlen(text) : 0;
        const std::uint64_t step = StringStep(len);
        // Zeroing first supplies both the NUL and the padding, so equal strings give equal bytes.
        // Little-endian "AB" becomes 02 00 00 00 41 42 00 00.
        std::memset(cursor, 0, static_cast<std::size_t>(step));
        xdb::EncodeWord(cursor, static_cast<std::uint32_t>(len), bigEndian);
        if (len > 0) std::memcpy(cursor + 4, text, static_cast<std::size_t>(len));
        cursor += step;
    }
}

int XDBStringList::Compare(const XDBStringList& other) const {
    // Equal counts are needed before the loop, which indexes both lists by the same number.
    int c = xdb::CompareWords(static_cast<std::uint64_t>(count_),
                              static_cast<std::uint64_t>(other.count_));
    if (c != 0) return c;
    for (int i = 0; i < count_; ++i) {
        c = XStrCmp(GetString(i), other.GetString(i));
        if (c != 0) return c;
    }
    return 0;
}

// A part of another kind gives 1 whichever side asks, so the result means "different" and is not
// an order between kinds.
int XDBStringList::ComparePart(const XDBVariableRecStructure& other) const {
    const auto* list = dynamic_cast<const XDBStringList*>(&other);
    return list != nullptr ? Compare(*list) : 1;
}

// ---- XDBWordArrayPart ----

template <int W>
XDBWordArrayPart<W>::XDBWordArrayPart(XDBVariableRec* owner) : XDBVariableRecStructure(owner) {}

template <int W>
XDBWordArrayPart<W>::~XDBWordArrayPart() = default;

// Layout is a count word, then count entries of W words. With W = 2 and a count of 3 the part
// needs 4 + 3 * 8 = 28 bytes, and 6 words are attached.
template <int W>
void XDBWordArrayPart<W>::Attach(const unsigned char* data, std::uint32_t length) {
    if (length == 0) {  // a part that holds nothing
        words_.AttachTo(nullptr, 0, BigEndian());
        return;
    }
    if (length < 4) XThrowError(0, "array part of %u bytes has no count", length);
    const std::uint64_t count = ReadWord(data, 0, BigEndian());
    CheckCountFits("array", count, 4u * W, 0, length);
    // The narrowing loses nothing: the check above has shown that count * W words fit a 32-bit
    // byte length.
    words_.AttachTo(data + 4, static_cast<std::uint32_t>(count * W), BigEndian());
}

template <int W>
void XDBWordArrayPart<W>::Detach() {
    words_.Detach();
}

// An empty array still takes its count word, so it is written as 4 bytes although Attach also
// accepts a part of 0.
template <int W>
std::uint64_t XDBWordArrayPart<W>::GetSize() const {
    return 4 + words_.Count() * 4;
}

template <int W>
void XDBWordArrayPart<W>::Serialize(unsigned char* cursor) const {
    xdb::EncodeWord(cursor, GetCount(), BigEndian());
    words_.WriteTo(cursor + 4, BigEndian());
}

template <int W>
int XDBWordArrayPart<W>::Compare(const XDBWordArrayPart& other) const {
    // Entry count goes before content, so {9} sorts before {1,2}.
    const int c = xdb::CompareWords(GetCount(), other.GetCount());
    return c != 0 ? c : words_.Compare(other.words_);
}

template <int W>
int XDBWordArrayPart<W>::ComparePart(const XDBVariableRecStructure& other) const {
    const auto* array = dynamic_cast<const XDBWordArrayPart<W>*>(&other);
    return array != nullptr ? Compare(*array) : 1;
}

template <int W>
void XDBWordArrayPart<W>::CheckIndex(std::uint32_t i) const {
    if (i >= GetCount())
        XThrowError(0, "Array position %u is not below the count %u.", i, GetCount());
}

template <int W>
std::uint32_t XDBWordArrayPart<W>::GetWord(std::uint32_t i, int w) const {
    // Without the check on i and the one on w, a w of W would quietly read the first word of the
    // next entry.
    CheckIndex(i);
    if (w < 0 || w >= W) XThrowError(0, "Array entry word %d is outside an entry of %d.", w, W);
    return words_.Get(std::uint64_t{i} * W + static_cast<std::uint64_t>(w));
}

// Marks the record changed even if the array was already empty.
template <int W>
void XDBWordArrayPart<W>::Clear() {
    BeginChange();
    words_.Own().clear();
    MarkChanged();
}

template <int W>
void XDBWordArrayPart<W>::RemoveAt(std::uint32_t i) {
    // Checked before BeginChange, so a bad position leaves the record attached and unmarked.
    CheckIndex(i);
    BeginChange();
    auto& own = words_.Own();
    // Entry positions become word positions: with W = 4, entry 2 covers words 8 to 11. The
    // iterator is taken after BeginChange because detaching refills the vector.
    const auto first = own.begin() + static_cast<std::ptrdiff_t>(std::size_t{i} * W);
    own.erase(first, first + W);
    MarkChanged();
}

// The entry must not point into this array's own vector, which may move as it grows; the wrappers
// below pass local copies.
template <int W>
void XDBWordArrayPart<W>::AppendEntry(const std::uint32_t* entry) {
    BeginChange();
    words_.Own().insert(words_.Own().end(), entry, entry + W);
    MarkChanged();
}

template <int W>
void XDBWordArrayPart<W>::AppendRepeated(const std::uint32_t* entry, std::uint32_t k) {
    BeginChange();
    auto& own = words_.Own();
    // One reservation for the whole run avoids repeated growth.
    own.reserve(own.size() + std::size_t{k} * W);
    for (std::uint32_t i = 0; i < k; ++i) own.insert(own.end(), entry, entry + W);
    MarkChanged();
}

template <int W>
void XDBWordArrayPart<W>::InsertEntry(std::uint32_t i, const std::uint32_t* entry) {
    // A position at or past the end appends and does not throw: with 3 entries, position 7 makes
    // the new one entry 3.
    if (i >= GetCount()) {
        AppendEntry(entry);
        return;
    }
    BeginChange();
    auto& own = words_.Own();
    own.insert(own.begin() + static_cast<std::ptrdiff_t>(std::size_t{i} * W), entry, entry + W);
    MarkChanged();
}

template <int W>
void XDBWordArrayPart<W>::SetEntry(std::uint32_t i, const std::uint32_t* entry) {
    CheckIndex(i);
    bool same = true;
    // Compared through GetWord while the part may still be attached, so writing the same values
    // neither detaches the record nor marks it changed.
    for (int w = 0; w < W; ++w) same = same && GetWord(i, w) == entry[w];
    if (same) return;
    BeginChange();
    std::copy(entry, entry + W,
              words_.Own().begin() + static_cast<std::ptrdiff_t>(std::size_t{i} * W));
    MarkChanged();
}

// The template bodies are in this source file, so only the widths instantiated here can be linked;
// a new entry width needs its own line.
template class XDBWordArrayPart<1>;
template class XDBWordArrayPart<2>;
template class XDBWordArrayPart<4>;

void XDBUInt32Array::Append(std::uint32_t v) {
    AppendEntry(&v);
}

void XDBUInt32Array::AppendFilled(std::uint32_t k) {
    // AppendRepeated marks a change even for zero entries; returning here keeps a no-op from
    // causing a write.
    if (k == 0) return;
    // The same word as kXDBNone, so new places read as holding no value.
    const std::uint32_t filled = 0xFFFFFFFFu;
    AppendRepeated(&filled, k);
}

void XDBUInt32Array::InsertAt(std::uint32_t i, std::uint32_t v) {
    InsertEntry(i, &v);
}

void XDBUInt32Array::SetAt(std::uint32_t i, std::uint32_t v) {
    SetEntry(i, &v);
}

// A linear scan that assumes no order among the values.
bool XDBUInt32Array::Contains(std::uint32_t v) const {
    const std::uint32_t n = GetCount();
    for (std::uint32_t i = 0; i < n; ++i)
        if (GetAt(i) == v) return true;
    return false;
}

// Both pointers must be valid, as they are written unconditionally. A bad position throws before
// either is touched.
void XDBDualUInt32Array::GetAt(std::uint32_t i, std::uint32_t* a, std::uint32_t* b) const {
    *a = GetWord(i, 0);
    *b = GetWord(i, 1);
}

void XDBDualUInt32Array::Append(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t entry[2] = {a, b};
    AppendEntry(entry);
}

void XDBDualUInt32Array::InsertAt(std::uint32_t i, std::uint32_t a, std::uint32_t b) {
    const std::uint32_t entry[2] = {a, b};
    InsertEntry(i, entry);
}

void XDBDualUInt32Array::SetAt(std::uint32_t i, std::uint32_t a, std::uint32_t b) {
    const std::uint32_t entry[2] = {a, b};
    SetEntry(i, entry);
}

void XDBQuadUInt32Array::GetAt(std::uint32_t i, std::uint32_t* a, std::uint32_t* b,
                               std::uint32_t* c, std::uint32_t* d) const {
    *a = GetWord(i, 0);
    *b = GetWord(i, 1);
    *c = GetWord(i, 2);
    *d = GetWord(i, 3);
}

void XDBQuadUInt32Array::Append(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                std::uint32_t d) {
    const std::uint32_t entry[4] = {a, b, c, d};
    AppendEntry(entry);
}

void XDBQuadUInt32Array::SetAt(std::uint32_t i, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                               std::uint32_t d) {
    const std::uint32_t entry[4] = {a, b, c, d};
    SetEntry(i, entry);
}

// ---- XDBKeyedArrayPart ----

template <int W>
std::uint32_t XDBKeyedArrayElement<W>::GetWord(std::uint32_t i, int w) const {
    if (i >= GetCount() || w < 0 || w >= W)
        XThrowError(0, "Entry %u word %d is outside an element of %u entries.", i, w, GetCount());
    return words_.Get(std::uint64_t{i} * W + static_cast<std::uint64_t>(w));
}

template class XDBKeyedArrayElement<1>;
template class XDBKeyedArrayElement<2>;

template <int W>
XDBKeyedArrayPart<W>::XDBKeyedArrayPart(XDBVariableRec* owner) : XDBVariableRecStructure(owner) {}

template <int W>
XDBKeyedArrayPart<W>::~XDBKeyedArrayPart() = default;

// Layout is an element count, then for each element its key, its entry count and its entries. The
// new list is built to one side and moved in at the end, so a fault part-way leaves the earlier
// elements as they were.
template <int W>
void XDBKeyedArrayPart<W>::Attach(const unsigned char* data, std::uint32_t length) {
    std::vector<std::unique_ptr<Element>> elements;
    if (length > 0) {
        if (length < 4) XThrowError(0, "keyed list part of %u bytes has no count", length);
        const bool bigEndian = BigEndian();
        const std::uint64_t count = ReadWord(data, 0, bigEndian);
        // Every element takes at least its key and count words.
        CheckCountFits("keyed list element", count, 8, 0, length);
        // The check above ties count to the part's length, so a damaged count cannot ask for an
        // enormous reservation.
        elements.reserve(static_cast<std::size_t>(count));
        std::uint64_t at = 4;
        for (std::uint64_t e = 0; e < count; ++e) {
            if (at + 8 > length)
                XThrowError(0, "keyed list element %llu runs past its part of %u bytes",
                            static_cast<unsigned long long>(e), length);
            const std::uint64_t n = ReadWord(data, at + 4, bigEndian);
            // The entry count stands at at + 4, so the room is measured from there; this also
            // bounds n * W below 32 bits for the cast.
            CheckCountFits("keyed list entry", n, 4u * W, at + 4, length);
            auto element = std::make_unique<Element>();
            element->key_ = ReadWord(data, at, bigEndian);
            element->words_.AttachTo(data + at + 8, static_cast<std::uint32_t>(n * W), bigEndian);
            elements.push_back(std::move(element));
            // Moves past the key, the count and the entries: with W = 1 and two entries, 8 + 2 * 4
            // = 16 bytes.
            at += 8 + n * 4 * W;
        }
    }
    elements_ = std::move(elements);
}

// Only the entry words need copying out; keys were already decoded into the elements by Attach.
template <int W>
void XDBKeyedArrayPart<W>::Detach() {
    for (auto& element : elements_) element->words_.Detach();
}

template <int W>
std::uint64_t XDBKeyedArrayPart<W>::GetSize() const {
    // Two elements of one-word entries, holding 1 and 3 of them, take 4 + 12 + 20 = 36 bytes.
    std::uint64_t size = 4;
    for (const auto& element : elements_) size += 8 + element->words_.Count() * 4;
    return size;
}

template <int W>
void XDBKeyedArrayPart<W>::Serialize(unsigned char* cursor) const {
    const bool bigEndian = BigEndian();
    xdb::EncodeWord(cursor, GetElementCount(), bigEndian);
    cursor += 4;
    for (const auto& element : elements_) {
        xdb::EncodeWord(cursor, element->key_, bigEndian);
        xdb::EncodeWord(cursor + 4, element->GetCount(), bigEndian);
        element->words_.WriteTo(cursor + 8, bigEndian);
        // Steps by the same amount GetSize adds for an element; the two must change together.
        cursor += 8 + element->words_.Count() * 4;
    }
}

template <int W>
int XDBKeyedArrayPart<W>::Compare(const XDBKeyedArrayPart& other) const {
    int c = xdb::CompareWords(GetElementCount(), other.GetElementCount());
    // The c == 0 test also guards the indexing: with different element counts the loop never
    // starts, so it cannot run past the other list.
    for (std::size_t e = 0; c == 0 && e < elements_.size(); ++e) {
        const Element& a = *elements_[e];
        const Element& b = *other.elements_[e];
        c = xdb::CompareWords(a.key_, b.key_);
        if (c == 0) c = xdb::CompareWords(a.GetCount(), b.GetCount());
        if (c == 0) c = a.words_.Compare(b.words_);
    }
    return c;
}

template <int W>
int XDBKeyedArrayPart<W>::ComparePart(const XDBVariableRecStructure& other) const {
    const auto* list = dynamic_cast<const XDBKeyedArrayPart<W>*>(&other);
    return list != nullptr ? Compare(*list) : 1;
}

// Binary search for the first element whose key is not below the given one. It relies on keys in
// ascending order, which the insertions below maintain.
template <int W>
std::size_t XDBKeyedArrayPart<W>::LowerBound(std::uint32_t key) const {
    return static_cast<std::size_t>(std::lower_bound(elements_.begin(), elements_.end(), key,
                                                     [](const std::unique_ptr<Element>& e,
                                                        std::uint32_t k) { return e->key_ < k; }) -
                                    elements_.begin());
}

// Gives the place after elements with an equal key, used by AddElement to put a duplicate last
// among its equals.
template <int W>
std::size_t XDBKeyedArrayPart<W>::UpperBound(std::uint32_t key) const {
    return static_cast<std::size_t>(
        std::upper_bound(
            elements_.begin(), elements_.end(), key,
            [](std::uint32_t k, const std::unique_ptr<Element>& e) { return k < e->key_; }) -
        elements_.begin());
}

template <int W>
const typename XDBKeyedArrayPart<W>::Element* XDBKeyedArrayPart<W>::GetElementAt(
    std::uint32_t i) const {
    if (i >= GetElementCount())
        XThrowError(0, "Element %u is outside a keyed list of %u.", i, GetElementCount());
    return elements_[i].get();
}

template <int W>
const typename XDBKeyedArrayPart<W>::Element* XDBKeyedArrayPart<W>::FindElement(
    std::uint32_t key) const {
    // Gives null for an absent key, where GetElementAt throws for a bad position. Among equal keys
    // the first is found.
    const std::size_t at = LowerBound(key);
    return at < elements_.size() && elements_[at]->key_ == key ? elements_[at].get() : nullptr;
}

// Adds an empty element even when the key is present: with keys 5, 5, 7 a new 5 goes to position
// 2. AppendEntry and InsertEntry reuse an existing element instead.
template <int W>
void XDBKeyedArrayPart<W>::AddElement(std::uint32_t key) {
    BeginChange();
    auto element = std::make_unique<Element>();
    element->key_ = key;
    elements_.insert(elements_.begin() + static_cast<std::ptrdiff_t>(UpperBound(key)),
                     std::move(element));
    MarkChanged();
}

template <int W>
void XDBKeyedArrayPart<W>::RemoveElement(std::uint32_t key) {
    const std::size_t at = LowerBound(key);
    // An absent key leaves the record untouched. Of several equal keys, one call removes only the
    // first.
    if (at >= elements_.size() || elements_[at]->key_ != key) return;
    BeginChange();
    elements_.erase(elements_.begin() + static_cast<std::ptrdiff_t>(at));
    MarkChanged();
}

template <int W>
void XDBKeyedArrayPart<W>::Clear() {
    BeginChange();
    elements_.clear();
    MarkChanged();
}

// Finds the element or inserts an empty one in key order. The parts are detached first, so the
// caller may edit its Own() words directly, and it must call MarkChanged afterwards. The raw
// pointer stays good when the vector moves, since each element has its own allocation.
template <int W>
typename XDBKeyedArrayPart<W>::Element* XDBKeyedArrayPart<W>::ElementForChange(std::uint32_t key) {
    BeginChange();
    const std::size_t at = LowerBound(key);
    if (at < elements_.size() && elements_[at]->key_ == key) return elements_[at].get();
    auto element = std::make_unique<Element>();
    element->key_ = key;
    Element* raw = element.get();
    elements_.insert(elements_.begin() + static_cast<std::ptrdiff_t>(at), std::move(element));
    return raw;
}

template <int W>
void XDBKeyedArrayPart<W>::AppendEntry(std::uint32_t key, const std::uint32_t* entry) {
    Element* element = ElementForChange(key);
    auto& own = element->words_.Own();
    own.insert(own.end(), entry, entry + W);
    MarkChanged();
}

template <int W>
void XDBKeyedArrayPart<W>::InsertEntry(std::uint32_t key, std::uint32_t i,
                                       const std::uint32_t* entry) {
    Element* element = ElementForChange(key);
    auto& own = element->words_.Own();
    // A position past the end is limited to the end: with W = 2 and 6 words, i = 5 gives min(10,
    // 6) = 6 and the entry is appended.
    const std::size_t at = std::min<std::size_t>(std::size_t{i} * W, own.size());
    own.insert(own.begin() + static_cast<std::ptrdiff_t>(at), entry, entry + W);
    MarkChanged();
}

template class XDBKeyedArrayPart<1>;
template class XDBKeyedArrayPart<2>;

void XDBMultiUInt32Array::AppendToElement(std::uint32_t key, std::uint32_t v) {
    AppendEntry(key, &v);
}

void XDBMultiDualUInt32Array::AppendToElement(std::uint32_t key, std::uint32_t a, std::uint32_t b) {
    const std::uint32_t entry[2] = {a, b};
    AppendEntry(key, entry);
}

void XDBMultiDualUInt32Array::InsertAt(std::uint32_t key, std::uint32_t i, std::uint32_t a,
                                       std::uint32_t b) {
    const std::uint32_t entry[2] = {a, b};
    InsertEntry(key, i, entry);
}

// ---- XDBBlobField ----

XDBBlobField::XDBBlobField(XDBVariableRec* owner) : XDBVariableRecStructure(owner) {}

XDBBlobField::~XDBBlobField() = default;

// The length word counts bytes, not words. Members are set only after both checks, so a fault
// leaves the earlier contents in place.
void XDBBlobField::Attach(const unsigned char* data, std::uint32_t length) {
    std::uint32_t n = 0;
    if (length > 0) {
        if (length < 4) XThrowError(0, "blob part of %u bytes has no length", length);
        n = ReadWord(data, 0, BigEndian());
        CheckCountFits("blob byte", n, 1, 0, length);
    }
    stored_ = n > 0 ? data + 4 : nullptr;
    storedBytes_ = n;
    std::vector<unsigned char>().swap(own_);
    // A separate flag is needed because an attached empty block has a null stored_, just as a
    // detached one does.
    attached_ = true;
}

void XDBBlobField::Detach() {
    // Without this return a second call would overwrite own_ with nothing.
    if (!attached_) return;
    own_.assign(stored_, stored_ + storedBytes_);
    stored_ = nullptr;
    storedBytes_ = 0;
    attached_ = false;
}

std::uint32_t XDBBlobField::GetLength() const {
    return attached_ ? storedBytes_ : static_cast<std::uint32_t>(own_.size());
}

// Gives null for an empty block in either state, so callers must go by GetLength. The pointer ends
// with the next change of the block.
const unsigned char* XDBBlobField::GetBytes() const {
    if (attached_) return stored_;
    return own_.empty() ? nullptr : own_.data();
}

std::uint64_t XDBBlobField::GetSize() const {
    // Not rounded up: 5 bytes give a part of 9.
    return 4 + std::uint64_t{GetLength()};
}

void XDBBlobField::Serialize(unsigned char* cursor) const {
    const std::uint32_t n = GetLength();
    xdb::EncodeWord(cursor, n, BigEndian());
    if (n > 0) std::memcpy(cursor + 4, GetBytes(), n);
}

void XDBBlobField::SetData(const void* bytes, std::size_t n) {
    // Room for the length word and the padding inside a 32-bit stored length.
    if (n > 0xFFFFFFFFu - 8) XThrowError(0, "A block of %zu bytes is too large for a record.", n);
    // Testing n == 0 first keeps memcmp away from null pointers. Equal contents return with the
    // record unchanged.
    if (n == GetLength() && (n == 0 || std::memcmp(GetBytes(), bytes, n) == 0)) return;
    // The bytes may lie in this record's flat buffer, which BeginChange frees.
    const auto* first = static_cast<const unsigned char*>(bytes);
    std::vector<unsigned char> copy(first, first + n);
    BeginChange();
    own_ = std::move(copy);
    MarkChanged();
}

// Length goes first, so the single byte FF sorts before 00 00. The early return for empty blocks
// also avoids memcmp on null.
int XDBBlobField::Compare(const XDBBlobField& other) const {
    const int c = xdb::CompareWords(GetLength(), other.GetLength());
    if (c != 0 || GetLength() == 0) return c;
    const int m = std::memcmp(GetBytes(), other.GetBytes(), GetLength());
    // Reduces memcmp's result, of which only the sign is defined, to -1, 0 or 1.
    return (m > 0) - (m < 0);
}

int XDBBlobField::ComparePart(const XDBVariableRecStructure& other) const {
    const auto* blob = dynamic_cast<const XDBBlobField*>(&other);
    return blob != nullptr ? Compare(*blob) : 1;
}

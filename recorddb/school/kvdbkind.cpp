/*
 * Runs the declared record kinds: generic code reads the constant tables of a kind to build its
 * records, order its indexes, write its schema and carry out its finders. A record constructor
 * makes the parts from the kind's table, and defaults go to new records alone. A table keeps one
 * slot per index definition; the constructor fills some, AddLocalIndexes fills others, and a
 * search needs its slot filled. Searching writes the finder's arguments into a key record, which a
 * find-or-create then reuses as the new record. Records and tables hold references to their kind,
 * so the kind must outlive them.
 */
#include "recorddb/school/kvdbkind.h"

#include <cmath>
#include <cstring>

#include "core/xexception.h"
#include "core/xstrutil.h"
#include "core/xxmlwriter.h"
#include "recorddb/engine/xdbindex.h"
#include "recorddb/engine/xdbindexsearch.h"
#include "recorddb/engine/xdbutil.h"

namespace {

// Words that the kind does not list keep the value the base constructor gave them.
void ApplyDefaults(XDBRecord& record, const KVDBKindDef& kind) {
    for (int i = 0; i < kind.defaults.count; ++i)
        record.SetWord(kind.defaults[i].word, kind.defaults[i].value);
}

XDBVariableRec& AsVariable(XDBRecord& record) {
    auto* variable = dynamic_cast<XDBVariableRec*>(&record);
    if (variable == nullptr) XThrowError(0, "A fixed record has no strings.");
    return *variable;
}

}  // namespace

const char* KVDBPartTypeWord(KVDBPartKind kind) {
    switch (kind) {
        case KVDBPartKind::UInt32Array:
            return "uint32array";
        case KVDBPartKind::DualUInt32Array:
            return "dualuint32array";
        case KVDBPartKind::QuadUInt32Array:
            return "quaduint32array";
        case KVDBPartKind::MultiUInt32Array:
            return "multiuint32array";
        case KVDBPartKind::MultiDualUInt32Array:
            return "multidualuint32array";
        case KVDBPartKind::Blob:
            return "blob";
    }
    // Reached only by a value outside the enumeration, since each enumerator returns above.
    return "uint32array";
}

std::uint32_t KVDBEncodeFixedPoint(float value, int decimals) {
    float scale = 1.0f;
    for (int i = 0; i < decimals; ++i) scale *= 10.0f;
    // The low word wraps for large results: 50000000 with 2 decimals gives 5000000000, which is
    // stored as 705032704.
    const float product = value * scale;
    // 2^63 is exactly representable; every finite float below it in magnitude converts.
    constexpr float kLimit = 9223372036854775808.0f;
    // The range is tested before the cast, because converting a float that does not fit the
    // integer type is undefined. The lower bound itself, -2^63, does fit and is let through.
    if (!std::isfinite(product) || product >= kLimit || product < -kLimit) return 0;
    const auto whole = static_cast<std::int64_t>(product);  // truncates toward zero
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole));
}

std::uint32_t KVDBNumericValue(const char* text) {
    // Numeric order puts "9" before "10", and "7" and "007" count as equal, so a chain that must
    // tell them apart needs a further step.
    return static_cast<std::uint32_t>(XAtoi(text != nullptr ? text : ""));
}

// A negative result places key before stored. Later steps run only while the earlier ones tie, and
// an empty chain makes all records equal.
int KVDBCompareSteps(KVDBSpan<KVDBKeyStep> steps, const XDBRecord* key, const XDBRecord* stored) {
    for (int i = 0; i < steps.count; ++i) {
        const KVDBKeyStep& step = steps[i];
        int c = 0;
        switch (step.op) {
            case KVDBKeyOp::Owner:
                c = XDBRecord::CompareOwner(key, stored);
                break;
            case KVDBKeyOp::Word:
                // The comparison is unsigned, so a word still holding the 0xFF filler sorts after
                // every other value.
                c = xdb::CompareWords(key->GetWord(step.a), stored->GetWord(step.a));
                break;
            case KVDBKeyOp::Visible:
                c = XDBRecord::CompareVisible(key, stored);
                break;
            case KVDBKeyOp::String:
                c = XDBRecord::CompareString(key, stored, step.a);
                break;
            case KVDBKeyOp::StringNoCase:
                c = XDBRecord::CompareStringNoCase(key, stored, step.a);
                break;
            case KVDBKeyOp::StringBlankHigh:
                c = XDBRecord::CompareStringNoCaseBlankHigh(key, stored, step.a);
                break;
            case KVDBKeyOp::Numeric:
                c = xdb::CompareWords(KVDBNumericValue(key->GetString(step.a)),
                                      KVDBNumericValue(stored->GetString(step.a)));
                break;
            case KVDBKeyOp::SpanLongerFirst: {
                const std::uint32_t a = key->GetWord(step.b) - key->GetWord(step.a);
                const std::uint32_t b = stored->GetWord(step.b) - stored->GetWord(step.a);
                // The arguments are swapped to put the longer span first. A key span of 100 to 160
                // gives 60 and a stored one of 100 to 130 gives 30; comparing 30 with 60 is
                // negative, so the key leads. An end below its start wraps to a huge length and
                // sorts early.
                c = xdb::CompareWords(b, a);
                break;
            }
            case KVDBKeyOp::BitSetFirst: {
                // Masking keeps the shift within 0 to 31, where it is defined; bit 33 would test
                // bit 1.
                const std::uint32_t mask = 1u << (step.b & 31);
                const bool a = (key->GetWord(step.a) & mask) != 0;
                const bool b = (stored->GetWord(step.a) & mask) != 0;
                c = a == b ? 0 : (a ? -1 : 1);
                break;
            }
            case KVDBKeyOp::RecordNumber:
                c = XDBRecord::CompareRecordNumber(key, stored);
                break;
            case KVDBKeyOp::Custom:
                // The function pointer is called unchecked, so a Custom step must carry one.
                c = step.fn(key, stored);
                break;
        }
        if (c != 0) return c;
    }
    return 0;
}

namespace {
constexpr KVDBKeyStep kOwnerAdminKey[] = {KVDBByOwner(), KVDBByStringNoCase(0)};
constexpr KVDBKeyStep kOwnerAndNextThree[] = {KVDBByOwner(), KVDBByWord(2), KVDBByWord(3),
                                              KVDBByWord(4)};
}  // namespace

// The chain is wrapped in a plain function so that its address can serve as the compare function
// of an index definition.
int KVDBCompareOwnerAdminKey(const XDBRecord* key, const XDBRecord* stored) {
    return KVDBCompareSteps(KVDBSpanOf(kOwnerAdminKey), key, stored);
}

int KVDBCompareOwnerAndNextThree(const XDBRecord* key, const XDBRecord* stored) {
    return KVDBCompareSteps(KVDBSpanOf(kOwnerAndNextThree), key, stored);
}

// ---- records ----

KVDBVariableRecord::KVDBVariableRecord(XDBDatabase* database, const KVDBKindDef& kind)
    : XDBVariableRec(database, kind.stringCount, kind.fixedSize), kind_(kind) {
    MakeParts();
    ApplyDefaults(*this, kind);
}

KVDBVariableRecord::KVDBVariableRecord(XDBDatabase* database, const KVDBKindDef& kind,
                                       std::int32_t number, XDBBytes bytes, std::uint32_t size)
    : XDBVariableRec(database, kind.stringCount, kind.fixedSize, number, std::move(bytes), size),
      kind_(kind) {
    // No defaults here: they would overwrite the words just read from the table.
    MakeParts();
}

KVDBVariableRecord::~KVDBVariableRecord() = default;

void KVDBVariableRecord::MakeParts() {
    parts_.reserve(static_cast<std::size_t>(kind_.parts.count));
    for (int i = 0; i < kind_.parts.count; ++i) {
        // The vector owns the part and the base class gets a plain pointer. The part itself is on
        // the heap, so that pointer would survive a move of the vector's storage. The order of
        // AddPart calls follows the kind's table, and PartAt relies on the same numbering.
        parts_.push_back(kind_.parts[i].make(this));
        AddPart(parts_.back().get());
    }
}

KVDBFixedRecord::KVDBFixedRecord(XDBDatabase* database, const KVDBKindDef& kind)
    : XDBFixedRec(database, kind.fixedSize), kind_(kind) {
    ApplyDefaults(*this, kind);
}

KVDBFixedRecord::KVDBFixedRecord(XDBDatabase* database, const KVDBKindDef& kind,
                                 std::int32_t number, XDBBytes bytes, std::uint32_t size)
    : XDBFixedRec(database, kind.fixedSize, number,
                  xdb::CheckedFixedBytes(std::move(bytes), size, kind.fixedSize, number)),
      kind_(kind) {}

KVDBFixedRecord::~KVDBFixedRecord() = default;

// ---- tables ----

template <class Base>
KVDBTableT<Base>::KVDBTableT(XDBDatabase* database, const char* name, const KVDBKindDef& kind,
                             KVDBSpan<KVDBIndexDef> indexes)
    : Base(database, name, kind.fixedSize),
      kind_(kind),
      indexDefs_(indexes),
      slots_(static_cast<std::size_t>(indexes.count), nullptr) {
    // Slots with another installer stay null, but they keep their place, so slot numbers in
    // finders match the definitions whether or not an index is installed.
    for (int i = 0; i < indexes.count; ++i)
        if (indexes[i].installer == KVDBInstaller::Table) Install(i);
}

template <class Base>
KVDBTableT<Base>::~KVDBTableT() = default;

// The slot must be in range and still empty: a second call for the same slot would add another
// index to the table and drop the pointer to the first.
template <class Base>
void KVDBTableT<Base>::Install(int slot) {
    const KVDBIndexDef& def = indexDefs_[slot];
    slots_[static_cast<std::size_t>(slot)] =
        this->AddIndex(def.compare, def.keyCode, def.keyFields.items, def.keyFields.count);
}

template <class Base>
void KVDBTableT<Base>::AddLocalIndexes() {
    // An index added to an open table would be neither loaded nor filled.
    if (this->GetOpenMode() != kXDBClosed)
        XThrowError(0, "Indexes are added to table %s only while it is closed.", this->GetName());
    for (int i = 0; i < indexDefs_.count; ++i)
        if (indexDefs_[i].installer == KVDBInstaller::Local &&
            slots_[static_cast<std::size_t>(i)] == nullptr)
            Install(i);
}

template <class Base>
XDBIndex* KVDBTableT<Base>::GetSlotIndex(int slot) const {
    // An impossible slot number gives the same null as an empty slot, so SearchSlot reports both
    // with one message.
    if (slot < 0 || slot >= static_cast<int>(slots_.size())) return nullptr;
    return slots_[static_cast<std::size_t>(slot)];
}

template <class Base>
void KVDBTableT<Base>::WriteSchemaFields(XXmlWriter& writer) {
    XDBTable::WriteHeaderFields(writer);
    XDBTable::WriteFieldDefs(writer, kind_.fields.items, kind_.fields.count);
    // The line stands in for the missing strings; fixed kinds have none by definition and do not
    // get it.
    if (kind_.variable && kind_.stringCount == 0)
        XDBTable::WriteUInt32Field(writer, "UnusedStringArraySize");
    for (int i = 0; i < kind_.parts.count; ++i) {
        const KVDBPartDef& part = kind_.parts[i];
        // An unlisted part is left out of the schema only; MakeParts still creates it for each
        // record.
        if (!part.listed) continue;
        if (part.kind == KVDBPartKind::Blob) {
            XDBTable::WriteBlobField(writer, part.name);
            continue;
        }
        XDBTable::BeginArray(writer, part.name, KVDBPartTypeWord(part.kind));
        XDBTable::WriteFieldDefs(writer, part.elementFields.items, part.elementFields.count);
        XDBTable::EndArray(writer);
    }
}

template <class Base>
std::unique_ptr<XDBRecord> KVDBTableT<Base>::SearchSlot(
    const KVDBFinderDef& finder, XDBRecord& key, std::initializer_list<KVDBKeyValue> values) {
    // The count is checked first because the loop below indexes finder.keys by argument position.
    if (static_cast<int>(values.size()) != finder.keys.count)
        XThrowError(0, "A finder of table %s takes %d keys, not %d.", this->GetName(),
                    finder.keys.count, static_cast<int>(values.size()));
    XDBIndex* index = GetSlotIndex(finder.slot);
    if (index == nullptr)
        XThrowError(0, "Table %s has no index installed in slot %d.", this->GetName(), finder.slot);
    int i = 0;
    for (const KVDBKeyValue& value : values) {
        const KVDBKeyField& field = finder.keys[i++];
        // Types are checked one key at a time, so a mismatch in the second argument throws after
        // the first has been set on key.
        if (field.isString != value.isText)
            XThrowError(0, "Finder key %d of table %s has the wrong type.", i - 1, this->GetName());
        if (field.isString)
            AsVariable(key).SetString(field.pos, value.text);
        else
            key.SetWord(field.pos, value.word);
    }
    // Steps of the index's order that look at fields outside the finder's keys see whatever key
    // already held there.
    return XDBIndexSearch(index).Find(key);
}

template <class Base>
void KVDBTableT<Base>::ApplyCreateRule(const KVDBFinderDef& finder, XDBRecord& created,
                                       std::initializer_list<KVDBKeyValue> values) {
    const char* text = nullptr;
    // The search stops at the first text argument, even a null one. For the arguments 5, "A1",
    // "B2" the text is "A1"; with words alone it stays null and is passed on as null.
    for (const KVDBKeyValue& value : values) {
        if (value.isText) {
            text = value.text;
            break;
        }
    }
    for (int i = 0; i < finder.copies.count; ++i)
        AsVariable(created).SetString(finder.copies[i], text);
    if (finder.onCreate != nullptr) finder.onCreate(created, text);
}

// The member bodies are in this source file, not in the header, so each base class in use needs
// its instantiation here; a table over another base would not link without one.
template class KVDBTableT<XDBVariableRecTable>;
template class KVDBTableT<XDBFixedRecTable>;

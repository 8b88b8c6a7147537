#pragma once
// How the school record kinds are declared. Every kind is a table of data read by the generic
// code of this file:
//
//   - its fields after the header, in schema order (XDBFieldDef, xdbschema.h): the fixed fields
//     in word order, then the strings; the same table gives every word and flag bit, the fixed
//     size (static_assert'ed against the size the kind must have) and the schema lines;
//   - its variable parts after the string list, in storage order (KVDBPartDef): the part class,
//     its schema array name and element fields, or that the schema does not list it;
//   - the words a new record holds instead of the 0xFF filler (KVDBDefault);
//   - per table class: its index slots (KVDBIndexDef) as chains of the standard comparators
//     (KVDBKeyStep), each installed by the table's constructor or by the local school database
//     (AddLocalIndexes), and its finders and find-or-create rules (KVDBFinderDef).
//
// Record classes name their fields with the accessor macros below (KVDB_UINT32 and the like),
// which look the name up in the kind's table at compile time: a name that is not in the table,
// or is there with another type, does not compile. Setters mark a record changed only when the
// stored word or string really changes (xdbrecord.h). Hand-written code is kept for the rules
// that are not data: special orders, packing, fixed-point scaling and the like.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "recorddb/engine/xdbfixedrec.h"
#include "recorddb/engine/xdbfixedrectable.h"
#include "recorddb/engine/xdbrecord.h"
#include "recorddb/engine/xdbrecordparts.h"
#include "recorddb/engine/xdbschema.h"
#include "recorddb/engine/xdbvariablerec.h"
#include "recorddb/engine/xdbvariablerectable.h"

class XDBIndex;
class XXmlWriter;

// A constant array seen through its start and count (empty arrays are not C++).
template <class T>
struct KVDBSpan {
    const T* items = nullptr;
    int count = 0;
    constexpr const T& operator[](int i) const { return items[i]; }
};

template <class T, std::size_t N>
constexpr KVDBSpan<T> KVDBSpanOf(const T (&items)[N]) {
    return KVDBSpan<T>{items, static_cast<int>(N)};
}

// ---- variable parts ----

enum class KVDBPartKind {
    UInt32Array,
    DualUInt32Array,
    QuadUInt32Array,
    MultiUInt32Array,
    MultiDualUInt32Array,
    Blob,
};

using KVDBPartFactory = std::unique_ptr<XDBVariableRecStructure> (*)(XDBVariableRec* owner);

template <class P>
std::unique_ptr<XDBVariableRecStructure> KVDBMakePart(XDBVariableRec* owner) {
    return std::make_unique<P>(owner);
}

template <class P>
constexpr KVDBPartKind KVDBPartKindOf() {
    if constexpr (std::is_base_of_v<XDBUInt32Array, P>)
        return KVDBPartKind::UInt32Array;
    else if constexpr (std::is_base_of_v<XDBDualUInt32Array, P>)
        return KVDBPartKind::DualUInt32Array;
    else if constexpr (std::is_base_of_v<XDBQuadUInt32Array, P>)
        return KVDBPartKind::QuadUInt32Array;
    else if constexpr (std::is_base_of_v<XDBMultiUInt32Array, P>)
        return KVDBPartKind::MultiUInt32Array;
    else if constexpr (std::is_base_of_v<XDBMultiDualUInt32Array, P>)
        return KVDBPartKind::MultiDualUInt32Array;
    else {
        static_assert(std::is_base_of_v<XDBBlobField, P>, "not a record part class");
        return KVDBPartKind::Blob;
    }
}

// The schema type word of an array part ("uint32array" ...); a blob is written as a field.
const char* KVDBPartTypeWord(KVDBPartKind kind);

struct KVDBPartDef {
    const char* name;  // as the schema names it; also the accessor's name
    KVDBPartKind kind;
    KVDBPartFactory make;
    KVDBSpan<XDBFieldDef> elementFields;  // the fields the schema lists for one entry
    bool listed;                          // false: the schema does not mention the part
};

// A part the schema lists: an array with the fields of one entry, or a blob.
template <class P, std::size_t N>
constexpr KVDBPartDef KVDBListedPart(const char* name, const XDBFieldDef (&elements)[N]) {
    return KVDBPartDef{name, KVDBPartKindOf<P>(), &KVDBMakePart<P>, KVDBSpanOf(elements), true};
}
template <class P>
constexpr KVDBPartDef KVDBListedPart(const char* name) {
    return KVDBPartDef{name, KVDBPartKindOf<P>(), &KVDBMakePart<P>, KVDBSpan<XDBFieldDef>{}, true};
}
// A part the records carry and the schema does not list.
template <class P>
constexpr KVDBPartDef KVDBUnlistedPart(const char* name) {
    return KVDBPartDef{name, KVDBPartKindOf<P>(), &KVDBMakePart<P>, KVDBSpan<XDBFieldDef>{}, false};
}

// ---- kinds ----

// A word a new record holds instead of the 0xFF filler.
struct KVDBDefault {
    int word;
    std::uint32_t value;
};

struct KVDBKindDef {
    KVDBSpan<XDBFieldDef> fields;  // after the header: fixed fields, then strings
    KVDBSpan<KVDBPartDef> parts;   // after the string list, in storage order
    KVDBSpan<KVDBDefault> defaults;
    std::uint32_t fixedSize;
    int stringCount;
    bool variable;  // an XDBVariableRec kind (else an XDBFixedRec kind)
};

constexpr bool KVDBSameName(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// The lookups below are meant for constant expressions: a name that is missing, or a field of
// another type, reaches the throw and stops the compilation.
constexpr int KVDBFieldIndex(KVDBSpan<XDBFieldDef> fields, const char* name) {
    for (int i = 0; i < fields.count; ++i)
        if (KVDBSameName(fields[i].name, name)) return i;
    throw "no field of that name in the kind";
}

constexpr const XDBFieldDef& KVDBFieldDefOf(KVDBSpan<XDBFieldDef> fields, const char* name) {
    return fields[KVDBFieldIndex(fields, name)];
}

constexpr XDBFieldPos KVDBFieldPosOf(KVDBSpan<XDBFieldDef> fields, const char* name) {
    return XDBFieldPosition(fields.items, fields.count, KVDBFieldIndex(fields, name));
}

// The word of a fixed field that is not a flag; with a kind, the field must have it.
constexpr int KVDBWordOf(KVDBSpan<XDBFieldDef> fields, const char* name) {
    const XDBFieldDef& def = KVDBFieldDefOf(fields, name);
    if (!XDBIsFixedKind(def.kind) || def.kind == XDBFieldKind::Flag) throw "not a word field";
    return KVDBFieldPosOf(fields, name).word;
}
constexpr int KVDBWordOf(KVDBSpan<XDBFieldDef> fields, const char* name, XDBFieldKind kind) {
    if (KVDBFieldDefOf(fields, name).kind != kind) throw "field of another type";
    return KVDBWordOf(fields, name);
}

constexpr XDBFieldPos KVDBFlagPosOf(KVDBSpan<XDBFieldDef> fields, const char* name) {
    if (KVDBFieldDefOf(fields, name).kind != XDBFieldKind::Flag) throw "not a flag";
    return KVDBFieldPosOf(fields, name);
}

constexpr int KVDBStringOf(KVDBSpan<XDBFieldDef> fields, const char* name) {
    if (KVDBFieldDefOf(fields, name).kind != XDBFieldKind::String) throw "not a string";
    return KVDBFieldPosOf(fields, name).word;
}

constexpr int KVDBPartIndex(KVDBSpan<KVDBPartDef> parts, const char* name) {
    for (int i = 0; i < parts.count; ++i)
        if (KVDBSameName(parts[i].name, name)) return i;
    throw "no part of that name in the kind";
}

// True when every field of `base` is in `derived` with the same type and position: a derived
// kind keeps the layout its base class's accessors rely on.
constexpr bool KVDBExtends(KVDBSpan<XDBFieldDef> derived, KVDBSpan<XDBFieldDef> base) {
    for (int i = 0; i < base.count; ++i) {
        const XDBFieldDef& b = base[i];
        const XDBFieldDef& d = KVDBFieldDefOf(derived, b.name);
        if (d.kind != b.kind || d.inverted != b.inverted || d.decimals != b.decimals) return false;
        const XDBFieldPos pb = KVDBFieldPosOf(base, b.name);
        const XDBFieldPos pd = KVDBFieldPosOf(derived, b.name);
        if (pb.word != pd.word || pb.bit != pd.bit) return false;
    }
    return true;
}

namespace kvdb_detail {
// Fields list the fixed fields first and the strings after them; no blob (a blob is a part).
constexpr int CountStrings(KVDBSpan<XDBFieldDef> fields) {
    int strings = 0;
    for (int i = 0; i < fields.count; ++i) {
        if (fields[i].kind == XDBFieldKind::Blob) throw "a blob is declared as a part";
        if (fields[i].kind == XDBFieldKind::String)
            ++strings;
        else if (strings > 0)
            throw "fixed fields come before the strings";
    }
    return strings;
}
}  // namespace kvdb_detail

constexpr KVDBKindDef KVDBVariableKind(KVDBSpan<XDBFieldDef> fields, KVDBSpan<KVDBPartDef> parts,
                                       KVDBSpan<KVDBDefault> defaults) {
    return KVDBKindDef{fields,
                       parts,
                       defaults,
                       XDBFixedSizeOf(fields.items, fields.count),
                       kvdb_detail::CountStrings(fields),
                       true};
}

constexpr KVDBKindDef KVDBFixedKind(KVDBSpan<XDBFieldDef> fields, KVDBSpan<KVDBDefault> defaults) {
    if (kvdb_detail::CountStrings(fields) != 0) throw "a fixed record has no strings";
    return KVDBKindDef{fields,   KVDBSpan<KVDBPartDef>{},
                       defaults, XDBFixedSizeOf(fields.items, fields.count),
                       0,        false};
}

// ---- accessors ----
// Each macro declares the field's position constant and its getter and setter, named as the
// field: KVDB_DATE(kFields, StartDate) gives GetStartDate and SetStartDate. The bodies call the
// base accessors by their qualified names, since fields named Date or Time would hide them.

#define KVDB_UINT32(Fields, Name)                                    \
    static constexpr int k##Name##Word =                             \
        KVDBWordOf(KVDBSpanOf(Fields), #Name, XDBFieldKind::UInt32); \
    std::uint32_t Get##Name() const {                                \
        return XDBRecord::GetWord(k##Name##Word);                    \
    }                                                                \
    void Set##Name(std::uint32_t value) {                            \
        XDBRecord::SetWord(k##Name##Word, value);                    \
    }

#define KVDB_INT32(Fields, Name)                                    \
    static constexpr int k##Name##Word =                            \
        KVDBWordOf(KVDBSpanOf(Fields), #Name, XDBFieldKind::Int32); \
    std::int32_t Get##Name() const {                                \
        return XDBRecord::GetInt32(k##Name##Word);                  \
    }                                                               \
    void Set##Name(std::int32_t value) {                            \
        XDBRecord::SetInt32(k##Name##Word, value);                  \
    }

#define KVDB_DATE(Fields, Name)                                    \
    static constexpr int k##Name##Word =                           \
        KVDBWordOf(KVDBSpanOf(Fields), #Name, XDBFieldKind::Date); \
    XDate Get##Name() const {                                      \
        return XDBRecord::GetDate(k##Name##Word);                  \
    }                                                              \
    void Set##Name(const XDate& value) {                           \
        XDBRecord::SetDate(k##Name##Word, value);                  \
    }

#define KVDB_TIME(Fields, Name)                                    \
    static constexpr int k##Name##Word =                           \
        KVDBWordOf(KVDBSpanOf(Fields), #Name, XDBFieldKind::Time); \
    XTime Get##Name() const {                                      \
        return XDBRecord::GetTime(k##Name##Word);                  \
    }                                                              \
    void Set##Name(const XTime& value) {                           \
        XDBRecord::SetTime(k##Name##Word, value);                  \
    }

#define KVDB_FLAG(Fields, Name)                                                                   \
    static constexpr XDBFieldPos k##Name##Pos = KVDBFlagPosOf(KVDBSpanOf(Fields), #Name);         \
    static constexpr bool k##Name##Inverted = KVDBFieldDefOf(KVDBSpanOf(Fields), #Name).inverted; \
    bool Get##Name() const {                                                                      \
        return XDBRecord::GetFlag(k##Name##Pos, k##Name##Inverted);                               \
    }                                                                                             \
    void Set##Name(bool value) {                                                                  \
        XDBRecord::SetFlag(k##Name##Pos, k##Name##Inverted, value);                               \
    }

// A "fixedint" field: the getter gives the stored (scaled) value; Set<Name> scales a float
// (KVDBEncodeFixedPoint), Set<Name>Scaled stores an already scaled value.
#define KVDB_FIXEDINT(Fields, Name)                                                              \
    static constexpr int k##Name##Word =                                                         \
        KVDBWordOf(KVDBSpanOf(Fields), #Name, XDBFieldKind::FixedInt);                           \
    static constexpr int k##Name##Decimals = KVDBFieldDefOf(KVDBSpanOf(Fields), #Name).decimals; \
    std::int32_t Get##Name() const {                                                             \
        return XDBRecord::GetInt32(k##Name##Word);                                               \
    }                                                                                            \
    void Set##Name(float value) {                                                                \
        XDBRecord::SetWord(k##Name##Word, KVDBEncodeFixedPoint(value, k##Name##Decimals));       \
    }                                                                                            \
    void Set##Name##Scaled(std::int32_t value) {                                                 \
        XDBRecord::SetInt32(k##Name##Word, value);                                               \
    }

#define KVDB_STRING(Fields, Name)                                                   \
    static constexpr int k##Name##String = KVDBStringOf(KVDBSpanOf(Fields), #Name); \
    const char* Get##Name() const {                                                 \
        return XDBVariableRec::GetString(k##Name##String);                          \
    }                                                                               \
    void Set##Name(const char* text) {                                              \
        XDBVariableRec::SetString(k##Name##String, text);                           \
    }

// A variable part; Type must be the class the kind's table declares for it.
#define KVDB_PART(Parts, Type, Name)                                              \
    static constexpr int k##Name##Part = KVDBPartIndex(KVDBSpanOf(Parts), #Name); \
    static_assert(Parts[k##Name##Part].make == &KVDBMakePart<Type>,               \
                  "part " #Name " is declared with another class");               \
    Type& Get##Name() {                                                           \
        return static_cast<Type&>(PartAt(k##Name##Part));                         \
    }                                                                             \
    const Type& Get##Name() const {                                               \
        return static_cast<const Type&>(PartAt(k##Name##Part));                   \
    }

// The constructors every kind class has: a new record (number -1, changed, with the kind's
// defaults), and one read from its table (the table attaches the parts). Base is the class
// derived from KVDBVariableRecord or KVDBFixedRecord that takes the kind.
#define KVDB_KIND_CONSTRUCTORS(Class, Base, Kind)                                         \
    static constexpr const KVDBKindDef& kKind = Kind;                                     \
    explicit Class(XDBDatabase* database) : Base(database, Kind) {}                       \
    Class(XDBDatabase* database, std::int32_t number, XDBBytes bytes, std::uint32_t size) \
        : Base(database, Kind, number, std::move(bytes), size) {}

// ---- value rules shared by the kinds ----

// A fixed-point value: value times 10^decimals multiplied in single precision, truncated toward
// zero, low 32 bits kept (0.5 with 2 decimals stores 50, -0.25 stores 0xFFFFFFE7). NaN, an
// infinity and a product outside the 64-bit range store 0.
std::uint32_t KVDBEncodeFixedPoint(float value, int decimals);

// The numeric value of a text for the numeric orders: leading ASCII blanks, an optional sign and
// decimal digits (0 when the text does not begin with a number, a missing text included),
// clamped to the 32-bit range, taken as an unsigned word (so -1 sorts after every positive).
std::uint32_t KVDBNumericValue(const char* text);

// ---- comparator chains ----

enum class KVDBKeyOp : unsigned char {
    Owner,            // OwnerIdx
    Word,             // word a
    Visible,          // visible records first
    String,           // string a in byte order, missing = ""
    StringNoCase,     // string a ignoring ASCII case, blanks first
    StringBlankHigh,  // string a ignoring ASCII case, blanks last
    Numeric,          // KVDBNumericValue of string a
    SpanLongerFirst,  // (word b - word a) modulo 2^32, the larger first
    BitSetFirst,      // bit b of word a, a record with the bit set first
    RecordNumber,     // record number
    Custom,           // fn
};

// One stage of an order; every word comparison is unsigned and ascending unless said.
struct KVDBKeyStep {
    KVDBKeyOp op;
    int a;
    int b;
    XDBCompareFn fn;
};

constexpr KVDBKeyStep KVDBByOwner() {
    return {KVDBKeyOp::Owner, 0, 0, nullptr};
}
constexpr KVDBKeyStep KVDBByWord(int word) {
    return {KVDBKeyOp::Word, word, 0, nullptr};
}
constexpr KVDBKeyStep KVDBByVisible() {
    return {KVDBKeyOp::Visible, 0, 0, nullptr};
}
constexpr KVDBKeyStep KVDBByString(int i) {
    return {KVDBKeyOp::String, i, 0, nullptr};
}
constexpr KVDBKeyStep KVDBByStringNoCase(int i) {
    return {KVDBKeyOp::StringNoCase, i, 0, nullptr};
}
constexpr KVDBKeyStep KVDBByStringBlankHigh(int i) {
    return {KVDBKeyOp::StringBlankHigh, i, 0, nullptr};
}
constexpr KVDBKeyStep KVDBByNumeric(int i) {
    return {KVDBKeyOp::Numeric, i, 0, nullptr};
}
constexpr KVDBKeyStep KVDBBySpanLongerFirst(int startWord, int endWord) {
    return {KVDBKeyOp::SpanLongerFirst, startWord, endWord, nullptr};
}
constexpr KVDBKeyStep KVDBByBitSetFirst(int word, int bit) {
    return {KVDBKeyOp::BitSetFirst, word, bit, nullptr};
}
constexpr KVDBKeyStep KVDBByRecordNumber() {
    return {KVDBKeyOp::RecordNumber, 0, 0, nullptr};
}
constexpr KVDBKeyStep KVDBByCustom(XDBCompareFn fn) {
    return {KVDBKeyOp::Custom, 0, 0, fn};
}

// The first stage that finds a difference decides (negative, 0 or positive as for an index).
int KVDBCompareSteps(KVDBSpan<KVDBKeyStep> steps, const XDBRecord* key, const XDBRecord* stored);

// An XDBCompareFn for a constant chain: KVDBChain<kMySteps>.
template <const auto& Steps>
int KVDBChain(const XDBRecord* key, const XDBRecord* stored) {
    return KVDBCompareSteps(KVDBSpanOf(Steps), key, stored);
}

// OwnerIdx, then AdminKey (string 0) ignoring case: the owner-and-key order (OADM).
int KVDBCompareOwnerAdminKey(const XDBRecord* key, const XDBRecord* stored);
// OwnerIdx, then words 2, 3 and 4, all unsigned.
int KVDBCompareOwnerAndNextThree(const XDBRecord* key, const XDBRecord* stored);

// ---- indexes and finders ----

enum class KVDBInstaller {
    Table,  // the table's constructor adds the index
    Local,  // the local school database adds it (AddLocalIndexes)
    None,   // a slot this table class has and nothing fills
};

struct KVDBIndexDef {
    const char* keyCode;  // names the index file <NAME>_<CODE>.IDX
    XDBCompareFn compare;
    KVDBSpan<XDBIndexFieldDef> keyFields;  // what the schema lists
    KVDBInstaller installer;
};

struct KVDBKeyField {
    bool isString;
    int pos;  // word, or string number
};
constexpr KVDBKeyField KVDBKeyWord(int word) {
    return {false, word};
}
constexpr KVDBKeyField KVDBKeyString(int string) {
    return {true, string};
}

// A rule a find-or-create applies to a record it creates, with the finder's text key.
using KVDBCreateRule = void (*)(XDBRecord& created, const char* text);

// A find through one index slot: the key fields are set from the arguments, in order. A
// find-or-create that finds nothing returns the key record itself, which also gets the text key
// (the first string argument) in the listed strings and then the create rule.
struct KVDBFinderDef {
    int slot;
    KVDBSpan<KVDBKeyField> keys;
    KVDBSpan<int> copies;
    KVDBCreateRule onCreate;
};

// One finder argument: a word or a text.
struct KVDBKeyValue {
    KVDBKeyValue(std::uint32_t value) : word(value) {}              // NOLINT: implicit on purpose
    KVDBKeyValue(const char* value) : text(value), isText(true) {}  // NOLINT
    std::uint32_t word = 0;
    const char* text = nullptr;
    bool isText = false;
};

// ---- records ----

// A variable record of a declared kind: the parts are created from the kind's table and added in
// its order; a new record then gets the kind's defaults. Not copyable.
class KVDBVariableRecord : public XDBVariableRec {
public:
    ~KVDBVariableRecord() override;
    const KVDBKindDef& GetKind() const { return kind_; }

protected:
    // A new record (number -1, changed).
    KVDBVariableRecord(XDBDatabase* database, const KVDBKindDef& kind);
    // A record read from its table; the table attaches the parts.
    KVDBVariableRecord(XDBDatabase* database, const KVDBKindDef& kind, std::int32_t number,
                       XDBBytes bytes, std::uint32_t size);

    XDBVariableRecStructure& PartAt(int i) { return *parts_[static_cast<std::size_t>(i)]; }
    const XDBVariableRecStructure& PartAt(int i) const {
        return *parts_[static_cast<std::size_t>(i)];
    }

private:
    void MakeParts();

    const KVDBKindDef& kind_;
    std::vector<std::unique_ptr<XDBVariableRecStructure>> parts_;
};

// A fixed record of a declared kind.
class KVDBFixedRecord : public XDBFixedRec {
public:
    ~KVDBFixedRecord() override;
    const KVDBKindDef& GetKind() const { return kind_; }

protected:
    KVDBFixedRecord(XDBDatabase* database, const KVDBKindDef& kind);
    KVDBFixedRecord(XDBDatabase* database, const KVDBKindDef& kind, std::int32_t number,
                    XDBBytes bytes, std::uint32_t size);

private:
    const KVDBKindDef& kind_;
};

// ---- tables ----

// The generic table of a declared kind over a variable- or fixed-record table: the schema
// fields, the index slots, the finders. The database owns the table.
template <class Base>
class KVDBTableT : public Base {
public:
    // Adds the indexes the table installs itself, in slot order.
    KVDBTableT(XDBDatabase* database, const char* name, const KVDBKindDef& kind,
               KVDBSpan<KVDBIndexDef> indexes);
    ~KVDBTableT() override;

    // The header, the fields, "UnusedStringArraySize" in place of the strings of a variable kind
    // without strings, then every listed part.
    void WriteSchemaFields(XXmlWriter& writer) override;

    // Installs the indexes the local school database gives this table, in slot order; slots
    // already filled are left alone. The table must be closed (XException otherwise); call it
    // before the table is created.
    void AddLocalIndexes();
    // The index of a slot, null until installed.
    XDBIndex* GetSlotIndex(int slot) const;
    const KVDBKindDef& GetKind() const { return kind_; }

protected:
    // Sets the finder's key fields on `key` and searches its slot (any equal entry). The table
    // must be open for writing, or for reading through that index. XException when the slot is
    // not installed or the arguments do not match the finder.
    std::unique_ptr<XDBRecord> SearchSlot(const KVDBFinderDef& finder, XDBRecord& key,
                                          std::initializer_list<KVDBKeyValue> values);
    // What a find-or-create adds to the key record it returns as new.
    static void ApplyCreateRule(const KVDBFinderDef& finder, XDBRecord& created,
                                std::initializer_list<KVDBKeyValue> values);

private:
    void Install(int slot);

    const KVDBKindDef& kind_;
    KVDBSpan<KVDBIndexDef> indexDefs_;
    std::vector<XDBIndex*> slots_;
};

using KVDBVariableTable = KVDBTableT<XDBVariableRecTable>;
using KVDBFixedTable = KVDBTableT<XDBFixedRecTable>;

template <class R>
using KVDBTableBaseFor =
    std::conditional_t<std::is_base_of_v<XDBVariableRec, R>, KVDBVariableTable, KVDBFixedTable>;

// The table of record class R (which names its kind as R::kKind): reads records as R and offers
// typed finders to the concrete table class. Base is KVDBVariableTable, KVDBFixedTable or a class
// derived from one with the same constructor.
template <class R, class Base = KVDBTableBaseFor<R>>
class KVDBTable : public Base {
public:
    KVDBTable(XDBDatabase* database, const char* name, KVDBSpan<KVDBIndexDef> indexes)
        : Base(database, name, R::kKind, indexes) {}

    std::unique_ptr<XDBRecord> ReadRecord(std::int32_t n) override {
        if constexpr (std::is_base_of_v<XDBVariableRec, R>) {
            return this->template ReadVariableRecord<R>(n);
        } else {
            std::uint32_t size = 0;
            XDBBytes bytes = this->ReadRecordBytes(static_cast<std::uint32_t>(n), &size);
            if (!bytes) return nullptr;
            return std::make_unique<R>(this->GetDatabase(), n, std::move(bytes), size);
        }
    }

    // Record n as R (caller owns), null when n is not a record number.
    std::unique_ptr<R> Read(std::int32_t n) { return XDBRecordAs<R>(ReadRecord(n)); }

protected:
    // The stored record the finder's key names (caller owns), or null.
    std::unique_ptr<R> FindBy(const KVDBFinderDef& finder,
                              std::initializer_list<KVDBKeyValue> values) {
        R key(this->GetDatabase());
        return XDBRecordAs<R>(this->SearchSlot(finder, key, values));
    }
    // FindBy; when nothing is found, a new record (number -1, changed, not stored) with the key
    // fields and the finder's create rule applied. Two calls with the same key before the first
    // result is stored give two distinct records.
    std::unique_ptr<R> FindOrCreateBy(const KVDBFinderDef& finder,
                                      std::initializer_list<KVDBKeyValue> values) {
        auto key = std::make_unique<R>(this->GetDatabase());
        auto found = XDBRecordAs<R>(this->SearchSlot(finder, *key, values));
        if (found) return found;
        Base::ApplyCreateRule(finder, *key, values);
        return key;
    }
};

#pragma once
// Record layouts described as data. A record class lists its fields in storage order in a
// constexpr table of XDBFieldDef; the same table gives each field's word and bit (so accessors
// need no hand-counted offsets), the fixed size (for a static_assert) and the field lines of the
// table's schema file (XDBTable::WriteFieldDefs). Index key fields for the schema file are listed
// the same way with XDBIndexFieldDef.
//
// Layout rule: the fixed part starts with the two header words; each following field takes one
// 32-bit word, except that a run of consecutive flags shares one word (first flag in bit 0); a
// field of any other kind ends the run, and a 33rd flag in a row starts a new word. Strings are
// not in the fixed part: they are numbered in order as entries of the record's string list.
// Blobs and arrays are variable parts and have no position.
#include <cstdint>

enum class XDBFieldKind { Flag, UInt32, Int32, FixedInt, Date, Time, String, Blob };

struct XDBFieldDef {
    const char* name;
    XDBFieldKind kind;
    bool inverted;  // Flag: stored inverted (true when its bit is 0)
    int decimals;   // FixedInt: the power of ten the stored value carries
};

// Where a field lives: the word of the fixed part (the string's number for a String) and, for a
// Flag, its bit; -1 where there is none.
struct XDBFieldPos {
    int word;
    int bit;
};

// Header words of every record.
constexpr int kXDBFlagsWord = 0;
constexpr int kXDBOwnerWord = 1;
constexpr int kXDBHeaderWords = 2;
constexpr std::uint32_t kXDBHeaderSize = 8;

// The eight header fields as the schema lists them: seven flags of word 0, then OwnerIdx.
constexpr int kXDBHeaderFieldCount = 8;
extern const XDBFieldDef kXDBHeaderFields[kXDBHeaderFieldCount];

// The schema type word: "flag", "uint32", "int32", "fixedint", "date", "time", "string", "blob".
const char* XDBFieldTypeWord(XDBFieldKind kind);

constexpr bool XDBIsFixedKind(XDBFieldKind kind) {
    return kind != XDBFieldKind::String && kind != XDBFieldKind::Blob;
}

// Position of field `index` of a table of fields that follows the header.
constexpr XDBFieldPos XDBFieldPosition(const XDBFieldDef* defs, int count, int index) {
    int word = kXDBHeaderWords - 1;  // the word last used
    int bit = -1;                    // the last bit used in a flags run, -1 outside a run
    int strings = 0;
    for (int i = 0; i < count; ++i) {
        XDBFieldPos pos{-1, -1};
        switch (defs[i].kind) {
            case XDBFieldKind::Flag:
                if (bit < 0 || bit == 31) {
                    ++word;
                    bit = 0;
                } else {
                    ++bit;
                }
                pos = XDBFieldPos{word, bit};
                break;
            case XDBFieldKind::String:
                bit = -1;
                pos = XDBFieldPos{strings++, -1};
                break;
            case XDBFieldKind::Blob:
                bit = -1;
                break;
            default:
                ++word;
                bit = -1;
                pos = XDBFieldPos{word, -1};
                break;
        }
        if (i == index) return pos;
    }
    return XDBFieldPos{-1, -1};
}

// Size in bytes of the fixed part that the header and these fields make.
constexpr std::uint32_t XDBFixedSizeOf(const XDBFieldDef* defs, int count) {
    int words = kXDBHeaderWords;
    for (int i = 0; i < count; ++i) {
        XDBFieldPos pos = XDBFieldPosition(defs, count, i);
        if (XDBIsFixedKind(defs[i].kind) && pos.word + 1 > words) words = pos.word + 1;
    }
    return static_cast<std::uint32_t>(words) * 4u;
}

// One key component of an index as the schema lists it. "PrimaryKey" names a record-number
// tie-break where a record kind lists it.
struct XDBIndexFieldDef {
    const char* name;
    bool descending;
    bool blankSortLow;
};

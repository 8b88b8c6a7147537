// FORMAT of a table schema file <NAME>.XML, written beside every data file when it is created
// and never read back by the engine. Text, every line ending in CR LF, no indentation, nothing
// escaped (only fixed identifiers are written):
//
//   <?xml version="1.0"?>
//   (empty line)
//   <schema xmlns="NS" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
//           xsi:schemaLocation="NS schema.xsd">                    (one line)
//   <table name="NAME">
//   <field type="flag" inverted="0">Visible</field>                (the eight header lines,
//   ...                                                             then the fields in storage
//   <field type="fixedint" decimals="2">Absent</field>              order: fixed fields,
//   <field type="string">Name</field>                               strings, array and blob
//   <array name="Dates" type="uint32array">                         parts)
//   <field type="uint32">Value</field>
//   </array>
//   <index name="CODE">                                            (one per index)
//   <field descending="0" blank-sort-low="0">OwnerIdx</field>
//   </index>
//   </table>
//   </schema>
//
// NS is kXSchemaNamespaceUri. A field element carries `decimals` only for "fixedint" and
// `inverted` only for flags.
#include "recorddb/engine/xdbschema.h"

#include <cstdio>

#include "core/xxmlwriter.h"
#include "recorddb/engine/xdbindex.h"
#include "recorddb/engine/xdbtable.h"

// The name of the reserved bit 3 is this program's choice; nothing tests or sets the bit.
const XDBFieldDef kXDBHeaderFields[kXDBHeaderFieldCount] = {
    {"Visible", XDBFieldKind::Flag, false, 0},        {"ImportedEver", XDBFieldKind::Flag, true, 0},
    {"ImportedNow", XDBFieldKind::Flag, true, 0},     {"Reserved", XDBFieldKind::Flag, true, 0},
    {"Active", XDBFieldKind::Flag, false, 0},         {"Updated", XDBFieldKind::Flag, true, 0},
    {"DefinedExplicit", XDBFieldKind::Flag, true, 0}, {"OwnerIdx", XDBFieldKind::UInt32, false, 0},
};

// The switch has no default, so a compiler that warns about unhandled enumerators will point here
// when a kind is added to XDBFieldKind.
const char* XDBFieldTypeWord(XDBFieldKind kind) {
    switch (kind) {
        case XDBFieldKind::Flag:
            return "flag";
        case XDBFieldKind::UInt32:
            return "uint32";
        case XDBFieldKind::Int32:
            return "int32";
        case XDBFieldKind::FixedInt:
            return "fixedint";
        case XDBFieldKind::Date:
            return "date";
        case XDBFieldKind::Time:
            return "time";
        case XDBFieldKind::String:
            return "string";
        case XDBFieldKind::Blob:
            return "blob";
    }
    // Reached only by a value outside the enumerators; the result is then still a valid word and
    // not null.
    return "uint32";
}

namespace {

// Each name is used for both the opening and the closing call of its element, so the two tags
// cannot drift apart.
constexpr char kSchemaRoot[] = "schema";
constexpr char kField[] = "field";
constexpr char kArray[] = "array";
constexpr char kIndex[] = "index";
constexpr char kTable[] = "table";

const char* Bit(bool value) {
    return value ? "1" : "0";
}

}  // namespace

// The order of calls is the order of the text: the root, the table element, all fields, then all
// indexes. The two middle calls are virtual, so a derived table changes its part of the schema
// without touching the frame around it.
void XDBTable::WriteSchema() {
    XXmlWriter writer;
    writer.StartDocument(GetSchemaFilePath(), kSchemaRoot, true, kXSchemaNamespaceUri,
                         XSchemaLocation());
    writer.OpenElement(kTable);
    writer.Attribute("name", name_);
    // The start tag must be ended here because child elements follow. WriteField has no such call,
    // as it goes from its attributes straight to Text.
    writer.CloseStartTag(false);
    WriteSchemaFields(writer);
    WriteSchemaIndexes(writer);
    writer.CloseElement(kTable);
    // Takes the same root name that StartDocument was given, and comes after the table element is
    // closed so that the nesting stays correct.
    writer.EndDocument(kSchemaRoot);
}

// The header fields come first because every record begins with them. A table that never called
// SetSchemaFields has a null list and a count of 0, so it lists the header fields alone.
void XDBTable::WriteSchemaFields(XXmlWriter& writer) {
    WriteHeaderFields(writer);
    WriteFieldDefs(writer, schemaFields_, schemaFieldCount_);
}

void XDBTable::WriteSchemaIndexes(XXmlWriter& writer) {
    for (const auto& index : indexes_) {
        // Key fields are optional in AddIndex. An index that was given none gets no element at
        // all, not an empty one.
        if (index->GetKeyFieldCount() == 0) continue;
        BeginIndex(writer, index.get());
        const XDBIndexFieldDef* fields = index->GetKeyFields();
        for (int i = 0; i < index->GetKeyFieldCount(); ++i)
            WriteIndexField(writer, fields[i].name, fields[i].descending, fields[i].blankSortLow);
        EndIndex(writer);
    }
}

// A negative decimals or inverted means the attribute is left out. For example, "Visible", "flag",
// -1, 0 gives <field type="flag" inverted="0">Visible</field>.
void XDBTable::WriteField(XXmlWriter& writer, const char* name, const char* typeWord, int decimals,
                          int inverted) {
    writer.OpenElement(kField);
    writer.Attribute("type", typeWord);
    // Zero is a real value here: a fixedint without decimals still gets decimals="0".
    if (decimals >= 0) {
        // Since only non-negative values get here, a 32-bit int needs at most 10 digits and the
        // terminator, which fits in 16.
        char digits[16];
        std::snprintf(digits, sizeof digits, "%d", decimals);
        writer.Attribute("decimals", digits);
    }
    if (inverted >= 0) writer.Attribute("inverted", Bit(inverted != 0));
    writer.Text(name);
    writer.CloseElement(kField);
}

void XDBTable::WriteFieldDefs(XXmlWriter& writer, const XDBFieldDef* defs, int count) {
    // The null test sits in the loop condition, so a null table writes nothing whatever its count.
    for (int i = 0; defs != nullptr && i < count; ++i) {
        const XDBFieldDef& def = defs[i];
        // Only flags and fixedints carry an extra attribute and need their own case; the other
        // kinds differ in the type word alone.
        switch (def.kind) {
            case XDBFieldKind::Flag:
                WriteFlagField(writer, def.name, def.inverted);
                break;
            case XDBFieldKind::FixedInt:
                WriteFixedIntField(writer, def.name, def.decimals);
                break;
            default:
                // The two -1 arguments drop both attributes, so the decimals and inverted members
                // of such a definition have no effect.
                WriteField(writer, def.name, XDBFieldTypeWord(def.kind), -1, -1);
                break;
        }
    }
}

void XDBTable::WriteHeaderFields(XXmlWriter& writer) {
    WriteFieldDefs(writer, kXDBHeaderFields, kXDBHeaderFieldCount);
}

// Mapping the bool to 1 or 0, never to a negative number, makes sure that a flag always gets its
// inverted attribute.
void XDBTable::WriteFlagField(XXmlWriter& writer, const char* name, bool inverted) {
    WriteField(writer, name, "flag", -1, inverted ? 1 : 0);
}

// This and the other helpers for one kind give a WriteSchemaFields override the same element that
// WriteFieldDefs writes for that kind.
void XDBTable::WriteUInt32Field(XXmlWriter& writer, const char* name) {
    WriteField(writer, name, "uint32", -1, -1);
}

void XDBTable::WriteInt32Field(XXmlWriter& writer, const char* name) {
    WriteField(writer, name, "int32", -1, -1);
}

// A negative count is raised to 0, because WriteField would take it as a request to omit the
// attribute: -1 gives decimals="0", 2 gives decimals="2".
void XDBTable::WriteFixedIntField(XXmlWriter& writer, const char* name, int decimals) {
    WriteField(writer, name, "fixedint", decimals < 0 ? 0 : decimals, -1);
}

void XDBTable::WriteDateField(XXmlWriter& writer, const char* name) {
    WriteField(writer, name, "date", -1, -1);
}

void XDBTable::WriteTimeField(XXmlWriter& writer, const char* name) {
    WriteField(writer, name, "time", -1, -1);
}

void XDBTable::WriteStringField(XXmlWriter& writer, const char* name) {
    WriteField(writer, name, "string", -1, -1);
}

void XDBTable::WriteBlobField(XXmlWriter& writer, const char* name) {
    WriteField(writer, name, "blob", -1, -1);
}

// Leaves the element open, so fields written next become its children until EndArray. Each Begin
// call for an array needs one EndArray.
void XDBTable::BeginArray(XXmlWriter& writer, const char* name, const char* typeWord) {
    writer.OpenElement(kArray);
    writer.Attribute("name", name);
    writer.Attribute("type", typeWord);
    writer.CloseStartTag(false);
}

void XDBTable::BeginUInt32Array(XXmlWriter& writer, const char* name) {
    BeginArray(writer, name, "uint32array");
}

void XDBTable::BeginDualUInt32Array(XXmlWriter& writer, const char* name) {
    BeginArray(writer, name, "dualuint32array");
}

void XDBTable::BeginQuadUInt32Array(XXmlWriter& writer, const char* name) {
    BeginArray(writer, name, "quaduint32array");
}

void XDBTable::BeginMultiUInt32Array(XXmlWriter& writer, const char* name) {
    BeginArray(writer, name, "multiuint32array");
}

void XDBTable::BeginMultiDualUInt32Array(XXmlWriter& writer, const char* name) {
    BeginArray(writer, name, "multidualuint32array");
}

void XDBTable::EndArray(XXmlWriter& writer) {
    writer.CloseElement(kArray);
}

// Leaves the element open for the WriteIndexField calls; EndIndex must follow before the next
// index begins.
void XDBTable::BeginIndex(XXmlWriter& writer, const XDBIndex* index) {
    writer.OpenElement(kIndex);
    writer.Attribute("name", index->GetKeyCode());
    writer.CloseStartTag(false);
}

// Key fields carry no type, and both attributes are written even when false. A descending key
// without blankSortLow gets descending="1" blank-sort-low="0".
void XDBTable::WriteIndexField(XXmlWriter& writer, const char* name, bool descending,
                               bool blankSortLow) {
    writer.OpenElement(kField);
    writer.Attribute("descending", Bit(descending));
    writer.Attribute("blank-sort-low", Bit(blankSortLow));
    writer.Text(name);
    writer.CloseElement(kField);
}

void XDBTable::EndIndex(XXmlWriter& writer) {
    writer.CloseElement(kIndex);
}

/*
 * Checks the XML description that a table writes about itself, byte for byte, including attribute
 * order and line ends. Two small tables are set up in their constructors, which register the field
 * list first and then the indexes; creating the table or writing its schema turns these lists into
 * a file in the fixture's directory. The first table covers the complete document and the empty
 * data files, and the second covers the field kinds, nested arrays and index attributes.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/xxmlwriter.h"
#include "recorddb/engine/xdbschema.h"
#include "tests/recorddb_engine/test_util.h"

namespace {

using namespace xdbtest;

// The link table of conduct incident types: one uint32 after the header, two indexes.
constexpr XDBFieldDef kLinkFields[] = {{"RecordIdx", XDBFieldKind::UInt32, false, 0}};
// The two switches after the name become the descending and blank-sort-low attributes, in this
// order.
constexpr XDBIndexFieldDef kOwnerRecord[] = {{"OwnerIdx", false, false},
                                             {"RecordIdx", false, false}};
constexpr XDBIndexFieldDef kRecordOwner[] = {{"RecordIdx", false, false},
                                             {"OwnerIdx", false, false}};

class LinkTable : public XDBFixedRecTable {
public:
    LinkTable(XDBDatabase* db, const char* name)
        : XDBFixedRecTable(db, name, XDBFixedSizeOf(kLinkFields, 1)) {
        // The field list serves both the size above and the schema text, so the two cannot drift
        // apart.
        SetSchemaFields(kLinkFields, 1);
        AddIndex(XDBRecord::CompareOwnerThenThirdWord, "OREC", kOwnerRecord, 2);
        AddIndex(XDBRecord::CompareOwner, "RECO", kRecordOwner, 2);
    }
};

// The seven header flags come first, in bit order, then OwnerIdx, then the table's own field, and
// the indexes last in the order they were added. A flag with inverted="1" is true when its bit is
// clear, which is why a new record with all bits set does not read as imported. Lines end in CR
// LF, the last one too.
const char kLinkSchema[] =
    "<?xml version=\"1.0\"?>\r\n"
    "\r\n"
    "<schema xmlns=\"urn:augurons:recorddb:schema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xsi:schemaLocation=\"urn:augurons:recorddb:schema schema.xsd\">\r\n"
    "<table name=\"CDIN_TYLK\">\r\n"
    "<field type=\"flag\" inverted=\"0\">Visible</field>\r\n"
    "<field type=\"flag\" inverted=\"1\">ImportedEver</field>\r\n"
    "<field type=\"flag\" inverted=\"1\">ImportedNow</field>\r\n"
    "<field type=\"flag\" inverted=\"1\">Reserved</field>\r\n"
    "<field type=\"flag\" inverted=\"0\">Active</field>\r\n"
    "<field type=\"flag\" inverted=\"1\">Updated</field>\r\n"
    "<field type=\"flag\" inverted=\"1\">DefinedExplicit</field>\r\n"
    "<field type=\"uint32\">OwnerIdx</field>\r\n"
    "<field type=\"uint32\">RecordIdx</field>\r\n"
    "<index name=\"OREC\">\r\n"
    "<field descending=\"0\" blank-sort-low=\"0\">OwnerIdx</field>\r\n"
    "<field descending=\"0\" blank-sort-low=\"0\">RecordIdx</field>\r\n"
    "</index>\r\n"
    "<index name=\"RECO\">\r\n"
    "<field descending=\"0\" blank-sort-low=\"0\">RecordIdx</field>\r\n"
    "<field descending=\"0\" blank-sort-low=\"0\">OwnerIdx</field>\r\n"
    "</index>\r\n"
    "</table>\r\n"
    "</schema>\r\n";

class SchemaTest : public DbFixture {};

TEST_F(SchemaTest, LinkTableSchemaIsByteExact) {
    auto db = MakeDb();
    LinkTable table(db.get(), "CDIN_TYLK");
    // Creating the table writes the schema, the record file and one file for each index, named
    // after the table and the index.
    table.CreateTable();
    EXPECT_EQ(ReadBytes(FileOf("CDIN_TYLK.XML")), kLinkSchema);
    // A file without entries is not zero bytes long: it holds a single count word of 0.
    EXPECT_EQ(ReadBytes(FileOf("CDIN_TYLK.TBL")), Le({0}));
    EXPECT_EQ(ReadBytes(FileOf("CDIN_TYLK_OREC.IDX")), Le({0}));
    EXPECT_EQ(ReadBytes(FileOf("CDIN_TYLK_RECO.IDX")), Le({0}));
}

// Every field kind, an array part, and an index that lists Visible descending, a name with
// blanks low and the record-number tie-break.
constexpr XDBFieldDef kKinds[] = {
    {"Excused", XDBFieldKind::Flag, true, 0},     {"Late", XDBFieldKind::Flag, false, 0},
    {"Tardy", XDBFieldKind::UInt32, false, 0},    {"Merits", XDBFieldKind::Int32, false, 0},
    {"Absent", XDBFieldKind::FixedInt, false, 2}, {"Date", XDBFieldKind::Date, false, 0},
    {"Time", XDBFieldKind::Time, false, 0},       {"Name", XDBFieldKind::String, false, 0},
};
// Visible is descending so that records with the bit set come first.
constexpr XDBIndexFieldDef kNameIndex[] = {
    {"Visible", true, false}, {"Name", false, true}, {"PrimaryKey", false, false}};

class KindsTable : public XDBFixedRecTable {
public:
    KindsTable(XDBDatabase* db, bool withIndex)
        : XDBFixedRecTable(db, "KINDS", XDBFixedSizeOf(kKinds, 8)) {
        SetSchemaFields(kKinds, 8);
        // This index is optional so that the same table can show the schema both with and without
        // an index element.
        if (withIndex) AddIndex(XDBRecord::CompareVisible, "NAME", kNameIndex, 3);
        // Registered without key fields, so it must leave no trace in the schema: neither expected
        // tail below mentions OWNR.
        AddIndex(XDBRecord::CompareOwner, "OWNR");  // the schema lists no key fields for it
    }
    void WriteSchemaFields(XXmlWriter& writer) override {
        // The base call writes the fields from the list, so it must come first for the blob and
        // the array to follow them.
        XDBFixedRecTable::WriteSchemaFields(writer);
        WriteBlobField(writer, "Photo");
        // Fields written before the matching EndArray become children of the array element;
        // without that call the element would stay open around all that follows.
        BeginQuadUInt32Array(writer, "CalDates");
        WriteUInt32Field(writer, "CalDateIdx");
        WriteDateField(writer, "Date");
        EndArray(writer);
    }
};

// Flags carry an inverted attribute and fixed-point fields a decimals attribute, while the other
// kinds have only a type. The array's inner fields appear between its opening and closing tags.
const char kKindsFields[] =
    "<field type=\"flag\" inverted=\"1\">Excused</field>\r\n"
    "<field type=\"flag\" inverted=\"0\">Late</field>\r\n"
    "<field type=\"uint32\">Tardy</field>\r\n"
    "<field type=\"int32\">Merits</field>\r\n"
    "<field type=\"fixedint\" decimals=\"2\">Absent</field>\r\n"
    "<field type=\"date\">Date</field>\r\n"
    "<field type=\"time\">Time</field>\r\n"
    "<field type=\"string\">Name</field>\r\n"
    "<field type=\"blob\">Photo</field>\r\n"
    "<array name=\"CalDates\" type=\"quaduint32array\">\r\n"
    "<field type=\"uint32\">CalDateIdx</field>\r\n"
    "<field type=\"date\">Date</field>\r\n"
    "</array>\r\n";

TEST_F(SchemaTest, FieldKindsArraysAndIndexAttributes) {
    struct Case {
        bool withIndex;
        // Runs to the end of the document, so an unexpected element anywhere after the header
        // fields fails the comparison.
        std::string tail;
    } cases[] = {
        {false, std::string(kKindsFields) + "</table>\r\n</schema>\r\n"},
        {true, std::string(kKindsFields) +
                   "<index name=\"NAME\">\r\n"
                   "<field descending=\"1\" blank-sort-low=\"0\">Visible</field>\r\n"
                   "<field descending=\"0\" blank-sort-low=\"1\">Name</field>\r\n"
                   "<field descending=\"0\" blank-sort-low=\"0\">PrimaryKey</field>\r\n"
                   "</index>\r\n</table>\r\n</schema>\r\n"},
    };
    for (const Case& c : cases) {
        auto db = MakeDb();
        KindsTable table(db.get(), c.withIndex);
        // Only the schema is needed here, so the table is not created. Each pass writes to the
        // same file name, and the second text must fully replace the first.
        table.WriteSchema();
        const std::string text = ReadBytes(FileOf("KINDS.XML"));
        // The last header field serves as an anchor, since the test above already fixes the text
        // up to that point.
        const std::string header = "<field type=\"uint32\">OwnerIdx</field>\r\n";
        const std::size_t start = text.find(header);
        // Stops here if the anchor is missing, because npos plus the length would wrap round to a
        // small offset and compare the wrong part of the text.
        ASSERT_NE(start, std::string::npos);
        EXPECT_EQ(text.substr(start + header.size()), c.tail) << c.withIndex;
    }
}

}  // namespace

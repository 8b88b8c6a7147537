// The generic record kinds: stored layouts, index orders, find and find-or-create rules, and
// their schema files.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "recorddb/engine/xdbblob.h"
#include "recorddb/engine/xdbcustomfield.h"
#include "recorddb/engine/xdbcustomfielddef.h"
#include "recorddb/engine/xdbindex.h"
#include "recorddb/engine/xdblookuprec.h"
#include "recorddb/engine/xdbownedrecord.h"
#include "recorddb/engine/xdbownedstring.h"
#include "test_util.h"

namespace {

using xdbtest::Le;
using xdbtest::ReadBytes;

class GenericKindsTest : public xdbtest::DbFixture {
public:
    // Public because the schema cases call it from lambdas through a reference to the fixture. The
    // table comes back created and open for writing, so stores and look-ups can follow at once.
    // The database owns it; the pointer lasts as long as db_.
    template <typename T>
    T* NewTable(const char* name) {
        T* table = db_->AddTable(std::make_unique<T>(db_.get(), name));
        table->CreateTable();
        table->OpenWrite();
        return table;
    }

protected:
    void SetUp() override {
        DbFixture::SetUp();
        db_ = MakeDb();
    }
    // The record numbers of an index in index order.
    static std::vector<std::uint32_t> Order(XDBIndex* index) {
        std::vector<std::uint32_t> out;
        // Word 0 of an index entry is its record number.
        for (std::uint32_t i = 0; i < index->GetCount(); ++i) out.push_back(index->GetWord(i, 0));
        return out;
    }
    // Splits at CR LF. A last line without an ending is kept, while an ending at the very end adds
    // no empty line: "a\r\nb" and "a\r\nb\r\n" both give two lines.
    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        std::size_t at = 0;
        for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
            lines.push_back(text.substr(at, end - at));
        if (at < text.size()) lines.push_back(text.substr(at));
        return lines;
    }

    std::unique_ptr<xdbtest::TestDatabase> db_;
};

// ---- blobs ----

TEST_F(GenericKindsTest, BlobRecordOfFiveBytesIsStoredIn36Bytes) {
    auto* table = NewTable<XDBBlobTable>("STUD_PHOT");
    XDBBlob rec(db_.get());
    rec.SetOwnerIdx(3);
    rec.SetStampDate(XDate(150000));
    rec.SetStampTime(XTime(5000));
    rec.GetBlob().SetData("hello", 5);
    table->StoreRecord(&rec);
    // Seven words take 28 bytes, and the five bytes of "hello" are padded with zeros to 8, which
    // makes 36.
    EXPECT_EQ(rec.GetTotalSize(), 36u);
    table->Close();

    const std::string data = ReadBytes(table->GetDataFilePath());
    // The first 4 bytes of the file come before the record and are left out of the comparison.
    EXPECT_EQ(data.substr(4),
              Le({0xFFFFFFFF, 3, 150000, 5000, 0, 12, 5}) + std::string("hello\0\0\0", 8));
    // One entry, whose 4 and 36 agree with the byte where the record starts and with its total
    // size.
    EXPECT_EQ(ReadBytes(table->GetUsedListPath()), Le({1, 4, 36}));

    table->OpenRead(table->GetOwnerIndex());
    auto read = XDBRecordAs<XDBBlob>(table->ReadRecord(0));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetStampDate().DayNumber(), 150000);
    EXPECT_EQ(read->GetStampTime().Milliseconds(), 5000);
    // The length is passed explicitly, since blob bytes are not a zero-terminated string.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read->GetBlob().GetBytes()), 5), "hello");
}

TEST_F(GenericKindsTest, BlobRecordsDifferingOnlyInTheirBytesCompareUnequal) {
    auto* table = NewTable<XDBBlobTable>("IMAGES");
    XDBBlob a(db_.get()), b(db_.get());
    a.GetBlob().SetData("photo", 5);
    b.GetBlob().SetData("photo", 5);
    EXPECT_EQ(a.Compare(b), 0);
    // Same length, last byte different: a comparison of sizes or of fixed fields alone would call
    // the two equal.
    b.GetBlob().SetData("phot0", 5);
    EXPECT_NE(a.Compare(b), 0);

    // So a blob edit that did not mark the record is still stored when it differs.
    table->StoreRecord(&a);
    auto copy = XDBRecordAs<XDBBlob>(table->ReadRecord(0));
    copy->GetBlob().SetData("phot0", 5);
    // With the flag cleared, only the comparison with the stored copy can cause the write, and
    // that comparison has to reach into the blob.
    copy->SetChanged(false);
    table->StoreRecordIfChanged(copy.get());
    auto again = XDBRecordAs<XDBBlob>(table->ReadRecord(0));
    EXPECT_EQ(again->GetBlob().Compare(b.GetBlob()), 0);
}

// ---- lookups and definitions ----

TEST_F(GenericKindsTest, LookupFindOrCreateSetsKeyCodeAndNameAndIgnoresCase) {
    auto* table = NewTable<XDBLookupRecTable>("GSCR");
    auto created = table->FindOrCreateByKey("Aplus");
    ASSERT_TRUE(created);
    // Find-or-create does not store: -1 means the record exists in memory only, and the caller has
    // to pass it to StoreRecord.
    EXPECT_EQ(created->GetRecordNumber(), -1);
    EXPECT_TRUE(created->IsChanged());
    EXPECT_STREQ(created->GetKey(), "Aplus");
    EXPECT_STREQ(created->GetCode(), "Aplus");
    EXPECT_STREQ(created->GetName(), "Aplus");
    // Fields that creation does not fill keep their empty forms: null for a string, all bits set
    // for a number.
    EXPECT_EQ(created->GetNote1(), nullptr);
    EXPECT_EQ(created->GetCategory(), 0xFFFFFFFFu);
    table->StoreRecord(created.get());
    auto other = table->FindOrCreateByKey("B");
    table->StoreRecord(other.get());

    // Reopened for reading through the key index, so the look-ups below use what was saved, not
    // what the writing table held.
    table->OpenRead(table->GetKeyIndex());
    for (const char* key : {"APLUS", "aplus", "Aplus"}) {
        auto found = table->FindOrCreateByKey(key);
        EXPECT_EQ(found->GetRecordNumber(), 0) << key;
        // The stored spelling comes back, not the one asked for.
        EXPECT_STREQ(found->GetKey(), "Aplus");
    }
    EXPECT_EQ(table->FindByKey("b")->GetRecordNumber(), 1);
    EXPECT_EQ(table->FindByKey("C"), nullptr);
}

TEST_F(GenericKindsTest, LookupsOverRecordsOfManySizesGiveEachCallerItsOwnRecord) {
    // Probes reuse one record object and its buffer across records of different sizes; every
    // record a look-up returns must read its own strings after later look-ups, with keys that
    // differ only in case (equal in the index) and keys of very different lengths.
    auto* table = NewTable<XDBLookupRecTable>("LOOK");
    std::vector<std::string> keys;
    // The letter count (i * 7) % 23 + 1 runs through all lengths from 1 to 23, since 7 and 23
    // share no factor. The number at the end keeps the keys distinct: i = 0 gives "a0" and i = 1
    // gives eight letters b and a 1.
    for (int i = 0; i < 60; ++i)
        keys.push_back(std::string(static_cast<std::size_t>((i * 7) % 23 + 1), 'a' + i % 26) +
                       std::to_string(i));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        XDBLookupRec rec(db_.get());
        rec.SetKey(keys[i].c_str());
        rec.SetName(("name of " + keys[i]).c_str());
        table->StoreRecord(&rec);
    }
    {
        // Becomes "A0", stored as record 60, after the sixty keys numbered 0 to 59.
        XDBLookupRec upper(db_.get());  // equal to record 0 without regard to case
        std::string key = keys[0];
        for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        upper.SetKey(key.c_str());
        upper.SetName("upper");
        table->StoreRecord(&upper);
    }
    std::vector<std::unique_ptr<XDBLookupRec>> found;
    // Testing i before it is lowered lets an unsigned counter run from 59 down to 0 and stop
    // there.
    for (std::size_t i = keys.size(); i-- > 0;) {
        found.push_back(table->FindByKey(keys[i].c_str()));
        // A miss between the hits also uses the probe record. A key with an x after its digits
        // matches none of the stored ones.
        EXPECT_FALSE(table->FindByKey((keys[i] + "x").c_str())) << keys[i];
    }
    // Checked only after the last look-up, so a returned record that shared the probe's buffer
    // would by now show another record's strings.
    for (std::size_t j = 0; j < found.size(); ++j) {
        // The records were collected backwards: found[0] belongs to key 59 and found[59] to key 0.
        const std::size_t i = keys.size() - 1 - j;
        ASSERT_TRUE(found[j]) << keys[i];
        EXPECT_FALSE(found[j]->IsChanged());
        if (i == 0) {
            // "a0" and "A0" are equal in the index, so either record, 0 or 60, is a correct answer
            // for key 0.
            EXPECT_TRUE(found[j]->GetRecordNumber() == 0 ||
                        found[j]->GetRecordNumber() == static_cast<std::int32_t>(keys.size()));
            continue;
        }
        EXPECT_EQ(found[j]->GetRecordNumber(), static_cast<std::int32_t>(i));
        EXPECT_STREQ(found[j]->GetKey(), keys[i].c_str());
        EXPECT_STREQ(found[j]->GetName(), ("name of " + keys[i]).c_str());
    }
    // A found record changed to a longer key and stored is found under it, the others stay.
    found[5]->SetKey("zzzz-a-much-longer-key-than-any-other");
    table->StoreRecord(found[5].get());
    auto moved = table->FindByKey("ZZZZ-A-MUCH-LONGER-KEY-THAN-ANY-OTHER");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->GetRecordNumber(), found[5]->GetRecordNumber());
    // Key 0 is left out because two records match it, and record 54 because it no longer has its
    // old key.
    for (std::size_t i = 1; i < keys.size(); ++i) {
        if (static_cast<std::int32_t>(i) == found[5]->GetRecordNumber()) continue;
        auto rec = table->FindByKey(keys[i].c_str());
        ASSERT_TRUE(rec) << keys[i];
        EXPECT_STREQ(rec->GetKey(), keys[i].c_str());
    }
}

TEST_F(GenericKindsTest, DefinitionFindOrCreateSetsImportKeyAndTitleAndIgnoresCase) {
    auto* table = NewTable<XDBCustomFieldDefTable>("CDEF");
    auto created = table->FindOrCreateByImportKey("Allergy");
    EXPECT_EQ(created->GetRecordNumber(), -1);
    EXPECT_STREQ(created->GetImportKey(), "Allergy");
    EXPECT_STREQ(created->GetTitle(), "Allergy");
    EXPECT_EQ(created->GetNote(), nullptr);
    created->SetOrdinal(4);
    table->StoreRecord(created.get());
    // Found while the table is still open for writing, so the index already holds the record just
    // stored. The ordinal of 4 shows that this is the stored record and not a newly made one.
    auto found = table->FindOrCreateByImportKey("ALLERGY");
    EXPECT_EQ(found->GetRecordNumber(), 0);
    EXPECT_EQ(found->GetOrdinal(), 4u);
    // The whole key has to match; sharing the first six letters is not enough.
    EXPECT_EQ(table->FindByImportKey("allergies"), nullptr);
}

// ---- links and values ----

TEST_F(GenericKindsTest, OwnedRecordFindOrCreate) {
    auto* table = NewTable<XDBOwnedRecordTable>("CDIN_TYLK");
    // Pairs of owner and record, stored as records 0 to 3 in this order. Two of them share owner 1
    // and two share record 9, so both parts of each index order are put to use.
    const std::pair<std::uint32_t, std::uint32_t> links[] = {{2, 9}, {1, 9}, {1, 3}, {0, 5}};
    for (const auto& link : links) {
        auto rec = table->FindOrCreate(link.first, link.second);
        table->StoreRecord(rec.get());
    }
    auto existing = table->FindOrCreate(1, 9);
    EXPECT_EQ(existing->GetRecordNumber(), 1);

    auto created = table->FindOrCreate(1, 4);
    EXPECT_EQ(created->GetRecordNumber(), -1);
    EXPECT_TRUE(created->IsChanged());
    // The fixed part is three words: flags untouched, then the owner, then the linked record.
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(created->GetData()), created->GetFixedSize()),
        Le({0xFFFFFFFF, 1, 4}));

    // The arguments follow the name of the call: record 9 of owner 2 is the first link. Read as
    // owner 9 and record 2, the same numbers match nothing.
    EXPECT_EQ(table->FindByRecordOwner(9, 2)->GetRecordNumber(), 0);
    EXPECT_EQ(table->FindByOwnerRecord(9, 2), nullptr);
    // By owner and then record, the links sort as (0,5), (1,3), (1,9), (2,9), which are records 3,
    // 2, 1, 0.
    EXPECT_EQ(Order(table->GetOwnerRecordIndex()), (std::vector<std::uint32_t>{3, 2, 1, 0}));
    // By record and then owner, they sort as 3/1, 5/0, 9/1, 9/2, which are records 2, 3, 1, 0.
    EXPECT_EQ(Order(table->GetRecordOwnerIndex()), (std::vector<std::uint32_t>{2, 3, 1, 0}));
}

TEST_F(GenericKindsTest, OwnedStringOrdersVisibleFirstAndBlanksLast) {
    auto* table = NewTable<XDBOwnedStringTable>("STUD_LICP");
    struct Row {
        std::uint32_t owner;
        const char* value;
        bool visible;
    };
    // Records 0 to 7. Owner 1 has visible and hidden values, an empty string and a null, so each
    // level of the two orders is needed. "Gamma" must follow "beta", which holds only when letter
    // case is ignored, as capitals have the lower codes.
    const Row rows[] = {
        {1, "beta", true},   {1, "alpha", false}, {1, "", true},    {1, "Gamma", true},
        {1, nullptr, false}, {1, "delta", false}, {2, "aaa", true}, {0, "zzz", false},
    };
    for (const auto& row : rows) {
        XDBOwnedString rec(db_.get());
        rec.SetOwnerIdx(row.owner);
        rec.SetValue(row.value);
        rec.SetVisible(row.visible);
        table->StoreRecord(&rec);
    }
    // OWVL: owner, then visible before hidden, then value with blanks last.
    EXPECT_EQ(Order(table->GetOwnerValueIndex()),
              (std::vector<std::uint32_t>{7, 0, 3, 2, 1, 5, 4, 6}));
    // VALU: visible before hidden, value with blanks last, record number.
    EXPECT_EQ(Order(table->GetValueIndex()), (std::vector<std::uint32_t>{6, 0, 3, 2, 1, 5, 7, 4}));

    // Only a visible string is found, letter case aside.
    EXPECT_EQ(table->FindOrCreate(1, "BETA")->GetRecordNumber(), 0);
    // Owner 1 does have "alpha" as record 1, but hidden. A hidden match does not count, so a new,
    // visible record is made and the hidden one is left as it is.
    auto hidden = table->FindOrCreate(1, "alpha");
    EXPECT_EQ(hidden->GetRecordNumber(), -1);
    EXPECT_EQ(hidden->GetOwnerIdx(), 1u);
    EXPECT_STREQ(hidden->GetValue(), "alpha");
    EXPECT_TRUE(hidden->IsVisible());
    // The string "beta" is stored for owner 1 only; another owner gets a record of its own.
    EXPECT_EQ(table->FindOrCreate(2, "beta")->GetRecordNumber(), -1);
}

TEST_F(GenericKindsTest, CustomFieldFindOrCreateByOwnerAndDefinition) {
    auto* table = NewTable<XDBCustomFieldTable>("STUD_CUST");
    auto created = table->FindOrCreateByOwnerFieldDef(7, 2);
    EXPECT_EQ(created->GetRecordNumber(), -1);
    EXPECT_EQ(created->GetOwnerIdx(), 7u);
    EXPECT_EQ(created->GetFieldDefIdx(), 2u);
    // All bits set is the unset state; creation fills in only the owner and the definition.
    EXPECT_EQ(created->GetValueType(), 0xFFFFFFFFu);
    created->SetValue("Peanuts");
    table->StoreRecord(created.get());
    // After this, only the named index is loaded, and it is the one that the look-up needs.
    table->OpenRead(table->GetOwnerFieldIndex());
    auto found = table->FindOrCreateByOwnerFieldDef(7, 2);
    EXPECT_EQ(found->GetRecordNumber(), 0);
    EXPECT_STREQ(found->GetValue(), "Peanuts");
    // The owner matches but the definition does not; in the next line the two numbers are swapped.
    // Both parts of the key must match, each in its own place.
    EXPECT_EQ(table->FindByOwnerFieldDef(7, 3), nullptr);
    EXPECT_EQ(table->FindByOwnerFieldDef(2, 7), nullptr);
}

TEST_F(GenericKindsTest, LookUpsOnAnIndexThatIsNotLoadedFindNothing) {
    auto* table = NewTable<XDBOwnedRecordTable>("CDIN_PERP");
    auto rec = table->FindOrCreate(1, 2);
    table->StoreRecord(rec.get());
    // Leaves the owner-first index unloaded. A look-up that needs it returns null although the
    // link is stored, so null does not prove that a record is absent unless the right index is
    // loaded.
    table->OpenRead(table->GetRecordOwnerIndex());
    EXPECT_EQ(table->FindByOwnerRecord(1, 2), nullptr);
    EXPECT_EQ(table->FindByRecordOwner(2, 1)->GetRecordNumber(), 0);
}

// ---- schema files ----

struct SchemaCase {
    const char* name;
    // A function that takes the fixture, because a table can be made only once the test's database
    // exists, and each case needs another table type.
    std::function<XDBTable*(GenericKindsTest&)> make;
    std::vector<std::string> linesAfterHeader;  // after the eight header field lines
};

TEST_F(GenericKindsTest, SchemaFiles) {
    // The opening tag shared by index fields that sort ascending. Visible is written out in full
    // where it occurs, since it sorts descending, which puts visible records first.
    const std::string idx = "<field descending=\"0\" blank-sort-low=\"0\">";
    const SchemaCase cases[] = {
        {"CDIN_TYLK",
         [](GenericKindsTest& t) -> XDBTable* {
             return t.NewTable<XDBOwnedRecordTable>("CDIN_TYLK");
         },
         {"<field type=\"uint32\">RecordIdx</field>", "<index name=\"OREC\">",
          idx + "OwnerIdx</field>", idx + "RecordIdx</field>", "</index>", "<index name=\"RECO\">",
          idx + "RecordIdx</field>", idx + "OwnerIdx</field>", "</index>", "</table>",
          "</schema>"}},
        {"IMAGES",
         [](GenericKindsTest& t) -> XDBTable* { return t.NewTable<XDBBlobTable>("IMAGES"); },
         {"<field type=\"date\">StampDate</field>", "<field type=\"time\">StampTime</field>",
          "<field type=\"uint32\">UnusedStringArraySize</field>",
          "<field type=\"blob\">TheBlob</field>", "<index name=\"OWIX\">", idx + "OwnerIdx</field>",
          "</index>", "</table>", "</schema>"}},
        {"STUD_LICP",
         [](GenericKindsTest& t) -> XDBTable* {
             return t.NewTable<XDBOwnedStringTable>("STUD_LICP");
         },
         {"<field type=\"string\">Value</field>", "<index name=\"OWVL\">", idx + "OwnerIdx</field>",
          "<field descending=\"1\" blank-sort-low=\"0\">Visible</field>", idx + "Value</field>",
          "</index>", "<index name=\"VALU\">",
          "<field descending=\"1\" blank-sort-low=\"0\">Visible</field>", idx + "Value</field>",
          "</index>", "</table>", "</schema>"}},
        {"GSCR",
         [](GenericKindsTest& t) -> XDBTable* { return t.NewTable<XDBLookupRecTable>("GSCR"); },
         {"<field type=\"uint32\">Category</field>", "<field type=\"string\">Key</field>",
          "<field type=\"string\">Code</field>", "<field type=\"string\">Name</field>",
          "<field type=\"string\">Note1</field>", "<field type=\"string\">Note2</field>",
          "<index name=\"KEY\">", idx + "Key</field>", "</index>", "</table>", "</schema>"}},
        {"STUD_MEDC",
         [](GenericKindsTest& t) -> XDBTable* {
             return t.NewTable<XDBCustomFieldTable>("STUD_MEDC");
         },
         {"<field type=\"uint32\">FieldDefIdx</field>", "<field type=\"uint32\">ValueType</field>",
          "<field type=\"uint32\">LinkedIdx</field>", "<field type=\"string\">Value</field>",
          "<index name=\"OFLD\">", idx + "OwnerIdx</field>", idx + "FieldDefIdx</field>",
          "</index>", "</table>", "</schema>"}},
        {"MECT",
         [](GenericKindsTest& t) -> XDBTable* {
             return t.NewTable<XDBCustomFieldDefTable>("MECT");
         },
         {"<field type=\"uint32\">FieldType</field>", "<field type=\"uint32\">ValueType</field>",
          "<field type=\"uint32\">Ordinal</field>", "<field type=\"string\">ImportKey</field>",
          "<field type=\"string\">Title</field>", "<field type=\"string\">Note</field>",
          "<index name=\"IMPK\">", idx + "ImportKey</field>", "</index>", "</table>", "</schema>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XDBTable* table = c.make(*this);
        // The table is still open for writing; its schema file was already complete when
        // CreateTable returned.
        const std::vector<std::string> lines = Lines(ReadBytes(table->GetSchemaFilePath()));
        // Guards the fixed positions below: four opening lines and eight header fields make 12, so
        // lines[11] and begin() + 12 are valid.
        ASSERT_GE(lines.size(), 12u);
        EXPECT_EQ(lines[0], "<?xml version=\"1.0\"?>");
        EXPECT_EQ(lines[3], std::string("<table name=\"") + c.name + "\">");
        EXPECT_EQ(lines[4], "<field type=\"flag\" inverted=\"0\">Visible</field>");
        EXPECT_EQ(lines[11], "<field type=\"uint32\">OwnerIdx</field>");
        // Compares the whole rest of the file, so a missing, extra or misplaced line fails the
        // case.
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 12, lines.end()), c.linesAfterHeader);
    }
}

}  // namespace

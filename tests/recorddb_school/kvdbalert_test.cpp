// Alert records: layouts, the tables' index files and orders, and the alert-kind schema.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "recorddb/engine/xdbindex.h"
#include "recorddb/school/kvdbalert.h"
#include "school_test_util.h"

namespace {

// The program never creates alerts here; the tests do, to fill the tables.
class NewAuguron : public KVDBAuguron {
public:
    explicit NewAuguron(XDBDatabase* database) : KVDBAuguron(database) {}
};
class NewAuguronType : public KVDBAuguronType {
public:
    explicit NewAuguronType(XDBDatabase* database) : KVDBAuguronType(database) {}
};

class AlertTest : public schooltest::SchoolFixture {};

TEST_F(AlertTest, RecordsHaveTheirSizeAndRoundTrip) {
    auto* alerts = NewTable<KVDBAuguronTable>("AUGR");
    auto* kinds = NewTable<KVDBAuguronTypeTable>("AUGR_TYPE");
    NewAuguron alert(db_.get());
    // Six words for an alert and seven for an alert kind; the word numbers used further down are
    // positions in this fixed part.
    EXPECT_EQ(alert.GetFixedSize(), 24u);
    EXPECT_EQ(alert.GetStringList().GetCount(), 10);
    alert.SetStudentIdx(3);
    alert.SetDateCreated(XDate(150000));
    alert.SetFilter("f");
    alerts->StoreRecord(&alert);
    NewAuguronType kind(db_.get());
    EXPECT_EQ(kind.GetFixedSize(), 28u);
    EXPECT_EQ(kind.GetStringList().GetCount(), 5);
    kind.SetPhotoIdx(6);
    kind.SetString(KVDBAuguronType::kTextColourString, "#FFFFFF");
    kinds->StoreRecord(&kind);

    // Both tables are closed and opened again, so the reads below work from the stored files.
    Reopen(alerts);
    Reopen(kinds);
    auto readAlert = alerts->Read(0);
    ASSERT_TRUE(readAlert);
    EXPECT_EQ(readAlert->GetWord(2), 3u);
    // The date is stored as its plain day number, with no conversion.
    EXPECT_EQ(readAlert->GetWord(4), 150000u);
    EXPECT_STREQ(readAlert->GetFilter(), "f");
    auto readKind = kinds->Read(0);
    ASSERT_TRUE(readKind);
    // Word 6 is the last of the 28 bytes, so this also shows that the fixed part is stored to its
    // end.
    EXPECT_EQ(readKind->GetWord(6), 6u);
    EXPECT_STREQ(readKind->GetTextColour(), "#FFFFFF");
    EXPECT_EQ(kinds->Read(1), nullptr);
}

TEST_F(AlertTest, EachIndexHasOneFileNamedByItsCode) {
    NewTable<KVDBAuguronTable>("AUGR");
    NewTable<KVDBAuguronTypeTable>("AUGR_TYPE");
    const struct {
        const char* stem;
        // Listed in the order in which the table adds its indexes, since position i is compared
        // with GetIndex(i).
        std::vector<std::string> codes;
    } cases[] = {
        {"AUGR", {"SIDX", "FNAM", "LNAM", "NICK", "TYPE", "CDATE", "ADMK"}},
        {"AUGR_TYPE", {"NAME", "ORDER"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        XDBTable* table = nullptr;
        for (int i = 0; i < db_->GetTableCount(); ++i)
            if (std::string(db_->GetTable(i)->GetName()) == c.stem) table = db_->GetTable(i);
        // Stops here if no table has the name; the next line would follow a null pointer.
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->GetIndexCount(), static_cast<int>(c.codes.size()));
        for (int i = 0; i < table->GetIndexCount(); ++i) {
            EXPECT_EQ(table->GetIndex(i)->GetKeyCode(), c.codes[static_cast<std::size_t>(i)]);
            const std::string file =
                std::string(c.stem) + "_" + c.codes[static_cast<std::size_t>(i)] + ".IDX";
            // No record has been stored, so the index files must come from creating the table
            // alone.
            EXPECT_NE(schooltest::ReadFileBytes(FileOf(file.c_str())), "<missing>") << file;
        }
        EXPECT_EQ(table->GetRecordCount(), 0u);
    }
}

TEST_F(AlertTest, NameOrdersPutVisibleFirstAndBlanksLast) {
    auto* alerts = NewTable<KVDBAuguronTable>("AUGR");
    const struct {
        const char* first;
        const char* last;
        const char* nick;
        bool visible;
    } rows[] = {
        {"amy", "Cole", "", true},      // 0
        {"", "Baker", "Bo", true},      // 1
        {"Amy", "baker", "bo", false},  // 2
        {"Zed", "", "Al", true},        // 3
    };
    // Storing in this order gives the rows record numbers 0 to 3, the numbers that appear in the
    // expected orders.
    for (const auto& r : rows) {
        NewAuguron alert(db_.get());
        alert.SetFirstName(r.first);
        alert.SetLastName(r.last);
        alert.SetGoesByName(r.nick);
        alert.SetVisible(r.visible);
        alerts->StoreRecord(&alert);
    }
    // Of the visible rows "amy" and "Zed" come first and the blank name of row 1 after them;
    // hidden row 2 is last although its name equals row 0's but for case.
    EXPECT_EQ(Order(alerts->GetSlotIndex(KVDBAuguronTable::kFirstNameSlot)),
              (std::vector<std::uint32_t>{0, 3, 1, 2}));
    EXPECT_EQ(Order(alerts->GetSlotIndex(KVDBAuguronTable::kLastNameSlot)),
              (std::vector<std::uint32_t>{1, 0, 3, 2}));
    // Visibility doesn't lead in this order: hidden row 2 stands before visible row 1, their
    // nicknames being equal but for case. The blank one of row 0 is still last.
    EXPECT_EQ(Order(alerts->GetSlotIndex(KVDBAuguronTable::kNickNameSlot)),
              (std::vector<std::uint32_t>{3, 2, 1, 0}));
}

TEST_F(AlertTest, AlertKindSchemaMatchesTheGoldenFile) {
    NewTable<KVDBAuguronTypeTable>("AUGR_TYPE");
    // The schema file exists as soon as the table is created, and it is compared byte for byte, so
    // a change in spacing or order fails too.
    EXPECT_EQ(schooltest::ReadFileBytes(FileOf("AUGR_TYPE.XML")),
              schooltest::Golden("AUGR_TYPE.XML"));
}

}  // namespace

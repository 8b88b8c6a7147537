// Hostile files: every bad count, short file or stray index entry must end in an XException
// naming the file, never in a crash, an overflow or a record of uninitialised bytes. Run these
// under the sanitizer build as well.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/xfile.h"
#include "recorddb/engine/xdbindexsearch.h"
#include "tests/recorddb_engine/test_util.h"

namespace {

using namespace xdbtest;

class CorruptionTest : public DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        db_ = MakeDb();
        table_ = db_->AddTable(std::make_unique<TestTable>(db_.get(), "STUD"));
        index_ = table_->AddIndex(CompareKey, "KEYX");
        table_->CreateTable();
        table_->OpenWrite();
        for (std::uint32_t key : {30u, 10u, 20u}) Add(table_, key);
        table_->Close();
    }
    XFileSpec Tbl() const { return table_->GetDataFilePath(); }
    XFileSpec Idx() const { return index_->GetFileName(); }

    std::unique_ptr<TestDatabase> db_;
    TestTable* table_ = nullptr;
    XDBIndex* index_ = nullptr;
};

struct BadFile {
    const char* name;
    std::function<void(CorruptionTest&, const XFileSpec& tbl, const XFileSpec& idx)> damage;
    const char* namedFile;  // the file the message must name
};

TEST_F(CorruptionTest, BadFilesAreReportedWhenTheTableOpens) {
    const BadFile cases[] = {
        {"table cut inside a record",
         [](CorruptionTest&, const XFileSpec& tbl, const XFileSpec&) {
             TruncateTo(tbl, 4 + 2 * 16 + 5);
         },
         "STUD.TBL"},
        {"table cut inside its count word",
         [](CorruptionTest&, const XFileSpec& tbl, const XFileSpec&) { TruncateTo(tbl, 2); },
         "STUD.TBL"},
        {"table of no bytes",
         [](CorruptionTest&, const XFileSpec& tbl, const XFileSpec&) { TruncateTo(tbl, 0); },
         "STUD.TBL"},
        {"table count grown by one",
         [](CorruptionTest&, const XFileSpec& tbl, const XFileSpec&) { PutWord(tbl, 0, 4); },
         "STUD.TBL"},
        {"table count at the top of the range",
         [](CorruptionTest&, const XFileSpec& tbl, const XFileSpec&) {
             PutWord(tbl, 0, 0xFFFFFFFFu);
         },
         "STUD.TBL"},
        {"index count beyond its file",
         [](CorruptionTest&, const XFileSpec&, const XFileSpec& idx) { PutWord(idx, 0, 4); },
         "STUD_KEYX.IDX"},
        {"index count at the top of the range",
         [](CorruptionTest&, const XFileSpec&, const XFileSpec& idx) {
             PutWord(idx, 0, 0x40000000u);
         },
         "STUD_KEYX.IDX"},
        {"index cut inside its count word",
         [](CorruptionTest&, const XFileSpec&, const XFileSpec& idx) { TruncateTo(idx, 3); },
         "STUD_KEYX.IDX"},
    };
    for (const BadFile& c : cases) {
        for (bool write : {false, true}) {
            SetUp();
            c.damage(*this, Tbl(), Idx());
            const std::string message = ErrorOf([&] {
                if (write)
                    table_->OpenWrite();
                else
                    table_->OpenRead(index_);
            });
            EXPECT_NE(message.find(c.namedFile), std::string::npos) << c.name << ": " << message;
            // A failed open leaves the table closed and out of the open list.
            EXPECT_EQ(table_->GetOpenMode(), kXDBClosed) << c.name;
            EXPECT_FALSE(index_->IsOpen()) << c.name;
            EXPECT_TRUE(db_->GetOpenTables().empty()) << c.name;
            EXPECT_EQ(db_->GetMemoryBudget(), 200000000u) << c.name;
        }
    }
}

TEST_F(CorruptionTest, CountRecordsOfABadTableThrowsAndLeavesItClosed) {
    PutWord(Tbl(), 0, 99);
    const std::string message = ErrorOf([&] { table_->CountRecords(); });
    EXPECT_NE(message.find("STUD.TBL"), std::string::npos) << message;
    EXPECT_EQ(table_->GetRecordCount(), 0u);
    // The table can still be opened once the file is sound again.
    PutWord(Tbl(), 0, 3);
    EXPECT_EQ(table_->CountRecords(), 3u);
}

TEST_F(CorruptionTest, AShortRecordReadNeverGivesAnUninitialisedRecord) {
    table_->OpenRead(nullptr);
    TruncateTo(Tbl(), 4 + 16 + 8);  // behind the open table's back
    EXPECT_TRUE(table_->ReadRecord(0));
    const std::string message = ErrorOf([&] { table_->ReadRecord(1); });
    EXPECT_NE(message.find("STUD.TBL"), std::string::npos) << message;
    table_->Close();
}

// An index entry that names no record: every way of reaching it reports the index out of step.
TEST_F(CorruptionTest, IndexOutOfStepIsReportedByEveryLookUp) {
    WriteBytes(Idx(), Le({3, 1, 2, 7}));  // record 7 does not exist; record 0 has no entry
    const std::function<void(XDBIndexSearch&)> lookUps[] = {
        [&](XDBIndexSearch& s) { s.Find(*NewRec(db_.get(), 30)); },
        [&](XDBIndexSearch& s) { s.FindFirst(*NewRec(db_.get(), 99)); },
        [&](XDBIndexSearch& s) { s.FindLastWith(*NewRec(db_.get(), 99), CompareKey); },
        [&](XDBIndexSearch& s) { s.FindInsertPosition(*NewRec(db_.get(), 99)); },
    };
    table_->OpenRead(index_);
    for (const auto& lookUp : lookUps) {
        XDBIndexSearch search(index_);
        const std::string message = ErrorOf([&] { lookUp(search); });
        EXPECT_NE(message.find("out of step"), std::string::npos) << message;
        EXPECT_NE(message.find("STUD_KEYX.IDX"), std::string::npos) << message;
    }
    table_->OpenWrite();
    const std::string message = ErrorOf([&] { Add(table_, 40); });
    EXPECT_NE(message.find("out of step"), std::string::npos) << message;
    table_->Close();
}

TEST_F(CorruptionTest, RebuildRepairsAnIndexOutOfStep) {
    WriteBytes(Idx(), Le({3, 1, 2, 3}));
    table_->RebuildIndex(index_);
    EXPECT_EQ(ReadBytes(Idx()), Le({3, 1, 2, 0}));
}

}  // namespace

/*
 * Checks what the database object does for its tables as a group: creating their files, closing
 * them together, switching them to writing, running import sweeps, sharing a memory budget and
 * passing bytes through an optional transform. DatabaseTest builds three NotingTables that append
 * their names to one shared list when they close, which makes the order of closing visible. Tests
 * then drive the tables through db_ and compare that list, the database's list of open tables or
 * the bytes on disk. The budget and transform tests need no tables.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recorddb/engine/xdbtransform.h"
#include "tests/recorddb_engine/test_util.h"

namespace {

using namespace xdbtest;

// A table that notes when its files are closed, and can be made to fail then.
class NotingTable : public TestTable {
public:
    NotingTable(XDBDatabase* db, const char* name, std::vector<std::string>* closed)
        : TestTable(db, name), closed_(closed) {}
    // Only a change from open to closed is noted, so closing a closed table adds nothing to the
    // list. The flag is cleared and the base class has closed the table before the error is
    // thrown, so a failing close still leaves the table closed, as a test below relies on.
    void SetOpenMode(int mode) override {
        if (mode == kXDBClosed && IsOpenFile()) {
            closed_->push_back(GetName());
            openFile_ = false;
            TestTable::SetOpenMode(mode);
            if (failOnClose_) XThrowError(0, "close failed: %s", GetName());
            return;
        }
        TestTable::SetOpenMode(mode);
        openFile_ = mode != kXDBClosed;
    }
    bool IsOpenFile() const { return openFile_; }
    bool failOnClose_ = false;

private:
    std::vector<std::string>* closed_;
    bool openFile_ = false;
};

// The member order matters: closed_ is declared before db_ and so outlives it, because the tables
// owned by the database still hold a pointer to that list while they are destroyed. The pointers
// in tables_ are valid only as long as db_ is.
class DatabaseTest : public DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        db_ = MakeDb();
        for (const char* name : {"T1", "T2", "T3"}) {
            NotingTable* t =
                db_->AddTable(std::make_unique<NotingTable>(db_.get(), name, &closed_));
            // The order of these calls fixes the positions: GetIndex(0) is KEYX and GetIndex(1) is
            // VKEY.
            t->AddIndex(CompareKey, "KEYX");
            t->AddIndex(CompareVisibleKey, "VKEY");
            tables_.push_back(t);
        }
        db_->Create();
    }

    std::vector<std::string> closed_;
    std::unique_ptr<TestDatabase> db_;
    std::vector<NotingTable*> tables_;
};

TEST_F(DatabaseTest, CreateMakesEveryTablesFiles) {
    for (const char* file :
         {"T1.TBL", "T1.XML", "T1_KEYX.IDX", "T1_VKEY.IDX", "T3.TBL", "T3_VKEY.IDX"})
        EXPECT_NE(ReadBytes(FileOf(file)), "<missing>") << file;
}

// The folders a table file needs are made on the way; a folder that is a file fails the open.
using DatabaseFolderTest = DbFixture;
TEST_F(DatabaseFolderTest, CreateMakesTheMissingFoldersOrReportsTheFileInTheWay) {
    // A plain file now occupies the name that the second case needs as a folder.
    WriteBytes(FileOf("plain"), "x");
    const struct {
        const char* folder;
        const char* error;  // empty: created
    } cases[] = {
        {"a\\b\\", ""},
        {"plain\\", "Could not open file ( 3 ): "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string folder = folder_ + c.folder;
        TestDatabase db(folder, 200000000);
        db.AddTable(std::make_unique<TestTable>(&db, "T1"))->AddIndex(CompareKey, "KEYX");
        if (*c.error == '\0') {
            db.Create();
            const XFileSpec index((folder + "T1_KEYX.IDX").c_str(), kXFileCodeUnknown,
                                  kXFileCodeUnknown);
            // An index without entries is still a file of 4 bytes, its count word of 0.
            EXPECT_EQ(ReadBytes(index), Le({0}));
        } else {
            // The message ends with the full path of T1.TBL, so the data file is the one whose
            // opening is reported.
            EXPECT_EQ(ErrorOf([&] { db.Create(); }), c.error + folder + "T1.TBL");
        }
    }
}

TEST_F(DatabaseTest, CloseAllTablesClosesTheLastOpenedFirst) {
    // Opened as T1, T3, T2, which is not the order they were added in, so the test can tell
    // opening order from adding order.
    tables_[0]->OpenRead(nullptr);
    tables_[2]->OpenWrite();
    tables_[1]->OpenRead(tables_[1]->GetIndex(0));
    EXPECT_EQ(db_->GetOpenTables(), (std::vector<XDBTable*>{tables_[0], tables_[2], tables_[1]}));
    db_->CloseAllTables();
    EXPECT_EQ(closed_, (std::vector<std::string>{"T2", "T3", "T1"}));
    EXPECT_TRUE(db_->GetOpenTables().empty());
}

TEST_F(DatabaseTest, CloseAllTablesClosesEveryTableAndThenReportsTheError) {
    for (NotingTable* t : tables_) t->OpenWrite();
    // The failing table is closed second of three, so T1 in the list proves that the loop went on
    // after the error.
    tables_[1]->failOnClose_ = true;
    EXPECT_THROW(db_->CloseAllTables(), XException);
    EXPECT_EQ(closed_, (std::vector<std::string>{"T3", "T2", "T1"}));
    EXPECT_TRUE(db_->GetOpenTables().empty());
    EXPECT_EQ(tables_[1]->GetOpenMode(), kXDBClosed);
}

TEST_F(DatabaseTest, OpenTablesForWriteClosesTheOthers) {
    tables_[0]->OpenRead(nullptr);
    // T2 is read through VKEY alone here. Switching it to writing must load both indexes, since a
    // stored record has to be entered in each.
    tables_[1]->OpenRead(tables_[1]->GetIndex(1));
    db_->OpenTablesForWrite({tables_[1]});
    EXPECT_EQ(tables_[0]->GetOpenMode(), kXDBClosed);
    EXPECT_EQ(tables_[1]->GetOpenMode(), kXDBOpenWrite);
    EXPECT_TRUE(tables_[1]->GetIndex(0)->IsOpen());
    EXPECT_TRUE(tables_[1]->GetIndex(1)->IsOpen());
    EXPECT_EQ(db_->GetOpenTables(), (std::vector<XDBTable*>{tables_[1]}));
}

TEST_F(DatabaseTest, AnImportSweepKeepsTheTablesOpenState) {
    NotingTable* t = tables_[0];
    XDBIndex* x = t->GetIndex(1);
    struct Case {
        int mode;
        XDBIndex* index;
    } cases[] = {{kXDBClosed, nullptr},
                 {kXDBOpenRead, x},
                 {kXDBOpenRead, nullptr},
                 {kXDBOpenWrite, nullptr}};
    for (const Case& c : cases) {
        for (bool end : {false, true}) {
            // Each round starts from a closed table, so a state left by the round before cannot
            // pass for a restored one.
            t->Close();
            if (c.mode == kXDBOpenRead) t->OpenRead(c.index);
            if (c.mode == kXDBOpenWrite) t->OpenWrite();
            if (end)
                db_->EndTableImport(t);
            else
                db_->BeginTableImport(t);
            EXPECT_EQ(t->GetOpenMode(), c.mode) << c.mode << end;
            EXPECT_EQ(t->GetCurrentIndex(), c.index) << c.mode << end;
        }
    }
    t->Close();
}

TEST_F(DatabaseTest, DestroyingTheDatabaseWritesChangedListsFirst) {
    tables_[0]->OpenWrite();
    Add(tables_[0], 9);
    Add(tables_[0], 4);
    // No Close comes first: destroying the database has to write the index. Key 9 is record 0 and
    // key 4 is record 1, so KEYX holds count 2, then 1, 0.
    db_.reset();
    EXPECT_EQ(ReadBytes(FileOf("T1_KEYX.IDX")), Le({2, 1, 0}));
    EXPECT_EQ(WordAt(ReadBytes(FileOf("T1.TBL")), 0), 2u);
}

TEST_F(DatabaseTest, MemoryBudgetChargesOnlyWhatFits) {
    auto db = MakeDb(100);
    // A request is granted when need fits in what is left, but only charge is deducted. With 60
    // left, a need of 61 is refused and costs nothing; a need of 60 with charge 20 leaves 40.
    // Releasing 40 + 20 then restores 100.
    struct Step {
        std::uint64_t charge, need;
        bool granted;
        std::uint64_t left;
    } steps[] = {{40, 100, true, 60},
                 {20, 61, false, 60},
                 {20, 60, true, 40},
                 {0, 40, true, 40},
                 {41, 41, false, 40}};
    for (const Step& s : steps) {
        EXPECT_EQ(db->ReserveMemory(s.charge, s.need), s.granted) << s.charge << "/" << s.need;
        EXPECT_EQ(db->GetMemoryBudget(), s.left);
    }
    db->ReleaseMemory(60);
    EXPECT_EQ(db->GetMemoryBudget(), 100u);
}

class XorTransform : public XDBTransform {
public:
    void SetKey(const char* key) override { key_ = key; }
    std::uint32_t Size(std::uint32_t n) override { return n + 4; }
    // XOR with one fixed byte undoes itself, so Decode can call Encode.
    void Encode(unsigned char* bytes, std::uint32_t n) override {
        for (std::uint32_t i = 0; i < n; ++i) bytes[i] ^= 0x5A;
    }
    void Decode(unsigned char* bytes, std::uint32_t n) override { Encode(bytes, n); }
    const char* KeyText() const override { return key_.c_str(); }

private:
    std::string key_;
};

TEST(DatabaseTransform, PassesThroughWithoutATransformObject) {
    // Nothing is opened, so the folder need not exist.
    TestDatabase db("\\nowhere\\", 0);
    EXPECT_EQ(db.GetTransformKeyText().Length(), 0);
    EXPECT_EQ(db.TransformSize(12), 12u);
    unsigned char bytes[4] = {1, 2, 3, 4};
    db.TransformEncode(bytes, 4);
    db.TransformDecode(bytes, 4);
    db.TransformSetKey("ignored");
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[3], 4);
}

TEST(DatabaseTransform, CallsTheTransformObjectWhenThereIsOne) {
    struct WithTransform : XDBDatabase {
        explicit WithTransform(XDBTransform* t) : XDBDatabase("\\nowhere", 0, t) {}
        bool Exists() override { return false; }
        bool VerifyKey() override { return false; }
    };
    XorTransform transform;
    WithTransform db(&transform);
    // The folder was given without its final backslash; the database adds it.
    EXPECT_STREQ(db.GetFolder().Path(), "\\nowhere\\");
    db.TransformSetKey("K1");
    EXPECT_STREQ(db.GetTransformKeyText().CStr(), "K1");
    EXPECT_EQ(db.TransformSize(8), 12u);
    unsigned char bytes[4] = {1, 2, 3, 4};
    db.TransformEncode(bytes, 4);
    EXPECT_EQ(bytes[0], 1 ^ 0x5A);
    db.TransformDecode(bytes, 4);
    EXPECT_EQ(bytes[0], 1);
}

}  // namespace

/*
 * Pins down the fixed-record table by its exact files: a count word followed by 16-byte records,
 * so record n starts at byte 4 + 16n, and one index file per index with a count and record numbers
 * in sorted order. The fixture registers table STUD with an index on each data word but creates no
 * files, so each test chooses between CreateTable and a first open. Tests then store, mark or
 * reopen, and compare the bytes or the open state. Index files are compared after Close.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/xfile.h"
#include "recorddb/engine/xdbindexsearch.h"
#include "tests/recorddb_engine/test_util.h"

namespace {

using namespace xdbtest;

std::string Rec(std::uint32_t flags, std::uint32_t owner, std::uint32_t key, std::uint32_t other) {
    return Le({flags, owner, key, other});
}
// The value of both header words, flags and owner, in a new record that nothing has marked or
// assigned.
const std::uint32_t kNone = 0xFFFFFFFFu;

class FixedTableTest : public DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        db_ = MakeDb();
        table_ = db_->AddTable(std::make_unique<TestTable>(db_.get(), "STUD"));
        byKey_ = table_->AddIndex(CompareKey, "KEYX");
        // Ordering by the second word gives an index that can run opposite to KEYX, so a mix-up of
        // the two shows.
        byOther_ = table_->AddIndex(
            [](const XDBRecord* a, const XDBRecord* b) {
                const std::uint32_t x = a->GetWord(kOtherWord), y = b->GetWord(kOtherWord);
                return x < y ? -1 : (x > y ? 1 : 0);
            },
            "OTHR");
    }
    std::string Tbl() const { return ReadBytes(table_->GetDataFilePath()); }

    std::unique_ptr<TestDatabase> db_;
    TestTable* table_ = nullptr;
    XDBIndex* byKey_ = nullptr;
    XDBIndex* byOther_ = nullptr;
};

TEST_F(FixedTableTest, ThreeAppendsGiveCountThreeAndNumbersZeroToTwo) {
    table_->CreateTable();
    EXPECT_EQ(Tbl(), Le({0}));
    table_->OpenWrite();
    for (std::uint32_t i = 0; i < 3; ++i) {
        // Keys fall (30, 29, 28) while the other word rises (0, 1, 2). KEYX therefore lists
        // records 2, 1, 0 and OTHR lists 0, 1, 2.
        EXPECT_EQ(Add(table_, 30 - i, i), static_cast<std::int32_t>(i));
        // The count on disk follows every append, after the record's bytes.
        EXPECT_EQ(WordAt(Tbl(), 0), i + 1);
    }
    table_->Close();
    EXPECT_EQ(Tbl(), Le({3}) + Rec(kNone, kNone, 30, 0) + Rec(kNone, kNone, 29, 1) +
                         Rec(kNone, kNone, 28, 2));
    EXPECT_EQ(ReadBytes(byKey_->GetFileName()), Le({3, 2, 1, 0}));
    EXPECT_EQ(ReadBytes(byOther_->GetFileName()), Le({3, 0, 1, 2}));
}

TEST_F(FixedTableTest, MissingDataFileIsCreatedWithCountZeroAndSchema) {
    for (int mode : {kXDBOpenRead, kXDBOpenWrite}) {
        // Both files are removed in each round, because the first round has created them again.
        platform::RemoveFile(table_->GetDataFilePath().Path());
        platform::RemoveFile(table_->GetSchemaFilePath().Path());
        if (mode == kXDBOpenRead)
            table_->OpenRead(byKey_);
        else
            table_->OpenWrite();
        EXPECT_EQ(table_->GetRecordCount(), 0u);
        EXPECT_EQ(table_->GetOpenMode(), mode);
        table_->Close();
        EXPECT_EQ(Tbl(), Le({0})) << mode;
        EXPECT_NE(ReadBytes(table_->GetSchemaFilePath()), "<missing>") << mode;
    }
}

TEST_F(FixedTableTest, ReopeningAnExistingTableDoesNotRewriteItsSchema) {
    table_->CreateTable();
    // A text that no schema writer would produce: if it survives, the file was not written again.
    WriteBytes(table_->GetSchemaFilePath(), "kept");
    table_->OpenWrite();
    table_->Close();
    table_->OpenRead(nullptr);
    table_->Close();
    EXPECT_EQ(ReadBytes(table_->GetSchemaFilePath()), "kept");
}

TEST_F(FixedTableTest, ARecordWhoseChangedFlagIsClearIsNeverWritten) {
    table_->CreateTable();
    table_->OpenWrite();
    Add(table_, 5);
    const std::string before = Tbl();
    auto rec = table_->ReadRecord(0);
    ASSERT_TRUE(rec);
    EXPECT_FALSE(rec->IsChanged());
    rec->SetWord(kOtherWord, 77);
    // Clearing the flag after the edit makes StoreRecord skip the write, so the 77 stays in memory
    // only.
    rec->SetChanged(false);
    table_->StoreRecord(rec.get());
    EXPECT_EQ(Tbl(), before);

    // Compared with its stored copy, an equal record is not written and no index moves.
    auto same = table_->ReadRecord(0);
    same->SetChanged(true);
    table_->StoreRecordIfChanged(same.get());
    table_->Close();
    EXPECT_EQ(Tbl(), before);
}

TEST_F(FixedTableTest, StoreRecordIfChangedWritesADifferentRecord) {
    table_->CreateTable();
    table_->OpenWrite();
    Add(table_, 5, 1);
    auto rec = table_->ReadRecord(0);
    // A raw edit that does not mark the record changed.
    rec->SetWord(kOtherWord, 9);
    rec->SetChanged(false);
    // Unlike StoreRecord, this call compares with the stored copy, so the 9 reaches the file
    // although the flag is clear.
    table_->StoreRecordIfChanged(rec.get());
    EXPECT_EQ(table_->ReadRecord(0)->GetWord(kOtherWord), 9u);
    auto fresh = NewRec(db_.get(), 6, 2);
    // A record without a stored copy has nothing to be compared with; it is appended and gets the
    // next number, 1.
    table_->StoreRecordIfChanged(fresh.get());
    EXPECT_EQ(fresh->GetRecordNumber(), 1);
    table_->Close();
}

TEST_F(FixedTableTest, MarkImportedWritesOnlyTheFlagsWordOfAStoredRecord) {
    table_->CreateTable();
    table_->OpenWrite();
    Add(table_, 5, 1);
    Add(table_, 6, 2);
    auto rec = table_->ReadRecord(1);
    rec->SetWord(kOtherWord, 99);  // changed in memory, not stored
    const std::string before = Tbl();
    table_->MarkImported(rec.get());
    std::string expected = before;
    // Byte 4 + 16 is the flags word of record 1. MarkImported clears bits 1 and 2, turning
    // FFFFFFFF into FFFFFFF9. The rest of the string stays as it was, so the 99 set in memory must
    // not have reached the file.
    expected.replace(4 + 16, 4, Le({0xFFFFFFF9u}));
    EXPECT_EQ(Tbl(), expected);

    table_->MarkUpdated(rec.get());
    // MarkUpdated clears bit 5 as well: F9 becomes D9. The import bits stay cleared.
    expected.replace(4 + 16, 4, Le({0xFFFFFFD9u}));
    EXPECT_EQ(Tbl(), expected);

    // A new record keeps its marks in memory until it is stored.
    auto fresh = NewRec(db_.get(), 7);
    table_->MarkImported(fresh.get());
    EXPECT_EQ(Tbl(), expected);
    table_->StoreRecord(fresh.get());
    EXPECT_EQ(WordAt(Tbl(), 4 + 2 * 16), 0xFFFFFFF9u);
    table_->Close();
}

TEST_F(FixedTableTest, ImportPassHidesRecordsImportedBeforeButNotNow) {
    table_->CreateTable();
    table_->OpenWrite();
    // Records 0 and 1 start out as imported in an earlier pass, record 2 as entered by other
    // means.
    for (std::uint32_t key : {1u, 2u, 3u}) {
        auto rec = NewRec(db_.get(), key);
        if (key != 3) table_->MarkImported(rec.get());  // record 2 (key 3) is never imported
        table_->StoreRecord(rec.get());
    }
    table_->Close();

    db_->BeginTableImport(table_);
    EXPECT_EQ(table_->GetOpenMode(), kXDBClosed);
    table_->OpenWrite();
    // Between begin and end, marking a record counts as its delivery. Only record 1 is delivered
    // in this pass.
    table_->MarkImported(table_->ReadRecord(1).get());
    table_->Close();
    db_->EndTableImport(table_);

    const std::string tbl = Tbl();
    // Bit 0 of the flags word is the visible bit: set means shown, clear means hidden.
    EXPECT_EQ(WordAt(tbl, 4 + 0 * 16) & 1u, 0u);  // not delivered: hidden
    EXPECT_EQ(WordAt(tbl, 4 + 1 * 16) & 1u, 1u);  // delivered: visible
    EXPECT_EQ(WordAt(tbl, 4 + 2 * 16), kNone);    // never imported: untouched

    // Delivered again in a later pass, the hidden record shows again.
    db_->BeginTableImport(table_);
    table_->OpenWrite();
    table_->MarkImported(table_->ReadRecord(0).get());
    // The table is still open for writing here, unlike in the first pass. The sweep must work on
    // it in that state and leave it so.
    db_->EndTableImport(table_);
    EXPECT_EQ(table_->GetOpenMode(), kXDBOpenWrite);
    EXPECT_TRUE(table_->ReadRecord(0)->IsVisible());
    // Record 1 was delivered in the first pass but not in this one, so now it is the hidden one.
    EXPECT_FALSE(table_->ReadRecord(1)->IsVisible());
    table_->Close();
}

TEST_F(FixedTableTest, CountRecordsOfAClosedTableLeavesItClosed) {
    table_->CreateTable();
    table_->OpenWrite();
    Add(table_, 1);
    Add(table_, 2);
    table_->Close();
    EXPECT_EQ(table_->CountRecords(), 2u);
    EXPECT_EQ(table_->GetOpenMode(), kXDBClosed);
    // GetRecordCount reports the count held in memory, which is 0 for a closed table; CountRecords
    // is the call that finds the number on disk.
    EXPECT_EQ(table_->GetRecordCount(), 0u);
    EXPECT_TRUE(db_->GetOpenTables().empty());
}

TEST_F(FixedTableTest, ReadingThroughAnIndexAgainAfterWritingLoadsIt) {
    table_->CreateTable();
    // The index is first read while empty. The later count of 1 shows that reopening does not
    // reuse that earlier content.
    table_->OpenRead(byKey_);
    table_->OpenWrite();
    Add(table_, 4);
    table_->Close();
    table_->OpenRead(byKey_);
    EXPECT_EQ(table_->GetCurrentIndex(), byKey_);
    EXPECT_TRUE(byKey_->IsOpen());
    EXPECT_FALSE(byOther_->IsOpen());
    EXPECT_EQ(byKey_->GetCount(), 1u);
    // Reading holds one index at a time: choosing another closes the first.
    table_->SetCurrentIndex(byOther_);
    EXPECT_FALSE(byKey_->IsOpen());
    EXPECT_TRUE(byOther_->IsOpen());
    table_->Close();
}

// Every saved state comes back, whatever the table was made to do meanwhile.
TEST_F(FixedTableTest, RestoreOpenStateReturnsToEachSavedState) {
    table_->CreateTable();
    struct Start {
        int mode;
        XDBIndex* index;
    };
    const Start starts[] = {{kXDBClosed, nullptr},
                            {kXDBOpenRead, nullptr},
                            {kXDBOpenRead, byKey_},
                            {kXDBOpenRead, byOther_},
                            {kXDBOpenWrite, nullptr}};
    auto enter = [&](const Start& s) {
        table_->Close();
        if (s.mode == kXDBOpenRead) table_->OpenRead(s.index);
        if (s.mode == kXDBOpenWrite) table_->OpenWrite();
    };
    for (const Start& s : starts) {
        // Five starting states by two ways of leaving them make ten rounds, each entered from a
        // closed table.
        for (int viaWrite = 0; viaWrite < 2; ++viaWrite) {
            enter(s);
            XDBTableState state;
            if (viaWrite) {
                table_->SaveAndOpenWrite(&state);
                EXPECT_EQ(table_->GetOpenMode(), kXDBOpenWrite);
            } else {
                table_->SaveAndOpenRead(&state, byOther_);
                // Only "not closed" is required here, because one of the starting states is
                // already open for writing.
                EXPECT_NE(table_->GetOpenMode(), kXDBClosed);
            }
            table_->RestoreOpenState(state);
            EXPECT_EQ(table_->GetOpenMode(), s.mode) << s.mode << " " << viaWrite;
            EXPECT_EQ(table_->GetCurrentIndex(), s.index) << s.mode << " " << viaWrite;
        }
    }
    table_->Close();
}

TEST_F(FixedTableTest, RecordNumbersOutsideTheTableGiveNoRecord) {
    table_->CreateTable();
    table_->OpenWrite();
    Add(table_, 1);
    EXPECT_TRUE(table_->ReadRecord(0));
    EXPECT_FALSE(table_->ReadRecord(1));
    EXPECT_FALSE(table_->ReadRecord(-1));
    // The two calls differ on a number out of range: ReadRecord returns null, while
    // ReadRecordWords throws.
    EXPECT_THROW(table_->ReadRecordWords(1, 8), XException);
    auto stranger = NewRec(db_.get(), 1);
    // The table holds one record, so 5 is neither an existing record nor a new one, and storing it
    // must not stretch the file.
    stranger->SetRecordNumber(5);
    EXPECT_THROW(table_->StoreRecord(stranger.get()), XException);
    table_->Close();
    EXPECT_FALSE(table_->ReadRecord(0));  // closed: count 0
}

TEST_F(FixedTableTest, StoringNeedsTheTableOpenForWriting) {
    table_->CreateTable();
    auto rec = NewRec(db_.get(), 1);
    EXPECT_THROW(table_->StoreRecord(rec.get()), XException);
    table_->OpenRead(nullptr);
    EXPECT_THROW(table_->StoreRecord(rec.get()), XException);
    table_->Close();
    // Both refused stores left the file at its empty form, a lone count of 0.
    EXPECT_EQ(Tbl(), Le({0}));
}

TEST_F(FixedTableTest, TablesAreConstructedOnlyWithSoundNamesAndSizes) {
    EXPECT_THROW(TestTable(db_.get(), "ABCDEFGHIJKLMNOPQRST"), XException);  // 20 characters
    EXPECT_THROW(TestTable(db_.get(), ""), XException);
    // A record of 10 bytes is not a whole number of 4-byte words.
    EXPECT_THROW(XDBFixedRecTable(db_.get(), "BAD", 10), XException);
    // 19 characters is the longest name allowed; the first line tries 20.
    TestTable longest(db_.get(), "ABCDEFGHIJKLMNOPQRS");
    EXPECT_STREQ(longest.GetName(), "ABCDEFGHIJKLMNOPQRS");
}

}  // namespace

// A table read once in record order holds two pages of the budget, whatever it held before the
// limit, and reads every record as stored, records across page edges included; the limit ends
// when the table is closed.
TEST_F(FixedTableTest, AScanWithLimitedPagesReadsEveryRecordFromTwoPages) {
    table_->CreateTable();
    table_->OpenWrite();
    // Five pages' worth of records plus ten, so the file is well beyond the two pages allowed
    // later. The 4-byte count in front puts record n at 4 + 16n, which is how a record can lie
    // across a page edge.
    const std::uint32_t count = 5 * kXDBPageSize / kRecSize + 10;
    for (std::uint32_t i = 0; i < count; ++i) Add(table_, i, 3 * i);
    table_->Close();
    // 64 pages is far more than the file needs, so a low use of the budget below comes from the
    // table's own limit and not from this one.
    db_->SetPageCacheLimit(64 * kXDBPageSize);
    const XDBPageBudget& budget = db_->GetPageBudget();
    auto readAll = [&] {
        for (std::uint32_t n = 0; n < count; ++n) {
            const XDBRecord* record = table_->ReadProbeRecord(n);
            // The asserts leave only this lambda, not the test around it.
            ASSERT_NE(record, nullptr) << n;
            ASSERT_EQ(record->GetWord(kKeyWord), n);
            ASSERT_EQ(record->GetWord(kOtherWord), 3 * n);
            ASSERT_LE(budget.GetUsed(), 2u * kXDBPageSize) << n;
        }
    };

    table_->OpenRead(nullptr);
    // One read for each page's worth of records is enough to fill the cache beyond two pages
    // before the limit is set.
    for (std::uint32_t n = 0; n < count; n += kXDBPageSize / kRecSize) table_->ReadProbeRecord(n);
    EXPECT_GT(budget.GetUsed(), 2u * kXDBPageSize);
    // The limit has to drop pages already held at once, not just stop new ones, as the next check
    // comes before another read.
    table_->LimitCachedPages(2);
    EXPECT_LE(budget.GetUsed(), 2u * kXDBPageSize);
    readAll();
    table_->Close();

    // Reopened without a limit, the same scan must hold more than two pages again.
    table_->OpenRead(nullptr);
    for (std::uint32_t n = 0; n < count; ++n) table_->ReadProbeRecord(n);
    EXPECT_GT(budget.GetUsed(), 2u * kXDBPageSize);
    table_->Close();
}

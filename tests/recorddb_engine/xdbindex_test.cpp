/*
 * Exercises the sorted indexes of a record table: records are stored or changed through the table,
 * and the tests then compare the order of index entries, the results of look-ups and the bytes of
 * the index file with values worked out by hand. An index entry is a record number, so a look-up
 * has to read records to compare keys. A search object keeps its position between calls, which is
 * what lets a walk over equal keys continue. Tests that replace an index file close the table
 * first and open it again afterwards, so that the planted entries are the ones loaded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/xfile.h"
#include "recorddb/engine/xdbindexsearch.h"
#include "tests/recorddb_engine/test_util.h"

namespace {

using namespace xdbtest;

class IndexTest : public DbFixture {
protected:
    // Both indexes are added before the table is created and opened, so every store in a test goes
    // through both of them.
    void SetUp() override {
        DbFixture::SetUp();
        db_ = MakeDb();
        table_ = db_->AddTable(std::make_unique<TestTable>(db_.get(), "ITEM"));
        byKey_ = table_->AddIndex(CompareKey, "KEYX");
        byVisibleKey_ = table_->AddIndex(CompareVisibleKey, "VKEY");
        table_->CreateTable();
        table_->OpenWrite();
    }
    // Runs in whatever state a test left the table, including after a store that threw.
    void TearDown() override { table_->Close(); }

    // Stores records with these keys (and Other = their order of storing); hidden ones are
    // stored with Visible clear.
    void AddKeys(const std::vector<std::uint32_t>& keys, const std::vector<bool>& hidden = {}) {
        // The table starts empty, so keys[i] lands in record number i; the expected entry lists
        // below rest on this.
        for (std::size_t i = 0; i < keys.size(); ++i) {
            auto rec = NewRec(db_.get(), keys[i], static_cast<std::uint32_t>(i));
            // The hidden list may be shorter than the keys: {false, true} with four keys hides
            // record 1 only.
            if (i < hidden.size() && hidden[i]) rec->SetVisible(false);
            table_->StoreRecord(rec.get());
        }
    }
    // Builds a probe for look-ups that is never stored. Visibility matters only where the
    // comparator looks at it, as that of byVisibleKey_ does.
    std::unique_ptr<XDBFixedRec> Key(std::uint32_t key, bool visible = true) {
        auto rec = NewRec(db_.get(), key);
        rec->SetVisible(visible);
        return rec;
    }
    // Lists the record numbers in index order, read from the entries and not from the records.
    std::vector<std::uint32_t> Entries(XDBIndex* index) {
        std::vector<std::uint32_t> out;
        for (std::uint32_t i = 0; i < index->GetCount(); ++i) out.push_back(index->GetWord(i, 0));
        return out;
    }
    // Every neighbouring pair in comparator order.
    bool Sorted(XDBIndex* index) {
        // Starting at 1 keeps i - 1 from wrapping, and an index of no or one entry counts as
        // sorted. Equal neighbours pass, since only a result above zero fails.
        for (std::uint32_t i = 1; i < index->GetCount(); ++i) {
            auto a = index->ReadEntryRecord(i - 1);
            auto b = index->ReadEntryRecord(i);
            if (index->GetComparator()(a.get(), b.get()) > 0) return false;
        }
        return true;
    }

    // The table is handed over to the database in a unique_ptr, so the plain pointers below are
    // for use only while db_ lives.
    std::unique_ptr<TestDatabase> db_;
    TestTable* table_ = nullptr;
    XDBIndex* byKey_ = nullptr;
    XDBIndex* byVisibleKey_ = nullptr;
};

TEST_F(IndexTest, InsertPositionOfKeysAroundTenTwentyThirty) {
    AddKeys({20, 10, 30});
    // Records 0, 1 and 2 hold 20, 10 and 30, so key order names them 1, 0, 2.
    ASSERT_EQ(Entries(byKey_), (std::vector<std::uint32_t>{1, 0, 2}));
    struct Case {
        std::uint32_t key, position;
    } cases[] = {{5, 0}, {10, 1}, {15, 1}, {20, 2}, {25, 2}, {30, 3}, {35, 3}};
    // The position is the number of entries not greater than the key: 15 gives 1, and 20 gives 2,
    // after its equal. A new equal key therefore goes behind the older ones.
    for (const Case& c : cases) {
        XDBIndexSearch search(byKey_);
        EXPECT_EQ(search.FindInsertPosition(*Key(c.key)), c.position) << c.key;
    }
}

TEST_F(IndexTest, AnEmptyOrUnloadedIndexFindsNothing) {
    XDBIndexSearch search(byKey_);
    EXPECT_EQ(search.FindInsertPosition(*Key(1)), 0u);
    EXPECT_FALSE(search.Find(*Key(1)));
    EXPECT_FALSE(search.FindFirst(*Key(1)));
    EXPECT_FALSE(search.FindLastWith(*Key(1), CompareKey));
    AddKeys({1});
    table_->OpenRead(byVisibleKey_);  // byKey_ is not loaded now
    // Key 1 is stored by now, but a search on an index that is not loaded returns null instead of
    // failing.
    EXPECT_FALSE(search.Find(*Key(1)));
    XDBIndexSearch loaded(byVisibleKey_);
    EXPECT_TRUE(loaded.Find(*Key(1)));
}

TEST_F(IndexTest, EqualRunsAreWalkedFromFirstToLast) {
    // Seven equal keys inside a longer table, stored in an order that scatters them.
    std::vector<std::uint32_t> keys;
    // The multiples of 5 below 40 give eight 25s, and the two added below make ten. No i * 3
    // equals 25 or 26, so the run has no other members and 26 is absent.
    for (std::uint32_t i = 0; i < 40; ++i) keys.push_back(i % 5 == 0 ? 25 : i * 3);
    keys.push_back(25);
    keys.push_back(25);
    AddKeys(keys);
    ASSERT_TRUE(Sorted(byKey_));
    const std::vector<std::uint32_t> entries = Entries(byKey_);
    std::uint32_t first = 0;
    // Finds the start of the run by a plain scan, independent of the search under test. The seven
    // keys 3, 6, 9, 12, 18, 21 and 24 come before it, so first is 7 and last is 16.
    while (table_->ReadRecord(static_cast<std::int32_t>(entries[first]))->GetWord(kKeyWord) != 25)
        ++first;
    const std::uint32_t last = first + 9;  // ten records hold 25

    XDBIndexSearch search(byKey_);
    auto rec = search.FindFirst(*Key(25));
    ASSERT_TRUE(rec);
    EXPECT_EQ(search.GetPosition(), first);
    EXPECT_EQ(static_cast<std::uint32_t>(rec->GetRecordNumber()), entries[first]);
    // Each step continues from the position the previous call left, so FindFirst has to come
    // before this loop.
    for (std::uint32_t p = first + 1; p <= last; ++p) {
        rec = search.FindNextWith(*Key(25), CompareKey);
        ASSERT_TRUE(rec) << p;
        EXPECT_EQ(static_cast<std::uint32_t>(rec->GetRecordNumber()), entries[p]);
    }
    // The entry after the run holds 27, so the walk ends there although the index goes on.
    EXPECT_FALSE(search.FindNextWith(*Key(25), CompareKey));

    XDBIndexSearch fromEnd(byKey_);
    rec = fromEnd.FindLastWith(*Key(25), CompareKey);
    ASSERT_TRUE(rec);
    EXPECT_EQ(fromEnd.GetPosition(), last);
    EXPECT_EQ(static_cast<std::uint32_t>(rec->GetRecordNumber()), entries[last]);

    XDBIndexSearch any(byKey_);
    rec = any.Find(*Key(25));
    ASSERT_TRUE(rec);
    // Find may stop at any member of the run, so only the key is checked, not the position.
    EXPECT_EQ(rec->GetWord(kKeyWord), 25u);
    EXPECT_FALSE(any.Find(*Key(26)));
}

TEST_F(IndexTest, FoundRecordsStayTheCallersWhileLaterLookUpsProbeOthers) {
    // Probes compare in one record object the table reuses; a record a look-up returns must be
    // the caller's own copy, untouched by later probes, and changing it must not change them.
    // Keys 0..49 twice each (Other = storing order), stored scattered.
    std::vector<std::uint32_t> keys;
    // 37 and 50 share no factor, so each half of the loop visits every key once; key 1, for
    // example, falls to records 23 and 73.
    for (std::uint32_t i = 0; i < 100; ++i) keys.push_back((i * 37) % 50);
    AddKeys(keys);
    std::vector<std::unique_ptr<XDBRecord>> found;
    for (std::uint32_t k = 0; k < 50; ++k) {
        XDBIndexSearch first(byKey_);
        found.push_back(first.FindFirst(*Key(k)));
        XDBIndexSearch last(byKey_);
        found.push_back(last.FindLastWith(*Key(k), CompareKey));
        XDBIndexSearch any(byVisibleKey_);
        found.push_back(any.Find(*Key(k)));
        // Keys 50 to 99 are not stored. The miss makes further probes after the records above were
        // handed out.
        EXPECT_FALSE(any.Find(*Key(k + 50)));
    }
    // The checks wait until all look-ups are done, so a result sharing the probe object would show
    // a later record's content.
    for (std::size_t i = 0; i < found.size(); ++i) {
        ASSERT_TRUE(found[i]) << i;
        // Three results were kept per key, so found[3] to found[5] belong to key 1.
        const auto key = static_cast<std::uint32_t>(i / 3);
        EXPECT_EQ(found[i]->GetWord(kKeyWord), key) << i;
        EXPECT_FALSE(found[i]->IsChanged()) << i;
        const auto number = static_cast<std::uint32_t>(found[i]->GetRecordNumber());
        ASSERT_LT(number, keys.size());
        EXPECT_EQ(keys[number], key) << i;
        EXPECT_EQ(found[i]->GetWord(kOtherWord), number) << i;
    }
    // First and last of an equal pair are the two records holding the key.
    EXPECT_NE(found[0]->GetRecordNumber(), found[1]->GetRecordNumber());

    // A found record changed and stored moves; the look-ups around it stay right.
    found[3]->SetWord(kKeyWord, 1000);
    table_->StoreRecord(found[3].get());
    EXPECT_TRUE(Sorted(byKey_));
    EXPECT_TRUE(Sorted(byVisibleKey_));
    XDBIndexSearch moved(byKey_);
    auto rec = moved.FindFirst(*Key(1000));
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->GetRecordNumber(), found[3]->GetRecordNumber());
    // 1000 is the largest of 100 keys, so its entry is the last, at position 99.
    EXPECT_EQ(moved.GetPosition(), 99u);
    XDBIndexSearch left(byKey_);
    rec = left.FindFirst(*Key(1));
    ASSERT_TRUE(rec);
    // One of the two records with key 1 has moved away, so the first match is now also the last.
    EXPECT_FALSE(left.FindNextWith(*Key(1), CompareKey));
}

TEST_F(IndexTest, EqualRunsAtBothEndsOfTheIndex) {
    // The ones take positions 0 to 2, the five position 3 and the nines positions 4 and 5, so the
    // runs touch both ends of the index.
    AddKeys({1, 1, 1, 5, 9, 9});
    XDBIndexSearch search(byKey_);
    ASSERT_TRUE(search.FindFirst(*Key(1)));
    EXPECT_EQ(search.GetPosition(), 0u);
    ASSERT_TRUE(search.FindLastWith(*Key(9), CompareKey));
    EXPECT_EQ(search.GetPosition(), 5u);
    // The search stands on the final entry; the step must return null and not read past the end.
    EXPECT_FALSE(search.FindNextWith(*Key(9), CompareKey));
}

TEST_F(IndexTest, VisibleWalksSkipHiddenRecords) {
    // Key 5: six records, three of them visible; key 7: all hidden.
    AddKeys({1, 5, 5, 5, 5, 5, 5, 7, 7, 9},
            {false, true, true, false, true, false, false, true, true});
    // Equal keys keep the order their insertions gave them; walk that order.
    std::vector<std::uint32_t> visibleFives;
    // Collects the expected walk from the index itself: records 3, 5 and 6 are the visible fives.
    for (std::uint32_t number : Entries(byKey_)) {
        auto rec = table_->ReadRecord(static_cast<std::int32_t>(number));
        if (rec->GetWord(kKeyWord) == 5 && rec->IsVisible()) visibleFives.push_back(number);
    }
    ASSERT_EQ(visibleFives.size(), 3u);

    XDBIndexSearch search(byKey_);
    std::vector<std::uint32_t> walked;
    // byKey_ ignores visibility, so hidden and visible fives share one run and the walk has to
    // step over the hidden ones without ending there.
    for (auto rec = search.FindFirstVisible(*Key(5)); rec;
         rec = search.FindNextVisibleWith(*Key(5), CompareKey))
        walked.push_back(static_cast<std::uint32_t>(rec->GetRecordNumber()));
    EXPECT_EQ(walked, visibleFives);

    XDBIndexSearch last(byKey_);
    auto rec = last.FindLastVisibleWith(*Key(5), CompareKey);
    ASSERT_TRUE(rec);
    EXPECT_EQ(static_cast<std::uint32_t>(rec->GetRecordNumber()), visibleFives.back());

    XDBIndexSearch none(byKey_);
    // The entry after the sevens is the visible 9; skipping hidden records must still stop at the
    // end of the run.
    EXPECT_FALSE(none.FindFirstVisible(*Key(7)));
    EXPECT_FALSE(none.FindLastVisibleWith(*Key(7), CompareKey));
    EXPECT_TRUE(none.FindFirstWith(*Key(7), CompareKey));  // the hidden ones are still there
}

TEST_F(IndexTest, AKeyChangedToEitherEndMovesItsEntryThere) {
    AddKeys({40, 10, 30, 20, 50});
    // Keys 10, 20, 30, 40 and 50 are held by records 1, 3, 2, 0 and 4.
    ASSERT_EQ(Entries(byKey_), (std::vector<std::uint32_t>{1, 3, 2, 0, 4}));
    auto smallest = table_->ReadRecord(1);
    smallest->SetWord(kKeyWord, 99);
    table_->StoreRecord(smallest.get());
    EXPECT_EQ(Entries(byKey_), (std::vector<std::uint32_t>{3, 2, 0, 4, 1}));
    auto largest = table_->ReadRecord(1);
    largest->SetWord(kKeyWord, 0);
    table_->StoreRecord(largest.get());
    EXPECT_EQ(Entries(byKey_), (std::vector<std::uint32_t>{1, 3, 2, 0, 4}));
    auto middle = table_->ReadRecord(2);  // 30 -> 45, between 40 and 50
    middle->SetWord(kKeyWord, 45);
    table_->StoreRecord(middle.get());
    // Record 2 moves one place, past record 0 with key 40; the other entries keep their order.
    EXPECT_EQ(Entries(byKey_), (std::vector<std::uint32_t>{1, 3, 0, 2, 4}));
}

TEST_F(IndexTest, AChangeOutsideTheKeyLeavesTheIndexFileUntouched) {
    AddKeys({3, 1, 2});
    table_->Close();
    // Read after the close, so that the bytes are those of the finished file.
    const std::string before = ReadBytes(byKey_->GetFileName());
    table_->OpenWrite();
    auto rec = table_->ReadRecord(0);
    rec->SetWord(kOtherWord, 1234);
    table_->StoreRecord(rec.get());
    // The store must notice that no compared word changed and leave the index unmarked, so the
    // close has nothing to write.
    EXPECT_FALSE(byKey_->IsChanged());
    table_->Close();
    EXPECT_EQ(ReadBytes(byKey_->GetFileName()), before);
    table_->OpenWrite();
}

TEST_F(IndexTest, RepositionMovesTheRecordsOwnEntryAmongEqualKeys) {
    AddKeys({7, 7, 7, 7, 7, 3, 9});
    const std::vector<std::uint32_t> before = Entries(byKey_);
    // All sevens compare equal, so the old key alone does not tell which entry to move. Taking
    // another record's entry would name one record twice and lose another.
    for (std::int32_t n = 0; n < 5; ++n) {
        auto rec = table_->ReadRecord(n);
        rec->SetWord(kKeyWord, 8);
        table_->StoreRecord(rec.get());
        std::vector<std::uint32_t> expected;
        // Records 0 to n are eights by now, 5 holds 3 and 6 holds 9. For n = 1 the sevens left are
        // records 2, 3 and 4.
        for (std::uint32_t e : before)
            if (e != 6 && static_cast<std::int32_t>(e) > n && e < 5) expected.push_back(e);
        // 3 first, the remaining sevens in their old order, then the eights, then 9.
        std::vector<std::uint32_t> entries = Entries(byKey_);
        ASSERT_TRUE(Sorted(byKey_)) << n;
        // Skips the entry of key 3 at the front. At n = 4 no sevens remain and both lists are
        // empty.
        std::vector<std::uint32_t> sevens(entries.begin() + 1,
                                          entries.begin() + 1 + expected.size());
        EXPECT_EQ(sevens, expected) << n;
        EXPECT_EQ(entries.back(), 6u);
    }
}

TEST_F(IndexTest, RebuildOfAnEmptyTableLeavesAnEmptyIndexFile) {
    table_->Close();
    // An index file is a count followed by that many record numbers; this one claims two entries
    // for a table without records.
    WriteBytes(byKey_->GetFileName(), Le({2, 0, 1}));
    table_->RebuildIndex(byKey_);
    EXPECT_EQ(ReadBytes(byKey_->GetFileName()), Le({0}));
    // The rebuild works on a closed table and leaves it closed.
    EXPECT_EQ(table_->GetOpenMode(), kXDBClosed);
    table_->OpenWrite();
}

TEST_F(IndexTest, RebuildSortsEveryRecordHiddenOnesIncluded) {
    AddKeys({5, 2, 8, 2}, {false, true});
    table_->Close();
    WriteBytes(byKey_->GetFileName(), Le({4, 3, 2, 1, 0}));  // out of order
    table_->RebuildIndex(byKey_);
    const std::string idx = ReadBytes(byKey_->GetFileName());
    // Five words of four bytes: the count and four entries.
    ASSERT_EQ(idx.size(), 20u);
    EXPECT_EQ(WordAt(idx, 0), 4u);
    // Offset 12 is the third entry, record 0 with key 5, and offset 16 the fourth, record 2 with
    // key 8. The two records with key 2 come before them, the hidden one included.
    EXPECT_EQ(WordAt(idx, 12), 0u);
    EXPECT_EQ(WordAt(idx, 16), 2u);
    table_->OpenRead(byKey_);
    EXPECT_TRUE(Sorted(byKey_));
    table_->OpenWrite();
}

TEST_F(IndexTest, LookUpsStayRightAfterAnImportPassHidesRecords) {
    // Every record imported once; the next pass delivers only the even keys.
    for (std::uint32_t key = 0; key < 30; ++key) {
        // 7 and 30 share no factor, so the keys 0 to 29 are each stored once, in scattered order.
        auto rec = NewRec(db_.get(), (key * 7) % 30);
        table_->MarkImported(rec.get());
        table_->StoreRecord(rec.get());
    }
    db_->BeginTableImport(table_);
    for (std::int32_t n = 0; n < 30; ++n) {
        auto rec = table_->ReadRecord(n);
        if (rec->GetWord(kKeyWord) % 2 == 0) table_->MarkImported(rec.get());
    }
    // Ending the pass hides the records not marked since it began, here the 15 with odd keys.
    db_->EndTableImport(table_);

    // Visibility is part of this index's order, so hiding a record has to move its entry as a key
    // change would.
    EXPECT_TRUE(Sorted(byVisibleKey_));
    EXPECT_TRUE(Sorted(byKey_));
    for (std::uint32_t key = 0; key < 30; ++key) {
        const bool visible = key % 2 == 0;
        XDBIndexSearch search(byVisibleKey_);
        auto found = search.Find(*Key(key, visible));
        ASSERT_TRUE(found) << key;
        EXPECT_EQ(found->GetWord(kKeyWord), key);
        EXPECT_EQ(found->IsVisible(), visible) << key;
        XDBIndexSearch wrongSide(byVisibleKey_);
        // The same key with the other visibility must miss: key 3 is found only as hidden, key 4
        // only as visible.
        EXPECT_FALSE(wrongSide.Find(*Key(key, !visible))) << key;
    }
    // The order survives a close and a reopen for reading.
    table_->Close();
    table_->OpenRead(byVisibleKey_);
    EXPECT_TRUE(Sorted(byVisibleKey_));
    table_->OpenWrite();
}

TEST_F(IndexTest, AnEntryNamingNoRecordIsReportedAsOutOfStep) {
    AddKeys({1, 2, 3});
    table_->Close();
    // The table has records 0 to 2, so the third entry names a record that does not exist.
    WriteBytes(byKey_->GetFileName(), Le({3, 0, 1, 7}));
    table_->OpenRead(byKey_);
    XDBIndexSearch search(byKey_);
    // Entries 0 and 1 hold the smaller keys 1 and 2, so the look-up for 3 cannot settle without
    // reading the third entry.
    const std::string message = ErrorOf([&] { search.FindLastWith(*Key(3), CompareKey); });
    EXPECT_NE(message.find("out of step"), std::string::npos) << message;
    EXPECT_NE(message.find("ITEM_KEYX.IDX"), std::string::npos) << message;
    table_->OpenWrite();
}

TEST_F(IndexTest, RepositionOfARecordWithoutAnEntryIsReportedAsOutOfStep) {
    AddKeys({1, 2, 3});
    table_->Close();
    WriteBytes(byKey_->GetFileName(), Le({3, 0, 1, 1}));  // record 2 has no entry
    table_->OpenWrite();
    auto rec = table_->ReadRecord(2);
    rec->SetWord(kKeyWord, 0);
    // The key change from 3 to 0 makes the store look for record 2's entry, which is nowhere in
    // the index; the store must throw and not add one silently.
    const std::string message = ErrorOf([&] { table_->StoreRecord(rec.get()); });
    EXPECT_NE(message.find("out of step"), std::string::npos) << message;
}

TEST_F(IndexTest, RepositionFindsItsEntryWhenTheOrderAroundItIsWrong) {
    AddKeys({1, 2, 3, 4});
    table_->Close();
    // The entries read as keys 4, 2, 3, 1. A search by order for key 1 heads for the front, while
    // its entry stands last.
    WriteBytes(byKey_->GetFileName(), Le({4, 3, 1, 2, 0}));  // not sorted
    table_->OpenWrite();
    auto rec = table_->ReadRecord(0);
    rec->SetWord(kKeyWord, 10);
    table_->StoreRecord(rec.get());
    std::vector<std::uint32_t> entries = Entries(byKey_);
    // Record 0 must appear exactly once, so its entry was moved and not duplicated. Its position
    // is left unchecked, because the order around it was already wrong.
    EXPECT_EQ(std::count(entries.begin(), entries.end(), 0u), 1);
    EXPECT_EQ(entries.size(), 4u);
}

}  // namespace

// Variable-record tables: the data-file heap, the used and free lists, first-fit reuse, merging,
// sliding down, cutting the tail, checks of corrupt files, a failed write, and a randomised run
// against an in-memory model.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/xexception.h"
#include "platform/fs.h"
#include "recorddb/engine/xdbindexsearch.h"
#include "recorddb/engine/xdbvariablerectable.h"
#include "test_util.h"

namespace {

using xdbtest::ErrorOf;
using xdbtest::Le;
using xdbtest::ReadBytes;
using xdbtest::WordAt;

// Header only, no strings, one blob: the stored form takes 20 + round4(blob) bytes.
class SizedRec : public XDBVariableRec {
public:
    // The base is given 0 strings and 8 fixed bytes. Both constructors must add the blob as a
    // part: this one builds a fresh record, the other one parses stored bytes, and the two have to
    // agree on the layout. A SizedRec with an empty blob then takes 20 bytes, 8 fixed and 12 for
    // the lengths of its parts.
    explicit SizedRec(XDBDatabase* db) : XDBVariableRec(db, 0, 8), blob(this) { AddPart(&blob); }
    SizedRec(XDBDatabase* db, std::int32_t n, XDBBytes bytes, std::uint32_t size)
        : XDBVariableRec(db, 0, 8, n, std::move(bytes), size), blob(this) {
        AddPart(&blob);
    }
    XDBBlobField blob;
};

class SizedTable : public XDBVariableRecTable {
public:
    // The 8 is the fixed size again and must stay equal to the one SizedRec hands to its own base.
    SizedTable(XDBDatabase* db, const char* name) : XDBVariableRecTable(db, name, 8) {}
    std::unique_ptr<XDBRecord> ReadRecord(std::int32_t n) override {
        return ReadVariableRecord<SizedRec>(n);
    }
};

// Takes the whole stored size, not the blob's, and subtracts the 20 bytes of overhead; a size
// below 20 would wrap to a huge unsigned number. The bytes depend on the seed, so Content(24, 1)
// is 31, 32, 33, 34. Size 20 gives an empty string whatever the seed is, so comparing such records
// checks only that the blob is empty.
std::string Content(std::uint32_t size, std::uint32_t seed) {
    std::string bytes(size - 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(seed * 31 + i);
    return bytes;
}

// Copies a list in its own order. For the used list the position is the record number, so offsets
// may go up and down; the free list is kept sorted by offset.
template <typename List>
std::vector<XDBBlock> Blocks(List& list) {
    std::vector<XDBBlock> out;
    for (std::uint32_t i = 0; i < list.GetCount(); ++i) out.push_back(list.GetBlock(i));
    return out;
}

// An empty list prints as an empty string, which is how the tests below express that no space is
// free.
std::string Show(const std::vector<XDBBlock>& blocks) {
    std::string out;
    for (const auto& b : blocks)
        out += "(" + std::to_string(b.offset) + "," + std::to_string(b.size) + ")";
    return out;
}

class VarTableTest : public xdbtest::DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        Open(200000000);
    }
    // Replaces the whole database, so a table pointer taken before the call is dead. The old
    // database is destroyed before the new one is made, and the two never exist side by side.
    // Files are created only if the data file is missing; otherwise the existing records are kept.
    void Open(std::uint32_t budget) {
        db_.reset();
        db_ = MakeDb(budget);
        table_ = db_->AddTable(std::make_unique<SizedTable>(db_.get(), "VTAB"));
        if (!table_->DataFileExists()) table_->CreateTable();
        table_->OpenWrite();
    }
    // Forces the state through the files: checks made after this call rest on what closing wrote
    // and opening read back.
    void Reopen() {
        table_->Close();
        table_->OpenWrite();
    }

    // Stores a new record of `size` bytes (a multiple of 4, at least 20).
    std::int32_t Store(std::uint32_t size, std::uint32_t seed = 0) {
        SizedRec rec(db_.get());
        const std::string bytes = Content(size, seed);
        rec.blob.SetData(bytes.data(), bytes.size());
        table_->StoreRecord(&rec);
        // The number is assigned by StoreRecord, so it can be read only afterwards. Numbers count
        // up from 0.
        return rec.GetRecordNumber();
    }
    // Rewrites record n with `size` bytes (the same content is written again when unchanged).
    void Rewrite(std::int32_t n, std::uint32_t size, std::uint32_t seed = 0) {
        auto rec = XDBRecordAs<SizedRec>(table_->ReadRecord(n));
        // A fatal assertion leaves only this helper, not the calling test, which goes on with the
        // record as it was.
        ASSERT_TRUE(rec);
        const std::string bytes = Content(size, seed);
        rec->blob.SetData(bytes.data(), bytes.size());
        // Marks the record by hand so that it is written even if the new bytes equal the old ones.
        // The tests that rewrite a record at its old size depend on this to reach the sliding
        // step.
        rec->SetChanged(true);
        table_->StoreRecord(rec.get());
    }
    std::string BlobOf(std::int32_t n) {
        auto rec = XDBRecordAs<SizedRec>(table_->ReadRecord(n));
        if (!rec) return "<none>";
        return std::string(reinterpret_cast<const char*>(rec->blob.GetBytes()),
                           rec->blob.GetLength());
    }
    std::string Used() { return Show(Blocks(table_->GetUsedList())); }
    std::string Free() { return Show(Blocks(table_->GetFreeList())); }
    // Replaces the free list alone. Used list, data and end of data don't follow, so the blocks
    // need not match any real gap; tests that call this look at list arithmetic only.
    void SetFree(const std::vector<XDBBlock>& blocks) { table_->GetFreeList().Assign(blocks); }

    std::unique_ptr<xdbtest::TestDatabase> db_;
    SizedTable* table_ = nullptr;
};

// ---- layout ----

TEST_F(VarTableTest, NewTableHoldsOnlyTheEndOfDataWord) {
    EXPECT_EQ(table_->GetRecordCount(), 0u);
    EXPECT_EQ(table_->GetEndOfData(), 4u);
    // The table is closed first, so that the files are compared in their final state.
    table_->Close();
    EXPECT_EQ(ReadBytes(table_->GetDataFilePath()), Le({4}));
    for (const XFileSpec& list : {table_->GetUsedListPath(), table_->GetFreeListPath()}) {
        const std::string bytes = ReadBytes(list);
        // A list file that was never written and one holding a zero count both stand for an empty
        // list.
        EXPECT_TRUE(bytes == "<missing>" || bytes == Le({0})) << list.Path();
    }
}

TEST_F(VarTableTest, FirstRecordGoesToOffsetFour) {
    EXPECT_EQ(Store(24), 0);
    // The first four bytes of the data file hold the end of data, so the heap begins at 4 and 24
    // bytes reach to 28.
    EXPECT_EQ(Used(), "(4,24)");
    EXPECT_EQ(table_->GetEndOfData(), 28u);
    table_->Close();
    const std::string data = ReadBytes(table_->GetDataFilePath());
    ASSERT_EQ(data.size(), 28u);
    EXPECT_EQ(WordAt(data, 0), 28u);
    // The used-list file is a count followed by an offset and a size for each record: one record,
    // at 4, 24 bytes long.
    EXPECT_EQ(ReadBytes(table_->GetUsedListPath()), Le({1, 4, 24}));
}

TEST_F(VarTableTest, WorkedExampleOfGrowthAndSliding) {
    for (int i = 0; i < 3; ++i) Store(20, i);
    EXPECT_EQ(Used(), "(4,20)(24,20)(44,20)");
    EXPECT_EQ(table_->GetEndOfData(), 64u);

    Rewrite(1, 28, 11);  // no free block fits 28: to the end
    EXPECT_EQ(Used(), "(4,20)(64,28)(44,20)");
    EXPECT_EQ(Free(), "(24,20)");
    EXPECT_EQ(table_->GetEndOfData(), 92u);

    Rewrite(2, 20, 2);  // unchanged size, a free gap right before it: slides down
    // Record 2 moves from 44 to 24 and the gap moves up behind it to 44..64. Record 1 still lies
    // at 64..92, so the gap is inside the data and the end stays at 92.
    EXPECT_EQ(Used(), "(4,20)(64,28)(24,20)");
    EXPECT_EQ(Free(), "(44,20)");
    EXPECT_EQ(table_->GetEndOfData(), 92u);

    // Only record 1 has blob bytes to compare, 8 of them; the other two must come back empty.
    EXPECT_EQ(BlobOf(0), Content(20, 0));
    EXPECT_EQ(BlobOf(1), Content(28, 11));
    EXPECT_EQ(BlobOf(2), Content(20, 2));
}

TEST_F(VarTableTest, LastBlockSlidingDownCutsTheFreedTail) {
    Store(20);
    Store(28, 1);
    Store(20, 2);
    Rewrite(1, 20, 1);  // frees (44,8) in front of the last record
    EXPECT_EQ(Free(), "(44,8)");
    // Before this call record 2 lies at 52..72 and ends the data. It slides to 44..64, which
    // pushes the gap to 64..72. A gap that touches the end is not kept as a free block: the end of
    // data drops to 64 instead.
    Rewrite(2, 20, 2);
    EXPECT_EQ(Used(), "(4,20)(24,20)(44,20)");
    EXPECT_EQ(Free(), "");
    EXPECT_EQ(table_->GetEndOfData(), 64u);
}

TEST_F(VarTableTest, ShrinkingTheLastRecordCutsTheTail) {
    Store(20);
    Store(40, 1);
    EXPECT_EQ(table_->GetEndOfData(), 64u);
    Rewrite(1, 24, 1);
    EXPECT_EQ(Used(), "(4,20)(24,24)");
    // The record keeps 24..48, and the 16 bytes given up run to the old end at 64. They are taken
    // off the end of data, so the free list never shows them.
    EXPECT_EQ(Free(), "");
    EXPECT_EQ(table_->GetEndOfData(), 48u);
    table_->Close();
    EXPECT_EQ(ReadBytes(table_->GetDataFilePath()).size(), 48u);  // cut at close
}

TEST_F(VarTableTest, GrowingTheLastRecordStaysInPlace) {
    Store(20);
    Store(20, 1);
    // Nothing lies behind the record, so its space can be extended: 24 + 32 = 56. The result is
    // the same as giving back (24,20), pulling the end down to 24 and appending 32 bytes there.
    Rewrite(1, 32, 1);
    EXPECT_EQ(Used(), "(4,20)(24,32)");
    EXPECT_EQ(Free(), "");
    EXPECT_EQ(table_->GetEndOfData(), 56u);
}

TEST_F(VarTableTest, GrowthReusesTheFirstFreeBlockThatFits) {
    for (int i = 0; i < 4; ++i) Store(20, i);
    Rewrite(0, 24, 9);  // (4,20) freed, record to the end (84,24)
    Rewrite(2, 20, 2);  // nothing before it is free: stays
    Rewrite(1, 36, 8);  // (24,20) merges with (4,20): 40 bytes at 4 fit 36
    EXPECT_EQ(Used(), "(84,24)(4,36)(44,20)(64,20)");
    // The unused rest of the 40-byte gap stays listed although no record here is smaller than 20
    // bytes. It becomes useful again when a neighbour is freed and merges with it.
    EXPECT_EQ(Free(), "(40,4)");
    // Adding 20 turns the blob length back into the stored size, so this loop checks sizes, not
    // content.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(BlobOf(i).size() + 20, (i == 0 ? 24u : i == 1 ? 36u : 20u));
}

// ---- free-list operations ----

struct AddCase {
    const char* name;
    std::vector<XDBBlock> before;
    XDBBlock block;
    std::string after;
};

TEST_F(VarTableTest, AddBlockMergesWithItsNeighbours) {
    // In the second case the free blocks cover 4..12 and 20..28 and the new one covers 12..20, so
    // the three become one block of 24 bytes at 4. The next two cases touch on one side only and
    // leave the block at 60 alone.
    const AddCase cases[] = {
        {"empty list", {}, {40, 8}, "(40,8)"},
        {"between two free blocks", {{4, 8}, {20, 8}}, {12, 8}, "(4,24)"},
        {"ends where a free block starts", {{20, 8}, {60, 4}}, {12, 8}, "(12,16)(60,4)"},
        {"starts where a free block ends", {{4, 8}, {60, 4}}, {12, 8}, "(4,16)(60,4)"},
        {"after every block", {{4, 8}}, {40, 8}, "(4,8)(40,8)"},
        {"after every block, touching the last", {{4, 8}, {32, 8}}, {40, 8}, "(4,8)(32,16)"},
        {"before every block", {{40, 8}}, {4, 8}, "(4,8)(40,8)"},
        {"in a gap", {{4, 8}, {60, 4}}, {30, 4}, "(4,8)(30,4)(60,4)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The list is set afresh for each case, so no result depends on the case before.
        SetFree(c.before);
        table_->GetFreeList().AddBlock(c.block);
        EXPECT_EQ(Free(), c.after);
    }
}

TEST_F(VarTableTest, AddBlockRefusesADuplicateOrOverlap) {
    const std::vector<XDBBlock> before = {{4, 8}, {40, 8}};
    // The free blocks cover 4..12 and 40..48. The candidates share a start with one (40), repeat
    // one exactly (4,8), lie inside one (8..12), run into one from below (36..44) and start within
    // one (44..46).
    const XDBBlock bad[] = {{40, 4}, {4, 8}, {8, 4}, {36, 8}, {44, 2}};
    for (const auto& block : bad) {
        SCOPED_TRACE(block.offset);
        SetFree(before);
        EXPECT_THROW(table_->GetFreeList().AddBlock(block), XException);
        // The refusal has to come before any change, so the list must still read as it was set.
        EXPECT_EQ(Free(), "(4,8)(40,8)");
    }
    SetFree(before);
    // The exact wording is checked for a plain duplicate only; the overlaps above need just the
    // exception type.
    EXPECT_EQ(ErrorOf([&] {
                  table_->GetFreeList().AddBlock({40, 8});
              }),
              "Error, tried to add free list entry that already exists!");
}

struct SlideCase {
    const char* name;
    std::vector<XDBBlock> before;
    XDBBlock block;
    // The record's own block, which SlideDown changes in place through the pointer; the free list
    // is checked separately.
    std::string blockAfter;
    std::string after;
};

TEST_F(VarTableTest, SlideDownMovesARecordIntoTheGapBeforeIt) {
    // With the gap at 4..20 and the record at 20..28, the record lands on 4..12 and the gap
    // becomes 12..28. In the fifth case the moved gap 12..20 meets the free block at 20 and they
    // merge to (12,12). In the last one the new place 4..16 overlaps the old 8..20, so code that
    // moves the bytes must cope with overlapping ranges.
    const SlideCase cases[] = {
        {"empty list", {}, {20, 8}, "(20,8)", ""},
        {"no gap before", {{40, 8}}, {20, 8}, "(20,8)", "(40,8)"},
        {"gap not adjacent", {{4, 8}}, {20, 8}, "(20,8)", "(4,8)"},
        {"gap adjacent", {{4, 16}}, {20, 8}, "(4,8)", "(12,16)"},
        {"gap moves onto the next free block", {{4, 8}, {20, 4}}, {12, 8}, "(4,8)", "(12,12)"},
        {"record larger than the gap", {{4, 4}}, {8, 12}, "(4,12)", "(16,4)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetFree(c.before);
        XDBBlock block = c.block;
        table_->GetFreeList().SlideDown(&block);
        EXPECT_EQ(Show({block}), c.blockAfter);
        EXPECT_EQ(Free(), c.after);
    }
    // Here the record's block is itself listed as free, a contradiction that must throw and not be
    // slid over.
    SetFree({{20, 8}});
    XDBBlock block{20, 8};
    EXPECT_THROW(table_->GetFreeList().SlideDown(&block), XException);
}

TEST_F(VarTableTest, AllocateIsFirstFit) {
    struct Case {
        std::uint32_t size;
        bool found;
        std::uint32_t offset;
        std::string after;
    } cases[] = {
        {8, true, 4, "(12,4)(40,16)(80,8)"},   {12, true, 4, "(40,16)(80,8)"},
        {16, true, 40, "(4,12)(80,8)"},        {10, true, 4, "(14,2)(40,16)(80,8)"},
        {20, false, 0, "(4,12)(40,16)(80,8)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        SetFree({{4, 12}, {40, 16}, {80, 8}});
        XDBBlock block;
        EXPECT_EQ(table_->GetFreeList().Allocate(c.size, &block), c.found);
        // The block is looked at only after a success; after a failure the test demands just that
        // the list is unchanged.
        if (c.found) {
            EXPECT_EQ(Show({block}), Show({{c.offset, c.size}}));
        }
        EXPECT_EQ(Free(), c.after);
    }
}

// ---- persistence and open modes ----

TEST_F(VarTableTest, ListsAndRecordsSurviveReopening) {
    for (int i = 0; i < 5; ++i) Store(20 + 4 * i, i);
    // Record 1 has record 2 right behind it, so growing from 24 to 40 bytes forces it to the end
    // and leaves a gap. The saved free list is therefore not trivially empty.
    Rewrite(1, 40, 7);
    Rewrite(3, 20, 8);
    const std::string used = Used(), free = Free();
    const std::uint32_t end = table_->GetEndOfData();
    table_->Close();
    table_->OpenRead(nullptr);
    EXPECT_EQ(table_->GetRecordCount(), 5u);
    EXPECT_EQ(BlobOf(1), Content(40, 7));
    EXPECT_EQ(BlobOf(3), Content(20, 8));
    // Numbers run from 0 to 4, so 5 is the first one past the end. Reading it gives null and
    // doesn't throw.
    EXPECT_EQ(BlobOf(5), "<none>");
    // Goes from reading to writing without a Close in between.
    table_->OpenWrite();
    EXPECT_EQ(Used(), used);
    EXPECT_EQ(Free(), free);
    EXPECT_EQ(table_->GetEndOfData(), end);
}

TEST_F(VarTableTest, ReadingATableWithoutDataFileCreatesNothing) {
    auto* other = db_->AddTable(std::make_unique<SizedTable>(db_.get(), "NOFILE"));
    // For reading, a missing data file counts as an empty table and not as an error.
    other->OpenRead(nullptr);
    EXPECT_EQ(other->GetRecordCount(), 0u);
    EXPECT_EQ(other->ReadRecord(0), nullptr);
    other->Close();
    EXPECT_FALSE(other->DataFileExists());
    // Counting is asked of a closed table, and the file check is repeated to show that this
    // creates nothing either.
    EXPECT_EQ(other->CountRecords(), 0u);
    EXPECT_FALSE(other->DataFileExists());
}

TEST_F(VarTableTest, ImportMarksWriteOnlyTheFlagsWordOfTheBlock) {
    Store(20);
    Store(24, 1);
    auto rec = table_->ReadRecord(1);
    ASSERT_TRUE(rec);
    table_->MarkImported(rec.get());
    table_->Close();
    const std::string data = ReadBytes(table_->GetDataFilePath());
    // Record 1 starts at 4 + 20 = 24 and its first word holds the flags. They are stored inverted,
    // so marking clears two bits: 0xFFFFFFFF becomes 0xFFFFFFF9. The word at 4 belongs to record 0
    // and must keep all its bits.
    EXPECT_EQ(WordAt(data, 24), 0xFFFFFFFFu & ~6u);
    EXPECT_EQ(WordAt(data, 4), 0xFFFFFFFFu);
    table_->OpenWrite();
    // No record is marked between the two calls. Record 1 carries a mark from before and is hidden
    // when the pass ends; record 0 was never imported, so the pass leaves it visible.
    table_->BeginImportPass();
    table_->EndImportPass();  // imported before, not now: hidden
    EXPECT_FALSE(table_->ReadRecord(1)->IsVisible());
    EXPECT_TRUE(table_->ReadRecord(0)->IsVisible());
}

// ---- corrupt files ----

struct CorruptFileCase {
    const char* name;
    // Runs while the table is closed, so the edit is neither overwritten by a later close nor
    // hidden by lists held in memory.
    std::function<void()> corrupt;
    const char* file;  // what the message names
    bool atOpen;       // fails opening for writing, else reading record 1
};

TEST_F(VarTableTest, CorruptFilesThrowNamingTheFile) {
    const XFileSpec data = table_->GetDataFilePath();
    const XFileSpec used = table_->GetUsedListPath();
    const XFileSpec free = table_->GetFreeListPath();
    // Each case starts from blocks (4,20)(24,24)(48,20) with the data ending at 68. In the
    // used-list file entry n begins at 4 + 8n, so 4 + 8 is the offset of record 1 and 4 + 8 + 4
    // its size. In the data file record 1 begins at 24; its word at +8 is a part length and the
    // one at +16 the length of the blob, which really is 4. A free block (60,40) would end at 100,
    // past 68.
    const CorruptFileCase cases[] = {
        {"end of data past the file", [&] { xdbtest::PutWord(data, 0, 1000); }, ".TBL", true},
        {"end of data below 4", [&] { xdbtest::PutWord(data, 0, 2); }, ".TBL", true},
        {"data file without its word", [&] { xdbtest::TruncateTo(data, 2); }, ".TBL", true},
        {"used-list count past the file", [&] { xdbtest::PutWord(used, 0, 99); }, ".UL", true},
        {"free list out of order",
         [&] {
             xdbtest::WriteBytes(free, Le({2, 44, 4, 24, 4}));
         },
         ".FL", true},
        {"free block past the data",
         [&] {
             xdbtest::WriteBytes(free, Le({1, 60, 40}));
         },
         ".FL", true},
        {"free block of size 0",
         [&] {
             xdbtest::WriteBytes(free, Le({1, 24, 0}));
         },
         ".FL", true},
        {"used block past the data", [&] { xdbtest::PutWord(used, 4 + 8 + 4, 100); }, ".UL", false},
        {"used block at offset 0", [&] { xdbtest::PutWord(used, 4 + 8, 0); }, ".UL", false},
        {"used block smaller than the fixed part", [&] { xdbtest::PutWord(used, 4 + 8 + 4, 4); },
         ".UL", false},
        {"part length past the record", [&] { xdbtest::PutWord(data, 24 + 8, 200); }, "VTAB",
         false},
        {"blob length past its part", [&] { xdbtest::PutWord(data, 24 + 16, 77); }, "VTAB", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        table_->Close();
        // Creating the table anew empties it, so the damage done by the previous case is gone
        // before the next one.
        table_->CreateTable();
        table_->OpenWrite();
        Store(20);
        Store(24, 1);
        Store(20, 2);
        table_->Close();
        c.corrupt();
        std::string message;
        if (c.atOpen) {
            message = ErrorOf([&] { table_->OpenWrite(); });
            // A failed open must leave the table closed, not half open; the next case relies on
            // that when it starts over.
            EXPECT_EQ(table_->GetOpenMode(), kXDBClosed);
        } else {
            // Damage confined to one record isn't looked for while opening, so the open succeeds
            // and the read of record 1 is what fails.
            table_->OpenRead(nullptr);
            message = ErrorOf([&] { table_->ReadRecord(1); });
            // Storing over a corrupt record fails the same way.
            table_->OpenWrite();
            SizedRec rec(db_.get());
            // With its number set beforehand the record replaces stored record 1 and is not
            // appended, which brings the damaged data into play.
            rec.SetRecordNumber(1);
            EXPECT_THROW(table_->StoreRecord(&rec), XException);
        }
        EXPECT_NE(message.find(c.file), std::string::npos) << message;
        table_->Close();
    }
}

// One string and a key word (word 2): probes ordered by the key read no string.
class NamedRec : public XDBVariableRec {
public:
    // One string and 12 fixed bytes, three words, of which the last is the key.
    explicit NamedRec(XDBDatabase* db) : XDBVariableRec(db, 1, 12) {}
    NamedRec(XDBDatabase* db, std::int32_t n, XDBBytes bytes, std::uint32_t size)
        : XDBVariableRec(db, 1, 12, n, std::move(bytes), size) {}
};

class NamedTable : public XDBVariableRecTable {
public:
    NamedTable(XDBDatabase* db, const char* name) : XDBVariableRecTable(db, name, 12) {}
    std::unique_ptr<XDBRecord> ReadRecord(std::int32_t n) override {
        return ReadVariableRecord<NamedRec>(n);
    }
};

// Compares string 0, so each probe of an index in this order has to read the stored record's
// string.
int CompareName(const XDBRecord* key, const XDBRecord* stored) {
    return XDBRecord::CompareString(key, stored, 0);
}

TEST_F(VarTableTest, ACorruptStringIsReportedWhenALookUpReadsItOrReturnsItsRecord) {
    // Probes ordered by a fixed word may pass over a record whose strings are damaged; a
    // look-up that compares its strings, or returns it, reports the fault as reading it does.
    auto* table = db_->AddTable(std::make_unique<NamedTable>(db_.get(), "NTAB"));
    XDBIndex* byKey = table->AddIndex(xdbtest::CompareKey, "KEYX");
    XDBIndex* byName = table->AddIndex(CompareName, "NAME");
    table->CreateTable();
    table->OpenWrite();
    const char* names[] = {"apple", "banana", "cherry"};
    for (std::uint32_t i = 0; i < 3; ++i) {
        NamedRec rec(db_.get());
        rec.SetWord(xdbtest::kKeyWord, 10 * (i + 1));
        rec.SetString(0, names[i]);
        table->StoreRecord(&rec);
    }
    // The offset is taken from the used list because the size of a record depends on the length of
    // its name.
    const std::uint32_t offset = table->GetUsedList().GetBlock(1).offset;
    table->Close();
    // Record 1's string claims more bytes than its part holds.
    xdbtest::PutWord(table->GetDataFilePath(), offset + 12 + 4, 1000);

    table->OpenWrite();
    // A plain read supplies the reference message; the look-ups below must fail with exactly the
    // same text.
    const std::string expected = ErrorOf([&] { table->ReadRecord(1); });
    EXPECT_NE(expected.find("NTAB"), std::string::npos) << expected;
    // The name may be null for searches by key, since that order never looks at it.
    auto key = [&](std::uint32_t k, const char* name) {
        auto rec = std::make_unique<NamedRec>(db_.get());
        rec->SetWord(xdbtest::kKeyWord, k);
        rec->SetString(0, name);
        return rec;
    };
    // The second round repeats the searches after some have thrown, so a failed look-up must not
    // alter what later ones find or report.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Bisection meets record 1 first and passes it by its key word.
        auto found = XDBIndexSearch(byKey).Find(*key(30, nullptr));
        ASSERT_TRUE(found);
        EXPECT_EQ(found->GetRecordNumber(), 2);
        EXPECT_STREQ(found->GetString(0), "cherry");
        // Key 20 belongs to record 1 itself. Its key word is intact and matches, so the fault
        // shows only when the record is to be returned.
        EXPECT_EQ(ErrorOf([&] { XDBIndexSearch(byKey).Find(*key(20, nullptr)); }), expected);
        EXPECT_EQ(ErrorOf([&] { XDBIndexSearch(byName).Find(*key(0, "cherry")); }), expected);
        auto first = XDBIndexSearch(byKey).Find(*key(10, nullptr));
        ASSERT_TRUE(first);
        EXPECT_STREQ(first->GetString(0), "apple");
    }
    table->Close();
}

// ---- failures while storing ----

// Makes writes that extend a file past `limit` bytes fail (EFBIG) while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // By default SIGXFSZ ends the process. It has to be ignored before the limit drops, so
        // that an oversized write returns an error instead.
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        // Only the soft limit is lowered. The hard limit stays, which lets the destructor raise
        // the soft one again without privileges.
        lowered.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        // The limit goes back first and the signal handler second; in the other order a write in
        // between could still kill the process.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

TEST_F(VarTableTest, FailedWriteLeavesTheListsAsTheyWere) {
    for (int i = 0; i < 3; ++i) Store(20, i);
    const std::string used = Used();
    {
        // Three records of 20 bytes end at 4 + 60 = 64, exactly the limit: writes inside the
        // present data still work, and any that extends the file fails.
        FileSizeLimit limit(64);
        EXPECT_THROW(Rewrite(1, 28, 9), XException);  // old block freed, new one at 64 fails
        // The old block was already given up when the write failed, so the table has to take it
        // back. Otherwise record 1 would have no place, or its bytes would be listed as free.
        EXPECT_EQ(Used(), used);
        EXPECT_EQ(Free(), "");
        EXPECT_EQ(table_->GetEndOfData(), 64u);
        EXPECT_THROW(Store(20, 5), XException);
        EXPECT_EQ(table_->GetRecordCount(), 3u);
        EXPECT_EQ(Used(), used);
        EXPECT_EQ(table_->GetEndOfData(), 64u);
    }
    EXPECT_EQ(BlobOf(1), Content(20, 1));
    Rewrite(1, 28, 9);
    // Getting number 3 shows that the failed store used up no record number.
    EXPECT_EQ(Store(20, 5), 3);
    Reopen();
    EXPECT_EQ(BlobOf(1), Content(28, 9));
    EXPECT_EQ(BlobOf(3), Content(20, 5));
}

TEST_F(VarTableTest, DataPastFourGigabytesIsRefused) {
    Store(20);
    table_->Close();
    // A sparse file whose data ends 12 bytes short of 4 GB.
    const std::uint32_t end = 0xFFFFFFF4u;
    xdbtest::PutWord(table_->GetDataFilePath(), 0, end);
    int fd = platform::OpenFile(table_->GetDataFilePath().Path(), platform::FileAccess::ReadWrite,
                                platform::FileCreation::OpenExisting, platform::FileLock::None);
    ASSERT_GE(fd, 0);
    // The file must really have this length, because opening refuses an end of data that lies past
    // the file.
    ASSERT_TRUE(platform::TruncateFile(fd, end));
    platform::CloseFile(fd);
    table_->OpenWrite();
    // 0xFFFFFFF4 + 20 is 0x100000008. In 32 bits that wraps to 8, which would put the end of data
    // near the front of the file, among live records.
    EXPECT_THROW(Store(20), XException);
    EXPECT_EQ(table_->GetRecordCount(), 1u);
    EXPECT_EQ(table_->GetEndOfData(), end);
    // Record 0's own 20 bytes can't hold 24, so the record would have to go to the end, where
    // there is no room. The refusal must give it back its old block.
    EXPECT_THROW(Rewrite(0, 24), XException);
    EXPECT_EQ(Used(), "(4,20)");
    EXPECT_EQ(Free(), "");
}

// ---- randomised run against a model ----

// After every step: every record reads back as the model says, and the used and free blocks
// exactly tile [4, end of data) with free blocks sorted, apart, never touching and never
// reaching the end of the data.
class StressTest : public VarTableTest, public ::testing::WithParamInterface<std::uint32_t> {
protected:
    void SetUp() override {
        // Calls the base fixture directly and skips VarTableTest's set-up, so the table is opened
        // once, with the budget of this parameter.
        DbFixture::SetUp();
        Open(GetParam());
    }

    void Verify() {
        ASSERT_EQ(table_->GetRecordCount(), model_.size());
        for (std::size_t n = 0; n < model_.size(); ++n)
            ASSERT_EQ(BlobOf(static_cast<std::int32_t>(n)), model_[n]) << "record " << n;
        std::vector<XDBBlock> free = Blocks(table_->GetFreeList());
        // The comparison is strict: equal values would mean two touching free blocks that should
        // have been merged.
        for (std::size_t i = 1; i < free.size(); ++i)
            ASSERT_LT(free[i - 1].End(), free[i].offset) << Show(free);
        // Free space that reaches the end of the data is cut off.
        if (!free.empty()) {
            ASSERT_LT(free.back().End(), table_->GetEndOfData()) << Show(free);
        }
        std::vector<XDBBlock> all = Blocks(table_->GetUsedList());
        all.insert(all.end(), free.begin(), free.end());
        std::sort(all.begin(), all.end(),
                  [](const XDBBlock& a, const XDBBlock& b) { return a.offset < b.offset; });
        // Walks the sorted blocks, expecting each to start where the last one ended: (4,20) moves
        // the mark to 24, so the next must start there. A higher offset is lost space, a lower one
        // an overlap.
        std::uint64_t at = 4;
        for (const auto& b : all) {
            ASSERT_EQ(b.offset, at) << "gap or overlap: " << Show(all);
            at = b.End();
        }
        ASSERT_EQ(at, table_->GetEndOfData());
    }

    // Holds the expected blob of record n at position n; emptied records keep their entry as an
    // empty string.
    std::vector<std::string> model_;
};

TEST_P(StressTest, StoresGrowsShrinksAndEmptiesAgainstAModel) {
    // The seed is fixed, so a failing step can be repeated. Taking the remainder in place of a
    // library distribution keeps the sequence the same on different standard libraries, whose
    // distributions may differ.
    std::mt19937 random(20240611u + GetParam());
    auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    for (int step = 0; step < 400; ++step) {
        const std::uint32_t op = below(10);
        // Gives 20 to 80 bytes in steps of 4, which meets the conditions of Store.
        const std::uint32_t size = 20 + 4 * below(16);
        const std::uint32_t seed = below(1000);
        // With no records there is nothing to rewrite, and below(0) would divide by zero.
        // Otherwise about three steps in ten append a record.
        if (model_.empty() || op < 3) {
            ASSERT_EQ(Store(size, seed), static_cast<std::int32_t>(model_.size()));
            model_.push_back(Content(size, seed));
        } else {
            const std::int32_t n =
                static_cast<std::int32_t>(below(static_cast<std::uint32_t>(model_.size())));
            const std::string old = model_[static_cast<std::size_t>(n)];
            if (op < 7) {  // grow or shrink
                Rewrite(n, size, seed);
                model_[static_cast<std::size_t>(n)] = Content(size, seed);
            } else if (op < 9) {  // empty it: records are never removed
                Rewrite(n, 20);
                model_[static_cast<std::size_t>(n)].clear();
            } else {  // the same bytes again: may slide down
                auto rec = table_->ReadRecord(n);
                rec->SetChanged(true);
                table_->StoreRecord(rec.get());
            }
        }
        // Happens after steps 96, 193, 290 and 387, so the run goes on from lists that were saved
        // and loaded again.
        if (step % 97 == 96) Reopen();
        // A fatal failure inside Verify leaves only Verify; this wrapper turns it into an end of
        // the test, with the step named.
        ASSERT_NO_FATAL_FAILURE(Verify()) << "step " << step;
    }
}

// A generous budget keeps the lists in memory; none makes them work on their files.
INSTANTIATE_TEST_SUITE_P(Budgets, StressTest, ::testing::Values(200000000u, 0u));

}  // namespace
